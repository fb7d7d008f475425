// Four-row complex-component kernels, for row counts that are multiples of 4.
#include "mkr_aux.h"
#include "mkr_kernel_gen.hpp"

using mkr::gen::component_kernel;
using mkr::gen::Update;

// The three entry points share one kernel template and differ only in the update mode, which is
// fixed at compile time. The unnamed int and float parameters are ignored, so a caller's K and
// alpha change nothing here, while beta is forwarded in every mode.
extern "C" void MKR_cupMBmm0_4_0_b0(int M, int N, int, float, const float* A, int lda,
                                    const float* B, int ldb, float beta, float* C, int ldc) {
  component_kernel<4, 0, Update::overwrite>(M, N, beta, A, lda, B, ldb, C, ldc);
}

extern "C" void MKR_cupMBmm0_4_0_b1(int M, int N, int, float, const float* A, int lda,
                                    const float* B, int ldb, float beta, float* C, int ldc) {
  component_kernel<4, 0, Update::add>(M, N, beta, A, lda, B, ldb, C, ldc);
}

extern "C" void MKR_cupMBmm0_4_0_bX(int M, int N, int, float, const float* A, int lda,
                                    const float* B, int ldb, float beta, float* C, int ldc) {
  component_kernel<4, 0, Update::scale>(M, N, beta, A, lda, B, ldb, C, ldc);
}
