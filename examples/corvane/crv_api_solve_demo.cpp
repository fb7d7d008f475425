// Fills a distributed matrix and right-hand side through the application
// interface from pieces that each process produces on its own (as if read
// from per-process files), reads the pieces back to check them, solves the
// system with the distributed LU factorisation and reads the solution back
// through the interface.
//
//   mpiexec -n 4 crv_api_solve_demo [n] [nb]
#include <corvane.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The test problem: a diagonally dominant matrix and the right-hand side
// of the known solution x_i = 1 + i mod 5.
double a_entry(int n, int i, int j) { return 1.0 / (1.0 + std::abs(i - j)) + (i == j ? n : 0.0); }
double x_true(int i) { return 1.0 + i % 5; }
double b_entry(int n, int i) {
  double sum = 0;
  for (int j = 0; j < n; ++j) sum += a_entry(n, i, j) * x_true(j);
  return sum;
}

// A "file piece": a strip of rows [row, row + rows) of the matrix and of b.
// Strips are dealt to the processes round-robin, independently of the
// distribution, and some are cut into two column halves.
struct Piece {
  int row, rows, col, cols;
};

std::vector<Piece> my_pieces(int n, int rank, int size) {
  std::vector<Piece> out;
  const int strip = 13;
  for (int k = 0, row = 0; row < n; ++k, row += strip) {
    if (k % size != rank) continue;
    const int rows = std::min(strip, n - row);
    if (k % 3 == 0 && n > 1) {
      out.push_back({row, rows, 0, n / 2});
      out.push_back({row, rows, n / 2, n - n / 2});
    } else {
      out.push_back({row, rows, 0, n});
    }
  }
  return out;
}

// x := A^-1 b by LU with partial pivoting; A is overwritten by its factors.
bool solve_lu(CRV_Obj a, CRV_Obj b, CRV_Obj x, int n, CRV_Template t) {
  CRV_Obj pivots = nullptr;
  CRV_Mvector_create(MPI_INT, n, 1, t, 0, &pivots);
  CRV_Copy(b, x);
  const int info = CRV_LU_solve(a, pivots, x);
  CRV_Obj_free(&pivots);
  return info == 0;
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int nb = argc > 2 ? std::max(1, std::atoi(argv[2])) : 32;
  if (CRV_Init(MPI_COMM_WORLD, 0, 0) != 0) {
    MPI_Finalize();
    return 1;
  }
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  CRV_Template t = nullptr;
  CRV_Temp_create(nb, 0, &t);
  CRV_Obj a = nullptr, b = nullptr, x = nullptr;
  CRV_Matrix_create(MPI_DOUBLE, n, n, t, 0, 0, &a);
  CRV_Mvector_create(MPI_DOUBLE, n, 1, t, 0, &b);
  CRV_Mvector_create(MPI_DOUBLE, n, 1, t, 0, &x);

  CRV_API_begin();
  // 1. Every process adds its own pieces.
  const std::vector<Piece> pieces = my_pieces(n, rank, size);
  CRV_Obj_API_open(a);
  CRV_Obj_API_open(b);
  std::vector<std::vector<double>> a_parts, b_parts;
  for (const Piece &p : pieces) {
    std::vector<double> block(static_cast<std::size_t>(p.rows) * p.cols);
    for (int j = 0; j < p.cols; ++j)
      for (int i = 0; i < p.rows; ++i)
        block[i + static_cast<std::size_t>(j) * p.rows] = a_entry(n, p.row + i, p.col + j);
    CRV_API_axpy_global_to_matrix(p.rows, p.cols, nullptr, a, p.row, p.col, block.data(), p.rows);
    a_parts.push_back(std::move(block));
    if (p.col != 0) continue;  // b once per strip
    std::vector<double> rhs(p.rows);
    for (int i = 0; i < p.rows; ++i) rhs[i] = b_entry(n, p.row + i);
    CRV_API_axpy_global_to_vector(p.rows, nullptr, b, p.row, rhs.data(), 1);
    b_parts.push_back(std::move(rhs));
  }
  CRV_Obj_API_sync(a);

  // 2. Read the same pieces back (the buffers must live until the sync,
  // which delivers the pieces held elsewhere) and compare.
  std::vector<std::vector<double>> a_back, b_back;
  for (const Piece &p : pieces) {
    a_back.emplace_back(static_cast<std::size_t>(p.rows) * p.cols, 0.0);
    CRV_API_axpy_matrix_to_global(p.rows, p.cols, nullptr, a_back.back().data(), p.rows, a, p.row,
                                  p.col);
    if (p.col != 0) continue;
    b_back.emplace_back(p.rows, 0.0);
    CRV_API_axpy_vector_to_global(p.rows, nullptr, b_back.back().data(), 1, b, p.row);
  }
  CRV_Obj_API_sync(a);
  long wrong = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) wrong += a_back[k] != a_parts[k];
  for (std::size_t k = 0; k < b_parts.size(); ++k) wrong += b_back[k] != b_parts[k];
  CRV_Obj_API_close(b);
  CRV_Obj_API_close(a);
  long wrong_total = 0;
  MPI_Reduce(&wrong, &wrong_total, 1, MPI_LONG, MPI_SUM, 0, MPI_COMM_WORLD);

  // 3. Solve the distributed system in place.
  const double t0 = MPI_Wtime();
  const bool solved = solve_lu(a, b, x, n, t);
  const double seconds = MPI_Wtime() - t0;

  // 4. Every process checks its own strips of the solution.
  double error = 0;
  CRV_Obj_API_open(x);
  std::vector<std::vector<double>> xs;
  for (const Piece &p : pieces)
    if (p.col == 0) {
      xs.emplace_back(p.rows, 0.0);
      CRV_API_axpy_vector_to_global(p.rows, nullptr, xs.back().data(), 1, x, p.row);
    }
  CRV_Obj_API_close(x);
  std::size_t next = 0;
  for (const Piece &p : pieces)
    if (p.col == 0) {
      for (int i = 0; i < p.rows; ++i)
        error = std::max(error, std::abs(xs[next][i] - x_true(p.row + i)));
      ++next;
    }
  CRV_API_end();
  double max_error = 0;
  MPI_Reduce(&error, &max_error, 1, MPI_DOUBLE, MPI_MAX, 0, MPI_COMM_WORLD);

  CRV_Obj_free(&x);
  CRV_Obj_free(&b);
  CRV_Obj_free(&a);
  CRV_Temp_free(&t);
  const bool ok = solved && wrong_total == 0 && max_error < 1e-10;
  if (rank == 0) {
    std::printf("n = %d, nb = %d, %d processes\n", n, nb, size);
    std::printf("pieces read back wrong: %ld\n", wrong_total);
    std::printf("LU solve: %.3f s, %.2f GFLOP/s\n", seconds,
                seconds > 0 ? 2.0 * n * n * n / 3.0 / seconds * 1e-9 : 0.0);
    std::printf("largest error of the solution read back: %.3e\n", max_error);
    std::printf("%s\n", ok ? "ok" : "FAILED");
  }
  CRV_Finalize();
  MPI_Finalize();
  return ok ? 0 : 1;
}
