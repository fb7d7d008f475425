/* Implicit-QR eigen- and singular value decompositions of tridiagonal and
 * bidiagonal matrices (libqrx).
 *
 * Fortran calling convention: every argument by reference, 32-bit integers,
 * column-major arrays, and the hidden length of the character argument passed
 * by value after all ordinary arguments (pass 1).
 */
#ifndef QRX_H
#define QRX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Eigenvalues (ascending, in D) and optionally the rotations of the
 * tridiagonal QL/QR iteration applied to the M-by-N matrix Z (Z := Z*W).
 * COMPZ "N" or "V"; WORK holds max(1, 2N-2) elements (used with "V").
 * INFO: 0 ok, -1 COMPZ, -2 N, -6 LDZ, k > 0 iteration limit reached with k
 * off-diagonal entries not converged. */
void dsteqr_x_(const char *compz, const int *m, const int *n, double *d, double *e,
               double *z, const int *ldz, double *work, int *info, size_t compz_len);

/* Single-precision twin of dsteqr_x_. */
void ssteqr_x_(const char *compz, const int *m, const int *n, float *d, float *e,
               float *z, const int *ldz, float *work, int *info, size_t compz_len);

/* Singular values (decreasing, non-negative, in D) of the N-by-N upper ("U")
 * or lower ("L") bidiagonal B = Q*S*P^T, with VT := VT*P (NCVT-by-N),
 * U := U*Q (NRU-by-N) and C := Q^T*C (N-by-NCC). WORK holds 4N elements.
 * INFO: 0 ok, -1 UPLO, -2 N, -3 NCVT, -4 NRU, -5 NCC, -9 LDVT, -11 LDU,
 * -13 LDC, k > 0 k off-diagonal entries did not converge. */
void dbdsqr_x_(const char *uplo, const int *n, const int *ncvt, const int *nru,
               const int *ncc, double *d, double *e, double *vt, const int *ldvt,
               double *u, const int *ldu, double *c, const int *ldc, double *work,
               int *info, size_t uplo_len);

#ifdef __cplusplus
}
#endif

#endif /* QRX_H */
