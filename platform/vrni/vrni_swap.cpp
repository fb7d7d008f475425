// Byte reversal of value arrays. The bulk routines carry the same-type
// conversions of the netCDF layer over whole arrays, so they are built twice:
// an AVX2 clone (byte shuffles, 32 bytes at a time) picked at load time where
// the processor has it, and a baseline x86-64 clone. VRNI_BASELINE_ONLY builds
// the baseline alone, so tests reach it on AVX2 hosts.
#include "vrni.h"
#include "vrni_inline.hpp"

#include <cstdint>

#if defined(VRNI_BASELINE_ONLY)
#define VRNI_CLONES
#else
#define VRNI_CLONES [[gnu::target_clones("avx2", "default")]]
#endif

namespace {

template <std::size_t W>
[[gnu::always_inline]] inline void reverse_each(void *dst, const void *src, std::int64_t n) {
  auto *d = static_cast<unsigned char *>(dst);
  const auto *s = static_cast<const unsigned char *>(src);
  for (std::int64_t i = 0; i < n; ++i) vrni::reverse_one<W>(d + i * W, s + i * W);
}

VRNI_CLONES void swapn2(void *dst, const void *src, std::int64_t n) {
  reverse_each<2>(dst, src, n);
}
VRNI_CLONES void swapn4(void *dst, const void *src, std::int64_t n) {
  reverse_each<4>(dst, src, n);
}
VRNI_CLONES void swapn8(void *dst, const void *src, std::int64_t n) {
  reverse_each<8>(dst, src, n);
}

}  // namespace

extern "C" {

void vrni_swapn2b(void *dst, const void *src, int64_t n) { swapn2(dst, src, n); }
void vrni_swapn4b(void *dst, const void *src, int64_t n) { swapn4(dst, src, n); }
void vrni_swapn8b(void *dst, const void *src, int64_t n) { swapn8(dst, src, n); }
void vrni_swap4b(void *dst, const void *src) { vrni::swap4b(dst, src); }
void vrni_swap8b(void *dst, const void *src) { vrni::swap8b(dst, src); }

}  // extern "C"
