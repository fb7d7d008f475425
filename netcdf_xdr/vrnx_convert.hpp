// The one typed implementation behind every vrnx_* conversion routine: an
// external type (how a value sits in the buffer) and a memory type select the
// byte movement, the value conversion and the range test at compile time.
#pragma once

#include "vrni.h"
#include "vrni_inline.hpp"
#include "vrnx.h"

#include <cfloat>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace vrnx::detail {

// How an external element's bytes are moved when the memory type differs.
enum class Wire {
  inline_bytes,  // big-endian bytes assembled or split in the loop
  swap_float,    // one byte-order swap into a local value
  ix64,          // through the get_ix_*/put_ix_* element helpers
};

template <class Value, Wire How>
struct External {
  using value_type = Value;
  static constexpr std::size_t width = sizeof(Value);
  static constexpr Wire wire = How;
};

using ext_schar = External<signed char, Wire::inline_bytes>;
using ext_uchar = External<unsigned char, Wire::inline_bytes>;
using ext_short = External<short, Wire::inline_bytes>;
using ext_ushort = External<unsigned short, Wire::inline_bytes>;
using ext_int = External<int, Wire::inline_bytes>;
using ext_uint = External<unsigned int, Wire::inline_bytes>;
using ext_float = External<float, Wire::swap_float>;
using ext_double = External<double, Wire::swap_float>;
using ext_int64 = External<long long, Wire::ix64>;
using ext_uint64 = External<unsigned long long, Wire::ix64>;

// Integers of equal width and signedness share one representation (long and
// long long above all), so they take the bulk path like identical types.
template <class A, class B>
inline constexpr bool same_representation =
    std::is_same_v<A, B> ||
    (std::is_integral_v<A> && std::is_integral_v<B> && sizeof(A) == sizeof(B) &&
     std::is_signed_v<A> == std::is_signed_v<B>);

template <class T>
using unsigned_of = std::make_unsigned_t<T>;

// Big-endian 64-bit elements; the exported get_ix_*/put_ix_* are these.
template <class T>
inline T get_ix(const void *xp) {
  std::uint64_t bits;
  vrni::reverse_one<8>(&bits, xp);
  return static_cast<T>(bits);
}

template <class T>
inline void put_ix(void *xp, T value) {
  const auto bits = static_cast<std::uint64_t>(value);
  vrni::reverse_one<8>(xp, &bits);
}

template <class E>
inline typename E::value_type load(const unsigned char *p) {
  using V = typename E::value_type;
  if constexpr (E::wire == Wire::swap_float) {
    V v;
    vrni::reverse_one<sizeof(V)>(&v, p);
    return v;
  } else if constexpr (E::wire == Wire::ix64) {
    return get_ix<V>(p);
  } else if constexpr (sizeof(V) == 1) {
    return static_cast<V>(p[0]);  // two's-complement reinterpretation
  } else {
    unsigned_of<V> bits;
    vrni::reverse_one<sizeof(V)>(&bits, p);
    return static_cast<V>(bits);
  }
}

template <class E>
inline void store(unsigned char *p, typename E::value_type v) {
  using V = typename E::value_type;
  if constexpr (E::wire == Wire::swap_float) {
    vrni::reverse_one<sizeof(V)>(p, &v);
  } else if constexpr (E::wire == Wire::ix64) {
    put_ix(p, v);
  } else if constexpr (sizeof(V) == 1) {
    p[0] = static_cast<unsigned char>(v);
  } else {
    const auto bits = static_cast<unsigned_of<V>>(v);
    vrni::reverse_one<sizeof(V)>(p, &bits);
  }
}

// Truncation toward zero, kept to the target's low-order bits like an integer
// conversion. Narrow targets convert through 32 bits, the others through 64;
// where that conversion would be undefined behaviour (NaN, too large) the
// input is replaced by 0 first. Selects rather than branches keep the loops
// vectorisable.
template <std::integral To, std::floating_point F>
inline To truncate_to(F x) {
  if constexpr (sizeof(To) < 4 || std::is_same_v<To, int>) {
    const bool fits = x >= F{-0x1p31} && x < F{0x1p31};
    return static_cast<To>(static_cast<std::int32_t>(fits ? x : F{0}));
  } else {
    const bool fits = x >= F{-0x1p63} && x < F{0x1p63};
    const auto low = static_cast<To>(static_cast<long long>(fits ? x : F{0}));
    if constexpr (std::is_same_v<To, unsigned long long>) {
      // Upper half: drop the top bit before converting, set it again after.
      const bool upper = x >= F{0x1p63} && x < F{0x1p64};
      const auto high = static_cast<To>(static_cast<long long>(upper ? x - F{0x1p63} : F{0})) | (To{1} << 63);
      return upper ? high : low;
    }
    return low;
  }
}

template <class To, class From>
inline To convert(From x) {
  if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>) {
    return truncate_to<To>(x);
  } else {
    // Integer wrap, integer to floating (round to nearest), float <-> double.
    return static_cast<To>(x);
  }
}

enum class Direction { read, write };

// True when x does not fit To. Comparisons are strict, so NaN never fails and
// a value equal to a bound passes; | instead of || keeps the loops branch-free.
template <class To, class From, Direction Dir>
inline bool out_of_range(From x) {
  if constexpr (std::is_integral_v<From> && std::is_integral_v<To>) {
    return std::cmp_less(x, std::numeric_limits<To>::min()) | std::cmp_greater(x, std::numeric_limits<To>::max());
  } else if constexpr (std::is_integral_v<From> || std::is_same_v<From, To> ||
                       std::is_same_v<To, double>) {
    return false;
  } else if constexpr (std::is_same_v<To, float>) {  // from double
    if constexpr (Dir == Direction::read) {
      return (x > static_cast<double>(FLT_MAX)) | (x < -static_cast<double>(FLT_MAX));
    } else {
      return std::isinf(static_cast<float>(x));
    }
  } else if constexpr (Dir == Direction::read) {
    // Bounds rounded to the external floating type: external float accepts
    // 2147483648 into int, for instance.
    constexpr From hi = static_cast<From>(std::numeric_limits<To>::max());
    constexpr From lo = static_cast<From>(std::numeric_limits<To>::min());
    return (x > hi) | (x < lo);
  } else if constexpr (std::is_same_v<To, unsigned long long>) {
    return x < 0;  // writers into uint64 have no upper test
  } else {
    // Writers compare in double, so memory float 2147483648 fails for int.
    constexpr double hi = static_cast<double>(std::numeric_limits<To>::max());
    constexpr double lo = static_cast<double>(std::numeric_limits<To>::min());
    const double wide = x;
    return (wide > hi) | (wide < lo);
  }
}

// Bytes that end a run of n elements on a 4-byte boundary.
template <class E>
constexpr std::int64_t padding(std::int64_t n) {
  if constexpr (E::width == 1) {
    return (4 - n % 4) % 4;
  } else if constexpr (E::width == 2) {
    return (n % 2) * 2;
  } else {
    return 0;
  }
}

inline constexpr unsigned char zero_padding[4] = {0, 0, 0, 0};

template <class E, class M, bool Pad>
int getn(const void **cursor, std::int64_t n, M *values) {
  using V = typename E::value_type;
  // A negative count is a caller error; doing nothing keeps the cursor sane.
  if (n <= 0) return VRNX_NOERR;
  const auto *xp = static_cast<const unsigned char *>(*cursor);
  unsigned flagged = 0;  // an unsigned OR reduction vectorises, a bool one does not
  if constexpr (same_representation<V, M>) {
    if constexpr (E::width == 1) {
      std::memcpy(values, xp, static_cast<std::size_t>(n));
    } else if constexpr (E::width == 2) {
      vrni_swapn2b(values, xp, n);
    } else if constexpr (E::width == 4) {
      vrni_swapn4b(values, xp, n);
    } else {
      vrni_swapn8b(values, xp, n);
    }
  } else {
    for (std::int64_t i = 0; i < n; ++i) {
      const V x = load<E>(xp + i * static_cast<std::int64_t>(E::width));
      flagged |= static_cast<unsigned>(out_of_range<M, V, Direction::read>(x));
      values[i] = convert<M>(x);
    }
  }
  std::int64_t used = n * static_cast<std::int64_t>(E::width);
  if constexpr (Pad) used += padding<E>(n);
  *cursor = xp + used;
  return flagged != 0 ? VRNX_ERANGE : VRNX_NOERR;
}

template <class E, class M, bool Pad>
int putn(void **cursor, std::int64_t n, const M *values) {
  using V = typename E::value_type;
  if (n <= 0) return VRNX_NOERR;
  auto *xp = static_cast<unsigned char *>(*cursor);
  unsigned flagged = 0;  // an unsigned OR reduction vectorises, a bool one does not
  if constexpr (same_representation<V, M>) {
    if constexpr (E::width == 1) {
      std::memcpy(xp, values, static_cast<std::size_t>(n));
    } else if constexpr (E::width == 2) {
      vrni_swapn2b(xp, values, n);
    } else if constexpr (E::width == 4) {
      vrni_swapn4b(xp, values, n);
    } else {
      vrni_swapn8b(xp, values, n);
    }
  } else {
    for (std::int64_t i = 0; i < n; ++i) {
      const M x = values[i];
      flagged |= static_cast<unsigned>(out_of_range<V, M, Direction::write>(x));
      store<E>(xp + i * static_cast<std::int64_t>(E::width), convert<V>(x));
    }
  }
  std::int64_t used = n * static_cast<std::int64_t>(E::width);
  if constexpr (Pad) {
    const std::int64_t pad = padding<E>(n);
    if (pad > 0) std::memcpy(xp + used, zero_padding, static_cast<std::size_t>(pad));
    used += pad;
  }
  *cursor = xp + used;
  return flagged != 0 ? VRNX_ERANGE : VRNX_NOERR;
}

}  // namespace vrnx::detail

// The exported table: one line per (op, external type), expanded over the
// eleven memory types.
#define VRNX_FOR_MEMORY_TYPES(X, op, ext, pad)                                              \
  X(op, ext, schar, signed char, pad)                                                       \
  X(op, ext, uchar, unsigned char, pad)                                                     \
  X(op, ext, short, short, pad)                                                             \
  X(op, ext, ushort, unsigned short, pad)                                                   \
  X(op, ext, int, int, pad)                                                                 \
  X(op, ext, uint, unsigned int, pad)                                                       \
  X(op, ext, long, long, pad)                                                               \
  X(op, ext, float, float, pad)                                                             \
  X(op, ext, double, double, pad)                                                           \
  X(op, ext, int64, long long, pad)                                                         \
  X(op, ext, uint64, unsigned long long, pad)

// Each member is built for AVX2 and for baseline x86-64 and picked at load
// time; flatten pulls the whole typed loop into each clone. GCC only: clang 14
// leaves clones of extern "C" functions without their plain symbol.
// VRNX_BASELINE_ONLY builds the baseline alone, so tests reach it on AVX2 hosts.
#if defined(__GNUC__) && !defined(__clang__) && !defined(VRNX_BASELINE_ONLY)
#define VRNX_CLONES __attribute__((target_clones("avx2", "default"), flatten))
#else
#define VRNX_CLONES
#endif

#define VRNX_DEFINE_READER(op, ext, mem, ctype, pad)                                         \
  extern "C" VRNX_CLONES int vrnx_##op##_##ext##_##mem(const void **cursor, int64_t n, ctype *values) { \
    return vrnx::detail::getn<vrnx::detail::ext_##ext, ctype, pad>(cursor, n, values);      \
  }

#define VRNX_DEFINE_WRITER(op, ext, mem, ctype, pad)                                         \
  extern "C" VRNX_CLONES int vrnx_##op##_##ext##_##mem(void **cursor, int64_t n, const ctype *values) { \
    return vrnx::detail::putn<vrnx::detail::ext_##ext, ctype, pad>(cursor, n, values);      \
  }
