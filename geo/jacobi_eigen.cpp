// deigenx_: eigenvalues (and eigenvectors) of a packed symmetric matrix by
// threshold Jacobi rotations; the eigenvalues end on the diagonal in
// descending order.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "geonum.h"

namespace {

// Sweeps at one threshold are repeated while they rotate; this cap only
// guards against non-finite input, finite matrices settle long before it.
constexpr int max_sweeps_per_threshold = 500;

}  // namespace

extern "C" void deigenx_(double *a, double *r, const int32_t *n_ptr, const int32_t *mv) {
  const int32_t n = *n_ptr;
  if (n < 1) return;
  const bool vectors = *mv != 1;
  // Element (i, j), i <= j, of the packed upper triangle (0-based).
  const auto packed = [a](int32_t i, int32_t j) -> double & {
    if (i > j) std::swap(i, j);
    return a[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * (j + 1) / 2];
  };
  const auto rv = [r, n](int32_t i, int32_t j) -> double & {
    return r[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * n];
  };
  if (vectors)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) rv(i, j) = (i == j) ? 1.0 : 0.0;

  double off_norm = 0.0;
  for (int32_t j = 1; j < n; ++j)
    for (int32_t i = 0; i < j; ++i) off_norm += packed(i, j) * packed(i, j);
  if (off_norm > 0.0) {
    const double anorm = 1.414 * std::sqrt(off_norm);
    const double final_threshold = anorm * 1.0e-12 / n;
    double threshold = anorm;
    do {
      threshold /= n;
      bool rotated = true;
      for (int sweep = 0; rotated && sweep < max_sweeps_per_threshold; ++sweep) {
        rotated = false;
        for (int32_t l = 0; l < n - 1; ++l)
          for (int32_t m = l + 1; m < n; ++m) {
            const double alm = packed(l, m);
            if (!(std::fabs(alm) >= threshold)) continue;
            rotated = true;
            const double all = packed(l, l), amm = packed(m, m);
            const double x = 0.5 * (all - amm);
            double y = -alm / std::sqrt(alm * alm + x * x);
            if (x < 0.0) y = -y;
            const double sinx = y / std::sqrt(2.0 * (1.0 + std::sqrt(std::max(0.0, 1.0 - y * y))));
            const double sinx2 = sinx * sinx;
            const double cosx = std::sqrt(1.0 - sinx2);
            const double cosx2 = cosx * cosx;
            const double sincs = sinx * cosx;
            for (int32_t i = 0; i < n; ++i) {
              if (i == l || i == m) continue;
              const double ail = packed(i, l), aim = packed(i, m);
              packed(i, l) = ail * cosx - aim * sinx;
              packed(i, m) = ail * sinx + aim * cosx;
            }
            if (vectors)
              for (int32_t i = 0; i < n; ++i) {
                const double ril = rv(i, l), rim = rv(i, m);
                rv(i, l) = ril * cosx - rim * sinx;
                rv(i, m) = ril * sinx + rim * cosx;
              }
            packed(l, l) = all * cosx2 + amm * sinx2 - 2.0 * alm * sincs;
            packed(m, m) = all * sinx2 + amm * cosx2 + 2.0 * alm * sincs;
            packed(l, m) = (all - amm) * sincs + alm * (cosx2 - sinx2);
          }
      }
    } while (threshold > final_threshold);
  }
  // Descending order by exchanges, carrying the eigenvectors along.
  for (int32_t l = 0; l < n - 1; ++l)
    for (int32_t m = l + 1; m < n; ++m)
      if (packed(l, l) < packed(m, m)) {
        std::swap(packed(l, l), packed(m, m));
        if (vectors)
          for (int32_t i = 0; i < n; ++i) std::swap(rv(i, l), rv(i, m));
      }
}
