// Corvane's multiply, triangular solve, Cholesky and LU factorizations and
// general inversion against the reference distributed library (pdgemm,
// pdtrsm, pdpotrf, pdgetrf, pdgetrf + pdgetri) on the same process grid,
// block size and matrix, in one run: each repetition times both,
// alternating, and the medians are printed with their ratio. With a side
// (crv or ref) only that library runs, once, and the peak resident memory
// of the processes is printed beside the bytes of their local parts of A.
// A single-process mode prints the local dgemm rate, the machine's limit.
//
//   mpiexec -n P bench_pblas_compare gemm|trsm|chol|lu|inv N NB NPROWS NPCOLS [REPS [crv|ref]]
//   (inv1, inv2, inv3 choose CRV_General_invert's method; inv is the default)
//   bench_pblas_compare dgemm N   (rate of one local dgemm call)
#include <corvane.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "reference_compare.hpp"

extern "C" {
void pdgemm_(const char *transa, const char *transb, const int *m, const int *n, const int *k,
             const double *alpha, const double *a, const int *ia, const int *ja, const int *desca,
             const double *b, const int *ib, const int *jb, const int *descb, const double *beta,
             double *c, const int *ic, const int *jc, const int *descc);
void pdtrsm_(const char *side, const char *uplo, const char *transa, const char *diag,
             const int *m, const int *n, const double *alpha, const double *a, const int *ia,
             const int *ja, const int *desca, double *b, const int *ib, const int *jb,
             const int *descb);
void pdpotrf_(const char *uplo, const int *n, double *a, const int *ia, const int *ja,
              const int *desca, int *info);
void pdgetrf_(const int *m, const int *n, double *a, const int *ia, const int *ja,
              const int *desca, int *ipiv, int *info);
void pdgetri_(const int *n, double *a, const int *ia, const int *ja, const int *desca,
              const int *ipiv, double *work, const int *lwork, int *iwork, const int *liwork,
              int *info);
void dgemm_(const char *, const char *, const int *, const int *, const int *, const double *,
            const double *, const int *, const double *, const int *, const double *, double *,
            const int *);
}

namespace {

using bench_ref::Grid;
using bench_ref::median;
using bench_ref::RefMatrix;
using bench_ref::timed;

// The test matrices: well-scaled entries, a dominant diagonal for the solves
// and the Cholesky factorization (whose lower triangle is then positive
// definite); without it LU and inversion exchange rows.
bool dominant_diagonal = true;
double entry(int i, int j, int n) {
  if (!dominant_diagonal) {
    // Hashed entries: the periodic pattern below repeats rows beyond 2003.
    unsigned long h = static_cast<unsigned long>(i) * 0x9E3779B97F4A7C15ul ^
                      (static_cast<unsigned long>(j) + 0x632BE59BD9B4E019ul) * 0xBF58476D1CE4E5B9ul;
    h ^= h >> 31;
    h *= 0x94D049BB133111EBul;
    h ^= h >> 29;
    return static_cast<double>(h >> 11) / static_cast<double>(1ul << 53) - 0.5;
  }
  const double v = ((i * 7919 + j * 104729) % 2003) / 2003.0 - 0.5;
  return i == j ? v + n : v;
}

// Distributed matrix of Corvane, filled from entry().
class CrvMatrix {
 public:
  CrvMatrix(CRV_Template t, int n) {
    CRV_Matrix_create(MPI_DOUBLE, n, n, t, 0, 0, &obj_);
    refill(t, n);
  }
  ~CrvMatrix() { CRV_Obj_free(&obj_); }
  CrvMatrix(const CrvMatrix &) = delete;
  CrvMatrix &operator=(const CrvMatrix &) = delete;
  CRV_Obj get() const { return obj_; }
  void refill(CRV_Template t, int n) {
    int rows = 0, cols = 0, ldim = 0, stride = 0;
    void *buffer = nullptr;
    CRV_Obj_local_length(obj_, &rows);
    CRV_Obj_local_width(obj_, &cols);
    CRV_Obj_local_ldim(obj_, &ldim);
    CRV_Obj_local_stride(obj_, &stride);
    CRV_Obj_local_buffer(obj_, &buffer);
    auto *data = static_cast<double *>(buffer);
    for (int lj = 0; lj < cols; ++lj) {
      const int j = bench_ref::crv_global_col(t, lj);
      for (int li = 0; li < rows; ++li)
        data[static_cast<long>(li) * stride + static_cast<long>(lj) * ldim] =
            entry(bench_ref::crv_global_row(t, li), j, n);
    }
  }

 private:
  CRV_Obj obj_ = nullptr;
};

// Largest peak resident set over the processes, in MiB.
double peak_resident_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  double mine = usage.ru_maxrss / 1024.0, largest = 0;
  MPI_Allreduce(&mine, &largest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return largest;
}

int local_dgemm(int n) {
  std::vector<double> a(static_cast<size_t>(n) * n), b(a.size()), c(a.size());
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) a[i + static_cast<size_t>(j) * n] = b[i + static_cast<size_t>(j) * n] = entry(i, j, n);
  const double one = 1, zero = 0;
  std::vector<double> times;
  for (int r = 0; r < 3; ++r) {
    const double start = MPI_Wtime();
    dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &zero, c.data(), &n);
    times.push_back(MPI_Wtime() - start);
  }
  const char *threads = std::getenv("OPENBLAS_NUM_THREADS");
  std::printf("local dgemm n=%d threads=%s: %.2f GFLOP/s (median of 3)\n", n,
              threads ? threads : "default", 2.0 * n * n * double(n) / median(times) * 1e-9);
  return 0;
}

// Factorizations and inversion, each repetition on a fresh copy of the same
// matrix; with one side only, a single run and the peak memory.
void factor_compare(const std::string &op, const std::string &side, int n, int nb, int reps,
                    CRV_Template t, const Grid &grid, int rank) {
  const bool ours_too = side != "ref", theirs_too = side != "crv";
  if (side != "both") reps = 1;
  const auto fill = [n](int i, int j) { return entry(i, j, n); };
  std::unique_ptr<CrvMatrix> a;
  std::unique_ptr<RefMatrix> ra;
  CRV_Obj pivots = nullptr;
  std::vector<int> ipiv;
  if (ours_too) {
    a = std::make_unique<CrvMatrix>(t, n);
    if (op == "lu") CRV_Mvector_create(MPI_INT, n, 1, t, 0, &pivots);
  }
  if (theirs_too) {
    ra = std::make_unique<RefMatrix>(grid, n, nb);
    ra->refill(fill);
    ipiv.resize(static_cast<size_t>(ra->rows) + nb);
  }
  const int i1 = 1;
  // Workspace sizes of the reference inversion, asked once.
  std::vector<double> work(1);
  std::vector<int> iwork(1);
  int lwork = -1, liwork = -1, info = 0;
  const bool inversion = op != "chol" && op != "lu";
  if (theirs_too && inversion) {
    pdgetri_(&n, ra->data.data(), &i1, &i1, ra->desc, ipiv.data(), work.data(), &lwork,
             iwork.data(), &liwork, &info);
    lwork = static_cast<int>(work[0]);
    liwork = iwork[0];
    work.resize(static_cast<size_t>(std::max(lwork, 1)));
    iwork.resize(static_cast<size_t>(std::max(liwork, 1)));
  }
  std::vector<double> ours, theirs;
  int our_info = 0, their_info = 0;
  for (int r = 0; r < reps; ++r) {
    if (ours_too) {
      if (r > 0) a->refill(t, n);
      ours.push_back(timed([&] {
        if (op == "chol") our_info = CRV_Chol(CRV_LOWER_TRIANGULAR, a->get());
        else if (op == "lu") our_info = CRV_LU(a->get(), pivots);
        else our_info = CRV_General_invert(op.size() == 4 ? op[3] - '0' : 0, a->get());
      }));
    }
    if (theirs_too) {
      if (r > 0) ra->refill(fill);
      theirs.push_back(timed([&] {
        if (op == "chol") {
          pdpotrf_("L", &n, ra->data.data(), &i1, &i1, ra->desc, &their_info);
        } else {
          pdgetrf_(&n, &n, ra->data.data(), &i1, &i1, ra->desc, ipiv.data(), &their_info);
          if (inversion && their_info == 0)
            pdgetri_(&n, ra->data.data(), &i1, &i1, ra->desc, ipiv.data(), work.data(), &lwork,
                     iwork.data(), &liwork, &their_info);
        }
      }));
    }
  }
  const double flops = (op == "chol" ? 1.0 / 3 : op == "lu" ? 2.0 / 3 : 2.0) * n * double(n) * n;
  // Bytes of the largest local part of A (the same for both layouts up to a block).
  const int zero = 0, rows = numroc_(&n, &nb, &grid.myrow, &zero, &grid.nprows);
  const int cols = numroc_(&n, &nb, &grid.mycol, &zero, &grid.npcols);
  double local_mib = rows * double(cols) * sizeof(double) / (1024.0 * 1024.0), largest = 0;
  MPI_Allreduce(&local_mib, &largest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  const double peak = peak_resident_mib();
  if (rank == 0) {
    if (side == "both") {
      const double mine = flops / median(ours) * 1e-9, ref = flops / median(theirs) * 1e-9;
      std::printf("%s n=%d nb=%d grid=%dx%d reps=%d: Corvane %.2f GFLOP/s (%.2f s), reference "
                  "%.2f GFLOP/s (%.2f s), ratio %.2f, info %d/%d\n",
                  op.c_str(), n, nb, grid.nprows, grid.npcols, reps, mine, median(ours), ref,
                  median(theirs), mine / ref, our_info, their_info);
    } else {
      std::printf("%s n=%d nb=%d grid=%dx%d %s only: %.2f s, info %d, peak resident %.1f MiB "
                  "per process, local part of A %.1f MiB\n",
                  op.c_str(), n, nb, grid.nprows, grid.npcols, side == "crv" ? "Corvane" : "reference",
                  side == "crv" ? ours[0] : theirs[0], side == "crv" ? our_info : their_info,
                  peak, largest);
    }
  }
  CRV_Obj_free(&pivots);
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  if (argc >= 3 && std::strcmp(argv[1], "dgemm") == 0) {
    local_dgemm(std::atoi(argv[2]));
    MPI_Finalize();
    return 0;
  }
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s gemm|trsm|chol|lu|inv[1-3] N NB NPROWS NPCOLS [REPS [crv|ref]] | dgemm N\n",
                 argv[0]);
    MPI_Finalize();
    return 2;
  }
  const std::string op = argv[1];
  const int n = std::atoi(argv[2]), nb = std::atoi(argv[3]), nprows = std::atoi(argv[4]),
            npcols = std::atoi(argv[5]), reps = argc > 6 ? std::atoi(argv[6]) : 9;
  int size = 0, rank = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  const std::string side = argc > 7 ? argv[7] : "both";
  const bool inversion = op.rfind("inv", 0) == 0;
  const bool known_op = op == "gemm" || op == "trsm" || op == "chol" || op == "lu" ||
                        (inversion && op.size() <= 4 && (op.size() == 3 || (op[3] >= '1' && op[3] <= '3')));
  if (nprows * npcols != size || n < 1 || nb < 1 || reps < 1 || !known_op ||
      (side != "both" && side != "crv" && side != "ref")) {
    if (rank == 0) std::fprintf(stderr, "bad arguments\n");
    MPI_Finalize();
    return 2;
  }
  CRV_Set_error_checking(0, 0, 0, 0);
  CRV_Init(MPI_COMM_WORLD, nprows, npcols);
  CRV_Template t = nullptr;
  CRV_Temp_create(nb, 0, &t);
  // Both grids number the processes column-major.
  const Grid grid(nprows, npcols);

  if (op == "chol" || op == "lu" || inversion) {
    dominant_diagonal = op == "chol";
    factor_compare(op, side, n, nb, reps, t, grid, rank);
  } else {
    CrvMatrix a(t, n), b(t, n), c(t, n);
    const auto fill = [n](int i, int j) { return entry(i, j, n); };
    RefMatrix ra(grid, n, nb), rb(grid, n, nb), rc(grid, n, nb);
    ra.refill(fill);
    rb.refill(fill);
    rc.refill(fill);
    CRV_Obj one = nullptr, zero = nullptr;
    CRV_Create_constants_conf_to(a.get(), nullptr, &zero, &one);
    const double alpha = 1.0, beta = 0.0;
    const int i1 = 1;
    std::vector<double> ours, theirs;
    for (int r = 0; r < reps; ++r) {
      if (op == "gemm") {
        ours.push_back(timed([&] {
          CRV_Gemm(CRV_NO_TRANS, CRV_NO_TRANS, one, a.get(), b.get(), zero, c.get());
        }));
        theirs.push_back(timed([&] {
          pdgemm_("N", "N", &n, &n, &n, &alpha, ra.data.data(), &i1, &i1, ra.desc,
                  rb.data.data(), &i1, &i1, rb.desc, &beta, rc.data.data(), &i1, &i1, rc.desc);
        }));
      } else {
        b.refill(t, n);
        ours.push_back(timed([&] {
          CRV_Trsm(CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, CRV_DIAG_NONUNIT, one,
                   a.get(), b.get());
        }));
        rb.refill(fill);
        theirs.push_back(timed([&] {
          pdtrsm_("L", "L", "N", "N", &n, &n, &alpha, ra.data.data(), &i1, &i1, ra.desc,
                  rb.data.data(), &i1, &i1, rb.desc);
        }));
      }
    }
    const double flops = (op == "gemm" ? 2.0 : 1.0) * n * double(n) * n;
    const double mine = flops / median(ours) * 1e-9, ref = flops / median(theirs) * 1e-9;
    if (rank == 0)
      std::printf("%s n=%d nb=%d grid=%dx%d reps=%d: Corvane %.2f GFLOP/s, reference %.2f "
                  "GFLOP/s, ratio %.2f\n",
                  op.c_str(), n, nb, nprows, npcols, reps, mine, ref, mine / ref);
    CRV_Obj_free(&one);
    CRV_Obj_free(&zero);
  }
  Cblacs_gridexit(grid.context);
  CRV_Temp_free(&t);
  CRV_Finalize();
  MPI_Finalize();
  return 0;
}
