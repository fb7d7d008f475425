// Kernels that run several shifts in the lanes of one vector must round every
// lane exactly as the scalar code does. Instruction sets with fused
// multiply-adds (the eight-wide one) would let the compiler contract a*b - c;
// NO_CONTRACTION switches that off for a kernel. GCC takes it per function;
// Clang takes the standard pragma for the whole file.
#pragma once

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#define VELOR_NO_CONTRACTION
#else
#define VELOR_NO_CONTRACTION gnu::optimize("fp-contract=off")
#endif

namespace velor {

// Doubles in the widest vector the processor runs (decided at run time):
// 8, 4 or 2.
inline int vector_doubles() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const int width = __builtin_cpu_supports("avx512f") ? 8
                           : __builtin_cpu_supports("avx")   ? 4
                                                             : 2;
  return width;
#else
  return 2;
#endif
}

}  // namespace velor
