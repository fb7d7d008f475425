// LU with partial pivoting, right-looking by column panels: each panel is
// factored inside the process column that holds it (or, when it straddles
// column blocks, as a multivector: whole rows on one process, so the pivot
// search and rank-1 updates stay local), its interchanges are applied to the
// full rows, the block row of U is solved and the trailing matrix updated
// locally from the panel and block row spread once each.
#include <corvane.h>

#include <algorithm>
#include <vector>

#include "corvane_factor.h"
#include "crv_alg_support.hpp"
#include "factor_local_parts.hpp"
#include "lu_column_panel.hpp"

namespace {

using crv_alg::Constants;
using crv_alg::Handle;
using crv_alg::length_of;
using crv_alg::width_of;

Handle drop_top_rows(CRV_Obj obj, int count) {
  Handle bottom;
  CRV_Obj_horz_split_2(obj, count, nullptr, bottom.out());
  return bottom;
}

}  // namespace

extern "C" {

int CRV_LU_right_mv(CRV_Obj A_mv, CRV_Obj A11_dup, CRV_Obj piv_dup) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_LU_mv_enter(A_mv, A11_dup, piv_dup);
  {
    Constants constants(A_mv, true, false);
    Handle cur, rows, piv_rest, a11_rows, a11_cur;
    CRV_Obj_view_all(A_mv, cur.out());
    CRV_Obj_view_all(A_mv, rows.out());
    CRV_Obj_view_all(piv_dup, piv_rest.out());
    CRV_Obj_view_all(A11_dup, a11_rows.out());
    CRV_Obj_view_all(A11_dup, a11_cur.out());
    while (std::min(length_of(cur), width_of(cur)) > 0) {
      Handle a1, alpha11, a12t, a11_next, piv_k, piv_next, dest, a11_rows_next;
      CRV_Obj_vert_split_2(cur, 1, a1.out(), nullptr);
      CRV_Obj_split_4(a11_cur, 1, 1, alpha11.out(), a12t.out(), nullptr, a11_next.out());
      CRV_Obj_horz_split_2(piv_rest, 1, piv_k.out(), piv_next.out());
      // piv_k := position of the largest |a1(i)|, alpha11 := that entry
      CRV_Iamax(a1, piv_k, alpha11);
      CRV_Obj_horz_split_2(a11_rows, 1, dest.out(), a11_rows_next.out());
      // The pivot row (L part included) also lands in A11 dup: L11\U11.
      Pivot_rows_mv(rows, piv_k, dest);
      Handle a21, cur_next;
      CRV_Obj_split_4(cur, 1, 1, nullptr, nullptr, a21.out(), cur_next.out());
      // a21 := a21 / alpha11
      CRV_Local_inv_scal(alpha11, a21);
      // A22 := A22 - a21 * a12t
      CRV_Local_ger(constants.minus_one, a21, a12t, cur_next);
      cur = std::move(cur_next);
      rows = drop_top_rows(rows, 1);
      a11_cur = std::move(a11_next);
      a11_rows = std::move(a11_rows_next);
      piv_rest = std::move(piv_next);
    }
  }
  return checking ? CRV_LU_mv_exit(A_mv, A11_dup, piv_dup) : 0;
}

int CRV_LU_right(int nb, CRV_Obj A, CRV_Obj pivots) {
  if (nb < 1) return 0;
  Constants constants(A, true, false);
  const bool checking = CRV_ERROR_CHECKING != 0;
  const int n = width_of(A);
  crv_factor::Grid grid(A);
  const int m_all = length_of(A);
  // The panel spread along the process rows and the block row spread along
  // the process columns, sized for the first step; every full-width step
  // uses the part over its own rows (columns).
  Handle panel_col_all, A12_row_all;
  if (std::min(m_all, n) > nb) {
    Handle first_panel = crv_alg::view(A, 0, 0, m_all, nb);
    Handle first_A12 = crv_alg::view(A, 0, nb, nb, n - nb, CRV_ONTO_ROW);
    panel_col_all = crv_alg::col_workspace(first_panel, nb);
    A12_row_all = crv_alg::row_workspace(first_A12, nb);
  }
  Handle rest, rows, piv_rest;
  CRV_Obj_view_all(A, rest.out());
  CRV_Obj_view_all(A, rows.out());
  CRV_Obj_view_all(pivots, piv_rest.out());
  for (int done = 0;; ) {
    const int b = std::min({length_of(rest), width_of(rest), nb});
    if (b == 0) return 0;
    Handle panel;
    CRV_Obj_vert_split_2(rest, b, panel.out(), nullptr);
    Handle A11, A12, A21, A22;
    CRV_Obj_split_4(rest, b, b, A11.out(), A12.out(), A21.out(), A22.out());
    Handle A11_dup, piv1, piv_next, piv_dup;
    CRV_Mscalar_create_conf_to(A11, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, A11_dup.out());
    CRV_Obj_horz_split_2(piv_rest, b, piv1.out(), piv_next.out());
    CRV_Mscalar_create_conf_to(piv1, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, piv_dup.out());
    const bool full_step = b == nb && panel_col_all.get() && n - done - b > 0;
    Handle panel_col = full_step ? crv_alg::view(panel_col_all, done, 0, m_all - done, b)
                                 : crv_alg::col_workspace(panel, b);

    if (crv_alg::within_one_block(panel, CRV_SIDE_LEFT, b)) {
      // [A11; A21] := P1 * L1 * U11 inside the panel's process column; the
      // factored panel is spread along the process rows into panel col.
      if (checking) CRV_LU_mv_enter(panel, A11_dup, piv_dup);
      const std::vector<int> offsets =
          crv_lu::factor_panel_in_column(panel, A11_dup, piv_dup, panel_col);
      if (checking) {
        const int r = CRV_LU_mv_exit(panel, A11_dup, piv_dup);
        if (r != 0) return r;
      }
      CRV_Copy(piv_dup, piv1);
      // Interchanges on the rows left and right of the panel, in one exchange.
      const int m = length_of(rows);
      Handle left = done > 0 ? crv_alg::view(rows, 0, 0, m, done) : Handle();
      Handle right = n - done - b > 0 ? crv_alg::view(rows, 0, done + b, m, n - done - b) : Handle();
      crv_lu::interchange_rows({left.get(), right.get()}, panel, offsets);
    } else {
      // [A11; A21] := P1 * L1 * U11, on a multivector copy
      Handle panel_mv;
      CRV_Mvector_create_conf_to(panel, b, panel_mv.out());
      CRV_Copy(panel, panel_mv);
      const int r = CRV_LU_right_mv(panel_mv, A11_dup, piv_dup);
      if (r != 0) return r;
      CRV_Copy(piv_dup, piv1);
      // Interchanges on the full rows; the panel's old values are overwritten below.
      CRV_Apply_pivots_to_rows(rows, piv_dup);
      CRV_Copy(panel_mv, panel_col);
      CRV_Copy(panel_col, panel);
    }
    Handle L21_col;
    CRV_Obj_horz_split_2(panel_col, b, nullptr, L21_col.out());

    CRV_Obj_set_orientation(A12, CRV_ONTO_ROW);
    Handle A12_row = full_step
                         ? crv_alg::view(A12_row_all, 0, done, b, n - done - b, CRV_ONTO_ROW)
                         : crv_alg::row_workspace(A12, b);
    int a12_rows = 0, a12_owner = 0;
    CRV_Obj_split_size(A12, CRV_SIDE_TOP, &a12_rows, &a12_owner);
    if (a12_rows >= b) {
      // U12 := L11^-1 * A12 in place: a block row inside one row block is
      // held by one process row, whole columns on each of its processes;
      // then spread along the process columns.
      CRV_Local_trsm(CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, CRV_DIAG_UNIT,
                     constants.one, A11_dup, A12);
      crv_factor::spread_local_part(A12, A12_row, grid.comm_col, grid.myrow, a12_owner);
    } else {
      // U12^T := A12^T * L11^-T (plain transpose for complex data too)
      Handle A12_mv;
      CRV_Mvector_create_conf_to(A12_row, b, A12_mv.out());
      CRV_Copy(A12, A12_mv);
      CRV_Local_trsm(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, CRV_TRANS, CRV_DIAG_UNIT,
                     constants.one, A11_dup, A12_mv);
      CRV_Copy(A12_mv, A12_row);
      CRV_Copy(A12_row, A12);
    }

    // A22 := A22 - L21 * U12
    CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, constants.minus_one, L21_col, A12_row,
                   constants.one, A22);
    rows = drop_top_rows(rows, b);
    rest = std::move(A22);
    piv_rest = std::move(piv_next);
    done += b;
  }
}

}  // extern "C"
