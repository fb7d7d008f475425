// Solves distributed dense problems the way an application would: a general
// system by LU with partial pivoting, a positive definite one by Cholesky and
// an overdetermined one (2n x n) in the least-squares sense by Householder
// QR, each with its scaled residual and speed.
//
//   mpiexec -n 4 crv_solvers_demo [n] [nb] [nrhs]
//
// Scaled residuals, where values of order one (or below) are what a
// backward-stable method gives:
//   systems:       ||A X - B||_1 / (||A||_1 ||X||_1 n eps)
//   least squares: ||A^T (A X - B)||_1 / (||A||_inf (||A||_1 ||X||_1 + ||B||_1) m eps),
//                  the normal equations that the minimiser satisfies.
#include <corvane.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

namespace {

int rank_ = 0;

void say(const std::string &line) {
  if (rank_ == 0) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
}

// Reproducible entries in [-1, 1) from the global position (a 64-bit mix),
// the same whatever the grid.
double entry(std::uint64_t seed, int i, int j) {
  std::uint64_t x = seed * 0x9e3779b97f4a7c15ULL + (static_cast<std::uint64_t>(i) << 32) +
                    static_cast<std::uint32_t>(j);
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return static_cast<double>(x >> 11) * 0x1.0p-52 - 1.0;
}

// Writes f(global row, global column) into every local element of a matrix.
// Rows are dealt to the process rows in blocks of nb, columns to the process
// columns in blocks of nb times the number of process rows.
void fill(CRV_Obj a, CRV_Template t, const std::function<double(int, int)> &f) {
  int nb = 0, myrow = 0, nprows = 1, mycol = 0, npcols = 1, rows = 0, cols = 0, ldim = 0;
  void *buffer = nullptr;
  CRV_Temp_nb(t, &nb);
  CRV_Temp_comm_col_rank(t, &myrow);
  CRV_Temp_comm_col_size(t, &nprows);
  CRV_Temp_comm_row_rank(t, &mycol);
  CRV_Temp_comm_row_size(t, &npcols);
  CRV_Obj_local_length(a, &rows);
  CRV_Obj_local_width(a, &cols);
  CRV_Obj_local_ldim(a, &ldim);
  CRV_Obj_local_buffer(a, &buffer);
  auto *values = static_cast<double *>(buffer);
  for (int jl = 0; jl < cols; ++jl) {
    const int j = CRV_Index_local_to_global(0, jl, mycol, npcols, nb * nprows, 0);
    for (int il = 0; il < rows; ++il)
      values[il + static_cast<std::ptrdiff_t>(jl) * ldim] =
          f(CRV_Index_local_to_global(0, il, myrow, nprows, nb, 0), j);
  }
}

double norm_of(CRV_Obj a, int (*norm_kind)(CRV_Obj, CRV_Obj)) {
  CRV_Obj norm = nullptr;
  CRV_Template t = nullptr;
  CRV_Obj_template(a, &t);
  CRV_Mscalar_create(MPI_DOUBLE, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, t, &norm);
  norm_kind(a, norm);
  double value = 0;
  int m = 0, n = 0;
  CRV_Obj_get_local_contents(norm, CRV_NO_TRANS, &m, &n, &value, 1, 1);
  CRV_Obj_free(&norm);
  return value;
}
double one_norm(CRV_Obj a) { return norm_of(a, CRV_Matrix_one_norm); }
double infinity_norm(CRV_Obj a) { return norm_of(a, CRV_Matrix_infinity_norm); }

// ||A X - B||_1 / (||A||_1 ||X||_1 n eps) with the original A and B.
double scaled_residual(CRV_Obj a, CRV_Obj x, CRV_Obj b, int n) {
  CRV_Obj minus_one = nullptr, one = nullptr, r = nullptr;
  CRV_Create_constants_conf_to(a, &minus_one, nullptr, &one);
  CRV_Matrix_create_conf_to(b, &r);
  CRV_Copy(b, r);
  CRV_Gemm(CRV_NO_TRANS, CRV_NO_TRANS, minus_one, a, x, one, r);
  const double residual = one_norm(r) / (one_norm(a) * one_norm(x) * n *
                                         std::numeric_limits<double>::epsilon());
  CRV_Obj_free(&r);
  CRV_Obj_free(&one);
  CRV_Obj_free(&minus_one);
  return residual;
}

struct Problem {
  const char *name;
  bool positive_definite;
  double flops;  // of the factorization and the two triangular solves
};

// Builds A and B, solves A X = B in a copy and reports residual and speed.
bool solve(const Problem &p, CRV_Template t, int n, int nrhs) {
  say(std::string("\n") + p.name + ": n = " + std::to_string(n) + ", " + std::to_string(nrhs) +
      " right-hand sides");
  CRV_Obj a = nullptr, b = nullptr, factors = nullptr, x = nullptr, pivots = nullptr;
  CRV_Matrix_create(MPI_DOUBLE, n, n, t, 0, 0, &a);
  CRV_Matrix_create(MPI_DOUBLE, n, nrhs, t, 0, 0, &b);
  if (p.positive_definite)  // symmetric, diagonally dominant
    fill(a, t, [n](int i, int j) { return entry(7, std::min(i, j), std::max(i, j)) + (i == j ? n : 0); });
  else
    fill(a, t, [](int i, int j) { return entry(5, i, j); });
  fill(b, t, [](int i, int j) { return entry(11, i, j); });
  CRV_Matrix_create_conf_to(a, &factors);
  CRV_Matrix_create_conf_to(b, &x);
  CRV_Copy(a, factors);
  CRV_Copy(b, x);
  CRV_Mvector_create(MPI_INT, n, 1, t, 0, &pivots);

  say("  factoring and solving ...");
  MPI_Barrier(MPI_COMM_WORLD);
  const double start = MPI_Wtime();
  const int info = p.positive_definite ? CRV_Pos_def_solve(factors, x)
                                       : CRV_LU_solve(factors, pivots, x);
  MPI_Barrier(MPI_COMM_WORLD);
  const double seconds = MPI_Wtime() - start;
  bool ok = info == 0;
  if (!ok) {
    say("  the factorization failed at column " + std::to_string(info));
  } else {
    const double residual = scaled_residual(a, x, b, n);
    ok = residual < 100.0;
    char line[160];
    std::snprintf(line, sizeof line, "  %.2f s, %.2f GFLOP/s, scaled residual %.3g (%s)", seconds,
                  p.flops / seconds * 1e-9, residual, ok ? "ok" : "TOO LARGE");
    say(line);
  }
  CRV_Obj_free(&pivots);
  CRV_Obj_free(&x);
  CRV_Obj_free(&factors);
  CRV_Obj_free(&b);
  CRV_Obj_free(&a);
  return ok;
}

// min ||A X - B|| for a 2n x n A by QR; reports the normal-equation residual.
bool least_squares(CRV_Template t, int n, int nrhs) {
  const int m = 2 * n;
  say("\nLeast squares, Householder QR: " + std::to_string(m) + " x " + std::to_string(n) + ", " +
      std::to_string(nrhs) + " right-hand sides");
  CRV_Obj a = nullptr, b = nullptr, factors = nullptr, x_and_r = nullptr, s = nullptr;
  CRV_Matrix_create(MPI_DOUBLE, m, n, t, 0, 0, &a);
  CRV_Matrix_create(MPI_DOUBLE, m, nrhs, t, 0, 0, &b);
  fill(a, t, [](int i, int j) { return entry(13, i, j); });
  fill(b, t, [](int i, int j) { return entry(17, i, j); });
  CRV_Matrix_create_conf_to(a, &factors);
  CRV_Matrix_create_conf_to(b, &x_and_r);
  CRV_Copy(a, factors);
  CRV_Copy(b, x_and_r);
  CRV_Mvector_create(MPI_DOUBLE, n, 1, t, 0, &s);

  say("  factoring and solving ...");
  MPI_Barrier(MPI_COMM_WORLD);
  const double start = MPI_Wtime();
  int info = CRV_QR(factors, s);
  if (info == 0) info = CRV_Least_squares(factors, s, x_and_r);
  MPI_Barrier(MPI_COMM_WORLD);
  const double seconds = MPI_Wtime() - start;
  bool ok = info == 0;
  if (!ok) {
    say("  the least-squares solve failed with code " + std::to_string(info));
  } else {
    // X is the top n rows; r := A X - B, g := A^T r.
    CRV_Obj x = nullptr, r = nullptr, g = nullptr, minus_one = nullptr, zero = nullptr,
            one = nullptr;
    CRV_Obj_horz_split_2(x_and_r, n, &x, nullptr);
    CRV_Create_constants_conf_to(a, &minus_one, &zero, &one);
    CRV_Matrix_create_conf_to(b, &r);
    CRV_Copy(b, r);
    CRV_Gemm(CRV_NO_TRANS, CRV_NO_TRANS, one, a, x, minus_one, r);
    CRV_Matrix_create(MPI_DOUBLE, n, nrhs, t, 0, 0, &g);
    CRV_Gemm(CRV_TRANS, CRV_NO_TRANS, one, a, r, zero, g);
    const double scaled = one_norm(g) / (infinity_norm(a) *
                                         (one_norm(a) * one_norm(x) + one_norm(b)) * m *
                                         std::numeric_limits<double>::epsilon());
    ok = scaled < 100.0;
    const double dm = m, dn = n, dr = nrhs;
    // QR, Q^T B and the triangular solve.
    const double flops = 2.0 * dm * dn * dn - 2.0 / 3.0 * dn * dn * dn + 4.0 * dm * dn * dr;
    char line[200];
    std::snprintf(line, sizeof line,
                  "  %.2f s, %.2f GFLOP/s, normal-equation residual %.3g (%s), ||A X - B||_1 = %.4g",
                  seconds, flops / seconds * 1e-9, scaled, ok ? "ok" : "TOO LARGE", one_norm(r));
    say(line);
    for (CRV_Obj *o : {&g, &r, &one, &zero, &minus_one, &x}) CRV_Obj_free(o);
  }
  for (CRV_Obj *o : {&s, &x_and_r, &factors, &b, &a}) CRV_Obj_free(o);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1200;
  const int nb = argc > 2 ? std::max(1, std::atoi(argv[2])) : 64;
  const int nrhs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
  if (CRV_Init(MPI_COMM_WORLD, 0, 0) != 0) {
    MPI_Finalize();
    return 1;
  }
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  CRV_Template t = nullptr;
  CRV_Temp_create(nb, 0, &t);
  int nprows = 1, npcols = 1;
  CRV_Temp_comm_col_size(t, &nprows);
  CRV_Temp_comm_row_size(t, &npcols);
  say("process grid " + std::to_string(nprows) + " x " + std::to_string(npcols) +
      ", distribution block " + std::to_string(nb));

  const double dn = n, dr = nrhs;
  const Problem problems[] = {
      {"General system, LU with partial pivoting", false, 2.0 / 3.0 * dn * dn * dn + 2.0 * dn * dn * dr},
      {"Positive definite system, Cholesky", true, 1.0 / 3.0 * dn * dn * dn + 2.0 * dn * dn * dr},
  };
  bool ok = true;
  for (const Problem &p : problems) ok = solve(p, t, n, nrhs) && ok;
  ok = least_squares(t, (n + 1) / 2, nrhs) && ok;

  CRV_Temp_free(&t);
  CRV_Finalize();
  MPI_Finalize();
  return ok ? 0 : 1;
}
