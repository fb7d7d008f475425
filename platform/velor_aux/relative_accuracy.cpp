// Decides whether a tridiagonal matrix warrants the relatively accurate
// (more expensive) eigenvalue computation.
#include <cmath>

#include "velor.h"

// INFO = 0 when T is scaled diagonally dominant (every diagonal entry safely
// away from zero and, per row, |e(i-1)|/sqrt|d(i-1)d(i)| + |e(i)|/sqrt|d(i)d(i+1)|
// below 0.999): such matrices determine their eigenvalues to high relative
// accuracy. Otherwise INFO = 1.
extern "C" void xdlarrr_(const int* n, const double* d, const double* e, int* info) {
  *info = 1;
  if (*n <= 0) {
    *info = 0;
    return;
  }
  const double safmin = xdlamch_("Safe minimum", 12);
  const double eps = xdlamch_("Precision", 9);
  const double rmin = std::sqrt(safmin / eps);
  constexpr double kRelCond = 0.999;
  double root_prev = std::sqrt(std::fabs(d[0]));
  if (root_prev < rmin) return;
  double coupling_prev = 0.0;
  for (int i = 1; i < *n; ++i) {
    const double root = std::sqrt(std::fabs(d[i]));
    if (root < rmin) return;
    const double coupling = std::fabs(e[i - 1]) / (root * root_prev);
    if (coupling + coupling_prev >= kRelCond) return;
    root_prev = root;
    coupling_prev = coupling;
  }
  *info = 0;
}
