// In-place inversion of a symmetric (Hermitian) positive definite matrix
// held in its lower triangle: factorization and inversion fused in one
// Gauss-Jordan sweep. Each step factors the diagonal block of the remaining
// Schur complement, forms W = [A10^T; I; A21] * L11^-T (conjugate transposes
// for complex data) and updates the done part, the coupling block and the
// rest with rank-b local products of spread copies of W. The strictly upper
// triangle is never read or written. A10, A11, A21 and L11 mirror the
// mathematics of the elimination.
#include <corvane.h>

#include <algorithm>
#include <string>

#include "corvane_factor.h"
#include "crv_alg_support.hpp"

namespace {

using crv_alg::Constants;
using crv_alg::Handle;
using crv_alg::length_of;
using crv_alg::view;

bool is_real(CRV_Obj A) {
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(A, &datatype);
  return datatype == MPI_FLOAT || datatype == MPI_DOUBLE;
}

// Zeroes the lower triangle (diagonal included) of a square block column by
// column, so that the strictly upper triangle keeps whatever it held.
void zero_lower_triangle(CRV_Obj block) {
  const int b = length_of(block);
  for (int j = 0; j < b; ++j) {
    Handle column = view(block, j, j, b - j, 1);
    CRV_Obj_set_to_zero(column);
  }
}

// target := alpha * col * row + beta * target on the lower triangle.
void lower_rank_update(bool real, CRV_Obj alpha, CRV_Obj col, CRV_Obj row, CRV_Obj beta,
                       CRV_Obj target) {
  if (real) CRV_Syrk_perform_local_part(CRV_LOWER_TRIANGULAR, alpha, col, row, beta, target);
  else CRV_Herk_perform_local_part(CRV_LOWER_TRIANGULAR, alpha, col, row, beta, target);
}

}  // namespace

extern "C" {

int CRV_Symmetric_invert_lower(CRV_Obj A) {
  CRV_Template t = nullptr;
  CRV_Obj_template(A, &t);
  const int nb = std::max(CRV_Environ_nb_alg(CRV_OP_ALG, t), 1);
  const int n = length_of(A);
  const bool real = is_real(A);
  const int trans = real ? CRV_TRANS : CRV_CONJ_TRANS;
  Constants constants(A, true, true);
  Handle W, W_col = crv_alg::col_workspace(A, nb), W_row = crv_alg::row_workspace(A, nb);
  CRV_Mvector_create_conf_to(A, nb, W.out());
  for (int k = 0;;) {
    const int b = std::min(n - k, nb);
    if (b <= 0) return 0;
    const int done = k + b, rest = n - done;
    Handle A10 = view(A, k, 0, b, k, CRV_ONTO_ROW);
    Handle A11 = view(A, k, k, b, b), A21 = view(A, done, k, rest, b);
    // L11 := chol(A11), on every process
    Handle A11_dup = crv_alg::duplicated(A11);
    const int info = CRV_Local_chol(CRV_LOWER_TRIANGULAR, A11_dup);
    if (info != 0) return k + info;

    Handle W_b = view(W, 0, 0, n, b);
    Handle W_top = view(W_b, 0, 0, k, b), W_mid = view(W_b, k, 0, b, b);
    Handle W_bottom = view(W_b, done, 0, rest, b);
    // W := [A10^T; I; A21] * L11^-T (A10^H and L11^-H for complex data)
    CRV_Copy(A10, W_top);
    if (!real) CRV_Conjugate(W_top);
    CRV_Obj_set_to_identity(W_mid);
    CRV_Copy(A21, W_bottom);
    CRV_Local_trsm(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, trans, CRV_DIAG_NONUNIT, constants.one,
                   A11_dup, W_b);
    // W_col := W spread along A's rows; W_row := W^T (W^H) along its columns
    Handle W_col_b = view(W_col, 0, 0, n, b), W_row_b = view(W_row, 0, 0, b, n, CRV_ONTO_ROW);
    CRV_Copy(W_b, W_col_b);
    CRV_Copy(W_b, W_row_b);
    if (!real) CRV_Conjugate(W_row_b);

    CRV_Obj_set_to_zero(A10);
    zero_lower_triangle(A11);
    CRV_Obj_set_to_zero(A21);
    Handle col_done = view(W_col_b, 0, 0, done, b), col_rest = view(W_col_b, done, 0, rest, b);
    Handle row_done = view(W_row_b, 0, 0, b, done, CRV_ONTO_ROW);
    Handle row_rest = view(W_row_b, 0, done, b, rest, CRV_ONTO_ROW);
    Handle A_TL = view(A, 0, 0, done, done), A_BL = view(A, done, 0, rest, done);
    Handle A_BR = view(A, done, done, rest, rest);
    // A_TL += X * X^T with X the done rows of W
    lower_rank_update(real, constants.one, col_done, row_done, constants.one, A_TL);
    // A_BL -= W(rest) * X^T
    CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, constants.minus_one, col_rest, row_done,
                   constants.one, A_BL);
    // A_BR -= W(rest) * W(rest)^T, the Schur complement of the block
    lower_rank_update(real, constants.minus_one, col_rest, row_rest, constants.one, A_BR);
    k = done;
  }
}

int CRV_Symmetric_invert(int uplo, CRV_Obj A) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  const int entry = checking ? CRV_Symmetric_invert_enter(uplo, A) : 0;
  int result = entry;
  // Arguments the entry check rejected (or that it did not test) are not read.
  if (entry == 0) {
    const char *problem = uplo == CRV_UPPER_TRIANGULAR   ? "only the lower triangle is supported"
                          : uplo != CRV_LOWER_TRIANGULAR ? "illegal uplo"
                                                         : crv_alg::square_matrix_problem(A);
    if (problem) {
      CRV_Warning((std::string("CRV_Symmetric_invert: ") + problem).c_str());
      result = CRV_INVERT_BAD_ARGUMENT;
    } else {
      result = CRV_Symmetric_invert_lower(A);
    }
  }
  if (!checking) return result;
  const int checked = CRV_Symmetric_invert_exit(uplo, A);
  // A failed factorization is reported even when the check itself passed.
  return result != 0 ? result : checked;
}

}  // extern "C"
