// sbytes_: packs the low NBITS bits of successive integers into a bit
// stream over an integer array, most significant bit first.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fortran_text.h"
#include "geo_packages.h"
#include "geonum.h"

namespace {

[[noreturn]] void stop_with(const char *message) {
  geo::print_line(message);
  std::exit(1);
}

// MASKS(n): the n lowest bits set, n = 1..bits per integer; built once.
struct Masks {
  int32_t bits_per_integer = 0;
  std::array<int32_t, 65> low{};  // index n; sized for any word width up to 64
};

const Masks &masks() {
  static const Masks built = [] {
    Masks m;
    const int32_t item = 5;
    m.bits_per_integer = i1mach_(&item);
    const int32_t one = 1;
    m.low[1] = 1;
    for (int32_t n = 2; n <= m.bits_per_integer; ++n)
      m.low[n] = ishift_(&m.low[n - 1], &one) | 1;
    return m;
  }();
  return built;
}

int32_t shift(int32_t value, int32_t count) { return ishift_(&value, &count); }

}  // namespace

extern "C" void sbytes_(int32_t *npack, const int32_t *isam, const int32_t *ibit,
                        const int32_t *nbits, const int32_t *nskip, const int32_t *iter) {
  const Masks &m = masks();
  const int32_t bpi = m.bits_per_integer;
  const int32_t width = *nbits;
  if (width > bpi || width < 1) stop_with("SBYTES--NBITS OUT OF RANGE");
  for (int64_t n = 0; n < *iter; ++n) {
    const int32_t value = isam[n] & m.low[width];
    // Positions in 64 bits: a long stream must not overflow the arithmetic.
    const int64_t start = *ibit + n * (static_cast<int64_t>(width) + *nskip);
    // An item before the first bit would be written outside the array.
    if (start < 0) stop_with("SBYTES--IBIT OR NSKIP OUT OF RANGE");
    const int64_t word = start / bpi;  // 0-based
    const auto left = static_cast<int32_t>((word + 1) * bpi - start);
    int32_t &first = npack[word];
    if (left >= width) {
      const int32_t offset = left - width;
      first = (first & ~shift(m.low[width], offset)) | shift(value, offset);
    } else {
      // High `left` bits end this word, the low `rest` bits start the next.
      const int32_t rest = width - left;
      first = (first & ~m.low[left]) | shift(value, -rest);
      int32_t &second = npack[word + 1];
      second = (second & ~shift(m.low[rest], bpi - rest)) | shift(value & m.low[rest], bpi - rest);
    }
  }
}
