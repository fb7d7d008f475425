// dminvx_: in-place inverse and determinant by Gauss-Jordan elimination with
// complete pivoting.  The exchanges negate the moved values so that the
// product of the pivots is the determinant with its sign; the final pass
// undoes them on the inverse.
#include <cmath>
#include <cstddef>

#include "geonum.h"

extern "C" void dminvx_(double *a, const int32_t *n_ptr, double *d, double *l, double *mw) {
  const int32_t n = *n_ptr;
  *d = 1.0;
  if (n < 1) return;
  const auto at = [a, n](int32_t i, int32_t j) -> double & {
    return a[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * n];
  };
  for (int32_t k = 0; k < n; ++k) {
    // Largest element of the trailing submatrix; ties keep the first found.
    int32_t pivot_row = k, pivot_col = k;
    double pivot = at(k, k);
    for (int32_t j = k; j < n; ++j)
      for (int32_t i = k; i < n; ++i)
        if (std::fabs(at(i, j)) > std::fabs(pivot)) {
          pivot = at(i, j);
          pivot_row = i;
          pivot_col = j;
        }
    l[k] = pivot_row + 1;
    mw[k] = pivot_col + 1;
    if (pivot_row > k)
      for (int32_t c = 0; c < n; ++c) {
        const double hold = -at(k, c);
        at(k, c) = at(pivot_row, c);
        at(pivot_row, c) = hold;
      }
    if (pivot_col > k)
      for (int32_t r = 0; r < n; ++r) {
        const double hold = -at(r, k);
        at(r, k) = at(r, pivot_col);
        at(r, pivot_col) = hold;
      }
    if (pivot == 0.0) {
      *d = 0.0;
      return;
    }
    for (int32_t i = 0; i < n; ++i)
      if (i != k) at(i, k) /= -pivot;
    // A(i,j) := A(i,j) + A(i,k) * A(k,j) off the pivot row and column.
    for (int32_t j = 0; j < n; ++j) {
      if (j == k) continue;
      const double akj = at(k, j);
      for (int32_t i = 0; i < n; ++i)
        if (i != k) at(i, j) += at(i, k) * akj;
    }
    for (int32_t j = 0; j < n; ++j)
      if (j != k) at(k, j) /= pivot;
    *d *= pivot;
    at(k, k) = 1.0 / pivot;
  }
  // A row exchange of the elimination becomes a column exchange of the
  // inverse and vice versa, undone last to first.
  for (int32_t k = n - 1; k >= 0; --k) {
    const auto row = static_cast<int32_t>(l[k]) - 1;
    if (row > k && row < n)
      for (int32_t r = 0; r < n; ++r) {
        const double hold = at(r, k);
        at(r, k) = -at(r, row);
        at(r, row) = hold;
      }
    const auto col = static_cast<int32_t>(mw[k]) - 1;
    if (col > k && col < n)
      for (int32_t c = 0; c < n; ++c) {
        const double hold = at(k, c);
        at(k, c) = -at(col, c);
        at(col, c) = hold;
      }
  }
}
