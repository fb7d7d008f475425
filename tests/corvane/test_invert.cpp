// In-place inversion: A * inv(A) = I for the three general variants (which
// must agree up to rounding) and the fused symmetric positive definite one,
// on every grid and datatype, block sizes that do not divide n, one block,
// n = 0 and a matrix that cannot be eliminated without row interchanges; the
// symmetric inverse leaves the strictly upper triangle alone and reports the
// failing column of an indefinite matrix; the checked public operations.
#include "crv_level3_support.hpp"

#include <cstdio>

namespace {

using namespace crv_level3;

// max |A * X - I| / (max |A| * max |X| * n * eps)
template <class T>
double inverse_residual(const Global<T> &a, const Global<T> &x) {
  const int n = a.rows;
  if (n == 0) return 0;
  Global<T> r(n, n);
  for (int i = 0; i < n; ++i) r(i, i) = T(1);
  crv::blas::gemm('N', 'N', n, n, n, T(1), a.data.data(), a.ld(), x.data.data(), x.ld(), T(-1),
                  r.data.data(), r.ld());
  double diff = 0, size_a = 0, size_x = 0;
  for (const T &v : r.data) diff = std::max(diff, static_cast<double>(std::abs(v)));
  for (const T &v : a.data) size_a = std::max(size_a, static_cast<double>(std::abs(v)));
  for (const T &v : x.data) size_x = std::max(size_x, static_cast<double>(std::abs(v)));
  if (!std::isfinite(diff)) return std::numeric_limits<double>::infinity();
  return diff / (size_a * size_x * n * std::numeric_limits<real_t<T>>::epsilon());
}

// Random, or a dominant anti-diagonal over a tiny diagonal: elimination
// must exchange rows, and the result is right only if the exchanges come
// back on the columns.
template <class T>
Global<T> general_matrix(int n, bool needs_interchanges, unsigned seed) {
  auto g = random_global<T>(n, n, seed);
  if (needs_interchanges)
    for (int i = 0; i < n; ++i) {
      g(i, i) *= real_t<T>(1e-3);
      g(i, n - 1 - i) += scalar<T>(4.0, 1.0);
    }
  return g;
}

// The full Hermitian matrix of a lower triangle.
template <class T>
Global<T> from_lower(const Global<T> &l) {
  Global<T> a = l;
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < j; ++i) {
      if constexpr (is_complex_v<T>) a(i, j) = std::conj(l(j, i));
      else a(i, j) = l(j, i);
    }
  return a;
}

using Variant = int (*)(CRV_Obj);
struct NamedVariant {
  const char *name;
  Variant run;
};
const NamedVariant kVariants[] = {{"inv", CRV_General_invert_inv},
                                  {"stable", CRV_General_invert_stable},
                                  {"factors", CRV_General_invert_factors}};

struct Case {
  int n, nb;
  bool needs_interchanges;
};
// nb not dividing n, one block (nb >= n), a single element, empty.
const Case kCases[] = {{13, 4, false}, {9, 2, true},  {10, 3, true}, {6, 8, false},
                       {7, 7, true},   {1, 2, false}, {0, 3, false}};

template <class T>
void check_general(const std::string &grid) {
  for (const Case &c : kCases) {
    TemplateScope t(c.nb);
    const std::string label = grid + " n=" + std::to_string(c.n) + " nb=" + std::to_string(c.nb) +
                              (c.needs_interchanges ? " interchanges" : "");
    const auto ga = general_matrix<T>(c.n, c.needs_interchanges, 17 + c.n);
    std::vector<Global<T>> inverses;
    for (const NamedVariant &v : kVariants) {
      Dist<T> A(t.get(), c.n, c.n);
      A.fill(ga);
      const long held = CRV_Total_size_malloced();
      EXPECT_EQ(v.run(A.get()), 0) << label << " " << v.name;
      EXPECT_EQ(CRV_Total_size_malloced(), held) << label << " " << v.name << ": leak";
      inverses.push_back(A.gather());
      EXPECT_LE(inverse_residual(ga, inverses.back()), 100.0) << label << " " << v.name;
    }
    for (size_t v = 1; v < inverses.size(); ++v)
      EXPECT_LE(relative_error(inverses[v], inverses[0]), 10 * tolerance<T>(c.n))
          << label << " " << kVariants[v].name << " against inv";
  }
}

TEST(CrvInvert, GeneralVariantsInvertAndAgree) {
  CRV_Set_error_checking(0, 0, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    check_general<double>(grid_name(g));
    check_general<float>(grid_name(g));
    check_general<std::complex<double>>(grid_name(g));
    check_general<std::complex<float>>(grid_name(g));
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

template <class T>
void check_symmetric(const std::string &grid) {
  for (const Case &c : kCases) {
    TemplateScope t(c.nb);
    const std::string label = grid + " n=" + std::to_string(c.n) + " nb=" + std::to_string(c.nb);
    const auto ga = positive_definite<T>(c.n, 5 + c.n, true);
    Dist<T> A(t.get(), c.n, c.n);
    A.fill(ga);
    const long held = CRV_Total_size_malloced();
    EXPECT_EQ(CRV_Symmetric_invert_lower(A.get()), 0) << label;
    EXPECT_EQ(CRV_Total_size_malloced(), held) << label << ": leak";
    const auto x = A.gather();
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < j; ++i) ASSERT_EQ(x(i, j), ga(i, j)) << label << " upper triangle";
    EXPECT_LE(inverse_residual(from_lower(ga), from_lower(x)), 100.0) << label;
  }
}

TEST(CrvInvert, SymmetricLowerInvertsAndKeepsUpperTriangle) {
  CRV_Set_error_checking(0, 0, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    check_symmetric<double>(grid_name(g));
    check_symmetric<float>(grid_name(g));
    check_symmetric<std::complex<double>>(grid_name(g));
    check_symmetric<std::complex<float>>(grid_name(g));
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

// Identity but for one diagonal entry `value` at 0-based `bad`.
Global<double> diagonal_with(int n, int bad, double value) {
  Global<double> a(n, n);
  for (int i = 0; i < n; ++i) a(i, i) = i == bad ? value : 1.0;
  return a;
}

// The 1-based failing column: first of its block, inside a block, in the
// first block; a NaN pivot counts as failed. Checking on, the column is
// returned even though the residual check would pass on the untouched data.
TEST(CrvInvert, SymmetricIndefiniteReturnsColumn) {
  struct Failure {
    int bad;
    double value;
  };
  const Failure failures[] = {{4, -1.0}, {6, 0.0}, {0, -2.0}, {5, std::nan("")}};
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(4);
    for (const Failure &f : failures) {
      for (bool checking : {false, true}) {
        const std::string label = grid_name(g) + " bad=" + std::to_string(f.bad) +
                                  (checking ? " checked" : "");
        Dist<double> A(t.get(), 9, 9);
        A.fill(diagonal_with(9, f.bad, f.value));
        CRV_Set_error_checking(checking, checking, checking, 0);
        testing::internal::CaptureStdout();
        const int rc = checking ? CRV_Symmetric_invert(CRV_LOWER_TRIANGULAR, A.get())
                                : CRV_Symmetric_invert_lower(A.get());
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        CRV_Set_error_checking(1, 1, 0, 0);
        EXPECT_EQ(rc, f.bad + 1) << label;
      }
    }
  }
}

// The public operations, checking on (with the residual check) and off:
// every method inverts; bad arguments get a warning and a negative result.
TEST(CrvInvert, PublicOperations) {
  const int n = 10;
  const auto ga = general_matrix<double>(n, true, 3);
  const auto gs = positive_definite<double>(n, 4, true);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(3);
    for (bool checking : {false, true}) {
      const std::string label = grid_name(g) + (checking ? " checked" : " unchecked");
      for (int method = 0; method <= 3; ++method) {
        Dist<double> A(t.get(), n, n);
        A.fill(ga);
        CRV_Set_error_checking(checking, checking, checking, 0);
        testing::internal::CaptureStdout();
        const int rc = CRV_General_invert(method, A.get());
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        CRV_Set_error_checking(1, 1, 0, 0);
        EXPECT_EQ(rc, 0) << label << " method " << method;
        EXPECT_EQ(printed, "") << label << " method " << method;
        EXPECT_LE(inverse_residual(ga, A.gather()), 100.0) << label << " method " << method;
      }
      Dist<double> S(t.get(), n, n);
      S.fill(gs);
      CRV_Set_error_checking(checking, checking, checking, 0);
      testing::internal::CaptureStdout();
      const int rc = CRV_Symmetric_invert(CRV_LOWER_TRIANGULAR, S.get());
      std::fflush(stdout);
      const std::string printed = testing::internal::GetCapturedStdout();
      CRV_Set_error_checking(1, 1, 0, 0);
      EXPECT_EQ(rc, 0) << label;
      EXPECT_EQ(printed, "") << label;
      EXPECT_LE(inverse_residual(from_lower(gs), from_lower(S.gather())), 100.0) << label;

      // Rejected: unknown method, a rectangular matrix, the upper triangle.
      Dist<double> wide(t.get(), 3, 5);
      Dist<double> B(t.get(), n, n);
      B.fill(ga);
      CRV_Set_error_checking(checking, checking, 0, 0);
      testing::internal::CaptureStdout();
      EXPECT_LT(CRV_General_invert(4, B.get()), 0) << label;
      EXPECT_LT(CRV_General_invert(-1, B.get()), 0) << label;
      EXPECT_LT(CRV_General_invert(0, wide.get()), 0) << label;
      EXPECT_LT(CRV_Symmetric_invert(CRV_LOWER_TRIANGULAR, wide.get()), 0) << label;
      EXPECT_EQ(CRV_Symmetric_invert(CRV_UPPER_TRIANGULAR, B.get()), CRV_INVERT_BAD_ARGUMENT)
          << label;
      std::fflush(stdout);
      testing::internal::GetCapturedStdout();
      CRV_Set_error_checking(1, 1, 0, 0);
      // The rejected calls left the matrix alone.
      EXPECT_EQ(B.gather().data, ga.data) << label;
    }
  }
}

}  // namespace
