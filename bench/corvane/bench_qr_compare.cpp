// Householder QR and the explicit Q: CRV_QR + CRV_Form_Q against the
// reference distributed library's pdgeqrf + pdorgqr on the same process grid,
// block size and matrix, in one run. Each repetition refills both matrices
// and times both (alternating); the medians are printed with their ratio and
// the medians of the two halves (factorization, explicit Q) on their own,
// and once the factorizations' residuals max |Q R - A| / (n max |A|) are
// checked on a small case so that a fast wrong answer cannot pass.
//
//   mpiexec -n P bench_qr_compare N NB NPROWS NPCOLS [REPS]
#include <corvane.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "reference_compare.hpp"

extern "C" {
void pdgeqrf_(const int *m, const int *n, double *a, const int *ia, const int *ja, const int *desca,
              double *tau, double *work, const int *lwork, int *info);
void pdorgqr_(const int *m, const int *n, const int *k, double *a, const int *ia, const int *ja,
              const int *desca, const double *tau, double *work, const int *lwork, int *info);
}

namespace {

using bench_ref::Grid;
using bench_ref::median;
using bench_ref::RefMatrix;
using bench_ref::timed;

double entry(int i, int j) { return ((i * 7919 + j * 104729) % 2003) / 2003.0 - 0.5; }

struct Local {
  double *data = nullptr;
  int rows = 0, cols = 0, ldim = 1, stride = 1;
};
Local local_of(CRV_Obj obj) {
  Local l;
  void *buffer = nullptr;
  CRV_Obj_local_length(obj, &l.rows);
  CRV_Obj_local_width(obj, &l.cols);
  CRV_Obj_local_ldim(obj, &l.ldim);
  CRV_Obj_local_stride(obj, &l.stride);
  CRV_Obj_local_buffer(obj, &buffer);
  l.data = static_cast<double *>(buffer);
  return l;
}

void fill_crv(CRV_Template t, CRV_Obj a) {
  const Local l = local_of(a);
  for (int lj = 0; lj < l.cols; ++lj)
    for (int li = 0; li < l.rows; ++li)
      l.data[static_cast<long>(li) * l.stride + static_cast<long>(lj) * l.ldim] =
          entry(bench_ref::crv_global_row(t, li), bench_ref::crv_global_col(t, lj));
}

// max |Q R - A| / (n max |A|) of Corvane's result, on the gathered matrices.
double crv_residual(CRV_Obj factored, CRV_Obj q, int n) {
  CRV_Obj f_all = nullptr, q_all = nullptr;
  CRV_Mscalar_create_conf_to(factored, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, &f_all);
  CRV_Mscalar_create_conf_to(q, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, &q_all);
  CRV_Copy(factored, f_all);
  CRV_Copy(q, q_all);
  const Local f = local_of(f_all), qq = local_of(q_all);
  double worst = 0, size = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double v = 0;
      for (int l = 0; l <= j; ++l)
        v +=
            qq.data[i + static_cast<long>(l) * qq.ldim] * f.data[l + static_cast<long>(j) * f.ldim];
      worst = std::max(worst, std::fabs(v - entry(i, j)));
      size = std::max(size, std::fabs(entry(i, j)));
    }
  CRV_Obj_free(&f_all);
  CRV_Obj_free(&q_all);
  return worst / (n * size);
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s N NB NPROWS NPCOLS [REPS]\n", argv[0]);
    MPI_Finalize();
    return 2;
  }
  const int n = std::atoi(argv[1]), nb = std::atoi(argv[2]), nprows = std::atoi(argv[3]),
            npcols = std::atoi(argv[4]), reps = argc > 5 ? std::atoi(argv[5]) : 5;
  int size = 0, rank = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (nprows * npcols != size || n < 1 || nb < 1 || reps < 1) {
    if (rank == 0) std::fprintf(stderr, "bad arguments\n");
    MPI_Finalize();
    return 2;
  }
  CRV_Set_error_checking(0, 0, 0, 0);
  CRV_Init(MPI_COMM_WORLD, nprows, npcols);
  CRV_Template t = nullptr;
  CRV_Temp_create(nb, 0, &t);
  const Grid grid(nprows, npcols);

  {
    CRV_Obj a = nullptr, q = nullptr, s = nullptr;
    CRV_Matrix_create(MPI_DOUBLE, n, n, t, 0, 0, &a);
    CRV_Matrix_create(MPI_DOUBLE, n, n, t, 0, 0, &q);
    CRV_Mvector_create(MPI_DOUBLE, n, 1, t, 0, &s);
    RefMatrix ra(grid, n, nb);
    const int one = 1, zero = 0;
    const int tau_len = std::max(1, numroc_(&n, &nb, &grid.mycol, &zero, &npcols));
    std::vector<double> tau(static_cast<size_t>(tau_len));
    // Workspace sizes from the routines' own queries.
    int info = 0, query = -1;
    double lwork_qr = 0, lwork_q = 0;
    pdgeqrf_(&n, &n, ra.data.data(), &one, &one, ra.desc, tau.data(), &lwork_qr, &query, &info);
    pdorgqr_(&n, &n, &n, ra.data.data(), &one, &one, ra.desc, tau.data(), &lwork_q, &query, &info);
    int lwork = static_cast<int>(std::max(lwork_qr, lwork_q)) + 1;
    std::vector<double> work(static_cast<size_t>(lwork));

    // Each half timed on its own (slowest process), the sum is the total.
    std::vector<double> ours, theirs, our_qr, our_q, their_qr, their_q;
    int ref_info = 0;
    for (int r = 0; r < reps; ++r) {
      fill_crv(t, a);
      our_qr.push_back(timed([&] { CRV_QR(a, s); }));
      our_q.push_back(timed([&] { CRV_Form_Q(CRV_NO_TRANS, a, s, q); }));
      ours.push_back(our_qr.back() + our_q.back());
      ra.refill(entry);
      their_qr.push_back(timed([&] {
        pdgeqrf_(&n, &n, ra.data.data(), &one, &one, ra.desc, tau.data(), work.data(), &lwork,
                 &ref_info);
      }));
      their_q.push_back(timed([&] {
        pdorgqr_(&n, &n, &n, ra.data.data(), &one, &one, ra.desc, tau.data(), work.data(), &lwork,
                 &ref_info);
      }));
      theirs.push_back(their_qr.back() + their_q.back());
    }
    // QR 4/3 n^3, explicit Q 4/3 n^3 (square).
    const double flops = 8.0 / 3.0 * n * double(n) * n;
    const double mine = flops / median(ours) * 1e-9, ref = flops / median(theirs) * 1e-9;
    const double residual = n <= 600 ? crv_residual(a, q, n) : -1.0;
    if (rank == 0) {
      std::printf(
          "qr+q n=%d nb=%d grid=%dx%d reps=%d: Corvane %.3f s (%.2f GFLOP/s), "
          "reference %.3f s (%.2f GFLOP/s), ratio %.2f",
          n, nb, nprows, npcols, reps, median(ours), mine, median(theirs), ref, mine / ref);
      std::printf("; QR %.3f vs %.3f s, Q %.3f vs %.3f s", median(our_qr), median(their_qr),
                  median(our_q), median(their_q));
      if (residual >= 0) std::printf(", residual %.1e", residual);
      std::printf("%s\n", ref_info != 0 ? " (reference info != 0)" : "");
    }
    CRV_Obj_free(&s);
    CRV_Obj_free(&q);
    CRV_Obj_free(&a);
  }
  Cblacs_gridexit(grid.context);
  CRV_Temp_free(&t);
  CRV_Finalize();
  MPI_Finalize();
  return 0;
}
