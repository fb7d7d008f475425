// Sequential lower Cholesky kernels and the local-part factorization that
// runs them on a duplicated diagonal block.
#include <corvane.h>

#include <cmath>
#include <complex>
#include <cstdio>

#include "crv_kernels_blas.hpp"
#include "corvane_factor.h"

extern "C" {
void cher_(const char *, const int *, const float *, const crv_scomplex *, const int *,
           crv_scomplex *, const int *, std::size_t);
void zher_(const char *, const int *, const double *, const crv_dcomplex *, const int *,
           crv_dcomplex *, const int *, std::size_t);
}

namespace {

// Left-looking: each column is brought up to date with one matrix-vector
// product from the columns to its left, then scaled.
template <class T>
int chol_real(int n, T *a, int lda, bool print_pivot) {
  if (n <= 0 || !a) return 0;
  const long ld = lda;
  for (int k = 0;;) {
    T &akk = a[k + k * ld];
    // Written as "not greater" so that a NaN pivot fails too.
    if (!(akk > T(0))) {
      if (print_pivot) std::printf("a(k,k) = %lf\n", static_cast<double>(akk));
      return k + 1;
    }
    akk = std::sqrt(akk);
    if (k < n - 1) crv::blas::scal(n - k - 1, T(1) / akk, &akk + 1, 1);
    if (++k == n) return 0;
    // a(k.., k) -= A(k.., 0..k-1) * A(k, 0..k-1)^T
    crv::blas::gemv('N', n - k, k, T(-1), a + k, lda, a + k, lda, T(1), a + k + k * ld, 1);
  }
}

template <class T>
void her_lower(int n, typename T::value_type alpha, const T *x, T *a, int lda) {
  const int one = 1;
  if constexpr (std::is_same_v<T, crv_dcomplex>) zher_("L", &n, &alpha, x, &one, a, &lda, 1);
  else cher_("L", &n, &alpha, x, &one, a, &lda, 1);
}

// Right-looking with Hermitian rank-1 updates; stops at the first diagonal
// whose real part is not positive rather than running on into NaNs.
template <class T>
int chol_complex(int n, T *a, int lda) {
  using R = typename T::value_type;
  const long ld = lda;
  for (int k = 0; k < n; ++k) {
    T &akk = a[k + k * ld];
    if (!(akk.real() > R(0))) return k + 1;
    akk = T(std::sqrt(akk.real()), R(0));
    const int below = n - k - 1;
    if (below > 0) {
      crv::blas::scal(below, T(R(1) / akk.real(), R(0)), &akk + 1, 1);
      her_lower(below, R(-1), &akk + 1, &akk + ld + 1, lda);
    }
  }
  return 0;
}

}  // namespace

extern "C" {

int CRV_dchol(int n, double *a, int lda) { return chol_real(n, a, lda, true); }
int CRV_schol(int n, float *a, int lda) { return chol_real(n, a, lda, false); }
int CRV_zchol(int n, crv_double_complex *a, int lda) {
  return chol_complex(n, reinterpret_cast<crv_dcomplex *>(a), lda);
}
int CRV_cchol(int n, crv_complex *a, int lda) {
  return chol_complex(n, reinterpret_cast<crv_scomplex *>(a), lda);
}

int CRV_Local_chol(int uplo, CRV_Obj A) {
  if (uplo == CRV_UPPER_TRIANGULAR) return -1;
  if (uplo != CRV_LOWER_TRIANGULAR) return 0;
  if (!CRV_Valid_object(A)) return 0;
  int m = 0, width = 0, ldim = 0;
  CRV_Obj_local_length(A, &m);
  CRV_Obj_local_width(A, &width);
  if (m == 0 || width == 0) return 0;
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  void *buffer = nullptr;
  CRV_Obj_local_ldim(A, &ldim);
  CRV_Obj_datatype(A, &datatype);
  CRV_Obj_local_buffer(A, &buffer);
  if (datatype == MPI_DOUBLE) return CRV_dchol(m, static_cast<double *>(buffer), ldim);
  if (datatype == MPI_FLOAT) return CRV_schol(m, static_cast<float *>(buffer), ldim);
  if (datatype == MPI_DOUBLE_COMPLEX)
    return CRV_zchol(m, static_cast<crv_double_complex *>(buffer), ldim);
  if (datatype == MPI_COMPLEX) return CRV_cchol(m, static_cast<crv_complex *>(buffer), ldim);
  return CRV_Warning("Invalid datatype in CRV_Local_chol");
}

int CRV_Local_chol_lower(CRV_Obj A) { return CRV_Local_chol(CRV_LOWER_TRIANGULAR, A); }

}  // extern "C"
