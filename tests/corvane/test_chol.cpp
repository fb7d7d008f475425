// Cholesky factorization: L * L^T (L * L^H) against the input on every grid
// and datatype with block sizes that do not divide n, the strictly upper
// triangle left alone, the 1-based failing column of an indefinite matrix
// with its printed lines, and the local-part entry.
#include "crv_level3_support.hpp"

#include <cstdio>
#include <span>

namespace {

using namespace crv_level3;

// max |A - L * L^H| over the lower triangle / (max |A| * n * eps).
template <class T>
double chol_residual(const Global<T> &a, const Global<T> &l) {
  const int n = a.rows;
  double diff = 0, size = 0;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      T sum(0);
      for (int k = 0; k <= j; ++k) {
        if constexpr (is_complex_v<T>) sum += l(i, k) * std::conj(l(j, k));
        else sum += l(i, k) * l(j, k);
      }
      diff = std::max(diff, static_cast<double>(std::abs(a(i, j) - sum)));
      size = std::max(size, static_cast<double>(std::abs(a(i, j))));
    }
  if (!std::isfinite(diff)) return std::numeric_limits<double>::infinity();
  return size == 0 ? diff : diff / (size * std::max(n, 1) * std::numeric_limits<real_t<T>>::epsilon());
}

struct Shape {
  int n, nb;
};
const Shape kShapes[] = {{13, 4}, {9, 3}, {6, 8}, {1, 2}, {0, 3}};
// Block sizes equal to or dividing the template's 4: every diagonal block
// lies on one process and every panel inside one process column.
const Shape kAlignedShapes[] = {{13, 4}, {22, 2}, {17, 4}};

template <class T>
void check_chol(CRV_Template t, const std::string &grid, std::span<const Shape> shapes = kShapes) {
  for (const Shape &s : shapes) {
    const std::string label = grid + " n=" + std::to_string(s.n) + " nb=" + std::to_string(s.nb);
    const auto ga = positive_definite<T>(s.n, 3 + s.n, true);
    Dist<T> A(t, s.n, s.n);
    A.fill(ga);
    const long held = CRV_Total_size_malloced();
    EXPECT_EQ(CRV_Chol_lower_large(s.nb, A.get()), 0) << label;
    EXPECT_EQ(CRV_Total_size_malloced(), held) << label << ": temporaries left behind";
    const auto l = A.gather();
    EXPECT_LE(chol_residual(ga, l), 100.0) << label;
    for (int j = 0; j < s.n; ++j)
      for (int i = 0; i < j; ++i) ASSERT_EQ(l(i, j), ga(i, j)) << label << " upper triangle";
  }
  // The checked entry with the template's block size, compared with the
  // sequential kernel on the way out.
  CRV_Set_error_checking(1, 1, 1, 0);
  const auto ga = positive_definite<T>(11, 8, true);
  Dist<T> A(t, 11, 11);
  A.fill(ga);
  EXPECT_EQ(CRV_Chol(CRV_LOWER_TRIANGULAR, A.get()), 0) << grid;
  EXPECT_LE(chol_residual(ga, A.gather()), 100.0) << grid;
  CRV_Set_error_checking(0, 0, 0, 0);
}

TEST(CrvChol, FactorsMatchOnEveryGrid) {
  CRV_Set_error_checking(0, 0, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(2);
    check_chol<double>(t.get(), grid_name(g));
    check_chol<float>(t.get(), grid_name(g));
    check_chol<std::complex<double>>(t.get(), grid_name(g));
    check_chol<std::complex<float>>(t.get(), grid_name(g));
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

TEST(CrvChol, PanelsInsideOneColumnBlockMatchOnEveryGrid) {
  CRV_Set_error_checking(0, 0, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(4);
    check_chol<double>(t.get(), grid_name(g), kAlignedShapes);
    check_chol<std::complex<float>>(t.get(), grid_name(g), kAlignedShapes);
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

// Diagonal matrix whose entry `bad` (0-based) is `value`: the leading minor
// of order bad + 1 is the first that is not positive.
template <class T>
Global<T> diagonal_with(int n, int bad, double value) {
  Global<T> a(n, n);
  for (int i = 0; i < n; ++i) a(i, i) = scalar<T>(i == bad ? value : 4.0, 0);
  return a;
}

struct Failure {
  double value;
  const char *printed_real;  // what CRV_dchol prints for the pivot
};

template <class T>
void check_failure(CRV_Template t, int size, const std::string &grid) {
  const Failure failures[] = {{-1.0, "a(k,k) = -1.000000\n"},
                              {0.0, "a(k,k) = 0.000000\n"},
                              {std::nan(""), nullptr}};
  for (const Failure &f : failures) {
    const auto ga = diagonal_with<T>(7, 4, f.value);
    Dist<T> A(t, 7, 7);
    A.fill(ga);
    // Checking on: the failed factorization's column wins over the check.
    CRV_Set_error_checking(1, 1, 0, 0);
    testing::internal::CaptureStdout();
    const int result = CRV_Chol(CRV_LOWER_TRIANGULAR, A.get());
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    CRV_Set_error_checking(0, 0, 0, 0);
    EXPECT_EQ(result, 5) << grid << " value " << f.value;
    if (size == 1) {
      std::string expected;
      if (std::is_same_v<T, double> && f.printed_real) expected += f.printed_real;
      expected += "value = 1\n";
      // NaN prints as the C library spells it; only the block line is fixed.
      if (std::is_same_v<T, double> && !f.printed_real)
        EXPECT_NE(printed.find("value = 1\n"), std::string::npos) << printed;
      else
        EXPECT_EQ(printed, expected) << grid;
    }
    // Columns before the failing block hold L (here sqrt(4) = 2).
    const auto l = A.gather();
    EXPECT_EQ(l(0, 0), scalar<T>(2.0, 0)) << grid;
    EXPECT_EQ(l(3, 3), scalar<T>(2.0, 0)) << grid;
  }
}

TEST(CrvChol, IndefiniteReportsFailingColumn) {
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(2);  // the failing column 5 is the first of its block
    check_failure<double>(t.get(), size, grid_name(g));
    check_failure<float>(t.get(), size, grid_name(g));
    check_failure<std::complex<double>>(t.get(), size, grid_name(g));
    check_failure<std::complex<float>>(t.get(), size, grid_name(g));
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

TEST(CrvChol, LocalEntryTriangles) {
  GridScope grid(grid_shapes().front());
  ASSERT_TRUE(grid.ok());
  double a[4] = {4, 2, 9, 5};  // column-major, upper entry 9 is not read
  EXPECT_EQ(CRV_dchol(2, a, 2), 0);
  EXPECT_EQ(a[0], 2.0);
  EXPECT_EQ(a[1], 1.0);
  EXPECT_EQ(a[2], 9.0);
  EXPECT_EQ(a[3], 2.0);
  EXPECT_EQ(CRV_dchol(0, a, 1), 0);
  TemplateScope t(2);
  ObjScope dup;
  CRV_Mscalar_create(MPI_DOUBLE, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 2, 2, t.get(),
                     dup.addr());
  void *buffer = nullptr;
  CRV_Obj_local_buffer(dup.get(), &buffer);
  double *d = static_cast<double *>(buffer);
  d[0] = 4, d[1] = 2, d[2] = 9, d[3] = 5;
  EXPECT_EQ(CRV_Local_chol(CRV_UPPER_TRIANGULAR, dup.get()), -1);
  EXPECT_EQ(d[0], 4.0);
  EXPECT_EQ(CRV_Local_chol(CRV_SHAPE_GENERAL, dup.get()), 0);
  EXPECT_EQ(d[0], 4.0);
  EXPECT_EQ(CRV_Local_chol_lower(dup.get()), 0);
  EXPECT_EQ(d[0], 2.0);
  EXPECT_EQ(d[3], 2.0);
}

}  // namespace
