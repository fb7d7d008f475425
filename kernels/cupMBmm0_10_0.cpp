// Ten-row complex-component kernels: ten accumulators plus the B slice and a
// product temporary fit the sixteen SSE registers without spills.
#include "mkr.h"
#include "mkr_kernel_gen.hpp"

using mkr::gen::component_kernel;
using mkr::gen::Update;

extern "C" void MKR_cupMBmm0_10_0_b0(int M, int N, int, float, const float* A, int lda,
                                     const float* B, int ldb, float beta, float* C, int ldc) {
  component_kernel<10, 0, Update::overwrite>(M, N, beta, A, lda, B, ldb, C, ldc);
}

extern "C" void MKR_cupMBmm0_10_0_b1(int M, int N, int, float, const float* A, int lda,
                                     const float* B, int ldb, float beta, float* C, int ldc) {
  component_kernel<10, 0, Update::add>(M, N, beta, A, lda, B, ldb, C, ldc);
}

extern "C" void MKR_cupMBmm0_10_0_bX(int M, int N, int, float, const float* A, int lda,
                                     const float* B, int ldb, float beta, float* C, int ldc) {
  component_kernel<10, 0, Update::scale>(M, N, beta, A, lda, B, ldb, C, ldc);
}
