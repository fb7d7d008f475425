// One template generates every kernel of the multiply family: the row count per
// group and the update of C are compile-time parameters, the inner dimension is
// fixed and fully unrolled. Only sources compiled with -msse3 may include this.
#pragma once

#include <pmmintrin.h>

#include <cstddef>
#include <cstdint>

namespace mkr::gen {

inline constexpr int kInner = 84;              // KB, the blocked inner dimension
inline constexpr int kSlices = kInner / 4;     // four-float slices per row
inline constexpr std::ptrdiff_t kAheadStep = 64;  // bytes of the next A block touched per row group

// How a kernel folds its sums s into the existing C element c.
enum class Update {
  overwrite,  // b0: c = s (C is never read)
  add,        // b1: c = c + s
  scale,      // bX: c = beta * c + s
};

// Prefetch addresses may lie past the end of the caller's blocks (the next B
// column after the last one, the memory after the A block); a prefetch never
// faults, and forming the address on integers keeps the pointer arithmetic
// inside its object.
inline void prefetch_outer(const void* base, std::ptrdiff_t byte_offset) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(base) +
                                                   static_cast<std::uintptr_t>(byte_offset)),
                     0, 2);
}

// Ten (or Rows) 4-lane accumulators, one per row of A: lane l of row r holds
// the sum of a[r][k] * b[k] over k = l (mod 4), added in increasing k.
template <int Rows>
[[gnu::always_inline]] inline void accumulate_rows(const float* a, std::ptrdiff_t lda,
                                                   const float* b, __m128 (&acc)[Rows]) {
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) acc[r] = _mm_setzero_ps();
#pragma GCC unroll 21
  for (int s = 0; s < kSlices; ++s) {
    const __m128 b_slice = _mm_load_ps(b + 4 * s);
#pragma GCC unroll 16
    for (int r = 0; r < Rows; ++r)
      acc[r] = _mm_add_ps(acc[r], _mm_mul_ps(_mm_load_ps(a + r * lda + 4 * s), b_slice));
    // Pin every accumulator in a register after each slice. Otherwise the
    // compiler folds each row's 21 additions into one expression tree and emits
    // the rows one after another as serial dependency chains.
#pragma GCC unroll 16
    for (int r = 0; r < Rows; ++r) __asm__("" : "+x"(acc[r]));
  }
}

// Sums of rows first..first+3 in the four lanes: the horizontal adds combine
// the partial sums pairwise, (l0 + l1) + (l2 + l3). Rows past the end repeat
// the last row so that a short group still reduces with the same adds.
template <int Rows>
[[gnu::always_inline]] inline __m128 reduce_quad(const __m128 (&acc)[Rows], int first) {
  auto row = [&](int q) { return acc[first + q < Rows ? first + q : Rows - 1]; };
  return _mm_hadd_ps(_mm_hadd_ps(row(0), row(1)), _mm_hadd_ps(row(2), row(3)));
}

// Update `count` (1..4) consecutive complex elements of one column through the
// selected component, which lies every second float from `c`. The other
// component is neither read nor written.
template <Update U>
[[gnu::always_inline]] inline void update_components(float* c, int count, __m128 sums,
                                                     __m128 beta) {
  if constexpr (U != Update::overwrite) {
    auto component = [&](int q) { return q < count ? c[2 * q] : 0.0f; };
    __m128 prior = _mm_setr_ps(component(0), component(1), component(2), component(3));
    if constexpr (U == Update::scale) prior = _mm_mul_ps(beta, prior);
    sums = _mm_add_ps(prior, sums);
  }
  _mm_store_ss(c, sums);
  if (count > 1) _mm_store_ss(c + 2, _mm_shuffle_ps(sums, sums, 1));
  if (count > 2) _mm_store_ss(c + 4, _mm_shuffle_ps(sums, sums, 2));
  if (count > 3) _mm_store_ss(c + 6, _mm_shuffle_ps(sums, sums, 3));
}

// One group of Rows rows of A against one column of B, into one component of
// interleaved complex C.
template <int Rows, Update U>
[[gnu::always_inline]] inline void component_row_group(const float* a, std::ptrdiff_t lda,
                                                       const float* b, float* c, __m128 beta) {
  __builtin_prefetch(c, 1, 3);
  __m128 acc[Rows];
  accumulate_rows<Rows>(a, lda, b, acc);
#pragma GCC unroll 4
  for (int first = 0; first < Rows; first += 4) {
    const int count = Rows - first < 4 ? Rows - first : 4;
    update_components<U>(c + 2 * first, count, reduce_quad<Rows>(acc, first), beta);
  }
}

// Complex-component kernel: C component (i, j) for 0 <= i < M, 0 <= j < N, M a
// multiple of Rows. Tail is a smaller row group that finishes an M that is not
// a multiple of Rows (0 for the fixed-step kernels).
template <int Rows, int Tail, Update U>
inline void component_kernel(int M, int N, float beta, const float* A, int lda_in,
                             const float* B, int ldb_in, float* C, int ldc_in) {
  const std::ptrdiff_t lda = lda_in, ldb = ldb_in, ldc = ldc_in;
  const __m128 beta4 = _mm_set1_ps(beta);
  const std::ptrdiff_t a_bytes = static_cast<std::ptrdiff_t>(M) * lda * 4;
  std::ptrdiff_t ahead = a_bytes;  // running offset into the memory after the A block
  for (int j = 0; j < N; ++j) {
    const float* b = B + j * ldb;
    for (int line = 0; line < 3; ++line) prefetch_outer(b, ldb * 4 + 128 * line);
    float* c_col = C + 2 * j * ldc;
    int i = 0;
    for (; i + Rows <= M; i += Rows) {
      prefetch_outer(A, ahead);
      ahead += kAheadStep;
      component_row_group<Rows, U>(A + i * lda, lda, b, c_col + 2 * i, beta4);
    }
    if constexpr (Tail > 0) {
      for (; i < M; i += Tail) component_row_group<Tail, U>(A + i * lda, lda, b, c_col + 2 * i, beta4);
    }
  }
}

}  // namespace mkr::gen
