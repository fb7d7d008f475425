// Character comparison, IEEE double machine parameters, the error handler and
// the arithmetic-capability queries of the eigensolver.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "velor.h"

extern "C" int xlsame_(const char* ca, const char* cb, size_t, size_t) {
  return std::toupper(static_cast<unsigned char>(*ca)) ==
         std::toupper(static_cast<unsigned char>(*cb));
}

// Values of IEEE double precision with rounding to nearest: "Epsilon" is half
// the spacing of 1, "Precision" the spacing itself (epsilon times the base).
extern "C" double xdlamch_(const char* cmach, size_t) {
  using lim = std::numeric_limits<double>;
  const double eps = lim::epsilon() * 0.5;
  switch (std::toupper(static_cast<unsigned char>(*cmach))) {
    case 'E': return eps;
    case 'S': return lim::min();  // 1/huge is smaller, so tiny is already safe
    case 'B': return lim::radix;
    case 'P': return eps * lim::radix;
    case 'N': return lim::digits;
    case 'R': return 1.0;
    case 'M': return lim::min_exponent;
    case 'U': return lim::min();
    case 'L': return lim::max_exponent;
    case 'O': return lim::max();
    default: return 0.0;
  }
}

// Reports a bad argument and returns: a library must not end its caller.
extern "C" void xxerbla_(const char* name, const int* info, size_t name_len) {
  size_t len = name_len;
  while (len > 0 && name[len - 1] == ' ') --len;
  std::printf(" ** On entry to %.*s parameter number %d had an illegal value\n",
              static_cast<int>(len), name, *info);
  std::fflush(stdout);
}

extern "C" int xdisnan_(const double* x) { return std::isnan(*x) ? 1 : 0; }

// Checks that infinity (ispec 0) or NaN (ispec 1) arithmetic follows IEEE 754;
// volatile keeps the compiler from folding the probes away.
extern "C" int xieeeck_(const int* ispec, const float* zero, const float* one) {
  volatile float z = *zero, o = *one;
  volatile float posinf = o / z;
  if (!(posinf > o) || !std::isinf(posinf)) return 0;
  volatile float neginf = -o / z;
  if (!(neginf < z)) return 0;
  volatile float negzro = o / (neginf + o);
  if (negzro != z) return 0;
  neginf = o / negzro;
  if (!(neginf < z)) return 0;
  volatile float newzro = negzro + z;
  if (newzro != z) return 0;
  posinf = o / newzro;
  if (!(posinf > o)) return 0;
  neginf = neginf * posinf;
  if (!(neginf < z)) return 0;
  posinf = posinf * posinf;
  if (!(posinf > o)) return 0;
  if (*ispec == 0) return 1;
  volatile float nan1 = posinf + neginf;
  volatile float nan2 = posinf / neginf;
  volatile float nan3 = posinf / posinf;
  volatile float nan4 = posinf * z;
  volatile float nan5 = neginf * negzro;
  volatile float nan6 = nan5 * z;
  for (float v : {float(nan1), float(nan2), float(nan3), float(nan4), float(nan5), float(nan6)})
    if (v == v) return 0;
  return 1;
}

// Tuning values of the nonsymmetric QR iteration (asked through xilaenv_ 12..16).
extern "C" int xiparmq_(const int* ispec, const char*, const char*, const int*, const int* ilo,
                        const int* ihi, const int*, size_t, size_t) {
  const int nh = *ihi - *ilo + 1;
  int shifts = 2;
  if (nh >= 30) shifts = 4;
  if (nh >= 60) shifts = 10;
  if (nh >= 150) shifts = std::max(10, nh / static_cast<int>(std::lround(std::log2(double(nh)))));
  if (nh >= 590) shifts = 64;
  if (nh >= 3000) shifts = 128;
  if (nh >= 6000) shifts = 256;
  shifts = std::max(2, shifts - shifts % 2);
  switch (*ispec) {
    case 12: return 75;                                 // smallest matrix for the multishift code
    case 13: return nh <= 500 ? shifts : 3 * shifts / 2;  // deflation window
    case 14: return 14;                                 // nibble crossover, percent
    case 15: return shifts;                             // number of simultaneous shifts
    case 16: return 0;                                  // matrix-multiply use in the sweeps
    default: return -1;
  }
}
