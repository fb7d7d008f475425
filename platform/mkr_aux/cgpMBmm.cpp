// General complex block update for any row count: four-row groups, then single
// rows, with the same partial sums as the fixed-step kernels so that the result
// equals the drivers' bit for bit.
#include "mkr_aux.h"
#include "mkr_complex_steps.hpp"
#include "mkr_kernel_gen.hpp"

namespace {

using mkr::BetaCase;
using mkr::gen::component_kernel;
using mkr::gen::Update;

template <Update U>
void any_rows(int M, int N, int, float, const float* A, int lda, const float* B, int ldb,
              float beta, float* C, int ldc) {
  component_kernel<4, 1, U>(M, N, beta, A, lda, B, ldb, C, ldc);
}

constexpr mkr::ComponentFamily kAnyRows{any_rows<Update::overwrite>, any_rows<Update::add>,
                                        any_rows<Update::scale>};

}  // namespace

extern "C" void MKR_cgpMBmm_b0(int M, int N, int K, float alpha, const float* A, int lda,
                               const float* B, int ldb, float beta, float* C, int ldc) {
  mkr::complex_block_update<BetaCase::zero>(kAnyRows, M, N, K, alpha, A, lda, B, ldb, beta, C,
                                            ldc);
}

extern "C" void MKR_cgpMBmm_b1(int M, int N, int K, float alpha, const float* A, int lda,
                               const float* B, int ldb, float beta, float* C, int ldc) {
  mkr::complex_block_update<BetaCase::one>(kAnyRows, M, N, K, alpha, A, lda, B, ldb, beta, C,
                                           ldc);
}

extern "C" void MKR_cgpMBmm_bX(int M, int N, int K, float alpha, const float* A, int lda,
                               const float* B, int ldb, float beta, float* C, int ldc) {
  mkr::complex_block_update<BetaCase::general>(kAnyRows, M, N, K, alpha, A, lda, B, ldb, beta,
                                               C, ldc);
}
