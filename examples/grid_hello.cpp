// Starter demo: each rank multiplies a small matrix with BLAS and rank 0
// reports the grid and the summed result.
#include <mpi.h>

#include <cstdio>
#include <vector>

// Each rank forms its own product through the Fortran BLAS, and a reduction adds one element from
// each so that rank 0 can check it against a closed form.
extern "C" void dgemm_(const char *, const char *, const int *, const int *, const int *,
                       const double *, const double *, const int *, const double *, const int *,
                       const double *, double *, const int *, std::size_t, std::size_t);

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const int n = 64;
  // Constant factors make every element of C equal n * (1 + rank), so 4 ranks sum to 64 * 10 =
  // 640.
  std::vector<double> a(n * n, 1.0), b(n * n, 1.0 + rank), c(n * n, 0.0);
  const double one = 1.0, zero = 0.0;
  // The trailing 1, 1 are the hidden lengths of the two character arguments.
  dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n, 1, 1);
  double local = c[0], total = 0.0;
  MPI_Reduce(&local, &total, 1, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
  // Zeros leave both dimensions free for MPI_Dims_create; a nonzero entry would be kept as fixed.
  int dims[2] = {0, 0};
  MPI_Dims_create(size, 2, dims);
  if (rank == 0)
    std::printf("%d processes on a %d x %d grid; sum of C(0,0) over ranks = %.1f (expected %.1f)\n",
                size, dims[0], dims[1], total, n * (size * (size + 1) / 2.0));
  MPI_Finalize();
  return 0;
}
