/* Further kernels and general routines of the multiply family, called by the
 * complex drivers of <mkr.h>; same argument list and contracts. */
#ifndef MKR_AUX_H
#define MKR_AUX_H

#ifdef __cplusplus
extern "C" {
#endif

/* Complex-component kernels with 14 and 4 rows per group (M a multiple of 14
 * or 4); same contract as MKR_cupMBmm0_10_0_*. */
void MKR_cupMBmm0_14_0_b0(int M, int N, int K, float alpha, const float *A, int lda,
                          const float *B, int ldb, float beta, float *C, int ldc);
void MKR_cupMBmm0_14_0_b1(int M, int N, int K, float alpha, const float *A, int lda,
                          const float *B, int ldb, float beta, float *C, int ldc);
void MKR_cupMBmm0_14_0_bX(int M, int N, int K, float alpha, const float *A, int lda,
                          const float *B, int ldb, float beta, float *C, int ldc);
void MKR_cupMBmm0_4_0_b0(int M, int N, int K, float alpha, const float *A, int lda,
                         const float *B, int ldb, float beta, float *C, int ldc);
void MKR_cupMBmm0_4_0_b1(int M, int N, int K, float alpha, const float *A, int lda,
                         const float *B, int ldb, float beta, float *C, int ldc);
void MKR_cupMBmm0_4_0_bX(int M, int N, int K, float alpha, const float *A, int lda,
                         const float *B, int ldb, float beta, float *C, int ldc);

/* General complex block update for any M >= 1: the result of MKR_cpMBmm_*. */
void MKR_cgpMBmm_b0(int M, int N, int K, float alpha, const float *A, int lda, const float *B,
                    int ldb, float beta, float *C, int ldc);
void MKR_cgpMBmm_b1(int M, int N, int K, float alpha, const float *A, int lda, const float *B,
                    int ldb, float beta, float *C, int ldc);
void MKR_cgpMBmm_bX(int M, int N, int K, float alpha, const float *A, int lda, const float *B,
                    int ldb, float beta, float *C, int ldc);

#ifdef __cplusplus
}
#endif

#endif /* MKR_AUX_H */
