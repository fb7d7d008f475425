// LU with partial pivoting and the interchange routines: P * A = L * U on
// every grid and datatype for square, tall and wide matrices, the pivots
// against the unblocked sequential kernel, and the row / column interchanges
// against a sequential model of the gathered data (exact, so one or two
// process rows holding the exchanged rows must agree bit for bit).
#include "crv_level3_support.hpp"

#include <algorithm>
#include <cstdio>
#include <span>

namespace {

using namespace crv_level3;

// A pivot multivector (MPI_INT) of the given length, read back whole.
class Pivots {
 public:
  Pivots(CRV_Template t, int length) {
    CRV_Mvector_create(MPI_INT, length, 1, t, 0, obj_.addr());
  }
  CRV_Obj get() const { return obj_.get(); }
  std::vector<int> gather() const {
    ObjScope dup;
    CRV_Mscalar_create_conf_to(obj_.get(), CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, dup.addr());
    CRV_Copy(obj_.get(), dup.get());
    int length = 0;
    void *buffer = nullptr;
    CRV_Obj_global_length(dup.get(), &length);
    CRV_Obj_local_buffer(dup.get(), &buffer);
    const int *values = static_cast<const int *>(buffer);
    return std::vector<int>(values, values + length);
  }
  // Every process sets the entries it holds from the whole vector.
  void fill(const std::vector<int> &values) {
    ObjScope dup;
    CRV_Mscalar_create_conf_to(obj_.get(), CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, dup.addr());
    void *buffer = nullptr;
    CRV_Obj_local_buffer(dup.get(), &buffer);
    std::copy(values.begin(), values.end(), static_cast<int *>(buffer));
    CRV_Copy(dup.get(), obj_.get());
  }

 private:
  ObjScope obj_;
};

template <class T>
void swap_rows(Global<T> &g, int i, int j) {
  for (int c = 0; c < g.cols; ++c) std::swap(g(i, c), g(j, c));
}

template <class T>
void swap_cols(Global<T> &g, int i, int j) {
  for (int r = 0; r < g.rows; ++r) std::swap(g(r, i), g(r, j));
}

// max |P*A - L*U| / (max |A| * n * eps), with L and U read from the factors.
template <class T>
double lu_residual(const Global<T> &a, const Global<T> &factors, const std::vector<int> &piv) {
  const int m = a.rows, n = a.cols, k = std::min(m, n);
  Global<T> pa = a, l(m, k), u(k, n), lu(m, n);
  for (int j = 0; j < k; ++j) swap_rows(pa, j, j + piv[static_cast<size_t>(j)]);
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < m; ++i) l(i, j) = i == j ? T(1) : i > j ? factors(i, j) : T(0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < k; ++i) u(i, j) = i <= j ? factors(i, j) : T(0);
  if (m > 0 && n > 0 && k > 0)
    crv::blas::gemm('N', 'N', m, n, k, T(1), l.data.data(), l.ld(), u.data.data(), u.ld(), T(0),
                    lu.data.data(), lu.ld());
  double diff = 0, size = 0;
  for (size_t e = 0; e < pa.data.size(); ++e) {
    diff = std::max(diff, static_cast<double>(std::abs(pa.data[e] - lu.data[e])));
    size = std::max(size, static_cast<double>(std::abs(a.data[e])));
  }
  if (!std::isfinite(diff)) return std::numeric_limits<double>::infinity();
  return size == 0 ? diff : diff / (size * std::max(n, 1) * std::numeric_limits<real_t<T>>::epsilon());
}

// The unblocked kernel of the datatype on a column-major array.
template <class T>
void sequential_lu(Global<T> &g, std::vector<int> &piv) {
  int m = g.rows, n = g.cols, lda = g.ld();
  piv.assign(static_cast<size_t>(std::min(m, n)), -1);
  if constexpr (std::is_same_v<T, double>) CRV_dlu(&m, &n, g.data.data(), &lda, piv.data());
  else if constexpr (std::is_same_v<T, float>) CRV_slu(&m, &n, g.data.data(), &lda, piv.data());
  else if constexpr (std::is_same_v<T, std::complex<double>>)
    CRV_zlu(&m, &n, reinterpret_cast<crv_double_complex *>(g.data.data()), &lda, piv.data());
  else CRV_clu(&m, &n, reinterpret_cast<crv_complex *>(g.data.data()), &lda, piv.data());
}

struct Shape {
  int m, n, nb;
};
// Square, tall and wide; nb not dividing the sizes; a single block; empty.
const Shape kShapes[] = {{13, 13, 4}, {17, 9, 3}, {7, 12, 5}, {6, 6, 8}, {1, 1, 2}, {0, 0, 3}};

// Block sizes equal to or dividing the template's 4: every panel lies in one
// column block and is factored inside its process column.
const Shape kAlignedShapes[] = {{13, 13, 4}, {21, 14, 4}, {9, 17, 4}, {22, 22, 2}};

template <class T>
void check_lu(CRV_Template t, const std::string &grid, std::span<const Shape> shapes = kShapes) {
  for (const Shape &s : shapes) {
    const std::string label = grid + " m=" + std::to_string(s.m) + " n=" + std::to_string(s.n) +
                              " nb=" + std::to_string(s.nb);
    const auto ga = random_global<T>(s.m, s.n, 31 + s.m + s.n);
    auto seq = ga;
    std::vector<int> seq_piv;
    sequential_lu(seq, seq_piv);
    EXPECT_LE(lu_residual(ga, seq, seq_piv), 100.0) << label << " sequential kernel";

    Dist<T> A(t, s.m, s.n);
    A.fill(ga);
    Pivots piv(t, std::min(s.m, s.n));
    const long held = CRV_Total_size_malloced();
    EXPECT_EQ(CRV_LU_right(s.nb, A.get(), piv.get()), 0) << label;
    EXPECT_EQ(CRV_Total_size_malloced(), held) << label << ": temporaries left behind";
    const auto factors = A.gather();
    const auto pivots = piv.gather();
    ASSERT_EQ(pivots.size(), static_cast<size_t>(std::min(s.m, s.n))) << label;
    EXPECT_LE(lu_residual(ga, factors, pivots), 100.0) << label;
    // Same pivot choices as the unblocked kernel: offsets, 0 for no exchange.
    EXPECT_EQ(pivots, seq_piv) << label;
    EXPECT_LE(relative_error(factors, seq), tolerance<T>(s.n + s.m)) << label;
  }
}

TEST(CrvLU, FactorsMatchOnEveryGrid) {
  CRV_Set_error_checking(0, 0, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(2);
    check_lu<double>(t.get(), grid_name(g));
    check_lu<float>(t.get(), grid_name(g));
    check_lu<std::complex<double>>(t.get(), grid_name(g));
    check_lu<std::complex<float>>(t.get(), grid_name(g));
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

TEST(CrvLU, PanelsInsideOneColumnBlockMatchOnEveryGrid) {
  CRV_Set_error_checking(0, 0, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(4);
    check_lu<double>(t.get(), grid_name(g), kAlignedShapes);
    check_lu<std::complex<float>>(t.get(), grid_name(g), kAlignedShapes);
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

// The checked entry with the template's block size, compared on the way out
// with the sequential factorization of the saved input.
TEST(CrvLU, CheckedEntryAgreesWithSequential) {
  CRV_Set_error_checking(1, 1, 1, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(3);
    const auto ga = random_global<double>(11, 8, 9);
    Dist<double> A(t.get(), 11, 8);
    A.fill(ga);
    Pivots piv(t.get(), 8);
    testing::internal::CaptureStdout();
    const int rc = CRV_LU(A.get(), piv.get());
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << grid_name(g);
    EXPECT_EQ(printed, "") << grid_name(g);
    EXPECT_LE(lu_residual(ga, A.gather(), piv.gather()), 100.0) << grid_name(g);
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

// A diagonally dominant matrix needs no exchange: every entry is 0.
TEST(CrvLU, PivotOnDiagonalGivesZeroEntries) {
  CRV_Set_error_checking(0, 0, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(3);
    auto ga = random_global<double>(10, 10, 5);
    for (int i = 0; i < 10; ++i) ga(i, i) += 20.0;
    Dist<double> A(t.get(), 10, 10);
    A.fill(ga);
    Pivots piv(t.get(), 10);
    EXPECT_EQ(CRV_LU_right(4, A.get(), piv.get()), 0);
    EXPECT_EQ(piv.gather(), std::vector<int>(10, 0)) << grid_name(g);
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

// Interchanges of more than one chunk, applied to rows and then, in reverse,
// to columns; compared exactly with the model.
TEST(CrvLU, InterchangesMatchModel) {
  CRV_Set_error_checking(0, 0, 0, 0);
  const int m = 300, n = 5, k = 260;
  std::vector<int> entries(k);
  for (int i = 0; i < k; ++i) entries[static_cast<size_t>(i)] = (i * 37 + 11) % (m - i) * (i % 3 != 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(7);
    const std::string label = grid_name(g);
    Pivots piv(t.get(), k);
    piv.fill(entries);
    ASSERT_EQ(piv.gather(), entries);

    const auto ga = random_global<double>(m, n, 77);
    auto rows_model = ga;
    for (int i = 0; i < k; ++i) swap_rows(rows_model, i, i + entries[static_cast<size_t>(i)]);
    Dist<double> A(t.get(), m, n);
    A.fill(ga);
    const long held = CRV_Total_size_malloced();
    EXPECT_EQ(CRV_Apply_pivots_to_rows(A.get(), piv.get()), 0);
    EXPECT_EQ(CRV_Total_size_malloced(), held) << label;
    EXPECT_EQ(A.gather().data, rows_model.data) << label << " rows";

    // Columns of a wide matrix, last entry first: undoes the row order on
    // the transpose.
    Global<double> gt(n, m);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) gt(j, i) = rows_model(i, j);
    Dist<double> B(t.get(), n, m);
    B.fill(gt);
    EXPECT_EQ(CRV_Apply_pivots_to_columns_in_reverse(B.get(), piv.get()), 0);
    const auto back = B.gather();
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) ASSERT_EQ(back(j, i), ga(i, j)) << label << " columns";
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

}  // namespace
