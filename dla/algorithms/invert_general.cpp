// In-place inversion of a general square matrix by blocked Gauss-Jordan
// elimination with partial pivoting, in one sweep over the block columns.
// Every step factors the current block column as a multivector (the panel
// factorization of the LU), turns it into the Gauss-Jordan column
// [-A01 * A11^-1; A11^-1; -A21 * A11^-1] of the row-permuted matrix, and
// eliminates with rank-b local products of spread copies. The three variants
// differ in how the block row is scaled and how the update is split. At the
// end the row interchanges come back as column interchanges in reverse.
// A01, A11, A21 and U11, L11 mirror the mathematics of the elimination.
#include <corvane.h>

#include <algorithm>
#include <string>

#include "corvane_factor.h"
#include "crv_alg_support.hpp"

namespace {

using crv_alg::Constants;
using crv_alg::Handle;
using crv_alg::view;
using crv_alg::width_of;

// What one block step hands to a variant: the matrix, the panel of A and
// its factored multivector copy (rows above, in and below the block), the
// duplicated factors and pivots of the block, and A's rows from the block on.
struct Block {
  CRV_Obj A;
  int n, k, b;  // order, columns done, block width
  CRV_Obj panel, panel_mv, top, top_and_middle, bottom;
  CRV_Obj A11_dup, piv_dup, rows;
  const Constants &constants;
};

// panel_mv := panel_mv * U11^-1 on the rows above and in the block.
void times_inv_u11(const Block &s) {
  CRV_Local_trsm(CRV_SIDE_RIGHT, CRV_UPPER_TRIANGULAR, CRV_NO_TRANS, CRV_DIAG_NONUNIT,
                 s.constants.one, s.A11_dup, s.top_and_middle);
}

// panel_mv := panel_mv * L11^-1 on all rows.
void times_inv_l11(const Block &s) {
  CRV_Local_trsm(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, CRV_DIAG_UNIT,
                 s.constants.one, s.A11_dup, s.panel_mv);
}

void negate_outside_block(const Block &s) {
  CRV_Local_scal(s.constants.minus_one, s.top);
  CRV_Local_scal(s.constants.minus_one, s.bottom);
}

// Applies the block's interchanges to the rows from the block on and returns
// the block row, marked as a row object.
Handle pivoted_block_row(const Block &s) {
  CRV_Apply_pivots_to_rows(s.rows, s.piv_dup);
  return view(s.rows, 0, 0, s.b, s.n, CRV_ONTO_ROW);
}

// Shared sweep: factor each block column, let the variant eliminate with it,
// undo the interchanges on the columns at the end.
template <class Variant>
int sweep(CRV_Obj A, Variant &variant) {
  CRV_Template t = nullptr;
  CRV_Obj_template(A, &t);
  const int nb = std::max(CRV_Environ_nb_alg(CRV_OP_ALG, t), 1);
  const int n = width_of(A);
  int align_col = 0;
  CRV_Obj_global_align_col(A, &align_col);
  Handle pivots;
  CRV_Mvector_create(MPI_INT, n, 1, t, align_col, pivots.out());
  Constants constants(A, true, false);
  Handle right, piv_rest;
  CRV_Obj_view_all(A, right.out());
  CRV_Obj_view_all(pivots, piv_rest.out());
  for (int k = 0;; ) {
    const int b = std::min(nb, width_of(right));
    if (b == 0) break;
    Handle panel, right_next;
    CRV_Obj_vert_split_2(right, b, panel.out(), right_next.out());
    Handle panel_mv;
    CRV_Mvector_create_conf_to(panel, b, panel_mv.out());
    CRV_Copy(panel, panel_mv);
    Handle top, lower, middle, bottom, top_and_middle;
    CRV_Obj_horz_split_2(panel_mv, k, top.out(), lower.out());
    CRV_Obj_horz_split_2(lower, b, middle.out(), bottom.out());
    CRV_Obj_horz_split_2(panel_mv, k + b, top_and_middle.out(), nullptr);
    Handle piv1, piv_next, A11_dup, piv_dup;
    CRV_Obj_horz_split_2(piv_rest, b, piv1.out(), piv_next.out());
    CRV_Mscalar_create_conf_to(middle, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, A11_dup.out());
    CRV_Mscalar_create_conf_to(piv1, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, piv_dup.out());

    // [A11; A21] := P1 * [L11; L21] * U11, on the copy
    const int r = CRV_LU_right_mv(lower, A11_dup, piv_dup);
    if (r != 0) return r;
    CRV_Copy(piv_dup, piv1);
    CRV_Obj_set_to_identity(middle);

    Handle rows = view(A, k, 0, n - k, n);
    const Block s{A, n, k, b, panel, panel_mv, top, top_and_middle, bottom,
                  A11_dup, piv_dup, rows, constants};
    variant.step(s);
    k += b;
    right = std::move(right_next);
    piv_rest = std::move(piv_next);
  }
  CRV_Apply_pivots_to_columns_in_reverse(A, pivots);
  return 0;
}

// Two spread workspaces made once per call at full block width; each step
// updates the columns left and right of the panel around them.
class InvVariant {
 public:
  InvVariant(CRV_Obj A, int nb)
      : p_row_(crv_alg::row_workspace(A, nb)), p_col_(crv_alg::col_workspace(A, nb)) {}

  void step(const Block &s) {
    // panel_mv := [-A01 * A11^-1; A11^-1; -A21 * A11^-1]
    times_inv_u11(s);
    times_inv_l11(s);
    negate_outside_block(s);
    Handle block_row = pivoted_block_row(s);
    // P_row := the block row, narrowed to b rows; the block row of A := 0
    Handle p_row = view(p_row_, 0, 0, s.b, s.n, CRV_ONTO_ROW);
    CRV_Copy(block_row, p_row);
    CRV_Obj_set_to_zero(block_row);
    Handle p_col = view(p_col_, 0, 0, s.n, s.b);
    CRV_Copy(s.panel_mv, p_col);
    // A(:, left) += P_col * P_row(left); A(:, right) += P_col * P_row(right)
    const int right_width = s.n - s.k - s.b;
    Handle p_row_left = view(p_row, 0, 0, s.b, s.k, CRV_ONTO_ROW);
    Handle p_row_right = view(p_row, 0, s.k + s.b, s.b, right_width, CRV_ONTO_ROW);
    Handle A_left = view(s.A, 0, 0, s.n, s.k);
    Handle A_right = view(s.A, 0, s.k + s.b, s.n, right_width);
    CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, s.constants.one, p_col, p_row_left,
                   s.constants.one, A_left);
    CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, s.constants.one, p_col, p_row_right,
                   s.constants.one, A_right);
    CRV_Copy(p_col, s.panel);
  }

 private:
  Handle p_row_, p_col_;
};

// Only U11 is inverted on the panel; L11^-1 is applied to the block row, and
// one product over the whole matrix does the update.
class StableVariant {
 public:
  void step(const Block &s) {
    // panel_mv := [-A01 * U11^-1; U11^-1; -L21]
    times_inv_u11(s);
    negate_outside_block(s);
    Handle block_row = pivoted_block_row(s);
    Handle diagonal_block = view(s.A, s.k, s.k, s.b, s.b);
    CRV_Obj_set_to_identity(diagonal_block);
    // row_mv := (L11^-1 * block row)^T
    Handle p_row = crv_alg::row_workspace(s.A, s.b), row_mv;
    CRV_Mvector_create_conf_to(p_row, s.b, row_mv.out());
    CRV_Copy(block_row, row_mv);
    CRV_Local_trsm(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, CRV_TRANS, CRV_DIAG_UNIT,
                   s.constants.one, s.A11_dup, row_mv);
    Handle p_col = crv_alg::col_workspace(s.A, s.b);
    CRV_Copy(s.panel_mv, p_col);
    CRV_Copy(row_mv, p_row);
    // A := A + P_col * P_row, with the panel and the block row cleared first
    CRV_Obj_set_to_zero(s.panel);
    CRV_Obj_set_to_zero(block_row);
    CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, s.constants.one, p_col, p_row, s.constants.one,
                   s.A);
  }
};

// The block row is scaled by A11^-1 on its own copy and written back; the
// four quadrants around the current block row and column are updated with
// the block row's old values.
class FactorsVariant {
 public:
  void step(const Block &s) {
    times_inv_u11(s);
    times_inv_l11(s);
    negate_outside_block(s);
    Handle block_row = pivoted_block_row(s);
    Handle p_row = crv_alg::row_workspace(s.A, s.b), row_mv;
    CRV_Copy(block_row, p_row);
    CRV_Mvector_create_conf_to(p_row, s.b, row_mv.out());
    CRV_Copy(p_row, row_mv);
    // row_mv := (U11^-1 * L11^-1 * block row)^T
    CRV_Local_trsm(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, CRV_TRANS, CRV_DIAG_UNIT,
                   s.constants.one, s.A11_dup, row_mv);
    CRV_Local_trsm(CRV_SIDE_RIGHT, CRV_UPPER_TRIANGULAR, CRV_TRANS, CRV_DIAG_NONUNIT,
                   s.constants.one, s.A11_dup, row_mv);
    Handle p_col = crv_alg::col_workspace(s.A, s.b);
    CRV_Copy(s.panel_mv, p_col);
    // The panel is written last: it owns the block's diagonal part.
    CRV_Copy(row_mv, block_row);
    CRV_Copy(p_col, s.panel);
    const int after = s.k + s.b, rest = s.n - after;
    Handle col_top = view(p_col, 0, 0, s.k, s.b), col_bottom = view(p_col, after, 0, rest, s.b);
    Handle row_left = view(p_row, 0, 0, s.b, s.k, CRV_ONTO_ROW);
    Handle row_right = view(p_row, 0, after, s.b, rest, CRV_ONTO_ROW);
    Handle A_TL = view(s.A, 0, 0, s.k, s.k), A_TR = view(s.A, 0, after, s.k, rest);
    Handle A_BL = view(s.A, after, 0, rest, s.k), A_BR = view(s.A, after, after, rest, rest);
    const auto update = [&](CRV_Obj col, CRV_Obj row, CRV_Obj target) {
      CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, s.constants.one, col, row, s.constants.one,
                     target);
    };
    update(col_top, row_left, A_TL);
    update(col_bottom, row_left, A_BL);
    update(col_top, row_right, A_TR);
    update(col_bottom, row_right, A_BR);
  }
};

int run_general(int method, CRV_Obj A) {
  switch (method) {
    case 0:
    case 1: return CRV_General_invert_inv(A);
    case 2: return CRV_General_invert_stable(A);
    case 3: return CRV_General_invert_factors(A);
    default: return CRV_INVERT_BAD_ARGUMENT;
  }
}

}  // namespace

extern "C" {

int CRV_General_invert_inv(CRV_Obj A) {
  CRV_Template t = nullptr;
  CRV_Obj_template(A, &t);
  InvVariant variant(A, std::max(CRV_Environ_nb_alg(CRV_OP_ALG, t), 1));
  return sweep(A, variant);
}

int CRV_General_invert_stable(CRV_Obj A) {
  StableVariant variant;
  return sweep(A, variant);
}

int CRV_General_invert_factors(CRV_Obj A) {
  FactorsVariant variant;
  return sweep(A, variant);
}

int CRV_General_invert(int method, CRV_Obj A) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  const int entry = checking ? CRV_General_invert_enter(method, A) : 0;
  int result = entry;
  // Arguments the entry check rejected (or that it did not test) are not read.
  if (entry == 0) {
    const char *problem =
        method < 0 || method > 3 ? "unknown method" : crv_alg::square_matrix_problem(A);
    if (problem) {
      CRV_Warning((std::string("CRV_General_invert: ") + problem).c_str());
      result = CRV_INVERT_BAD_ARGUMENT;
    } else {
      result = run_general(method, A);
    }
  }
  if (!checking) return result;
  const int checked = CRV_General_invert_exit(method, A);
  // A failed factorization is reported even when the check itself passed.
  return result != 0 ? result : checked;
}

}  // extern "C"
