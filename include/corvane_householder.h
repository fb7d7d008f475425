/*
 * Corvane: Householder reflectors in blocks (the WY form), the orthogonal
 * factor Q they define, the QR factorization and least squares. Included by
 * <corvane.h>; C-compatible. Every routine is collective over the template
 * of its operands.
 *
 * Reflector storage ("lower", as CRV_QR leaves it): for an m x n matrix A
 * with k = min(m, n), reflector j (0-based) has the vector y_j with
 * y_j(i) = 0 for i < j, y_j(j) = 1 (implicit: A(j, j) is never read as part
 * of it) and y_j(i) = A(i, j) for i > j, and the scalar s_j = entry j of the
 * one-column object s (at least k entries, A's datatype):
 *
 *   H_j = I + s_j * y_j * y_j^T,   Q = H_0 * H_1 * ... * H_(k-1).
 *
 * s_j = -2 / (y_j^T y_j) makes H_j orthogonal; s_j = 0 is the identity.
 * "Upper" storage keeps the vectors in the rows of A instead (reflector j is
 * row j from column j on, unit entry implicit), see CRV_Form_Q_x.
 * Transposes are plain transposes for complex data too (no conjugation).
 *
 * Block size: the larger of CRV_Environ_nb_alg(CRV_OP_ALG) and
 * CRV_Environ_nb_alg(CRV_OP_ALG_AUX) for the template.
 *
 * Usage (least squares min ||A X - B||, A m x n with m >= n, B m x nrhs):
 *
 *   CRV_Obj s = NULL;
 *   CRV_Mvector_create(MPI_DOUBLE, n, 1, t, 0, &s);
 *   CRV_QR(A, s);                    // A := reflectors \ R
 *   CRV_Least_squares(A, s, B);      // rows 0..n-1 of B := X
 *   CRV_Form_Q(CRV_NO_TRANS, A, s, Q);  // Q (m x m or m x n) if wanted
 */
#ifndef CORVANE_HOUSEHOLDER_H
#define CORVANE_HOUSEHOLDER_H

#include <corvane.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Codes for arguments the routines below cannot work on; a warning names
 * the routine. Nothing is modified then. */
#define CRV_HOUSE_BAD_OBJECT 1   /* not a live object, or not a matrix where one is needed */
#define CRV_HOUSE_BAD_DATATYPE 2 /* unsupported datatype, or operands that differ in datatype or template */
#define CRV_HOUSE_BAD_SHAPE 3    /* operand sizes do not fit together */
#define CRV_HOUSE_SINGULAR 4     /* CRV_Least_squares: R has a zero on its diagonal */

/* ------------------------------------------------------------ WY blocks */

/* From the b vectors in the columns of A (its first row is the block
 * diagonal row; unit entries implicit, entries above them ignored) and the
 * b scalars s (held by every process): W and Y (A's shape, normally
 * multivectors conformal to A) with H_0 * ... * H_(b-1) = I + W * Y^T.
 * Y receives the vectors with explicit units and zeros. Returns 0. */
int CRV_Compute_WY(CRV_Obj A, CRV_Obj s, CRV_Obj W, CRV_Obj Y);

/* B := (I + W Y^T) B      side CRV_SIDE_LEFT,  trans CRV_NO_TRANS
 * B := B (I + W Y^T)      side CRV_SIDE_RIGHT, trans CRV_NO_TRANS
 * and with CRV_TRANS the transpose (I + Y W^T). W and Y have as many rows as
 * B has rows (left) or columns (right). An empty B returns 0 at once; any
 * other side or trans is a fatal abort. Returns 0. */
int CRV_Apply_W_Y_transform(int side, int trans, CRV_Obj W, CRV_Obj Y, CRV_Obj B);
/* The left and right no-transpose cases. */
int crv_Apply_W_Y_transform_L_N(CRV_Obj W, CRV_Obj Y, CRV_Obj B);
int crv_Apply_W_Y_transform_R_N(CRV_Obj W, CRV_Obj Y, CRV_Obj B);

/* ------------------------------------------------------------------- Q */

/* Q := H_0 * ... * H_(k-1) of lower-stored reflectors. Q has A's length and
 * at least k columns (m x m, or the first columns m x n). Only
 * CRV_NO_TRANS: any other trans prints " not yet implemented" and ends the
 * process with a failure status (when there is a reflector at all). */
int CRV_Form_Q(int trans, CRV_Obj A, CRV_Obj s, CRV_Obj Q);
/* uplo CRV_LOWER_TRIANGULAR: CRV_Form_Q. Otherwise the vectors are stored
 * in the rows of A (n columns) and Q is n x n: Q := H_0 * ... * H_(k-1)
 * with CRV_NO_TRANS, its transpose with any other trans. */
int CRV_Form_Q_x(int trans, int uplo, CRV_Obj A, CRV_Obj s, CRV_Obj Q);

/* Solves Q X = B (B := Q^T B) and Q^T X = B (B := Q B); B has A's length
 * and any width. Returns 0, or a CRV_HOUSE_* code. */
int CRV_QX_eq_B_solve_matrix(CRV_Obj A, CRV_Obj s, CRV_Obj B);
int CRV_QtX_eq_B_solve_matrix(CRV_Obj A, CRV_Obj s, CRV_Obj B);
/* side CRV_SIDE_LEFT with CRV_NO_TRANS: CRV_QX_eq_B_solve_matrix; with
 * CRV_TRANS: CRV_QtX_eq_B_solve_matrix. Anything else is a fatal abort
 * ("Case not yet implemented"). */
int CRV_Q_solve_matrix(int side, int trans, CRV_Obj A, CRV_Obj s, CRV_Obj B);

/* b := Q^T b one reflector at a time (one global dot product each); b has
 * A's length (any kind; each of its columns is treated). */
int CRV_Q_solve_mv_l_n(CRV_Obj A, CRV_Obj s, CRV_Obj b);
/* Only side CRV_SIDE_LEFT with CRV_NO_TRANS (CRV_Q_solve_mv_l_n); every
 * other combination prints why and ends the process with a failure status. */
int CRV_Q_solve_mv(int side, int trans, CRV_Obj A, CRV_Obj s, CRV_Obj b);

/* ---------------------------------------------- QR and least squares */

/* Householder QR of an m x n CRV_MATRIX A (MPI_DOUBLE or MPI_FLOAT; any
 * m and n): A = Q R with k = min(m, n) reflectors stored below the diagonal
 * of A as described above, R (k x n, upper trapezoidal when m < n) on and
 * above it, and s_j (s_j = 0 for a column that is already reduced) in the
 * first k entries of s, a one-column multivector of A's datatype with at
 * least k entries. Blocked: panels factored on multivectors, the trailing
 * matrix updated with the WY form. Returns 0 or a CRV_HOUSE_* code. */
int CRV_QR(CRV_Obj A, CRV_Obj s);

/* After CRV_QR(A, s) of an m x n A with m >= n: overwrites the first n rows
 * of B (an m x nrhs CRV_MATRIX of A's datatype) with the X that minimises
 * ||A X - B|| (2-norm, column by column); the other rows of B receive the
 * components of the residual Q^T (B - A X). Returns 0, CRV_HOUSE_SINGULAR
 * when R has a zero on its diagonal (A has rank < n; B is left untouched),
 * or another CRV_HOUSE_* code for bad arguments. */
int CRV_Least_squares(CRV_Obj A, CRV_Obj s, CRV_Obj B);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_HOUSEHOLDER_H */
