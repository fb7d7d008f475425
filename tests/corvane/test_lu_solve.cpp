// Solves through the factorizations, checked on: A * X = B for a general
// matrix (LU) and a positive definite one (Cholesky), with matrix and
// multivector right-hand sides, on every grid and datatype.
#include "crv_level3_support.hpp"

#include <algorithm>

namespace {

using namespace crv_level3;

// max |A * X - B| / (max |A| * max |X| * n * eps)
template <class T>
double solve_residual(const Global<T> &a, const Global<T> &x, const Global<T> &b) {
  // ax starts as a copy of b because gemm with a beta of -1 overwrites it with A * X - B, which
  // leaves the caller's right-hand side intact.
  Global<T> ax = b;
  crv::blas::gemm('N', 'N', a.rows, x.cols, a.cols, T(1), a.data.data(), a.ld(), x.data.data(),
                  x.ld(), T(-1), ax.data.data(), ax.ld());
  double diff = 0, size_a = 0, size_x = 0;
  for (const T &v : ax.data) diff = std::max(diff, static_cast<double>(std::abs(v)));
  for (const T &v : a.data) size_a = std::max(size_a, static_cast<double>(std::abs(v)));
  for (const T &v : x.data) size_x = std::max(size_x, static_cast<double>(std::abs(v)));
  if (!std::isfinite(diff)) return std::numeric_limits<double>::infinity();
  // The floor of 1e-30 keeps the division defined when A or X is all zero. For n = 11 in double,
  // the callers' bound of 100 allows an error of about 100 * 11 * 2.2e-16 = 2.4e-13 relative to
  // max |A| * max |X|.
  return diff / (std::max(size_a * size_x, 1e-30) * a.rows *
                 std::numeric_limits<real_t<T>>::epsilon());
}

// A vector right-hand side read back whole.
template <class T>
Global<T> gather_vector(CRV_Obj x, int n) {
  ObjScope dup;
  // A multiscalar owned by all rows and all columns is held whole on every process, so the copy
  // below acts as a gather and every process has to take part in it.
  CRV_Mscalar_create_conf_to(x, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, dup.addr());
  CRV_Copy(x, dup.get());
  void *buffer = nullptr;
  CRV_Obj_local_buffer(dup.get(), &buffer);
  Global<T> g(n, 1);
  // The entries are read as one contiguous column, so x must have width one, length n and the
  // datatype that matches T.
  std::copy(static_cast<T *>(buffer), static_cast<T *>(buffer) + n, g.data.begin());
  return g;
}

// The reverse of gather_vector: every process writes the same whole vector into a duplicated
// object, and the copy leaves each with its share of x. All of g is copied, so it must not be
// longer than x.
template <class T>
void fill_vector(CRV_Obj x, const Global<T> &g) {
  ObjScope dup;
  CRV_Mscalar_create_conf_to(x, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, dup.addr());
  void *buffer = nullptr;
  CRV_Obj_local_buffer(dup.get(), &buffer);
  std::copy(g.data.begin(), g.data.end(), static_cast<T *>(buffer));
  CRV_Copy(dup.get(), x);
}

template <class T>
void check_solves(CRV_Template t, const std::string &grid) {
  const int n = 11, rhs = 3;
  // Each kind of matrix is solved twice, with a matrix and then a vector right-hand side. The
  // second block builds and fills its own A, so it does not depend on what the first solve left in
  // the old one.
  for (bool positive : {false, true}) {
    const auto ga = positive ? positive_definite<T>(n, 4, false) : random_global<T>(n, n, 4);
    const auto gb = random_global<T>(n, rhs, 5);
    const std::string label = grid + (positive ? " positive definite" : " general");
    {
      Dist<T> A(t, n, n), B(t, n, rhs);
      A.fill(ga);
      B.fill(gb);
      ObjScope piv;
      CRV_Mvector_create(MPI_INT, n, 1, t, 0, piv.addr());
      // Read once A, B and piv exist, so a difference after the solve can only come from storage
      // the solve itself kept.
      const long held = CRV_Total_size_malloced();
      const int rc = positive ? CRV_Pos_def_solve(A.get(), B.get())
                              : CRV_LU_solve(A.get(), piv.get(), B.get());
      EXPECT_EQ(rc, 0) << label;
      EXPECT_EQ(CRV_Total_size_malloced(), held) << label;
      // The solve overwrites B with X. The residual therefore takes the solution from B and the
      // right-hand side from gb, just as it takes the matrix from ga rather than from A.
      EXPECT_LE(solve_residual(ga, B.gather(), gb), 100.0) << label;
    }
    {
      Dist<T> A(t, n, n);
      A.fill(ga);
      ObjScope x, piv;
      CRV_Mvector_create(mpi_type<T>(), n, 1, t, 0, x.addr());
      CRV_Mvector_create(MPI_INT, n, 1, t, 0, piv.addr());
      Global<T> gx(n, 1);
      // Storage is column-major, so the first n entries of gb are its first column.
      std::copy(gb.data.begin(), gb.data.begin() + n, gx.data.begin());
      fill_vector(x.get(), gx);
      const int rc = positive ? CRV_Pos_def_solve(A.get(), x.get())
                              : CRV_LU_solve(A.get(), piv.get(), x.get());
      EXPECT_EQ(rc, 0) << label << " vector";
      EXPECT_LE(solve_residual(ga, gather_vector<T>(x.get(), n), gx), 100.0) << label;
    }
  }
}

TEST(CrvSolve, GeneralAndPositiveDefinite) {
  CRV_Set_error_checking(1, 1, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(3);
    check_solves<double>(t.get(), grid_name(g));
    check_solves<float>(t.get(), grid_name(g));
    check_solves<std::complex<double>>(t.get(), grid_name(g));
    check_solves<std::complex<float>>(t.get(), grid_name(g));
  }
}

// A failed Cholesky is returned through the solve, checking on.
TEST(CrvSolve, IndefiniteReturnsColumn) {
  CRV_Set_error_checking(1, 1, 0, 0);
  GridScope grid(grid_shapes().front());
  ASSERT_TRUE(grid.ok());
  TemplateScope t(2);
  Global<double> ga(5, 5), gb(5, 1);
  // With a diagonal of 1, 1, -3, 1, 1 the first two columns factor and the third meets a negative
  // pivot. The expected return of 3 is therefore the column counted from one, not the index 2.
  for (int i = 0; i < 5; ++i) ga(i, i) = i == 2 ? -3.0 : 1.0;
  Dist<double> A(t.get(), 5, 5), B(t.get(), 5, 1);
  A.fill(ga);
  B.fill(gb);
  testing::internal::CaptureStdout();
  EXPECT_EQ(CRV_Pos_def_solve(A.get(), B.get()), 3);
  std::fflush(stdout);
  testing::internal::GetCapturedStdout();
}

// Non-finite input never hangs or crashes a solve: it either reports a failed
// factorization or hands back a solution that shows the damage (a NaN or an
// infinity somewhere in X), never finite numbers that look valid.
TEST(CrvSolve, NonFiniteInputIsVisible) {
  CRV_Set_error_checking(0, 0, 0, 0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *what;
    bool positive;
    int row, col;  // the entry of A that is poisoned, or -1
    double value;  // written into A(row, col), or into B(0, 0) when row < 0
  };
  const Case cases[] = {{"LU, NaN in A", false, 6, 2, nan},
                        {"LU, infinity in B", false, -1, -1, inf},
                        {"LU, NaN in B", false, -1, -1, nan},
                        {"Cholesky, NaN on the diagonal", true, 4, 4, nan},
                        {"Cholesky, NaN below the diagonal", true, 7, 1, nan},
                        {"Cholesky, infinity in B", true, -1, -1, inf}};
  const int n = 9;
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(2);
    for (const Case &c : cases) {
      // Both inputs are built anew for each case, so a poisoned entry does not carry over into the
      // next one.
      auto ga = c.positive ? positive_definite<double>(n, 8, false) : random_global<double>(n, n, 8);
      auto gb = random_global<double>(n, 2, 9);
      (c.row < 0 ? gb(0, 0) : ga(c.row, c.col)) = c.value;
      Dist<double> A(t.get(), n, n), B(t.get(), n, 2);
      A.fill(ga);
      B.fill(gb);
      ObjScope piv;
      CRV_Mvector_create(MPI_INT, n, 1, t.get(), 0, piv.addr());
      testing::internal::CaptureStdout();
      const int rc = c.positive ? CRV_Pos_def_solve(A.get(), B.get())
                                : CRV_LU_solve(A.get(), piv.get(), B.get());
      std::fflush(stdout);
      testing::internal::GetCapturedStdout();
      // X is gathered whole, so each process judges the same values instead of only its own part.
      const auto x = B.gather();
      const bool damaged = std::any_of(x.data.begin(), x.data.end(),
                                       [](double v) { return !std::isfinite(v); });
      // One sign of trouble is enough. A poisoned B(0, 0) belongs to the first column only, so the
      // second column of X may stay finite, which is why any_of is used and not all_of.
      EXPECT_TRUE(rc != 0 || damaged) << grid_name(g) << ": " << c.what;
    }
  }
}

}  // namespace
