// Machine constants of this platform (x86-64, 32-bit integers, IEEE reals)
// and the word shift used by the bit-packing routines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "geo_packages.h"

extern "C" int32_t i1mach_(const int32_t *item) {
  // 1-4 I/O units, 5 bits per integer, 6 characters per integer, 7-9 integer
  // base, digits and largest value, 10-16 real base, digits and exponents.
  static constexpr int32_t constants[16] = {5,  6,   7,    6,     32, 4,   2,   31,
                                            2147483647, 2, 24, -125, 128, 53, -1021, 1024};
  if (*item < 1 || *item > 16) {
    std::printf("I1MACH: no machine constant number %d\n", *item);
    std::fflush(stdout);
    std::exit(1);
  }
  return constants[*item - 1];
}

extern "C" int32_t ishift_(const int32_t *value, const int32_t *count) {
  // Unsigned arithmetic: the shifts act on the bit pattern, sign bit included.
  const auto bits = static_cast<uint32_t>(*value);
  const int32_t k = *count;
  uint32_t out;
  if (k >= 0) {
    const int s = k % 32;
    out = s == 0 ? bits : (bits << s) | (bits >> (32 - s));
  } else {
    out = k <= -32 ? 0u : bits >> -k;
  }
  return static_cast<int32_t>(out);
}
