// Local-part engines of the level-2 operations: the triangular and the
// symmetric matrix-vector products and the symmetric rank-2 update, on
// vectors already spread along A's rows (col-type) and columns (row-type).
// Each process does its share with local kernels only; the products leave
// partial sums that the caller reduces.
#include <corvane_level2.h>

#include "crv_alg_support.hpp"

namespace {

using crv_alg::Handle;

bool local_part_empty(CRV_Obj A) {
  int rows = 0, cols = 0;
  CRV_Obj_local_length(A, &rows);
  CRV_Obj_local_width(A, &cols);
  return rows == 0 || cols == 0;
}

// Splits a vector piece off: col-type vectors by rows, row-type by columns;
// a negative size counts from the end.
void split_vector(bool row_type, CRV_Obj v, int size, CRV_Obj *first, CRV_Obj *second) {
  if (row_type) CRV_Obj_vert_split_2(v, size, first, second);
  else CRV_Obj_horz_split_2(v, size, first, second);
}

// The next diagonal block of the unprocessed square part: its size (up to
// the nearer distribution-block boundary) and owning process row and column.
struct Block {
  int size = 0, owner_row = 0, owner_col = 0;
};
Block next_block(CRV_Obj rest, bool from_top_left) {
  Block b;
  int rows = 0, cols = 0;
  CRV_Obj_split_size(rest, from_top_left ? CRV_SIDE_TOP : CRV_SIDE_BOTTOM, &rows, &b.owner_row);
  CRV_Obj_split_size(rest, from_top_left ? CRV_SIDE_LEFT : CRV_SIDE_RIGHT, &cols, &b.owner_col);
  b.size = std::min(rows, cols);
  return b;
}

// y1 := op(A11) * x1 on the process holding the diagonal block: x1's local
// values go into y1's local buffer (transposed between the two vector types)
// and the triangular product works there in place.
void diagonal_trmv(int uplo, int trans, int diag, CRV_Obj A11, CRV_Obj x1, CRV_Obj y1) {
  void *buffer = nullptr;
  int ldim = 1, stride = 1, m = 0, n = 0;
  CRV_Obj_local_buffer(y1, &buffer);
  CRV_Obj_local_ldim(y1, &ldim);
  CRV_Obj_local_stride(y1, &stride);
  CRV_Obj_get_local_contents(x1, CRV_TRANS, &m, &n, buffer, ldim, stride);
  CRV_Local_trmv(uplo, trans, diag, A11, y1);
}

// A := A + alpha * (u * v + w * z) on the off-diagonal piece A.
void rank2_off_diagonal(CRV_Obj alpha, CRV_Obj u, CRV_Obj v, CRV_Obj w, CRV_Obj z, CRV_Obj A) {
  CRV_Local_ger(alpha, u, v, A);
  CRV_Local_ger(alpha, w, z, A);
}

int syr2_by_panels(int uplo, CRV_Obj alpha, CRV_Obj u, CRV_Obj v, CRV_Obj w, CRV_Obj z,
                   CRV_Obj A) {
  if (local_part_empty(A)) return 0;
  CRV_Template t = nullptr;
  CRV_Obj_template(A, &t);
  const bool lower = uplo == CRV_LOWER_TRIANGULAR;
  Handle rest, u_rest, v_rest, w_rest, z_rest;
  CRV_Obj_view_all(A, rest.out());
  CRV_Obj_view_all(u, u_rest.out());
  CRV_Obj_view_all(v, v_rest.out());
  CRV_Obj_view_all(w, w_rest.out());
  CRV_Obj_view_all(z, z_rest.out());
  for (Block b = next_block(rest, true); b.size > 0; b = next_block(rest, true)) {
    Handle a11, a12, a21, u1, v1, w1, z1;
    CRV_Obj_split_4(rest, b.size, b.size, a11.out(), a12.out(), a21.out(), rest.out());
    split_vector(false, u_rest, b.size, u1.out(), u_rest.out());
    split_vector(true, v_rest, b.size, v1.out(), v_rest.out());
    split_vector(false, w_rest, b.size, w1.out(), w_rest.out());
    split_vector(true, z_rest, b.size, z1.out(), z_rest.out());
    if (lower && b.owner_col == t->mycol) {
      // A11 := A11 + alpha * (u1 * v1 + v1^T * u1^T) on the lower triangle
      CRV_Local_syr2(uplo, alpha, u1, v1, a11);
      // A21 := A21 + alpha * (u_rest * v1 + w_rest * z1)
      rank2_off_diagonal(alpha, u_rest, v1, w_rest, z1, a21);
    }
    // The upper triangle mirrors the walk on the owning process row, so that
    // an upper-stored matrix is updated where it is stored.
    if (!lower && b.owner_row == t->myrow) {
      // A11 := A11 + alpha * (u1 * v1 + v1^T * u1^T) on the upper triangle
      CRV_Local_syr2(uplo, alpha, u1, v1, a11);
      // A12 := A12 + alpha * (u1 * v_rest + w1 * z_rest)
      rank2_off_diagonal(alpha, u1, v_rest, w1, z_rest, a12);
    }
  }
  return 0;
}

int syr2_recursive(int uplo, CRV_Obj alpha, CRV_Obj u, CRV_Obj v, CRV_Obj w, CRV_Obj z,
                   CRV_Obj A) {
  if (local_part_empty(A)) return 0;
  const int s = CRV_Local_part_split_size(crv_alg::length_of(A));
  if (s == 0) return syr2_by_panels(uplo, alpha, u, v, w, z, A);
  Handle a_tl, a_tr, a_bl, a_br, u_top, u_bottom, w_top, w_bottom, v_left, v_right, z_left,
      z_right;
  CRV_Obj_split_4(A, s, s, a_tl.out(), a_tr.out(), a_bl.out(), a_br.out());
  split_vector(false, u, s, u_top.out(), u_bottom.out());
  split_vector(false, w, s, w_top.out(), w_bottom.out());
  split_vector(true, v, s, v_left.out(), v_right.out());
  split_vector(true, z, s, z_left.out(), z_right.out());
  if (uplo == CRV_LOWER_TRIANGULAR)
    // A_BL := A_BL + alpha * (u_bottom * v_left + w_bottom * z_left)
    rank2_off_diagonal(alpha, u_bottom, v_left, w_bottom, z_left, a_bl);
  else
    // A_TR := A_TR + alpha * (u_top * v_right + w_top * z_right)
    rank2_off_diagonal(alpha, u_top, v_right, w_top, z_right, a_tr);
  syr2_recursive(uplo, alpha, u_top, v_left, w_top, z_left, a_tl);
  syr2_recursive(uplo, alpha, u_bottom, v_right, w_bottom, z_right, a_br);
  return 0;
}

}  // namespace

extern "C" {

int CRV_Trmv_perform_local_part(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x, CRV_Obj y) {
  CRV_Obj_set_to_zero(y);
  crv_alg::Constants constants(A, false, false);
  if (trans != CRV_NO_TRANS && trans != CRV_TRANS && trans != CRV_CONJ_TRANS)
    CRV_Abort("case not yet implemented", 232, "CRV_Trmv_perform_local_part");
  const bool lower = uplo == CRV_LOWER_TRIANGULAR;
  const bool plain = trans == CRV_NO_TRANS;
  CRV_Template t = nullptr;
  CRV_Obj_template(A, &t);

  Handle rest, x_rest, y_rest;
  CRV_Obj_view_all(A, rest.out());
  CRV_Obj_view_all(x, x_rest.out());
  CRV_Obj_view_all(y, y_rest.out());
  if (diag == CRV_DIAG_ZERO) {
    // The strictly triangular part is the stored triangle of A shifted by one
    // (lower: A(1:n-1, 0:n-2), upper: A(0:n-2, 1:n-1)); y's entry that it
    // never reaches stays 0.
    const int n = crv_alg::length_of(A);
    if (n <= 1) return 0;
    rest = crv_alg::view(A, lower ? 1 : 0, lower ? 0 : 1, n - 1, n - 1);
    const bool y_drops_first = lower == plain;
    const int y_cut = y_drops_first ? 1 : -1, x_cut = -y_cut;
    Handle dropped;
    split_vector(!plain, y_rest, y_cut, y_drops_first ? dropped.out() : y_rest.out(),
                 y_drops_first ? y_rest.out() : dropped.out());
    split_vector(plain, x_rest, x_cut, y_drops_first ? x_rest.out() : dropped.out(),
                 y_drops_first ? dropped.out() : x_rest.out());
    diag = CRV_DIAG_NONUNIT;
  }

  // No-trans upper and transposed lower walk forward, the other two
  // backward; each step writes only its own block of y.
  const bool forward = lower != plain;
  for (Block b = next_block(rest, forward); b.size > 0; b = next_block(rest, forward)) {
    Handle a11, a_side_row, a_side_col, x1, y1;
    // a_side_row: the panel beside A11 in its rows, a_side_col: in its columns.
    if (forward) {
      CRV_Obj_split_4(rest, b.size, b.size, a11.out(), a_side_row.out(), a_side_col.out(),
                      rest.out());
      split_vector(plain, x_rest, b.size, x1.out(), x_rest.out());
      split_vector(!plain, y_rest, b.size, y1.out(), y_rest.out());
    } else {
      CRV_Obj_split_4(rest, -b.size, -b.size, rest.out(), a_side_col.out(), a_side_row.out(),
                      a11.out());
      split_vector(plain, x_rest, -b.size, x_rest.out(), x1.out());
      split_vector(!plain, y_rest, -b.size, y_rest.out(), y1.out());
    }
    if (b.owner_row == t->myrow && b.owner_col == t->mycol)
      diagonal_trmv(uplo, trans, diag, a11, x1, y1);
    if (plain && b.owner_row == t->myrow)
      // y1 := y1 + A10 * x_rest (lower) or A12 * x_rest (upper)
      CRV_Local_gemv(CRV_NO_TRANS, constants.one, a_side_row, x_rest, constants.one, y1);
    if (!plain && b.owner_col == t->mycol)
      // y1 := y1 + op(A21) * x_rest (lower) or op(A01) * x_rest (upper)
      CRV_Local_gemv(trans, constants.one, a_side_col, x_rest, constants.one, y1);
  }
  return 0;
}

int CRV_Symv_perform_local_part(int uplo, CRV_Obj A, CRV_Obj x_row, CRV_Obj x_col, CRV_Obj y_row,
                                CRV_Obj y_col) {
  CRV_Obj_set_to_zero(y_row);
  CRV_Obj_set_to_zero(y_col);
  int align_row = 0, align_col = 0;
  CRV_Obj_global_align_row(A, &align_row);
  CRV_Obj_global_align_col(A, &align_col);
  if (align_row != align_col)
    CRV_Abort("CRV_Symv_perform_local_part: only works when matrix is aligned on diagonal", 47,
              "CRV_Symv_perform_local_part");
  crv_alg::Constants constants(A, false, false);
  CRV_Obj one = constants.one;
  CRV_Template t = nullptr;
  CRV_Obj_template(A, &t);
  const bool lower = uplo == CRV_LOWER_TRIANGULAR;

  Handle rest, xr_rest, xc_rest, yr_rest, yc_rest;
  CRV_Obj_view_all(A, rest.out());
  CRV_Obj_view_all(x_row, xr_rest.out());
  CRV_Obj_view_all(x_col, xc_rest.out());
  CRV_Obj_view_all(y_row, yr_rest.out());
  CRV_Obj_view_all(y_col, yc_rest.out());
  for (Block b = next_block(rest, true); b.size > 0; b = next_block(rest, true)) {
    Handle a11, a12, a21, xr1, xc1, yr1, yc1;
    CRV_Obj_split_4(rest, b.size, b.size, a11.out(), a12.out(), a21.out(), rest.out());
    split_vector(true, xr_rest, b.size, xr1.out(), xr_rest.out());
    split_vector(true, yr_rest, b.size, yr1.out(), yr_rest.out());
    split_vector(false, xc_rest, b.size, xc1.out(), xc_rest.out());
    split_vector(false, yc_rest, b.size, yc1.out(), yc_rest.out());
    if (b.owner_row == t->myrow && b.owner_col == t->mycol)
      // y_col1 := y_col1 + A11 * x_row1 (A11 symmetric, stored in triangle uplo)
      CRV_Local_symv(uplo, one, a11, xr1, one, yc1);
    if (lower && b.owner_col == t->mycol) {
      // y_col_rest := y_col_rest + A21 * x_row1
      CRV_Local_gemv(CRV_NO_TRANS, one, a21, xr1, one, yc_rest);
      // y_row1 := y_row1 + A21^T * x_col_rest
      CRV_Local_gemv(CRV_TRANS, one, a21, xc_rest, one, yr1);
    }
    if (!lower && b.owner_row == t->myrow) {
      // y_col1 := y_col1 + A12 * x_row_rest
      CRV_Local_gemv(CRV_NO_TRANS, one, a12, xr_rest, one, yc1);
      // y_row_rest := y_row_rest + A12^T * x_col1
      CRV_Local_gemv(CRV_TRANS, one, a12, xc1, one, yr_rest);
    }
  }
  return 0;
}

int CRV_Syr2_perform_local_part(int uplo, CRV_Obj alpha, CRV_Obj u, CRV_Obj v, CRV_Obj w,
                                CRV_Obj z, CRV_Obj A) {
  return syr2_recursive(uplo, alpha, u, v, w, z, A);
}

int CRV_Syr2_perform_local_part_by_panels(int uplo, CRV_Obj alpha, CRV_Obj u, CRV_Obj v,
                                          CRV_Obj w, CRV_Obj z, CRV_Obj A) {
  return syr2_by_panels(uplo, alpha, u, v, w, z, A);
}

}  // extern "C"
