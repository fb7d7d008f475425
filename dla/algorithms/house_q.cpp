// The orthogonal factor Q = H_0 * H_1 * ... * H_(k-1) of stored Householder
// vectors (H_j = I + s_j * y_j * y_j^T, unit entry implicit): formed
// explicitly, or applied to a matrix or a vector as Q^T * B and Q * B.
// Blocks of at most nb reflectors are applied in the form I + W * Y^T as two
// local products and one sum. A block of a matrix stays inside one process
// column, which forms Y and T (W = Y * T) and sends them along the process
// rows; other storage goes through multivector copies and CRV_Compute_WY.
#include <corvane.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "crv_alg_support.hpp"
#include "house_support.hpp"

namespace {

using crv_alg::Handle;
using crv_alg::length_of;
using crv_alg::view;
using crv_alg::width_of;
using namespace crv_house;

// An unsupported case that the caller cannot continue from: the line is
// printed and the process ends with a failure status.
[[noreturn]] void stop_unsupported(const char *line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
  std::_Exit(EXIT_FAILURE);
}

// B_rows := (I + W Y^T) B_rows, or its transpose, for the block of
// reflectors stored in the panel. When the panel sits on one process column
// and B's rows are spread like A's, Y and T come straight from that column
// and every sum stays within a process column; otherwise the block goes
// through multivector copies and CRV_Compute_WY. Both give the same product
// up to rounding.
void apply_block(CRV_Obj panel, CRV_Obj scalars, CRV_Obj B_rows, bool transposed) {
  const int owner_col = holding_column(panel);
  if (owner_col >= 0 && rows_alike(panel, B_rows)) {
    Handle scalars_dup = crv_alg::duplicated(scalars);
    const ColumnBlock block = column_block(panel, owner_col, scalars_dup, B_rows);
    apply_column_block(block, transposed, B_rows);
    return;
  }
  WyBlock block = wy_block(panel, scalars, panel, width_of(panel));
  CRV_Apply_W_Y_transform(CRV_SIDE_LEFT, transposed ? CRV_TRANS : CRV_NO_TRANS, block.W, block.Y,
                          B_rows);
}

// Width of the next block of at most nb columns of A starting at column
// `from` (side CRV_SIDE_LEFT) or ending before it (CRV_SIDE_RIGHT): blocks of
// a matrix stop at distribution-block boundaries, so that one process
// column holds each of them.
int next_block_width(CRV_Obj A, int from, int side, int available, int nb) {
  int b = std::min(available, nb);
  if (!is_matrix_obj(A) || b == 0) return b;
  Handle columns = side == CRV_SIDE_LEFT ? view(A, 0, from, length_of(A), available)
                                         : view(A, 0, from - available, length_of(A), available);
  int to_boundary = 0, owner = 0;
  if (CRV_Obj_split_size(columns, side, &to_boundary, &owner) == 0 && to_boundary > 0)
    b = std::min(b, to_boundary);
  return b;
}

// Blocks of lower-stored reflectors from the last to the first, each applied
// as I + W * Y^T from the left to rows j0.. of B (columns from first_col(j0)
// on); stop_line, when given, ends the process before the first block.
template <class FirstCol>
void apply_last_block_first(CRV_Obj A, CRV_Obj s, CRV_Obj B, FirstCol first_col,
                            const char *stop_line) {
  const int m = length_of(A), nb = block_size(A);
  for (int remaining = reflector_count(A); remaining > 0;) {
    if (stop_line) stop_unsupported(stop_line);
    const int b = next_block_width(A, remaining, CRV_SIDE_RIGHT, remaining, nb);
    const int j0 = remaining - b;
    Handle panel = view(A, j0, j0, m - j0, b);
    Handle scalars = view(s, j0, 0, b, 1);
    const int col = first_col(j0);
    Handle B_br = view(B, j0, col, length_of(B) - j0, width_of(B) - col);
    apply_block(panel, scalars, B_br, false);
    remaining = j0;
  }
}

// Q^T * B, first block first; B has A's length.
void apply_q_transposed(CRV_Obj A, CRV_Obj s, CRV_Obj B) {
  const int m = length_of(A), k = reflector_count(A), nb = block_size(A);
  for (int j0 = 0; j0 < k;) {
    const int b = next_block_width(A, j0, CRV_SIDE_LEFT, k - j0, nb);
    Handle panel = view(A, j0, j0, m - j0, b);
    Handle scalars = view(s, j0, 0, b, 1);
    Handle B_rows = view(B, j0, 0, m - j0, width_of(B));
    apply_block(panel, scalars, B_rows, true);
    j0 += b;
  }
}

int check_q_and_solve(const char *routine, CRV_Obj A, CRV_Obj s, CRV_Obj B) {
  if (const int rc = check_objects(routine, {A, s, B})) return rc;
  if (!scalars_fit(s, reflector_count(A)) || length_of(B) != length_of(A))
    return bad_shape(routine);
  return 0;
}

}  // namespace

extern "C" {

int CRV_Form_Q(int trans, CRV_Obj A, CRV_Obj s, CRV_Obj Q) {
  if (const int rc = check_objects("CRV_Form_Q", {A, s, Q})) return rc;
  const int k = reflector_count(A);
  if (!scalars_fit(s, k) || length_of(Q) != length_of(A) || width_of(Q) < k)
    return bad_shape("CRV_Form_Q");
  CRV_Obj_set_to_identity(Q);
  // Rows and columns of Q before j0 are untouched by the blocks after j0.
  apply_last_block_first(
      A, s, Q, [](int j0) { return j0; }, trans == CRV_NO_TRANS ? nullptr : " not yet implemented");
  return 0;
}

int CRV_Form_Q_x(int trans, int uplo, CRV_Obj A, CRV_Obj s, CRV_Obj Q) {
  if (uplo == CRV_LOWER_TRIANGULAR) return CRV_Form_Q(trans, A, s, Q);
  // Vectors in the rows of A: reflector j is row j from column j on.
  if (const int rc = check_objects("CRV_Form_Q_x", {A, s, Q})) return rc;
  const int n = width_of(A), k = reflector_count(A), nb = block_size(A);
  if (!scalars_fit(s, k) || length_of(Q) != n || width_of(Q) != n) return bad_shape("CRV_Form_Q_x");
  CRV_Obj_set_to_identity(Q);
  for (int remaining = k; remaining > 0;) {
    const int b = std::min(remaining, nb);
    const int j0 = remaining - b;
    Handle panel = view(A, j0, j0, b, n - j0, CRV_ONTO_ROW);
    Handle scalars = view(s, j0, 0, b, 1);
    Handle Q_br = view(Q, j0, j0, n - j0, n - j0);
    // The block's multivectors run along Q's columns.
    Handle Q_br_rows = view(Q, j0, j0, n - j0, n - j0, CRV_ONTO_ROW);
    WyBlock block = wy_block(panel, scalars, Q_br_rows, b);
    if (trans == CRV_NO_TRANS)
      CRV_Apply_W_Y_transform(CRV_SIDE_LEFT, CRV_NO_TRANS, block.W, block.Y, Q_br);
    else
      CRV_Apply_W_Y_transform(CRV_SIDE_RIGHT, CRV_TRANS, block.W, block.Y, Q_br);
    remaining = j0;
  }
  return 0;
}

int CRV_QX_eq_B_solve_matrix(CRV_Obj A, CRV_Obj s, CRV_Obj B) {
  if (const int rc = check_q_and_solve("CRV_QX_eq_B_solve_matrix", A, s, B)) return rc;
  apply_q_transposed(A, s, B);
  return 0;
}

int CRV_QtX_eq_B_solve_matrix(CRV_Obj A, CRV_Obj s, CRV_Obj B) {
  if (const int rc = check_q_and_solve("CRV_QtX_eq_B_solve_matrix", A, s, B)) return rc;
  apply_last_block_first(
      A, s, B, [](int) { return 0; }, nullptr);
  return 0;
}

int CRV_Q_solve_matrix(int side, int trans, CRV_Obj A, CRV_Obj s, CRV_Obj B) {
  if (side != CRV_SIDE_LEFT) CRV_Abort("Case not yet implemented", 24, "CRV_Q_solve_matrix");
  if (trans == CRV_NO_TRANS) return CRV_QX_eq_B_solve_matrix(A, s, B);
  if (trans == CRV_TRANS) return CRV_QtX_eq_B_solve_matrix(A, s, B);
  CRV_Abort("Case not yet implemented", 21, "CRV_Q_solve_matrix");
  return 0;
}

// b := Q^T * b one reflector at a time: a global dot product and a local
// update per reflector, the vectors copied a distribution block at a time.
int CRV_Q_solve_mv_l_n(CRV_Obj A, CRV_Obj s, CRV_Obj b) {
  if (const int rc = check_q_and_solve("CRV_Q_solve_mv_l_n", A, s, b)) return rc;
  const int m = length_of(A), k = reflector_count(A);
  MPI_Datatype type = MPI_DATATYPE_NULL;
  CRV_Template t = nullptr;
  CRV_Obj_datatype(A, &type);
  CRV_Obj_template(A, &t);
  crv_alg::Constants constants(A, false, true);
  Handle tmp, tmp_part;
  CRV_Mscalar_create(type, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, t, tmp.out());
  CRV_Mscalar_create(type, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, t, tmp_part.out());
  // The updates are local only when b is spread like the vectors: work on a
  // copy conformal to A's columns.
  const int nrhs = width_of(b);
  Handle b_work;
  CRV_Mvector_create_conf_to(A, nrhs, b_work.out());
  CRV_Copy(b, b_work);
  for (int j0 = 0; j0 < k;) {
    Handle rest = view(A, j0, j0, m - j0, k - j0);
    int c = 0, owner = 0;
    CRV_Obj_split_size(rest, CRV_SIDE_LEFT, &c, &owner);
    c = std::min(c, k - j0);
    if (c <= 0) break;
    Handle panel = view(A, j0, j0, m - j0, c);
    Handle scalars = view(s, j0, 0, c, 1);
    Handle scalars_dup = crv_alg::duplicated(scalars);
    Handle panel_copy;
    CRV_Mvector_create_conf_to(panel, c, panel_copy.out());
    CRV_Copy(panel, panel_copy);
    for (int jj = 0; jj < c; ++jj) {
      const int j = j0 + jj;
      Handle a = view(panel_copy, jj, jj, m - j, 1);
      Handle unit = view(a, 0, 0, 1, 1);
      CRV_Obj_set_to_one(unit);
      Handle s_j = view(scalars_dup, jj, 0, 1, 1);
      for (int r = 0; r < nrhs; ++r) {
        Handle b_rest = view(b_work, j, r, m - j, 1);
        // tmp := s_j * (a^T * b_rest), the partial sums of the local rows
        // added over all processes
        CRV_Local_gemv(CRV_TRANS, constants.one, b_rest, a, constants.zero, tmp_part);
        CRV_Reduce(tmp_part, MPI_SUM, tmp);
        CRV_Local_scal(s_j, tmp);
        // b_rest := b_rest + tmp * a
        CRV_Local_axpy(tmp, a, b_rest);
      }
    }
    j0 += c;
  }
  CRV_Copy(b_work, b);
  return 0;
}

int CRV_Q_solve_mv(int side, int trans, CRV_Obj A, CRV_Obj s, CRV_Obj b) {
  if (side == CRV_SIDE_LEFT) {
    if (trans == CRV_NO_TRANS) return CRV_Q_solve_mv_l_n(A, s, b);
    if (trans == CRV_TRANS) stop_unsupported("CRV_Q_solve_mv: left, trans not yet implemented");
    stop_unsupported("CRV_Q_solve_mv: illegal value for trans");
  }
  if (side == CRV_SIDE_RIGHT) {
    if (trans == CRV_NO_TRANS)
      stop_unsupported("CRV_Q_solve_mv: right, notrans not yet implemented");
    if (trans == CRV_TRANS) stop_unsupported("CRV_Q_solve_mv: right, trans not yet implemented");
    stop_unsupported("CRV_Q_solve_mv: illegal value for trans");
  }
  stop_unsupported("CRV_Q_solve_mv: illegal value for side");
}

}  // extern "C"
