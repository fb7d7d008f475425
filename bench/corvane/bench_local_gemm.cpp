// Overhead of the local multiply wrappers against a direct BLAS dgemm call on
// the same local sizes: CRV_Local_gemm (object queries, datatype dispatch,
// scaling by beta) with checking and timings off, and the blocked
// CRV_OMP_dgemm with its environment unset (one BLAS call). Each variant is
// timed several times on the same data and the fastest run is reported, in
// CPU seconds of the process (other work on a shared machine only ever
// stretches wall time).
//
//   bench_local_gemm [n_first n_last n_step [repeats]]   (default 1000 4000 1000 3)
#include <corvane.h>
#include <mpi.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

extern "C" void dgemm_(const char *, const char *, const int *, const int *, const int *,
                       const double *, const double *, const int *, const double *, const int *,
                       const double *, double *, const int *, size_t, size_t);

namespace {

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double fastest(int repeats, const std::function<void()> &run) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const double start = cpu_seconds();
    run();
    best = std::min(best, cpu_seconds() - start);
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  const int first = argc > 3 ? std::atoi(argv[1]) : 1000;
  const int last = argc > 3 ? std::atoi(argv[2]) : 4000;
  const int step = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1000;
  const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  unsetenv("OMP_NUM_THREADS");
  unsetenv("CRV_OMP_ROWS");
  unsetenv("CRV_OMP_COLS");
  CRV_Set_error_checking(0, -1, 0, -1);
  CRV_Init(MPI_COMM_SELF, 1, 1);
  CRV_Template t = nullptr;
  CRV_Temp_create(64, 0, &t);
  std::printf("%6s %12s %14s %9s %14s %9s\n", "n", "dgemm [s]", "Local_gemm [s]", "overhead",
              "OMP_dgemm [s]", "overhead");
  for (int n = first; n <= last; n += step) {
    CRV_Obj a = nullptr, b = nullptr, c = nullptr, alpha = nullptr, beta = nullptr;
    for (CRV_Obj *o : {&a, &b, &c})
      CRV_Mscalar_create(MPI_DOUBLE, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, n, n, t, o);
    CRV_Mscalar_create(MPI_DOUBLE, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, t, &alpha);
    CRV_Mscalar_create(MPI_DOUBLE, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, t, &beta);
    const double one = 1.0, half = 0.5;
    CRV_Obj_set(a, MPI_DOUBLE, &half);
    CRV_Obj_set(b, MPI_DOUBLE, &one);
    CRV_Obj_set(c, MPI_DOUBLE, &one);
    CRV_Obj_set(alpha, MPI_DOUBLE, &one);
    CRV_Obj_set(beta, MPI_DOUBLE, &one);
    void *pa = nullptr, *pb = nullptr, *pc = nullptr;
    int lda = 0, ldb = 0, ldc = 0;
    CRV_Obj_local_buffer(a, &pa);
    CRV_Obj_local_buffer(b, &pb);
    CRV_Obj_local_buffer(c, &pc);
    CRV_Obj_local_ldim(a, &lda);
    CRV_Obj_local_ldim(b, &ldb);
    CRV_Obj_local_ldim(c, &ldc);
    const auto *A = static_cast<const double *>(pa), *B = static_cast<const double *>(pb);
    auto *C = static_cast<double *>(pc);
    // beta = 1 everywhere, so that every variant does the same arithmetic.
    const double direct = fastest(repeats, [&] {
      dgemm_("N", "N", &n, &n, &n, &one, A, &lda, B, &ldb, &one, C, &ldc, 1, 1);
    });
    const double local = fastest(repeats, [&] {
      CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, alpha, a, b, beta, c);
    });
    const double omp = fastest(repeats, [&] {
      CRV_OMP_dgemm("N", "N", n, n, n, &one, A, lda, B, ldb, &one, C, ldc);
    });
    std::printf("%6d %12.4f %14.4f %8.2f%% %14.4f %8.2f%%\n", n, direct, local,
                100.0 * (local - direct) / direct, omp, 100.0 * (omp - direct) / direct);
    std::fflush(stdout);
    for (CRV_Obj *o : {&a, &b, &c, &alpha, &beta}) CRV_Obj_free(o);
  }
  CRV_Temp_free(&t);
  CRV_Finalize();
  MPI_Finalize();
  return 0;
}
