// Solves through a factorization: positive definite (Cholesky, then the two
// triangular solves) and general (LU with partial pivoting, the interchanges
// on the right-hand sides, then the two triangular solves).
#include <corvane.h>

#include <string>

#include "corvane_factor.h"
#include "crv_alg_support.hpp"

namespace {

using crv_alg::Handle;

int objtype_of(CRV_Obj obj) {
  int type = 0;
  CRV_Obj_objtype(obj, &type);
  return type;
}

bool is_real(CRV_Obj obj) {
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(obj, &datatype);
  return datatype == MPI_FLOAT || datatype == MPI_DOUBLE;
}

// The triangular solves work on matrices: a multivector right-hand side is
// moved into a one-column matrix laid out like A's rows and back.
template <class Solve>
void on_matrix(CRV_Obj A, CRV_Obj B, Solve &&solve) {
  if (objtype_of(B) == CRV_MATRIX) {
    solve(B);
    return;
  }
  CRV_Template t = nullptr;
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  int align_row = 0;
  CRV_Obj_template(A, &t);
  CRV_Obj_datatype(B, &datatype);
  CRV_Obj_global_align_row(A, &align_row);
  Handle column;
  CRV_Matrix_create(datatype, crv_alg::length_of(B), crv_alg::width_of(B), t, align_row, 0,
                    column.out());
  CRV_Copy(B, column);
  solve(column.get());
  CRV_Copy(column, B);
}

// A square matrix, B a matrix or multivector with as many rows, one
// datatype and template; warns otherwise.
bool solvable(CRV_Obj A, CRV_Obj B, const char *name) {
  const bool ok = crv_alg::same_kind({A, B}) && objtype_of(A) == CRV_MATRIX &&
                  (objtype_of(B) == CRV_MATRIX || objtype_of(B) == CRV_MVECTOR) &&
                  crv_alg::length_of(A) == crv_alg::width_of(A) &&
                  crv_alg::length_of(B) == crv_alg::length_of(A);
  if (!ok) CRV_Warning((std::string(name) + ": A must be square and B conformal to it").c_str());
  return ok;
}

}  // namespace

extern "C" {

int CRV_Pos_def_solve(CRV_Obj A, CRV_Obj B) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  const int entry = checking ? CRV_Pos_def_solve_enter(A, B) : 0;
  int result = 0;
  if (entry == 0 && solvable(A, B, "CRV_Pos_def_solve")) {
    CRV_Template t = nullptr;
    CRV_Obj_template(A, &t);
    result = CRV_Chol_lower_large(CRV_Environ_nb_alg(CRV_OP_ALG, t), A);
    if (result == 0) {
      crv_alg::Constants constants(A, false, false);
      on_matrix(A, B, [&](CRV_Obj rhs) {
        // B := L^-1 * B, then B := L^-T * B (L^-H for complex data)
        CRV_Trsm_left_lower(CRV_NO_TRANS, CRV_DIAG_NONUNIT, constants.one, A, rhs);
        CRV_Trsm_left_lower(is_real(A) ? CRV_TRANS : CRV_CONJ_TRANS, CRV_DIAG_NONUNIT,
                            constants.one, A, rhs);
      });
    }
  }
  if (!checking) return result;
  const int checked = CRV_Pos_def_solve_exit(A, B);
  return result != 0 ? result : checked;
}

int CRV_LU_solve(CRV_Obj A, CRV_Obj pivots, CRV_Obj B) {
  if (!solvable(A, B, "CRV_LU_solve")) return -1;
  const int result = CRV_LU(A, pivots);
  if (result != 0) return result;
  crv_alg::Constants constants(A, false, false);
  on_matrix(A, B, [&](CRV_Obj rhs) {
    // B := P * B; B := L^-1 * B; B := U^-1 * B
    CRV_Apply_pivots_to_rows(rhs, pivots);
    CRV_Trsm_left_lower(CRV_NO_TRANS, CRV_DIAG_UNIT, constants.one, A, rhs);
    CRV_Trsm_left_upper(CRV_NO_TRANS, CRV_DIAG_NONUNIT, constants.one, A, rhs);
  });
  return 0;
}

}  // extern "C"
