/* Single-precision block-multiply kernels and complex block-product drivers.
 *
 * Every routine takes (M, N, K, alpha, A, lda, B, ldb, beta, C, ldc). The inner
 * dimension is fixed at 84 (K is not read) and the operands arrive already
 * scaled (alpha is not applied). A holds M rows of 84 floats, row i at
 * A + i*lda; B holds N columns of 84 floats, column j at B + j*ldb. A, B,
 * 4*lda and 4*ldb must be multiples of 16 bytes. See docs/mkr.md.
 */
#ifndef MKR_H
#define MKR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Complex block update with the operands stored as (imaginary block, real
 * block): Ar = A + M*lda, Br = B + N*ldb; C is interleaved complex, ldc in
 * complex elements. b0: C = A*B, b1: C = C + A*B, bX: C = beta*C + A*B. */
void MKR_cpMBmm_b0(int M, int N, int K, float alpha, const float *A, int lda, const float *B,
                   int ldb, float beta, float *C, int ldc);
void MKR_cpMBmm_b1(int M, int N, int K, float alpha, const float *A, int lda, const float *B,
                   int ldb, float beta, float *C, int ldc);
void MKR_cpMBmm_bX(int M, int N, int K, float alpha, const float *A, int lda, const float *B,
                   int ldb, float beta, float *C, int ldc);

/* One component of interleaved complex C (pass C for the real parts, C + 1 for
 * the imaginary parts), element (i, j) at C[2*(i + j*ldc)]; M a multiple of 10.
 * b0: c = s, b1: c = c + s, bX: c = beta*c + s, s = sum_k A[i*lda+k]*B[j*ldb+k]. */
void MKR_cupMBmm0_10_0_b0(int M, int N, int K, float alpha, const float *A, int lda,
                          const float *B, int ldb, float beta, float *C, int ldc);
void MKR_cupMBmm0_10_0_b1(int M, int N, int K, float alpha, const float *A, int lda,
                          const float *B, int ldb, float beta, float *C, int ldc);
void MKR_cupMBmm0_10_0_bX(int M, int N, int K, float alpha, const float *A, int lda,
                          const float *B, int ldb, float beta, float *C, int ldc);

/* Real C = A*B, C column-major (element (i, j) at C[i + j*ldc]); M a multiple
 * of 4; lda and ldb are fixed at 84 (the arguments are not read). */
void MKR_supMBmm0_4_0_b0(int M, int N, int K, float alpha, const float *A, int lda,
                         const float *B, int ldb, float beta, float *C, int ldc);

#ifdef __cplusplus
}
#endif

#endif /* MKR_H */
