// Correlation matrix of data columns with missing values, by pairwise deletion:
// each pair of columns uses only the rows where both values are present.
#include <cmath>
#include <cstdint>

#include "geo_packages.h"

namespace {

struct PairMoments {
  long long count = 0;
  double r = 0.0;
  bool defined = false;
};

// Pearson correlation of columns a and b over the rows where both are present.
// Two passes (means first) keep the sums of squares free of cancellation.
PairMoments pair_correlation(const double *a, const double *b, int32_t rows, double missing) {
  PairMoments pm;
  double sum_a = 0.0, sum_b = 0.0;
  for (int32_t i = 0; i < rows; ++i) {
    if (a[i] == missing || b[i] == missing) continue;
    sum_a += a[i];
    sum_b += b[i];
    ++pm.count;
  }
  if (pm.count < 2) return pm;
  const double mean_a = sum_a / static_cast<double>(pm.count);
  const double mean_b = sum_b / static_cast<double>(pm.count);
  double saa = 0.0, sbb = 0.0, sab = 0.0;
  for (int32_t i = 0; i < rows; ++i) {
    if (a[i] == missing || b[i] == missing) continue;
    const double da = a[i] - mean_a, db = b[i] - mean_b;
    saa += da * da;
    sbb += db * db;
    sab += da * db;
  }
  if (!(saa > 0.0) || !(sbb > 0.0)) return pm;
  pm.r = sab / std::sqrt(saa * sbb);
  pm.defined = true;
  return pm;
}

}  // namespace

extern "C" void dcrmssm_(const double *x, const int32_t *nrow, const int32_t *ncol,
                         const int32_t *ldx, const int32_t *mcol, const double *xmsg,
                         double *crm, const int32_t *lcrm, int32_t *ier) {
  const int32_t rows = *nrow, cols = *ncol;
  if (rows < 1 || cols < 1 || *ldx < rows || *mcol < cols) {
    *ier = -1;
    return;
  }
  const long long packed = static_cast<long long>(cols) * (cols + 1) / 2;
  if (*lcrm < packed) {
    *ier = -2;
    return;
  }
  *ier = 0;
  const auto column = [&](int32_t j) { return x + static_cast<std::size_t>(j) * *ldx; };
  for (int32_t j = 0; j < cols; ++j) {
    for (int32_t i = 0; i <= j; ++i) {
      const PairMoments pm = pair_correlation(column(i), column(j), rows, *xmsg);
      double &out = crm[i + static_cast<std::size_t>(j) * (j + 1) / 2];
      if (!pm.defined) {
        out = *xmsg;
        *ier = 1;
      } else {
        // A column with itself is exactly 1, not 1 - rounding.
        out = (i == j) ? 1.0 : pm.r;
      }
    }
  }
}
