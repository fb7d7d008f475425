// Inline form of the single-value swaps for C++ callers with hot per-element
// loops: the compiler can vectorise through it, which it cannot do through an
// out-of-line call. The exported vrni_swap4b/vrni_swap8b use the same code.
#pragma once

#include <cstdint>
#include <cstring>

namespace vrni {

template <std::size_t W>
struct Word;
template <>
struct Word<2> {
  using type = std::uint16_t;
  static type reversed(type v) { return __builtin_bswap16(v); }
};
template <>
struct Word<4> {
  using type = std::uint32_t;
  static type reversed(type v) { return __builtin_bswap32(v); }
};
template <>
struct Word<8> {
  using type = std::uint64_t;
  static type reversed(type v) { return __builtin_bswap64(v); }
};

// Loads and stores go through memcpy: external buffers carry no alignment.
template <std::size_t W>
[[gnu::always_inline]] inline void reverse_one(void *dst, const void *src) {
  typename Word<W>::type v;
  std::memcpy(&v, src, W);
  v = Word<W>::reversed(v);
  std::memcpy(dst, &v, W);
}

[[gnu::always_inline]] inline void swap4b(void *dst, const void *src) { reverse_one<4>(dst, src); }
[[gnu::always_inline]] inline void swap8b(void *dst, const void *src) { reverse_one<8>(dst, src); }

}  // namespace vrni
