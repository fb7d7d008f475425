// Timing of the parallel driver velor_stemr_parallel_mpi: all eigenpairs of
// random and glued-Wilkinson matrices with 1 and 2 threads per process, in
// the processes of MPI_COMM_WORLD. Prints wall time (slowest process), CPU
// time summed over processes and that of the busiest process, and the
// speed-up against the first thread count given; the root-representation
// stage is timed alone as well, for every thread count ("root@t").
//
//   OPENBLAS_NUM_THREADS=1 mpiexec -n P parallel_bench [n ...] [-t threads ...] [-r reps]
// C interface of MPI only (no C++ bindings to link).
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "velor_parallel_mpi.h"

#include "bench_families.hpp"

namespace {

using bench_families::Matrix;
using bench_families::glued_wilkinson;
using bench_families::uniform_random;

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Timing {
  double wall = 1e300, cpu = 0.0, cpu_max = 0.0;  // cpu_max: the busiest process
};

// Best wall time of `reps` runs (slowest process of each run) with the CPU
// time of that run summed over processes.
Timing time_driver(const Matrix& t, int nthreads, int reps, char range, int il, int iu) {
  const int n = static_cast<int>(t.d.size());
  int m = 0, columns = 0, first = 0;
  velor_stemr_parallel_mpi(range, n, t.d.data(), t.e.data(), 0, 0, il, iu, nthreads,
                           MPI_COMM_WORLD, &m, &columns, &first, nullptr, nullptr, n, -1, nullptr);
  columns = std::max(columns, 1);
  std::vector<double> w(columns), z(static_cast<size_t>(n) * columns);
  std::vector<int> isuppz(2 * columns);
  Timing best;
  for (int r = 0; r < reps; ++r) {
    MPI_Barrier(MPI_COMM_WORLD);
    const double c0 = cpu_seconds();
    const double t0 = MPI_Wtime();
    int nz = 0;
    const int status = velor_stemr_parallel_mpi(range, n, t.d.data(), t.e.data(), 0, 0, il, iu,
                                                nthreads, MPI_COMM_WORLD, &m, &nz, &first,
                                                w.data(), z.data(), n, columns, isuppz.data());
    double wall = MPI_Wtime() - t0, cpu = cpu_seconds() - c0;
    if (status != 0) {
      std::fprintf(stderr, "driver failed: %d\n", status);
      MPI_Abort(MPI_COMM_WORLD, 1);
    }
    double wall_max = 0, cpu_sum = 0, cpu_max = 0;
    MPI_Allreduce(&wall, &wall_max, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    MPI_Allreduce(&cpu, &cpu_sum, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    MPI_Allreduce(&cpu, &cpu_max, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    if (wall_max < best.wall) best = Timing{wall_max, cpu_sum, cpu_max};
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, nranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &nranks);
  std::vector<int> orders, threads;
  int reps = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc) threads.push_back(std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) reps = std::atoi(argv[++i]);
    else orders.push_back(std::atoi(argv[i]));
  }
  if (orders.empty()) orders = {4000, 8000};
  if (threads.empty()) threads = {1, 2};

  if (rank == 0) {
    double load[3] = {0, 0, 0};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
      if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
      std::fclose(f);
    }
    std::printf("processes %d, best of %d, load average %.2f\n", nranks, reps, load[0]);
    std::printf("%-16s %6s %8s %10s %10s %8s %12s\n", "matrix", "n", "threads", "wall [s]",
                "cpu [s]", "speed-up", "cpu max [s]");
  }
  struct Family {
    const char* name;
    Matrix (*make)(int);
  } families[] = {{"random", uniform_random}, {"glued_wilkinson", glued_wilkinson}};
  for (const Family& f : families) {
    for (int n : orders) {
      const Matrix t = f.make(n);
      double base = 0.0;
      for (int nt : threads) {
        const Timing tm = time_driver(t, nt, reps, 'A', 0, 0);
        if (base == 0.0) base = tm.wall;
        if (rank == 0)
          std::printf("%-16s %6d %8d %10.3f %10.3f %8.2f %12.3f\n", f.name, n, nt, tm.wall, tm.cpu,
                      base / tm.wall, tm.cpu_max);
        std::fflush(stdout);
      }
      // The root-representation stage alone (representations and all
      // eigenvalues, plus one eigenvector): a range of one eigenvalue.
      for (int nt : threads) {
        const Timing root = time_driver(t, nt, reps, 'I', 1, 1);
        const std::string label = "root@" + std::to_string(nt);
        if (rank == 0)
          std::printf("%-16s %6d %8s %10.3f %10.3f %8s %12.3f\n", f.name, n, label.c_str(),
                      root.wall, root.cpu, "", root.cpu_max);
        std::fflush(stdout);
      }
    }
  }
  MPI_Finalize();
  return 0;
}
