// Real four-row kernel on square 84-float blocks: C = A*B into column-major C.
#include "mkr.h"
#include "mkr_kernel_gen.hpp"

namespace gen = mkr::gen;

extern "C" void MKR_supMBmm0_4_0_b0(int M, int N, int, float, const float* A, int,
                                    const float* B, int, float, float* C, int ldc_in) {
  // Both operand strides are the block's inner dimension; the caller's lda and
  // ldb are not read.
  constexpr std::ptrdiff_t stride = gen::kInner;
  const std::ptrdiff_t ldc = ldc_in;
  std::ptrdiff_t ahead = static_cast<std::ptrdiff_t>(M) * stride * 4;
  for (int j = 0; j < N; ++j) {
    const float* b = B + j * stride;
    for (int line = 0; line < 3; ++line) gen::prefetch_outer(b, stride * 4 + 128 * line);
    float* c_col = C + j * ldc;
    for (int i = 0; i < M; i += 4) {
      __builtin_prefetch(c_col + i, 1, 3);
      gen::prefetch_outer(A, ahead);
      ahead += gen::kAheadStep;
      __m128 acc[4];
      gen::accumulate_rows<4>(A + i * stride, stride, b, acc);
      // Rows i..i+3 of a real column are contiguous but only 4-byte aligned.
      _mm_storeu_ps(c_col + i, gen::reduce_quad<4>(acc, 0));
    }
  }
}
