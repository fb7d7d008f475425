// Complex block-product drivers: pick the kernel family by the row count and
// make the four real block products.
#include "mkr.h"
#include "mkr_aux.h"
#include "mkr_complex_steps.hpp"

namespace {

using mkr::BetaCase;
using mkr::ComponentFamily;

// These three entry points form a complex block product and differ only in how old C enters:
// ignored, added, or scaled by beta. Each asks family_for for kernels whose row step divides M and
// hands them to complex_block_update, which runs the four real products in a fixed order. When no
// step divides M, the call goes with unchanged arguments to the matching MKR_cgpMBmm routine.
constexpr ComponentFamily kRows14{MKR_cupMBmm0_14_0_b0, MKR_cupMBmm0_14_0_b1,
                                  MKR_cupMBmm0_14_0_bX};
constexpr ComponentFamily kRows10{MKR_cupMBmm0_10_0_b0, MKR_cupMBmm0_10_0_b1,
                                  MKR_cupMBmm0_10_0_bX};
constexpr ComponentFamily kRows4{MKR_cupMBmm0_4_0_b0, MKR_cupMBmm0_4_0_b1, MKR_cupMBmm0_4_0_bX};

// Widest row step first; null when no family divides M.
const ComponentFamily* family_for(int M) {
  // The step must divide M exactly: the ten-row kernel has no tail loop, so leftover rows would
  // stay unwritten. M = 20 takes ten rows, M = 28 fourteen, and M = 18 yields null.
  if (M % 14 == 0) return &kRows14;
  if (M % 10 == 0) return &kRows10;
  if (M % 4 == 0) return &kRows4;
  return nullptr;
}

}  // namespace

extern "C" void MKR_cpMBmm_b0(int M, int N, int K, float alpha, const float* A, int lda,
                              const float* B, int ldb, float beta, float* C, int ldc) {
  const ComponentFamily* kernels = family_for(M);
  if (kernels == nullptr) return MKR_cgpMBmm_b0(M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
  mkr::complex_block_update<BetaCase::zero>(*kernels, M, N, K, alpha, A, lda, B, ldb, beta, C,
                                            ldc);
}

extern "C" void MKR_cpMBmm_b1(int M, int N, int K, float alpha, const float* A, int lda,
                              const float* B, int ldb, float beta, float* C, int ldc) {
  const ComponentFamily* kernels = family_for(M);
  if (kernels == nullptr) return MKR_cgpMBmm_b1(M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
  mkr::complex_block_update<BetaCase::one>(*kernels, M, N, K, alpha, A, lda, B, ldb, beta, C,
                                           ldc);
}

extern "C" void MKR_cpMBmm_bX(int M, int N, int K, float alpha, const float* A, int lda,
                              const float* B, int ldb, float beta, float* C, int ldc) {
  const ComponentFamily* kernels = family_for(M);
  if (kernels == nullptr) return MKR_cgpMBmm_bX(M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
  // With beta = 2, old Cre = 5, Ai*Bi = 2 and Ar*Br = 10, the first step leaves -8 and the later
  // one 10 + 8 = 18.
  mkr::complex_block_update<BetaCase::general>(*kernels, M, N, K, alpha, A, lda, B, ldb, beta,
                                               C, ldc);
}
