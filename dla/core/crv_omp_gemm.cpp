// Blocked local multiply with the BLAS calling pattern: the product is cut
// into a grid of blocks chosen through the environment and computed block by
// block in the calling thread (the grid partitions the work, nothing more).
#include <corvane.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "crv_kernels_local.hpp"
#include "crv_omp_gemm.hpp"

namespace {

crv::OmpBlockObserver block_observer = nullptr;

template <class T>
void blocked_gemm(const char *transa, const char *transb, int m, int n, int k, const T *alpha,
                  const T *a, int lda, const T *b, int ldb, const T *beta, T *c, int ldc,
                  long single_call_below) {
  if (!transa || !transb || !alpha || !beta) return;
  auto call = [&](int row_offset, int col_offset, int rows, int cols, const T *a_block,
                  const T *b_block, T *c_block) {
    if (block_observer) block_observer(row_offset, col_offset, rows, cols);
    crv::blas::gemm(*transa, *transb, rows, cols, k, *alpha, a_block, lda, b_block, ldb, *beta,
                    c_block, ldc);
  };
  int p = getenv_int("OMP_NUM_THREADS");
  if (p == 0) p = 1;
  if (p <= 1 || n < p || static_cast<long>(m) * n < single_call_below) {
    call(0, 0, m, n, a, b, c);
    return;
  }
  int r = getenv_int("CRV_OMP_ROWS");
  int cgrid = getenv_int("CRV_OMP_COLS");
  if (r == 0) r = 1;
  if (cgrid == 0) cgrid = p;
  // Negative counts whose product happens to match would skip every block
  // and leave C unchanged: they are as wrong as a mismatched grid.
  if (r < 0 || cgrid < 0 || static_cast<long>(r) * cgrid != p) {
    std::printf("CRV_OMP_gemm: Error: Rows and cols don't match!!\n");
    std::fflush(stdout);
    std::exit(1);
  }
  const int row_block = (m + r - 1) / r, col_block = (n + cgrid - 1) / cgrid;
  const bool a_plain = *transa == 'N', b_plain = *transb == 'N';
  for (int i = 0; i < p; ++i) {
    const int ro = row_block * (i % r), co = col_block * (i / r);
    const int mb = std::min(row_block, m - ro), nb = std::min(col_block, n - co);
    // A grid finer than the product leaves trailing blocks empty.
    if (mb <= 0 || nb <= 0) continue;
    const T *a_block = a_plain ? a + ro : a + static_cast<long>(ro) * lda;
    const T *b_block = b_plain ? b + static_cast<long>(co) * ldb : b + co;
    call(ro, co, mb, nb, a_block, b_block, c + ro + static_cast<long>(co) * ldc);
  }
}

}  // namespace

namespace crv {
void set_omp_block_observer(OmpBlockObserver observer) { block_observer = observer; }
}  // namespace crv

extern "C" {

int getenv_int(const char *name) {
  const char *value = name ? std::getenv(name) : nullptr;
  if (!value) return 0;
  return static_cast<int>(std::strtol(value, nullptr, 10));
}

void CRV_OMP_dgemm(const char *transa, const char *transb, int m, int n, int k,
                   const double *alpha, const double *A, int lda, const double *B, int ldb,
                   const double *beta, double *C, int ldc) {
  blocked_gemm(transa, transb, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc, 1);
}

void CRV_OMP_sgemm(const char *transa, const char *transb, int m, int n, int k,
                   const float *alpha, const float *A, int lda, const float *B, int ldb,
                   const float *beta, float *C, int ldc) {
  // Single precision leaves products of fewer than 100 elements whole.
  blocked_gemm(transa, transb, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc, 100);
}

}  // extern "C"
