// Splitting of a symmetric tridiagonal matrix at negligible off-diagonal entries.
#include <cmath>

#include "velor.h"

// SPLTOL < 0: absolute test |E(i)| <= |SPLTOL|*TNRM; SPLTOL >= 0: relative
// test |E(i)| <= SPLTOL*sqrt|D(i)|*sqrt|D(i+1)|, which keeps the relative
// accuracy of the eigenvalues.
extern "C" void xdlarra_(const int* n, const double* d, double* e, double* e2,
                         const double* spltol, const double* tnrm, int* nsplit, int* isplit,
                         int* info) {
  *info = 0;
  *nsplit = 1;
  if (*n <= 0) return;
  const int nn = *n;
  if (*spltol < 0.0) {
    const double thresh = std::fabs(*spltol) * *tnrm;
    for (int i = 0; i < nn - 1; ++i) {
      if (std::fabs(e[i]) <= thresh) {
        e[i] = 0.0;
        e2[i] = 0.0;
        isplit[*nsplit - 1] = i + 1;
        ++*nsplit;
      }
    }
  } else {
    for (int i = 0; i < nn - 1; ++i) {
      if (std::fabs(e[i]) <= *spltol * std::sqrt(std::fabs(d[i])) * std::sqrt(std::fabs(d[i + 1]))) {
        e[i] = 0.0;
        e2[i] = 0.0;
        isplit[*nsplit - 1] = i + 1;
        ++*nsplit;
      }
    }
  }
  isplit[*nsplit - 1] = nn;
}
