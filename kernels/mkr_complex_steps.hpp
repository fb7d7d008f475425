// The complex block update as four real block products through one family of
// complex-component kernels. Shared by the drivers and the general routines so
// that both give bit-identical results.
#pragma once

namespace mkr {

using ComponentKernel = void (*)(int M, int N, int K, float alpha, const float* A, int lda,
                                 const float* B, int ldb, float beta, float* C, int ldc);

// The three C updates of one kernel family (b0: c = s, b1: c = c + s,
// bX: c = beta*c + s).
struct ComponentFamily {
  ComponentKernel overwrite;
  ComponentKernel add;
  ComponentKernel scale;
};

enum class BetaCase { zero, one, general };

// Operand blocks arrive as (imaginary block, real block); C is interleaved
// complex. The imaginary-times-imaginary product goes first into the real part
// so that the sign flip rides on the beta of the later steps:
//   Cre := Ar*Br - (Ai*Bi - beta*Cre),   Cim := (beta*Cim + Ai*Br) + Ar*Bi.
template <BetaCase Case>
inline void complex_block_update(const ComponentFamily& kernels, int M, int N, int K, float alpha,
                                 const float* A, int lda, const float* B, int ldb, float beta,
                                 float* C, int ldc) {
  const float* a_imag = A;
  const float* a_real = A + static_cast<long>(M) * lda;
  const float* b_imag = B;
  const float* b_real = B + static_cast<long>(N) * ldb;
  float* c_real = C;
  float* c_imag = C + 1;

  // Cre := Ai*Bi - beta*Cre ;  Cim := beta*Cim + Ai*Br
  if constexpr (Case == BetaCase::zero) {
    kernels.overwrite(M, N, K, alpha, a_imag, lda, b_imag, ldb, beta, c_real, ldc);
    kernels.overwrite(M, N, K, alpha, a_imag, lda, b_real, ldb, beta, c_imag, ldc);
  } else if constexpr (Case == BetaCase::one) {
    kernels.scale(M, N, K, alpha, a_imag, lda, b_imag, ldb, -1.0f, c_real, ldc);
    kernels.add(M, N, K, alpha, a_imag, lda, b_real, ldb, beta, c_imag, ldc);
  } else {
    kernels.scale(M, N, K, alpha, a_imag, lda, b_imag, ldb, -beta, c_real, ldc);
    kernels.scale(M, N, K, alpha, a_imag, lda, b_real, ldb, beta, c_imag, ldc);
  }
  // Cre := Ar*Br - Cre
  kernels.scale(M, N, K, alpha, a_real, lda, b_real, ldb, -1.0f, c_real, ldc);
  // Cim := Cim + Ar*Bi (last action, so a tail call)
  kernels.add(M, N, K, alpha, a_real, lda, b_imag, ldb, beta, c_imag, ldc);
}

}  // namespace mkr
