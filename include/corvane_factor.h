/*
 * Corvane: factorizations and what is built on them (Cholesky, LU with
 * partial pivoting, row and column interchanges, solves), their sequential
 * kernels and the timed message wrappers they use. Included by <corvane.h>;
 * C-compatible.
 *
 * Pivot vectors are MPI_INT multivectors: entry k is the 0-based offset p of
 * the row exchanged with row k at step k (row k was swapped with row k + p;
 * 0 means no exchange). The sequential kernels store the same convention.
 */
#ifndef CORVANE_FACTOR_H
#define CORVANE_FACTOR_H

#include <corvane.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------ Cholesky */

/* A = L * L^T (L * L^H) in the lower triangle whatever uplo is; 0, or the
 * 1-based global column whose pivot was not positive. */
int CRV_Chol(int uplo, CRV_Obj A);
int CRV_Chol_lower_large(int nb, CRV_Obj A);
int CRV_Chol_enter(int uplo, CRV_Obj A);
int CRV_Chol_exit(int uplo, CRV_Obj A);
/* This process's local part factored as a whole matrix. */
int CRV_Local_chol(int uplo, CRV_Obj A);
int CRV_Local_chol_lower(CRV_Obj A);
/* Lower Cholesky of the n x n column-major matrix at a; 0 or the 1-based
 * position of the first diagonal that is not positive (or NaN). */
int CRV_dchol(int n, double *a, int lda);
int CRV_schol(int n, float *a, int lda);
int CRV_zchol(int n, crv_double_complex *a, int lda);
int CRV_cchol(int n, crv_complex *a, int lda);

/* ------------------------------------------------------------------ LU */

/* P * A = L * U in place; pivots gets min(m, n) entries. */
int CRV_LU(CRV_Obj A, CRV_Obj pivots);
int CRV_LU_right(int nb, CRV_Obj A, CRV_Obj pivots);
int CRV_LU_right_mv(CRV_Obj A_mv, CRV_Obj A11_dup, CRV_Obj piv_dup);
int CRV_LU_mv_enter(CRV_Obj A_mv, CRV_Obj A11_dup, CRV_Obj piv_dup);
int CRV_LU_mv_exit(CRV_Obj A_mv, CRV_Obj A11_dup, CRV_Obj piv_dup);
/* Exchanges the top row of A_rows with the row piv_k names (in the
 * template's index base) and leaves the new top row in dest_row everywhere. */
int Pivot_rows_mv(CRV_Obj A_rows, CRV_Obj piv_k, CRV_Obj dest_row);
int CRV_Apply_pivots_to_rows(CRV_Obj A, CRV_Obj pivots);
int CRV_Apply_pivots_to_columns_in_reverse(CRV_Obj A, CRV_Obj pivots);
/* Unblocked LU of the m x n column-major matrix at a (Fortran convention:
 * every integer by address); ipiv[k] := offset of the row swapped with k. */
void CRV_dlu(int *m, int *n, double *a, int *lda, int *ipiv);
void CRV_slu(int *m, int *n, float *a, int *lda, int *ipiv);
void CRV_zlu(int *m, int *n, crv_double_complex *a, int *lda, int *ipiv);
void CRV_clu(int *m, int *n, crv_complex *a, int *lda, int *ipiv);

/* -------------------------------------------------------------- solves */

/* B := A^-1 * B for A symmetric (Hermitian) positive definite: A is
 * overwritten by its Cholesky factor. 0, or the failing column. */
int CRV_Pos_def_solve(CRV_Obj A, CRV_Obj B);
/* B := A^-1 * B for a square A: A is overwritten by its LU factors and
 * pivots by the interchanges. */
int CRV_LU_solve(CRV_Obj A, CRV_Obj pivots, CRV_Obj B);

/* ---------------------------------------------------------- inversion */

/* Returned by the public inversions for an argument they reject (with a
 * warning) when the entry check did not run or did not test it. */
#define CRV_INVERT_BAD_ARGUMENT (-1)

/* A := A^-1 in place for a square matrix by blocked Gauss-Jordan elimination
 * with partial pivoting, in one sweep over the block columns (block size of
 * the template). 0, or the non-zero result of the panel factorization of a
 * block, which ends the inversion with A partly transformed.
 *   _inv:     two spread workspaces made once per call; the columns left and
 *             right of each panel are updated separately.
 *   _stable:  only U11 is inverted on the panel, L11^-1 is applied to the
 *             block row; one update over the whole matrix per step.
 *   _factors: the block row is scaled by A11^-1 on its own copy; the four
 *             quadrants around the block row and column are updated. */
int CRV_General_invert_inv(CRV_Obj A);
int CRV_General_invert_stable(CRV_Obj A);
int CRV_General_invert_factors(CRV_Obj A);
/* Checked public inversion. method 0: the default (currently _inv, the
 * fastest measured); 1: _inv; 2: _stable; 3: _factors. Returns 0; the
 * factorization's non-zero result; a negative value when an argument was
 * rejected (entry check failures, or CRV_INVERT_BAD_ARGUMENT for an unknown
 * method or an A that is not a square numeric matrix); with sequential
 * checking, -1 when the residual check failed. */
int CRV_General_invert(int method, CRV_Obj A);

/* Lower triangle of A := lower triangle of A^-1 for a symmetric (Hermitian
 * for complex data) positive definite A given by its lower triangle; the
 * Cholesky factorization is fused into the sweep and the strictly upper
 * triangle is neither read nor written. 0, or the 1-based global column of
 * the first pivot that is not positive (A is then partly transformed). */
int CRV_Symmetric_invert_lower(CRV_Obj A);
/* Checked public symmetric inversion: uplo must be CRV_LOWER_TRIANGULAR
 * (CRV_UPPER_TRIANGULAR is rejected with the warning "CRV_Symmetric_invert:
 * only the lower triangle is supported" and CRV_INVERT_BAD_ARGUMENT). Results
 * as CRV_Symmetric_invert_lower, or negative for rejected arguments and, with
 * sequential checking, -1 for a failed residual check. Entry and exit
 * checks: CRV_Symmetric_invert_enter / _exit (corvane_kernels.h). */
int CRV_Symmetric_invert(int uplo, CRV_Obj A);

/* ------------------------------------- message wrappers (timed 60..64) */

int CRV_MPI_Send(const void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                 MPI_Comm comm);
int CRV_MPI_Recv(void *buf, int count, MPI_Datatype datatype, int source, int tag, MPI_Comm comm,
                 MPI_Status *status);
int CRV_MPI_Irecv(void *buf, int count, MPI_Datatype datatype, int source, int tag,
                  MPI_Comm comm, MPI_Request *request);
int CRV_MPI_Wait(MPI_Request *request, MPI_Status *status);
int CRV_MPI_Bcast(void *buf, int count, MPI_Datatype datatype, int root, MPI_Comm comm);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_FACTOR_H */
