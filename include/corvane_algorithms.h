/*
 * Corvane: blocked parallel level-3 operations (matrix multiply variants,
 * triangular solve and multiply with many right-hand sides, symmetric
 * multiply, rank-k and rank-2k updates). Included by <corvane.h>;
 * C-compatible.
 *
 * These routines do no parameter checking: the checked public operations
 * (CRV_Gemm, CRV_Trsm, ...) validate first. Every one is collective over the
 * template of its operands except the *_perform_local_part engines, which
 * only touch this process's parts. Block sizes (nb) must be >= 1; a
 * non-positive nb does no work.
 */
#ifndef CORVANE_ALGORITHMS_H
#define CORVANE_ALGORITHMS_H

#include <corvane.h>

#ifdef __cplusplus
extern "C" {
#endif

/* C := alpha * op(A) * op(B) + beta * C. _A and _matpan keep A in place and
 * move panels of B; _B keeps B in place and moves panels of A. */
int CRV_Gemm_A(int nb, int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
               CRV_Obj C);
int CRV_Gemm_matpan(int nb, int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                    CRV_Obj beta, CRV_Obj C);
int CRV_Gemm_B(int nb, int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
               CRV_Obj C);

/* B := op(A)^-1 * B (left) or B * op(A)^-1 (right). */
int CRV_Trsm_left_lower_notrans(int diag, CRV_Obj A, CRV_Obj B, int nb);
int CRV_Trsm_left_upper_notrans(int diag, CRV_Obj A, CRV_Obj B, int nb);
int CRV_Trsm_left_lower_trans(int diag, CRV_Obj A, CRV_Obj B, int nb);
int CRV_Trsm_left_upper_trans(int diag, CRV_Obj A, CRV_Obj B, int nb);
int CRV_Trsm_right_lower_notrans(int diag, CRV_Obj A, CRV_Obj B, int nb);
int CRV_Trsm_right_upper_notrans(int diag, CRV_Obj A, CRV_Obj B, int nb);
int CRV_Trsm_right_lower_trans(int diag, CRV_Obj A, CRV_Obj B, int nb);
int CRV_Trsm_right_upper_trans(int diag, CRV_Obj A, CRV_Obj B, int nb);

/* B := alpha * op(A) * B (left) or alpha * B * op(A) (right). */
void CRV_Trmm_left_lower_notrans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb);
void CRV_Trmm_left_upper_notrans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb);
void CRV_Trmm_left_lower_trans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb);
void CRV_Trmm_left_upper_trans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb);
void CRV_Trmm_right_lower_notrans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb);
void CRV_Trmm_right_upper_notrans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb);
void CRV_Trmm_right_lower_trans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb);
void CRV_Trmm_right_upper_trans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb);

/* B := op(A)^-1 * (alpha * B); trans may be CRV_CONJ_TRANS. */
int CRV_Trsm_left_lower(int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B);
int CRV_Trsm_left_upper(int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B);

/* C := C + alpha * A * B (left) or C + alpha * B * A (right), A symmetric in
 * the named triangle. */
int CRV_Symm_left_lower(CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj C, int nb);
int CRV_Symm_left_upper(CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj C, int nb);
int CRV_Symm_right_lower(CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj C, int nb);
int CRV_Symm_right_upper(CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj C, int nb);

/* C := alpha * (op(A) * op(B)^T + op(B) * op(A)^T) + beta * C on triangle uplo;
 * with CRV_CONJ_TRANS, C := alpha * (A^H * B + B^H * A) + beta * C. */
int CRV_Syr2k_panpan(int nb, int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                     CRV_Obj beta, CRV_Obj C);

/* Triangle uplo of C := alpha * Ac * Ar (+ alpha * Bc * Br) + beta * C on
 * operands already spread along C's rows (Ac, Bc) and columns (Ar, Br); no
 * communication. The Hermitian engine always works on the lower triangle. */
int CRV_Syrk_perform_local_part(int uplo, CRV_Obj alpha, CRV_Obj Ac, CRV_Obj Ar, CRV_Obj beta,
                                CRV_Obj C);
int CRV_Syrk_perform_local_part_by_panels(int uplo, CRV_Obj alpha, CRV_Obj Ac, CRV_Obj Ar,
                                          CRV_Obj beta, CRV_Obj C);
int CRV_Herk_perform_local_part(int uplo, CRV_Obj alpha, CRV_Obj Ac, CRV_Obj Ar, CRV_Obj beta,
                                CRV_Obj C);
int CRV_Herk_perform_local_part_by_panels(int uplo, CRV_Obj alpha, CRV_Obj Ac, CRV_Obj Ar,
                                          CRV_Obj beta, CRV_Obj C);
int CRV_Syr2k_perform_local_part(int uplo, CRV_Obj alpha, CRV_Obj Ac, CRV_Obj Ar, CRV_Obj Bc,
                                 CRV_Obj Br, CRV_Obj beta, CRV_Obj C);
int CRV_Syr2k_perform_local_part_by_panels(int uplo, CRV_Obj alpha, CRV_Obj Ac, CRV_Obj Ar,
                                           CRV_Obj Bc, CRV_Obj Br, CRV_Obj beta, CRV_Obj C);
/* First split point of the local-part engines for an n x n target: 0 when
 * n < 256 (no split), else (n / 2 rounded down to a multiple of 64) + 64. */
int CRV_Local_part_split_size(int n);

/* Unchecked routers behind the public operations: pick a variant or member
 * and a block size. CRV_Gemm_blocked keeps the largest operand in place. */
int CRV_Gemm_blocked(int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
                     CRV_Obj C);
int CRV_Trsm_blocked(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A,
                     CRV_Obj B);
int CRV_Trmm_blocked(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A,
                     CRV_Obj B);
int CRV_Symm_blocked(int side, int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
                     CRV_Obj C);
/* Rank-k, Hermitian rank-k and rank-2k updates of triangle uplo of C: the
 * operands are spread panel by panel and each panel goes to the local-part
 * engine; the other triangle of C is never written. */
int CRV_Syrk_blocked(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C);
int CRV_Herk_blocked(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C);
int CRV_Syr2k_blocked(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
                      CRV_Obj C);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_ALGORITHMS_H */
