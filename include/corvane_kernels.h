/*
 * Corvane: local kernels, partitioning, checking companions, norms and the
 * checked operations. Included by <corvane.h>; C-compatible.
 *
 * Scalars (alpha, beta) are multiscalars whose value is the first element of
 * their local buffer. Entry checks return 0 or minus the number of failed
 * tests; exit checks 0, or -1 when the sequential recomputation disagreed.
 */
#ifndef CORVANE_KERNELS_H
#define CORVANE_KERNELS_H

#include <corvane.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Complex values as (real, imaginary) pairs. */
typedef struct crv_complex {
  float real, imag;
} crv_complex;
typedef struct crv_double_complex {
  double real, imag;
} crv_double_complex;

/* ------------------------------------------- local level-1 and level-2 */

int CRV_Local_swap(CRV_Obj x, CRV_Obj y);
int CRV_Local_asum(CRV_Obj x, CRV_Obj result);
int CRV_Local_nrm2(CRV_Obj x, CRV_Obj result);
int CRV_Local_dot(CRV_Obj x, CRV_Obj y, CRV_Obj result);
int CRV_Local_axpy(CRV_Obj alpha, CRV_Obj x, CRV_Obj y);
int CRV_Local_add(CRV_Obj x, CRV_Obj y);
int CRV_Local_scal(CRV_Obj alpha, CRV_Obj x);
int CRV_Local_inv_scal(CRV_Obj alpha, CRV_Obj x);
int CRV_Local_copy(CRV_Obj x, CRV_Obj y);
int CRV_Local_ger(CRV_Obj alpha, CRV_Obj x, CRV_Obj y, CRV_Obj A);
int CRV_Local_trsv(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x);
int CRV_Local_trmv(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x);
int CRV_Local_symv(int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y);
int CRV_Local_hemv(int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y);
int CRV_Local_gemv(int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y);
double CRV_Local_abs_diff(CRV_Obj A, CRV_Obj B);
double CRV_Local_abs_max(CRV_Obj A);
/* 1/z; a zero z is a fatal abort. */
crv_complex complex_inverse(crv_complex z);
crv_double_complex double_complex_inverse(crv_double_complex z);

/* Local maximum search: k := global index, xmax := value of the local entry
 * of largest |re| + |im| (0 and 0 without local data). */
int CRV_Local_iamax(CRV_Obj x, CRV_Obj k, CRV_Obj xmax);

/* Checking companions of the level-1 and level-2 kernels. */
int CRV_Local_scal_enter(CRV_Obj alpha, CRV_Obj x);
int CRV_Local_scal_exit(CRV_Obj alpha, CRV_Obj x);
int CRV_Local_inv_scal_enter(CRV_Obj alpha, CRV_Obj x);
int CRV_Local_inv_scal_exit(CRV_Obj alpha, CRV_Obj x);
int CRV_Local_copy_enter(CRV_Obj x, CRV_Obj y);
int CRV_Local_copy_exit(CRV_Obj x, CRV_Obj y);
int CRV_Local_iamax_enter(CRV_Obj x, CRV_Obj k, CRV_Obj xmax);
int CRV_Local_iamax_exit(CRV_Obj x, CRV_Obj k, CRV_Obj xmax);
int CRV_Local_ger_enter(CRV_Obj alpha, CRV_Obj x, CRV_Obj y, CRV_Obj A);
int CRV_Local_ger_exit(CRV_Obj alpha, CRV_Obj x, CRV_Obj y, CRV_Obj A);
int CRV_Local_trsv_enter(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x);
int CRV_Local_trsv_exit(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x);
int CRV_Local_trmv_enter(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x);
int CRV_Local_trmv_exit(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x);
int CRV_Local_symv_enter(int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y);
int CRV_Local_symv_exit(int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y);
int CRV_Local_hemv_enter(int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y);
int CRV_Local_hemv_exit(int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y);
int CRV_Local_gemv_enter(int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y);
int CRV_Local_gemv_exit(int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y);

/* ------------------------------------------------------ local level-3 */

int CRV_Local_gemm(int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
                   CRV_Obj C);
int CRV_Local_syr2k(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
                    CRV_Obj C);
int CRV_Local_trsm(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B);
int CRV_Local_trmm(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B);
int CRV_Local_symm(int side, int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
                   CRV_Obj C);
int CRV_Local_syrk(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C);
/* alpha and beta real (their real part is used). */
int CRV_Local_herk(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C);
/* A := alpha * (x * y^T + y * x^T) + A on triangle uplo; real data. */
int CRV_Local_syr2(int uplo, CRV_Obj alpha, CRV_Obj x, CRV_Obj y, CRV_Obj A);

int CRV_Local_gemm_enter(int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                         CRV_Obj beta, CRV_Obj C);
int CRV_Local_gemm_exit(int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                        CRV_Obj beta, CRV_Obj C);
int CRV_Local_trsm_enter(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A,
                         CRV_Obj B);
int CRV_Local_trsm_exit(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A,
                        CRV_Obj B);
int CRV_Local_trmm_enter(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A,
                         CRV_Obj B);
int CRV_Local_trmm_exit(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A,
                        CRV_Obj B);
int CRV_Local_symm_enter(int side, int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
                         CRV_Obj C);
int CRV_Local_symm_exit(int side, int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
                        CRV_Obj C);
int CRV_Local_syrk_enter(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C);
int CRV_Local_syrk_exit(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C);
int CRV_Local_herk_enter(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C);
int CRV_Local_herk_exit(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C);

/* Blocked local multiply with the BLAS calling pattern; blocks from
 * OMP_NUM_THREADS, CRV_OMP_ROWS and CRV_OMP_COLS. */
void CRV_OMP_dgemm(const char *transa, const char *transb, int m, int n, int k,
                   const double *alpha, const double *A, int lda, const double *B, int ldb,
                   const double *beta, double *C, int ldc);
void CRV_OMP_sgemm(const char *transa, const char *transb, int m, int n, int k,
                   const float *alpha, const float *A, int lda, const float *B, int ldb,
                   const float *beta, float *C, int ldc);
/* The variable's value in base 10, 0 when unset. */
int getenv_int(const char *name);

/* ----------------------------------------------- small local utilities */

/* Non-zero when the first element of x's local buffer is zero. */
int CRV_Local_equal_zero(CRV_Obj x);
/* Sequential LU with partial pivoting of a local part held whole; pivot
 * entry k (MPI_INT) is p when row k was exchanged with row k + p. */
int CRV_Local_lu(CRV_Obj A, CRV_Obj pivots);
/* vector := diagonal of D (a multivector of width 1). */
int CRV_Copy_diag_to_mv(CRV_Obj D, CRV_Obj vector);
/* Whole-held A: the triangle opposite uplo := transpose of triangle uplo. */
int CRV_Symmetrize(int uplo, CRV_Obj A);
/* Whole-held A: zero the strict triangle uplo, and the diagonal as well
 * unless diag is CRV_DIAG_NONUNIT (the stored diagonal is kept). */
int CRV_Set_triang_to_zero(int uplo, int diag, CRV_Obj A);

/* ------------------------------------------------------- partitioning */

int CRV_Part_2x1(CRV_Obj A, CRV_Obj *AT, CRV_Obj *AB, int size, int side);
int CRV_Part_1x2(CRV_Obj A, CRV_Obj *AL, CRV_Obj *AR, int size, int side);
int CRV_Part_2x2(CRV_Obj A, CRV_Obj *A_tl, CRV_Obj *A_tr, CRV_Obj *A_bl, CRV_Obj *A_br, int mb,
                 int nb, int quadrant);
int CRV_Repart_2x1_to_3x1(CRV_Obj AT, CRV_Obj AB, CRV_Obj *A0, CRV_Obj *A1, CRV_Obj *A2,
                          int size, int side);
int CRV_Repart_1x2_to_1x3(CRV_Obj AL, CRV_Obj AR, CRV_Obj *A0, CRV_Obj *A1, CRV_Obj *A2,
                          int size, int side);
int CRV_Repart_2x2_to_3x3(CRV_Obj A_tl, CRV_Obj A_tr, CRV_Obj *A00, CRV_Obj *A01, CRV_Obj *A02,
                          CRV_Obj *A10, CRV_Obj *A11, CRV_Obj *A12, CRV_Obj A_bl, CRV_Obj A_br,
                          CRV_Obj *A20, CRV_Obj *A21, CRV_Obj *A22, int mb, int nb,
                          int quadrant);
int CRV_Cont_with_3x1_to_2x1(CRV_Obj *AT, CRV_Obj A0, CRV_Obj A1, CRV_Obj *AB, CRV_Obj A2,
                             int side);
int CRV_Cont_with_1x3_to_1x2(CRV_Obj *AL, CRV_Obj *AR, CRV_Obj A0, CRV_Obj A1, CRV_Obj A2,
                             int side);
int CRV_Cont_with_3x3_to_2x2(CRV_Obj *A_tl, CRV_Obj *A_tr, CRV_Obj A00, CRV_Obj A01, CRV_Obj A02,
                             CRV_Obj A10, CRV_Obj A11, CRV_Obj A12, CRV_Obj *A_bl, CRV_Obj *A_br,
                             CRV_Obj A20, CRV_Obj A21, CRV_Obj A22, int quadrant);
int CRV_Index_local_to_global(int align, int local_index, int rank, int nprocs, int nb, int base);
int CRV_Iamax(CRV_Obj x, CRV_Obj k, CRV_Obj xmax);
float crv2_cabs(crv_complex z);
double crv2_zabs(double re, double im);

/* ----------------------------------------- norms, element-wise, diagonal */

int CRV_Local_matrix_one_norm(CRV_Obj A, CRV_Obj alpha);
int CRV_Local_matrix_infinity_norm(CRV_Obj A, CRV_Obj alpha);
int CRV_Elementwise_mult(CRV_Obj x, CRV_Obj y, CRV_Obj z);
int CRV_Local_multiply_by_diagonal(int side, CRV_Obj d, CRV_Obj A);
int CRV_Multiply_by_diagonal(int side, CRV_Obj D, CRV_Obj A);

/* ------------------------------------------------- checked operations */

int CRV_Gemm(int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
             CRV_Obj C);
int CRV_Gemm_x(int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
               CRV_Obj C);
int CRV_Symm(int side, int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta, CRV_Obj C);
int CRV_Syrk(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C);
/* Hermitian rank-k update on triangle uplo of C: C := alpha * A * A^H + beta * C
 * (CRV_NO_TRANS) or alpha * A^H * A + beta * C (CRV_TRANS or CRV_CONJ_TRANS).
 * alpha and beta count by their real parts (their imaginary parts are
 * ignored); the diagonal of C comes out real. On real data it is CRV_Syrk. */
int CRV_Herk(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C);
int CRV_Syr2k(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
              CRV_Obj C);
int CRV_Trmm(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B);
int CRV_Trsm(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B);
int CRV_Gemv(int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y);
int CRV_Symv(int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y);
int CRV_Hemv(int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y);
int CRV_Ger(CRV_Obj alpha, CRV_Obj x, CRV_Obj y, CRV_Obj A);
int CRV_Syr2(int uplo, CRV_Obj alpha, CRV_Obj x, CRV_Obj y, CRV_Obj A);
int CRV_Trmv(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x);
int CRV_Trsv(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x);
int CRV_Axpy(CRV_Obj alpha, CRV_Obj x, CRV_Obj y);
int CRV_Dot(CRV_Obj x, CRV_Obj y, CRV_Obj alpha);
int CRV_Matrix_one_norm(CRV_Obj A, CRV_Obj alpha);
int CRV_Matrix_infinity_norm(CRV_Obj A, CRV_Obj alpha);

/* Their checking companions (same arguments as the operation). */
#define CRV_CHECK_PAIR(name, params) \
  int name##_enter params;           \
  int name##_exit params;
CRV_CHECK_PAIR(CRV_Gemm, (int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                          CRV_Obj beta, CRV_Obj C))
CRV_CHECK_PAIR(CRV_Gemm_x, (int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                            CRV_Obj beta, CRV_Obj C))
CRV_CHECK_PAIR(CRV_Symm, (int side, int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
                          CRV_Obj C))
CRV_CHECK_PAIR(CRV_Syrk, (int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C))
CRV_CHECK_PAIR(CRV_Herk, (int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C))
CRV_CHECK_PAIR(CRV_Syr2k, (int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                           CRV_Obj beta, CRV_Obj C))
CRV_CHECK_PAIR(CRV_Trmm, (int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A,
                          CRV_Obj B))
CRV_CHECK_PAIR(CRV_Trsm, (int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A,
                          CRV_Obj B))
CRV_CHECK_PAIR(CRV_Gemv, (int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta,
                          CRV_Obj y))
CRV_CHECK_PAIR(CRV_Symv, (int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta,
                          CRV_Obj y))
CRV_CHECK_PAIR(CRV_Hemv, (int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta,
                          CRV_Obj y))
CRV_CHECK_PAIR(CRV_Ger, (CRV_Obj alpha, CRV_Obj x, CRV_Obj y, CRV_Obj A))
CRV_CHECK_PAIR(CRV_Syr2, (int uplo, CRV_Obj alpha, CRV_Obj x, CRV_Obj y, CRV_Obj A))
CRV_CHECK_PAIR(CRV_Trmv, (int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x))
CRV_CHECK_PAIR(CRV_Trsv, (int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x))
CRV_CHECK_PAIR(CRV_Axpy, (CRV_Obj alpha, CRV_Obj x, CRV_Obj y))
CRV_CHECK_PAIR(CRV_Dot, (CRV_Obj x, CRV_Obj y, CRV_Obj alpha))
CRV_CHECK_PAIR(CRV_Iamax, (CRV_Obj x, CRV_Obj k, CRV_Obj xmax))
CRV_CHECK_PAIR(CRV_Matrix_one_norm, (CRV_Obj A, CRV_Obj alpha))
CRV_CHECK_PAIR(CRV_Matrix_infinity_norm, (CRV_Obj A, CRV_Obj alpha))
CRV_CHECK_PAIR(CRV_LU, (CRV_Obj A, CRV_Obj pivots))
CRV_CHECK_PAIR(CRV_General_invert, (int method, CRV_Obj A))
CRV_CHECK_PAIR(CRV_Symmetric_invert, (int uplo, CRV_Obj A))
CRV_CHECK_PAIR(CRV_Triangular_At_A, (int uplo, CRV_Obj A))
CRV_CHECK_PAIR(CRV_Pos_def_solve, (CRV_Obj A, CRV_Obj B))
CRV_CHECK_PAIR(CRV_SVD, (CRV_Obj A, CRV_Obj U, CRV_Obj D, CRV_Obj V))
CRV_CHECK_PAIR(CRV_Tri_red, (int uplo, CRV_Obj A, CRV_Obj s, CRV_Obj Q))
CRV_CHECK_PAIR(CRV_Bi_red, (int uplo, CRV_Obj A, CRV_Obj sL, CRV_Obj sR, CRV_Obj U, CRV_Obj V))
#undef CRV_CHECK_PAIR

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_KERNELS_H */
