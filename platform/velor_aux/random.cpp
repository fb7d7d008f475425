// Reproducible pseudo-random numbers from a four-integer seed.
#include <cmath>
#include <cstdint>

#include "velor.h"

namespace {

// 48-bit linear congruential generator; the seed holds its state as four
// 12-bit digits so that it can be stored back into the caller's integers.
constexpr std::uint64_t kMultiplier = 0x5DEECE66DULL;
constexpr std::uint64_t kIncrement = 0xBULL;
constexpr std::uint64_t kMask48 = (std::uint64_t{1} << 48) - 1;

std::uint64_t state_from_seed(const int* iseed) {
  std::uint64_t s = 0;
  for (int k = 0; k < 4; ++k) s = (s << 12) | (static_cast<std::uint64_t>(iseed[k]) & 0xFFF);
  return s;
}

void seed_from_state(std::uint64_t s, int* iseed) {
  for (int k = 3; k >= 0; --k) {
    iseed[k] = static_cast<int>(s & 0xFFF);
    s >>= 12;
  }
}

}  // namespace

// IDIST 1: uniform (0, 1); 2: uniform (-1, 1); 3: standard normal (Box-Muller).
extern "C" void xdlarnv_(const int* idist, int* iseed, const int* n, double* x) {
  std::uint64_t s = state_from_seed(iseed);
  auto next_open01 = [&s]() {
    s = (kMultiplier * s + kIncrement) & kMask48;
    // Upper 47 bits plus one half: strictly inside (0, 1).
    return (static_cast<double>(s >> 1) + 0.5) / static_cast<double>(std::uint64_t{1} << 47);
  };
  for (int i = 0; i < *n; ++i) {
    const double u = next_open01();
    if (*idist == 1) {
      x[i] = u;
    } else if (*idist == 3) {
      const double v = next_open01();
      x[i] = std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    } else {
      x[i] = 2.0 * u - 1.0;
    }
  }
  seed_from_state(s, iseed);
}
