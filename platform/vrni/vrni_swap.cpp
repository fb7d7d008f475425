// Byte reversal of value arrays. The bulk routines carry the same-type
// conversions of the netCDF layer over whole arrays, so they are built twice:
// an AVX2 clone (byte shuffles, 32 bytes at a time) picked at load time where
// the processor has it, and a baseline x86-64 clone.
#include "vrni.h"

#include <cstdint>
#include <cstring>

namespace {

template <std::size_t W> struct Word;
template <> struct Word<2> {
  using type = std::uint16_t;
  static type reversed(type v) { return __builtin_bswap16(v); }
};
template <> struct Word<4> {
  using type = std::uint32_t;
  static type reversed(type v) { return __builtin_bswap32(v); }
};
template <> struct Word<8> {
  using type = std::uint64_t;
  static type reversed(type v) { return __builtin_bswap64(v); }
};

// Loads and stores go through memcpy: external buffers carry no alignment.
template <std::size_t W>
[[gnu::always_inline]] inline void reverse_one(unsigned char *dst, const unsigned char *src) {
  typename Word<W>::type v;
  std::memcpy(&v, src, W);
  v = Word<W>::reversed(v);
  std::memcpy(dst, &v, W);
}

template <std::size_t W>
[[gnu::always_inline]] inline void reverse_each(void *dst, const void *src, std::int64_t n) {
  auto *d = static_cast<unsigned char *>(dst);
  const auto *s = static_cast<const unsigned char *>(src);
  for (std::int64_t i = 0; i < n; ++i) reverse_one<W>(d + i * W, s + i * W);
}

[[gnu::target_clones("avx2", "default")]] void swapn2(void *dst, const void *src, std::int64_t n) {
  reverse_each<2>(dst, src, n);
}
[[gnu::target_clones("avx2", "default")]] void swapn4(void *dst, const void *src, std::int64_t n) {
  reverse_each<4>(dst, src, n);
}
[[gnu::target_clones("avx2", "default")]] void swapn8(void *dst, const void *src, std::int64_t n) {
  reverse_each<8>(dst, src, n);
}

}  // namespace

extern "C" {

void vrni_swapn2b(void *dst, const void *src, int64_t n) { swapn2(dst, src, n); }
void vrni_swapn4b(void *dst, const void *src, int64_t n) { swapn4(dst, src, n); }
void vrni_swapn8b(void *dst, const void *src, int64_t n) { swapn8(dst, src, n); }

void vrni_swap4b(void *dst, const void *src) {
  reverse_one<4>(static_cast<unsigned char *>(dst), static_cast<const unsigned char *>(src));
}
void vrni_swap8b(void *dst, const void *src) {
  reverse_one<8>(static_cast<unsigned char *>(dst), static_cast<const unsigned char *>(src));
}

}  // extern "C"
