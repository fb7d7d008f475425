// Blocked Householder QR and the least-squares solve built on it.
//
// Right-looking by column panels: each panel is copied into a multivector
// (whole rows on one process, rows spread over every process), factored
// there one reflector at a time, copied back, and the trailing matrix is
// updated in one go with the panel's WY form (two local products and one
// sum). The reflectors and scalars are stored the way CRV_Form_Q and the Q
// solves read them.
#include <corvane.h>

#include <algorithm>
#include <cmath>

#include "../../dla/algorithms/crv_alg_support.hpp"
#include "../../dla/algorithms/house_support.hpp"
#include "crv_kernels_local.hpp"

namespace {

using crv_alg::Constants;
using crv_alg::Handle;
using crv_alg::length_of;
using crv_alg::view;
using crv_alg::width_of;
using namespace crv_house;

bool real_datatype(CRV_Obj obj) {
  MPI_Datatype type = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(obj, &type);
  return type == MPI_DOUBLE || type == MPI_FLOAT;
}

bool is_matrix(CRV_Obj obj) {
  int type = 0;
  CRV_Obj_objtype(obj, &type);
  return type == CRV_MATRIX;
}

// Matrices of one real datatype on one template, s a column for k scalars.
int check_factor_arguments(const char *routine, CRV_Obj A, CRV_Obj s,
                           std::initializer_list<CRV_Obj> more_matrices) {
  if (!A || !s || !CRV_Valid_object(A) || !CRV_Valid_object(s) || !is_matrix(A))
    return warn(routine, "A must be a matrix and s an object", CRV_HOUSE_BAD_OBJECT);
  for (CRV_Obj B : more_matrices)
    if (!B || !CRV_Valid_object(B) || !is_matrix(B))
      return warn(routine, "B must be a matrix", CRV_HOUSE_BAD_OBJECT);
  if (!real_datatype(A) || !crv_alg::same_kind({A, s}))
    return warn(routine, "datatype must be MPI_DOUBLE or MPI_FLOAT, the same for all operands",
                CRV_HOUSE_BAD_DATATYPE);
  for (CRV_Obj B : more_matrices)
    if (!crv_alg::same_kind({A, B}))
      return warn(routine, "datatype must be MPI_DOUBLE or MPI_FLOAT, the same for all operands",
                  CRV_HOUSE_BAD_DATATYPE);
  if (!scalars_fit(s, reflector_count(A))) return bad_shape(routine);
  return 0;
}

// Factors the multivector panel in place: for each column j, the reflector
// that zeroes rows j+1.. (CRV_Compute_House_v, its scalar into s_dup(j)),
// then H_j applied to the columns right of it.
void factor_panel(CRV_Obj panel, CRV_Obj s_dup) {
  const int rows = length_of(panel), b = std::min(width_of(panel), length_of(panel));
  Constants constants(panel, false, true);
  Handle w_all, w_part_all, saved;
  CRV_Mscalar_create_conf_to(s_dup, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, w_all.out());
  CRV_Mscalar_create_conf_to(s_dup, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, w_part_all.out());
  MPI_Datatype type = MPI_DATATYPE_NULL;
  CRV_Template t = nullptr;
  CRV_Obj_datatype(panel, &type);
  CRV_Obj_template(panel, &t);
  CRV_Mscalar_create(type, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, t, saved.out());
  for (int j = 0; j < b; ++j) {
    Handle x = view(panel, j, j, rows - j, 1);
    Handle beta = view(s_dup, j, 0, 1, 1);
    CRV_Compute_House_v(x, beta);
    const int right = width_of(panel) - j - 1;
    if (right == 0 || CRV_Local_equal_zero(beta)) continue;
    // The products need x's implicit unit in place of the value kept in R.
    Handle head = view(x, 0, 0, 1, 1);
    CRV_Local_copy(head, saved);
    CRV_Obj_set_to_one(head);
    Handle a_right = view(panel, j, j + 1, rows - j, right);
    Handle w = view(w_all, 0, 0, right, 1);
    Handle w_part = view(w_part_all, 0, 0, right, 1);
    // w := A_right^T * x, summed over the processes holding rows
    CRV_Local_gemv(CRV_TRANS, constants.one, a_right, x, constants.zero, w_part);
    CRV_Reduce(w_part, MPI_SUM, w);
    // A_right := A_right + beta * x * w^T
    CRV_Local_ger(beta, x, w, a_right);
    CRV_Local_copy(saved, head);
  }
}

// Every diagonal entry of the n x n upper triangle R is non-zero; the
// diagonal blocks are gathered one at a time.
template <class T>
bool nonsingular_typed(CRV_Obj R) {
  const int n = length_of(R), nb = block_size(R);
  bool ok = true;
  for (int j0 = 0; j0 < n; j0 += nb) {
    const int b = std::min(nb, n - j0);
    Handle block = view(R, j0, j0, b, b);
    Handle whole = crv_alg::duplicated(block);
    const crv::LocalPart p = crv::local_part(whole);
    for (int i = 0; i < b && i < p.length && i < p.width; ++i)
      if (p.at<T>(i, i) == T(0)) ok = false;
  }
  return ok;
}

bool nonsingular(CRV_Obj R) {
  MPI_Datatype type = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(R, &type);
  return type == MPI_FLOAT ? nonsingular_typed<float>(R) : nonsingular_typed<double>(R);
}

}  // namespace

extern "C" {

int CRV_QR(CRV_Obj A, CRV_Obj s) {
  if (const int rc = check_factor_arguments("CRV_QR", A, s, {})) return rc;
  const int m = length_of(A), n = width_of(A), k = reflector_count(A), nb = block_size(A);
  for (int j0 = 0; j0 < k;) {
    const int b = std::min(nb, k - j0);
    Handle panel = view(A, j0, j0, m - j0, b);
    Handle panel_mv;
    CRV_Mvector_create_conf_to(panel, b, panel_mv.out());
    CRV_Copy(panel, panel_mv);
    Handle scalars = view(s, j0, 0, b, 1);
    Handle scalars_dup;
    CRV_Mscalar_create_conf_to(scalars, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, scalars_dup.out());
    // [R11; Y1] := the panel's reflectors and R block
    factor_panel(panel_mv, scalars_dup);
    CRV_Copy(panel_mv, panel);
    CRV_Copy(scalars_dup, scalars);
    if (j0 + b < n) {
      Handle W, Y;
      CRV_Mvector_create_conf_to(panel, b, W.out());
      CRV_Mvector_create_conf_to(panel, b, Y.out());
      CRV_Compute_WY(panel_mv, scalars_dup, W, Y);
      // A_trailing := (I + W * Y^T)^T * A_trailing
      Handle trailing = view(A, j0, j0 + b, m - j0, n - j0 - b);
      CRV_Apply_W_Y_transform(CRV_SIDE_LEFT, CRV_TRANS, W, Y, trailing);
    }
    j0 += b;
  }
  return 0;
}

int CRV_Least_squares(CRV_Obj A, CRV_Obj s, CRV_Obj B) {
  if (const int rc = check_factor_arguments("CRV_Least_squares", A, s, {B})) return rc;
  const int m = length_of(A), n = width_of(A), nrhs = width_of(B);
  if (m < n || length_of(B) != m) return bad_shape("CRV_Least_squares");
  Handle R = view(A, 0, 0, n, n);
  if (!nonsingular(R))
    return warn("CRV_Least_squares", "R is singular (A has rank below its width)",
                CRV_HOUSE_SINGULAR);
  if (n == 0 || nrhs == 0) return 0;
  // B := Q^T * B
  CRV_QX_eq_B_solve_matrix(A, s, B);
  // B_top := R^-1 * B_top
  Constants constants(A, false, false);
  Handle B_top = view(B, 0, 0, n, nrhs);
  CRV_Trsm(CRV_SIDE_LEFT, CRV_UPPER_TRIANGULAR, CRV_NO_TRANS, CRV_DIAG_NONUNIT, constants.one, R,
           B_top);
  return 0;
}

}  // extern "C"
