/*
 * Corvane: Householder primitives, two-sided reductions (symmetric to
 * tridiagonal, general to upper bidiagonal) and the test-problem generator
 * with prescribed singular values. Included by <corvane.h>; C-compatible.
 *
 * Reflectors: H = I + beta * u * u^T with u(0) = 1. The unit is implicit in
 * storage: where a reflector is kept in a matrix, the position of u(0) holds
 * the value that stays in the reduced matrix. Vectors are one-vector
 * multivectors (CRV_Mvector_create_conf_to (A, 1)); beta is a 1 x 1
 * multiscalar held by every process. Real data (MPI_DOUBLE, MPI_FLOAT).
 */
#ifndef CORVANE_REDUCTION_H
#define CORVANE_REDUCTION_H

#include <corvane.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------ primitives */

/* x := the stored reflector that maps x onto a multiple of e_0: x(0) gets
 * that multiple, the rest of x the vector below its implicit unit; beta is
 * set on every process. A zero tail gives beta = 0 and leaves x alone. */
int CRV_Compute_House_v(CRV_Obj x, CRV_Obj beta);
/* A := H * A (CRV_SIDE_LEFT, u has A's length) or A * H (CRV_SIDE_RIGHT, u
 * has A's width); u(0) is read as stored (the caller has set it to 1). */
int CRV_Apply_House_transform(int side, CRV_Obj A, CRV_Obj u, CRV_Obj beta);
/* A := H * A * H for a symmetric A held in triangle uplo; u(0) is not read
 * (u as CRV_Compute_House_v left it). */
int CRV_Apply_sym_House(int uplo, CRV_Obj A, CRV_Obj u, CRV_Obj beta);
/* Fills x with pseudo-random values in (-1, 1), never exactly zero; the
 * values depend on the position and on the number of earlier calls only. */
int create_random_data(CRV_Obj x);

/* ------------------------------------------------------------ reductions */

/* A = Q * T * Q^T (A symmetric, lower triangle): T on the diagonal and first
 * subdiagonal of A, reflector j below the subdiagonal in column j and its
 * beta in s(j); Q formed when not null. Prints " Form_Q = %f\n". */
int CRV_Tri_red(int uplo, CRV_Obj A, CRV_Obj s, CRV_Obj Q);
/* A = U * B * V^T with B upper bidiagonal on A's diagonal and superdiagonal;
 * left reflectors below the diagonal (betas in s_left), right reflectors
 * right of the superdiagonal (betas in s_right); U and V formed when not
 * null. uplo must be CRV_UPPER_TRIANGULAR. */
int CRV_Bi_red(int uplo, CRV_Obj A, CRV_Obj s_left, CRV_Obj s_right, CRV_Obj U, CRV_Obj V);
/* A := U * diag(sigma) * V^T with U and V products of k random reflectors
 * each (accumulated into U and V when not null); MPI_DOUBLE only. */
int CRV_Create_svd_problem(int k, CRV_Obj sigma, CRV_Obj A, CRV_Obj U, CRV_Obj V);

/* Result-check helpers: zero the strict lower triangle, or everything below
 * the first subdiagonal. */
int CRV_Obj_set_to_zero_below_diagonal(CRV_Obj A);
int CRV_Obj_set_to_zero_below_first_subdiagonal(CRV_Obj A);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_REDUCTION_H */
