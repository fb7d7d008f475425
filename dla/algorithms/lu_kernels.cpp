// Unblocked sequential LU with partial pivoting (right-looking, one column at
// a time) for the four numerical datatypes.
#include <corvane.h>

#include <algorithm>
#include <complex>

#include "crv_kernels_blas.hpp"
#include "corvane_factor.h"

namespace {

// Factors an m by n column-major matrix in place into unit lower L and upper U, bringing the entry
// iamax picks in each column to the diagonal. The four exported entry points differ only in
// datatype and share one template, with reciprocal supplying the factor that scales the column
// below the pivot. ipiv receives min(m, n) entries, each the zero-based distance from row k down
// to its pivot row, the form the interchange routines also read.
template <class T>
T reciprocal(T value) {
  if constexpr (std::is_same_v<T, crv_dcomplex>) {
    const crv_double_complex r = double_complex_inverse({value.real(), value.imag()});
    return {r.real, r.imag};
  } else if constexpr (std::is_same_v<T, crv_scomplex>) {
    const crv_complex r = complex_inverse({value.real(), value.imag()});
    return {r.real, r.imag};
  } else {
    return T(1) / value;
  }
}

template <class T>
void lu(const int *m_ptr, const int *n_ptr, T *a, const int *lda_ptr, int *ipiv) {
  if (!m_ptr || !n_ptr || !lda_ptr) return;
  const long lda = *lda_ptr;
  // m and n are re-read every step, as callers sharing them expect.
  for (int k = 0; k < std::min(*m_ptr, *n_ptr); ++k) {
    const int m = *m_ptr, n = *n_ptr;
    // lda is held as long so that k * lda is not computed in int.
    T *column = a + k + k * lda;
    const int p = crv::blas::iamax(m - k, column, 1);  // 1-based
    const int offset = p > 0 ? p - 1 : 0;
    // With k = 2 and p = 3 the offset is 2, so rows 2 and 4 trade places.
    ipiv[k] = offset;
    // Swaps all n columns, so multipliers already stored to the left move with their rows.
    if (offset != 0) crv::blas::swap(n, a + k, static_cast<int>(lda), a + k + offset, static_cast<int>(lda));
    // Runs after the swap, when *column is the pivot, and before the update that uses the
    // multipliers.
    if (k + 1 < m) crv::blas::scal(m - k - 1, reciprocal(*column), column + 1, 1);
    if (k + 1 < m && k + 1 < n)
      crv::blas::geru(m - k - 1, n - k - 1, T(-1), column + 1, 1, column + lda,
                      static_cast<int>(lda), column + lda + 1, static_cast<int>(lda));
  }
}

}  // namespace

extern "C" {

void CRV_dlu(int *m, int *n, double *a, int *lda, int *ipiv) { lu(m, n, a, lda, ipiv); }
void CRV_slu(int *m, int *n, float *a, int *lda, int *ipiv) { lu(m, n, a, lda, ipiv); }
void CRV_zlu(int *m, int *n, crv_double_complex *a, int *lda, int *ipiv) {
  lu(m, n, reinterpret_cast<crv_dcomplex *>(a), lda, ipiv);
}
void CRV_clu(int *m, int *n, crv_complex *a, int *lda, int *ipiv) {
  lu(m, n, reinterpret_cast<crv_scomplex *>(a), lda, ipiv);
}

}  // extern "C"
