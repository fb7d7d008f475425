// Cholesky factorization, right-looking by blocks: the diagonal block is
// factored redundantly on every process, the panel below it solved on the
// multivector layout (each process its own rows), and the trailing lower
// triangle updated from two spread copies of the panel without communication.
#include <corvane.h>

#include <algorithm>
#include <cstdio>

#include "corvane_factor.h"
#include "crv_alg_support.hpp"

using crv_alg::Handle;

extern "C" {

int CRV_Chol_lower_large(int nb, CRV_Obj A) {
  if (nb < 1) return 0;
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(A, &datatype);
  const bool real = datatype == MPI_FLOAT || datatype == MPI_DOUBLE;
  const int trans = real ? CRV_TRANS : CRV_CONJ_TRANS;
  crv_alg::Constants constants(A, true, false);
  Handle rest;
  CRV_Obj_view_all(A, rest.out());
  for (int done = 0;;) {
    const int b = std::min(nb, crv_alg::length_of(rest));
    if (b == 0) return 0;
    Handle A11, A21, A22;
    CRV_Obj_split_4(rest, b, b, A11.out(), nullptr, A21.out(), A22.out());
    // L11 := chol(A11), on every process
    Handle A11_dup = crv_alg::duplicated(A11);
    const int info = CRV_Local_chol(CRV_LOWER_TRIANGULAR, A11_dup);
    if (info != 0) {
      std::printf("value = %d\n", info);
      return done + info;
    }
    // L21 := A21 * L11^-T (L11^-H). A panel inside one column block is held
    // by one process column, whole rows on each of its processes, and is
    // solved in place; otherwise it is solved on the multivector layout.
    Handle A21_mv;
    CRV_Obj L21 = A21;
    if (!crv_alg::within_one_block(A21, CRV_SIDE_LEFT, b)) {
      CRV_Mvector_create_conf_to(A21, b, A21_mv.out());
      CRV_Copy(A21, A21_mv);
      L21 = A21_mv;
    }
    CRV_Local_trsm(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, trans, CRV_DIAG_NONUNIT, constants.one,
                   A11_dup, L21);
    // A22 := A22 - L21 * L21^T (L21^H), lower triangle, local data only
    Handle p_col = crv_alg::col_workspace(A22, b), p_row = crv_alg::row_workspace(A22, b);
    CRV_Copy(L21, p_col);
    CRV_Copy(L21, p_row);
    if (real) {
      CRV_Syrk_perform_local_part(CRV_LOWER_TRIANGULAR, constants.minus_one, p_col, p_row,
                                  constants.one, A22);
    } else {
      CRV_Conjugate(p_row);
      CRV_Herk_perform_local_part(CRV_LOWER_TRIANGULAR, constants.minus_one, p_col, p_row,
                                  constants.one, A22);
    }
    CRV_Copy(A11_dup, A11);
    if (A21_mv.get()) CRV_Copy(A21_mv, A21);
    done += b;
    rest = std::move(A22);
  }
}

int CRV_Chol(int uplo, CRV_Obj A) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  const int entry = checking ? CRV_Chol_enter(uplo, A) : 0;
  int result = 0;
  CRV_Template t = nullptr;
  // An operand the entry check rejected is left alone rather than read.
  if (entry == 0 && CRV_Valid_object(A) && CRV_Obj_template(A, &t) == 0 && t)
    result = CRV_Chol_lower_large(CRV_Environ_nb_alg(CRV_OP_ALG, t), A);
  if (!checking) return result;
  const int checked = CRV_Chol_exit(uplo, A);
  // A failed factorization is reported even when the check itself passed.
  return result != 0 ? result : checked;
}

}  // extern "C"
