// Level-1 helpers with BLAS/LAPACK semantics (strided vectors, negative
// increments start from the far end).
#include <cmath>

#include "velor.h"

namespace {
long start_of(int n, int inc) { return inc < 0 ? static_cast<long>(1 - n) * inc : 0; }
}  // namespace

extern "C" void xdcopy_(const int* n, const double* x, const int* incx, double* y,
                        const int* incy) {
  if (*n <= 0) return;
  long ix = start_of(*n, *incx), iy = start_of(*n, *incy);
  for (int i = 0; i < *n; ++i, ix += *incx, iy += *incy) y[iy] = x[ix];
}

extern "C" void xdscal_(const int* n, const double* alpha, double* x, const int* incx) {
  if (*n <= 0 || *incx <= 0) return;
  for (long i = 0, ix = 0; i < *n; ++i, ix += *incx) x[ix] *= *alpha;
}

extern "C" void xdswap_(const int* n, double* x, const int* incx, double* y, const int* incy) {
  if (*n <= 0) return;
  long ix = start_of(*n, *incx), iy = start_of(*n, *incy);
  for (int i = 0; i < *n; ++i, ix += *incx, iy += *incy) {
    const double t = x[ix];
    x[ix] = y[iy];
    y[iy] = t;
  }
}

// Only the "Full" form is needed here: ALPHA off the diagonal, BETA on it.
extern "C" void xdlaset_(const char*, const int* m, const int* n, const double* alpha,
                         const double* beta, double* a, const int* lda, size_t) {
  if (*m <= 0 || *n <= 0) return;
  for (long j = 0; j < *n; ++j)
    for (long i = 0; i < *m; ++i) a[i + j * static_cast<long>(*lda)] = (i == j) ? *beta : *alpha;
}

// scale²·sumsq accumulates the squares of x without overflow or harmful underflow.
extern "C" void xdlassq_(const int* n, const double* x, const int* incx, double* scale,
                         double* sumsq) {
  if (*n <= 0) return;
  const long step = *incx == 0 ? 1 : std::abs(*incx);
  for (long i = 0, ix = 0; i < *n; ++i, ix += step) {
    const double v = std::fabs(x[ix]);
    if (v > 0.0 || std::isnan(v)) {
      if (*scale < v) {
        *sumsq = 1.0 + *sumsq * (*scale / v) * (*scale / v);
        *scale = v;
      } else {
        *sumsq += (v / *scale) * (v / *scale);
      }
    }
  }
}
