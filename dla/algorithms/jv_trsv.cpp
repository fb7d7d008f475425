// Triangular solves with one right-hand side, panel by panel. Each process
// keeps its partial sums of the products with the solved part in a
// projected work vector (w); they are combined by one sum reduction per
// distribution block, just before that block's diagonal solve, and the
// solved block is spread (xd) for the following local products. The panel
// (nb * P rows) bounds the local product against the earlier panels.
//
// Members: ln  L x = b (forward), lt  L^T x = b, lc  L^H x = b, un  U x = b
// (backward). The transposed members keep their partial sums row-type and
// spread the solved part col-type; the products there run on the owning
// process column instead of the owning process row.
#include <corvane_level2.h>

#include <string>

#include "crv_alg_support.hpp"

namespace {

using crv_alg::Handle;

struct Member {
  const char *name;
  int uplo, trans;
  bool forward() const { return uplo == CRV_LOWER_TRIANGULAR && trans == CRV_NO_TRANS; }
  bool plain() const { return trans == CRV_NO_TRANS; }
};
constexpr Member kLn{"CRV_JVTrsv_ln", CRV_LOWER_TRIANGULAR, CRV_NO_TRANS};
constexpr Member kLt{"CRV_JVTrsv_lt", CRV_LOWER_TRIANGULAR, CRV_TRANS};
constexpr Member kLc{"CRV_JVTrsv_lc", CRV_LOWER_TRIANGULAR, CRV_CONJ_TRANS};
constexpr Member kUn{"CRV_JVTrsv_un", CRV_UPPER_TRIANGULAR, CRV_NO_TRANS};

// Entries [first, first + count) of a one-vector object (a column of a
// col-type vector or multivector, a row of a row-type one).
Handle piece(CRV_Obj v, bool row_type, int first, int count) {
  return row_type ? crv_alg::view(v, 0, first, 1, count, CRV_ONTO_ROW)
                  : crv_alg::view(v, first, 0, count, 1, CRV_ONTO_COL);
}

// The part of A that the partial products use: the block's rows against the
// solved columns or, in the transposed members, the solved rows against the
// block's columns.
Handle against_solved(const Member &m, CRV_Obj A, int block_first, int block_size,
                      int solved_first, int solved_count) {
  return m.plain() ? crv_alg::view(A, block_first, solved_first, block_size, solved_count)
                   : crv_alg::view(A, solved_first, block_first, solved_count, block_size);
}

// The range of the solved part next to [first, first + size) within [0, n).
struct Range {
  int first, count;
};
Range solved_part(const Member &m, int first, int size, int n) {
  return m.forward() ? Range{0, first} : Range{first + size, n - first - size};
}

// One panel: block walk over A11 in the member's direction.
void solve_panel(const Member &m, int diag, CRV_Obj A11, CRV_Obj x1, CRV_Obj w1, CRV_Obj xd1) {
  const int n = crv_alg::length_of(A11);
  CRV_Template t = nullptr;
  CRV_Obj_template(A11, &t);
  crv_alg::Constants constants(A11, true, false);
  const bool partials_row_type = !m.plain();
  int done = 0;
  while (done < n) {
    // The unprocessed square part, and the size and owners of its block next
    // to the solved part.
    const int left = n - done;
    Handle rest = crv_alg::view(A11, m.forward() ? done : 0, m.forward() ? done : 0, left, left);
    int rows = 0, cols = 0, owner_row = 0, owner_col = 0;
    CRV_Obj_split_size(rest, m.forward() ? CRV_SIDE_TOP : CRV_SIDE_BOTTOM, &rows, &owner_row);
    CRV_Obj_split_size(rest, m.forward() ? CRV_SIDE_LEFT : CRV_SIDE_RIGHT, &cols, &owner_col);
    const int b = std::min(rows, cols);
    if (b <= 0) break;
    const int first = m.forward() ? done : left - b;
    const Range solved = solved_part(m, first, b, n);
    Handle x_b = piece(x1, false, first, b);
    Handle w_b = piece(w1, partials_row_type, first, b);
    Handle xd_b = piece(xd1, !partials_row_type, first, b);
    // w_b := w_b - (block against the solved part) * xd_solved, on the
    // processes that hold some of the solved part next to the block.
    const bool in_line = m.plain() ? owner_row == t->myrow : owner_col == t->mycol;
    if (in_line && solved.count > 0) {
      Handle beside = against_solved(m, A11, first, b, solved.first, solved.count);
      int local_solved = 0;
      if (m.plain()) CRV_Obj_local_width(beside, &local_solved);
      else CRV_Obj_local_length(beside, &local_solved);
      if (local_solved > 0) {
        Handle xd_solved = piece(xd1, !partials_row_type, solved.first, solved.count);
        CRV_Local_gemv(m.trans, constants.minus_one, beside, xd_solved, constants.one, w_b);
      }
    }
    // x_b := x_b + the sum of every process's partial sums
    CRV_Reduce_add(w_b, MPI_SUM, x_b);
    // x_b := op(A_bb)^-1 * x_b on the owner of the diagonal block
    if (owner_row == t->myrow && owner_col == t->mycol) {
      Handle a_bb = crv_alg::view(A11, first, first, b, b);
      CRV_Local_trsv(m.uplo, m.trans, diag, a_bb, x_b);
    }
    // Spread the solved block for the products that follow.
    CRV_Copy(x_b, xd_b);
    done += b;
  }
}

// The solves need the diagonal blocks of A and their pieces of x on the same
// process: A square and starting on its diagonal, x a multivector of one
// vector aligned with A's rows.
bool conformal(const Member &m, CRV_Obj A, CRV_Obj x) {
  auto fail = [&](const char *what) {
    CRV_Warning((std::string(m.name) + ": " + what).c_str());
    return false;
  };
  if (!crv_alg::same_kind({A, x})) return fail("invalid operands");
  int a_type = 0, x_type = 0, a_row = 0, a_col = 0, x_row = 0;
  CRV_Obj_objtype(A, &a_type);
  CRV_Obj_objtype(x, &x_type);
  CRV_Obj_global_align_row(A, &a_row);
  CRV_Obj_global_align_col(A, &a_col);
  CRV_Obj_global_align_row(x, &x_row);
  const int n = crv_alg::length_of(A);
  if (a_type != CRV_MATRIX || crv_alg::width_of(A) != n) return fail("A must be a square matrix");
  if (a_row != a_col) return fail("A must start on its diagonal");
  if (x_type != CRV_MVECTOR || crv_alg::length_of(x) != n || crv_alg::width_of(x) != 1 ||
      x_row != a_row)
    return fail("x must be one vector aligned with the rows of A");
  return true;
}

void solve(const Member &m, int diag, CRV_Obj A, CRV_Obj x) {
  if (!conformal(m, A, x)) return;
  CRV_Template t = nullptr;
  CRV_Obj_template(A, &t);
  int nb = 1, nprocs = 1;
  CRV_Temp_nb(t, &nb);
  CRV_Temp_comm_all_size(t, &nprocs);
  const int panel = std::max(1, nb * nprocs);
  const int n = crv_alg::length_of(A);
  const bool partials_row_type = !m.plain();
  Handle w_col = crv_alg::col_workspace(A, 1), w_row = crv_alg::row_workspace(A, 1);
  CRV_Obj_set_to_zero(w_col);
  CRV_Obj_set_to_zero(w_row);
  CRV_Obj partials = partials_row_type ? w_row.get() : w_col.get();
  CRV_Obj spread = partials_row_type ? w_col.get() : w_row.get();
  crv_alg::Constants constants(A, true, false);
  for (int done = 0; done < n;) {
    const int blk = std::min(panel, n - done);
    const int first = m.forward() ? done : n - done - blk;
    const Range solved = solved_part(m, first, blk, n);
    Handle w1 = piece(partials, partials_row_type, first, blk);
    // w1 := w1 - (panel against the solved part) * xd: each process's partial
    // sum over the solved part it holds.
    if (solved.count > 0) {
      Handle beside = against_solved(m, A, first, blk, solved.first, solved.count);
      Handle xd = piece(spread, !partials_row_type, solved.first, solved.count);
      CRV_Local_gemv(m.trans, constants.minus_one, beside, xd, constants.one, w1);
    }
    Handle a11 = crv_alg::view(A, first, first, blk, blk);
    Handle x1 = piece(x, false, first, blk);
    Handle xd1 = piece(spread, !partials_row_type, first, blk);
    solve_panel(m, diag, a11, x1, w1, xd1);
    done += blk;
  }
}

}  // namespace

extern "C" {

int CRV_JVTrsv_ln(int diag, CRV_Obj A, CRV_Obj x) {
  solve(kLn, diag, A, x);
  return 0;
}
void CRV_JVTrsv_lt(int diag, CRV_Obj A, CRV_Obj x) { solve(kLt, diag, A, x); }
void CRV_JVTrsv_lc(int diag, CRV_Obj A, CRV_Obj x) { solve(kLc, diag, A, x); }
void CRV_JVTrsv_un(int diag, CRV_Obj A, CRV_Obj x) { solve(kUn, diag, A, x); }

int CRV_JVTrsv_sub_ln(int diag, CRV_Obj A11, CRV_Obj x1, CRV_Obj w1, CRV_Obj xd1) {
  solve_panel(kLn, diag, A11, x1, w1, xd1);
  return 0;
}
void CRV_JVTrsv_sub_lt(int diag, CRV_Obj A11, CRV_Obj x1, CRV_Obj w1, CRV_Obj xd1) {
  solve_panel(kLt, diag, A11, x1, w1, xd1);
}
void CRV_JVTrsv_sub_lc(int diag, CRV_Obj A11, CRV_Obj x1, CRV_Obj w1, CRV_Obj xd1) {
  solve_panel(kLc, diag, A11, x1, w1, xd1);
}
void CRV_JVTrsv_sub_un(int diag, CRV_Obj A11, CRV_Obj x1, CRV_Obj w1, CRV_Obj xd1) {
  solve_panel(kUn, diag, A11, x1, w1, xd1);
}

}  // extern "C"
