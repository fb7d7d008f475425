/*
 * Corvane: level-2 local-part engines and triangular solves with one vector.
 * Included by <corvane.h>; C-compatible.
 *
 * The engines work on a square matrix A whose vector operands are already
 * spread over the grid: col-type vectors are projected multivectors
 * (CRV_ONTO_COL, aligned with A's rows, duplicated over the process
 * columns), row-type vectors are CRV_ONTO_ROW ones (aligned with A's
 * columns, duplicated over the process rows). They never communicate: their
 * outputs hold per-process partial sums that the caller reduces (for
 * example with CRV_Reduce or CRV_Reduce_add and MPI_SUM).
 */
#ifndef CORVANE_LEVEL2_H
#define CORVANE_LEVEL2_H

#include <corvane.h>

#ifdef __cplusplus
extern "C" {
#endif

/* y := this process's share of op(A) * x, triangle uplo of A. No-trans: x
 * row-type, y col-type; CRV_TRANS / CRV_CONJ_TRANS: x col-type, y row-type.
 * diag CRV_DIAG_ZERO uses the strictly triangular part (the stored diagonal
 * is ignored). Any other trans is a fatal abort. Returns 0. */
int CRV_Trmv_perform_local_part(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x, CRV_Obj y);

/* Shares y_col (col-type) and y_row (row-type) with
 * reduce(y_col) + reduce(y_row)^T = A * x, A symmetric and stored in
 * triangle uplo; x is given spread both ways. A must start on its diagonal
 * (equal row and column alignment), else a fatal abort. Returns 0. */
int CRV_Symv_perform_local_part(int uplo, CRV_Obj A, CRV_Obj x_row, CRV_Obj x_col, CRV_Obj y_row,
                                CRV_Obj y_col);

/* Triangle uplo of A := A + alpha * (u * v + w * z), u and w col-type, v and
 * z row-type; a symmetric rank-2 update alpha * (x y^T + y x^T) passes
 * (x_col, y_row, y_col, x_row). The other triangle is never written. The
 * first form splits A recursively while it has 256 rows or more and walks
 * the blocks below that; the second always walks the blocks. Return 0. */
int CRV_Syr2_perform_local_part(int uplo, CRV_Obj alpha, CRV_Obj u, CRV_Obj v, CRV_Obj w,
                                CRV_Obj z, CRV_Obj A);
int CRV_Syr2_perform_local_part_by_panels(int uplo, CRV_Obj alpha, CRV_Obj u, CRV_Obj v,
                                          CRV_Obj w, CRV_Obj z, CRV_Obj A);

/* Triangular solves with one right-hand side, x := op(T)^-1 * x:
 *   _ln  L x = b,    _lt  L^T x = b,    _lc  L^H x = b,    _un  U x = b,
 * T the lower (l) or upper (u) triangle of A, diag CRV_DIAG_UNIT or
 * CRV_DIAG_NONUNIT. A is square and starts on its diagonal; x is a
 * multivector of width 1 aligned with A's rows, so that each diagonal block's
 * owner holds its piece of x. The solves go panel by panel (nb * P rows, P
 * the number of processes): one local product per panel against the solved
 * part, one sum reduction and one spread per distribution block. Operands
 * that do not fit these rules are left alone with a warning. Collective. */
int CRV_JVTrsv_ln(int diag, CRV_Obj A, CRV_Obj x);
void CRV_JVTrsv_lt(int diag, CRV_Obj A, CRV_Obj x);
void CRV_JVTrsv_lc(int diag, CRV_Obj A, CRV_Obj x);
void CRV_JVTrsv_un(int diag, CRV_Obj A, CRV_Obj x);

/* One panel of the solves above: A11 the panel's diagonal part, x1 its piece
 * of x, w1 the panel's partial sums (col-type for ln and un, row-type for lt
 * and lc; already holding the product with the earlier panels), xd1 where
 * the solved piece is spread (the other type). */
int CRV_JVTrsv_sub_ln(int diag, CRV_Obj A11, CRV_Obj x1, CRV_Obj w1, CRV_Obj xd1);
void CRV_JVTrsv_sub_lt(int diag, CRV_Obj A11, CRV_Obj x1, CRV_Obj w1, CRV_Obj xd1);
void CRV_JVTrsv_sub_lc(int diag, CRV_Obj A11, CRV_Obj x1, CRV_Obj w1, CRV_Obj xd1);
void CRV_JVTrsv_sub_un(int diag, CRV_Obj A11, CRV_Obj x1, CRV_Obj w1, CRV_Obj xd1);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_LEVEL2_H */
