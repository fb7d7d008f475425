// Blocked triangular solve / multiply with many right-hand sides. Per step:
// duplicate the diagonal block A11, spread the current panel B1 and the
// off-diagonal panel of A laid out like the part of B they update, do the
// diagonal work redundantly on the spread B1, update with one local multiply
// (no reduction: both spread operands are aligned with the updated part) and
// store B1 back.
#include "trsm_trmm_blocked.hpp"

#include "crv_alg_support.hpp"

namespace crv_alg {

void triangular_blocked(const TriangularStep &s, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                        int nb) {
  const bool left = s.side == CRV_SIDE_LEFT;
  const bool transposed = s.trans != CRV_NO_TRANS;
  const bool lower = s.uplo == CRV_LOWER_TRIANGULAR;
  // The off-diagonal update touches the blocks after B1 (B2) for an
  // effectively lower triangle, the blocks before it (B0) otherwise.
  const bool updates_after = left ? (lower != transposed) : (lower == transposed);
  // Solves need X1 first, so they walk towards the blocks they update;
  // multiplies need the old B1, so they walk away from them.
  const bool forward = s.solve ? updates_after : !updates_after;
  // Left no-trans and right trans read a column panel of A below/above A11;
  // the others a row panel beside it, copied as row vectors.
  const bool column_panel = left != transposed;

  Constants constants(A, s.solve, false);
  const int n = length_of(A);
  const int b_length = length_of(B), b_width = width_of(B);
  if (nb <= 0 || n == 0) return;
  nb = std::min(nb, n);
  // Workspaces for the widest step, made once: every step works on views of
  // them. Aligned with all of B, so a view at the updated part's offset is
  // aligned with that part.
  Handle b1_space = left ? row_workspace(B, nb) : col_workspace(B, nb);
  Handle panel_space = left ? col_workspace(B, nb) : row_workspace(B, nb);
  Handle a11_space;
  CRV_Mscalar_create_conf_to(view(A, 0, 0, nb, nb), CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS,
                             a11_space.out());
  for (int done = 0; done < n;) {
    const int b = std::min(nb, n - done);
    const int p = forward ? done : n - done - b;  // first index of the diagonal block
    const int q = updates_after ? p + b : 0;      // first index of the updated part
    const int r = updates_after ? n - p - b : p;  // its extent

    Handle a11 = view(A, p, p, b, b);
    Handle panel = column_panel ? view(A, q, p, r, b) : view(A, p, q, b, r, CRV_ONTO_ROW);
    Handle b1 = left ? view(B, p, 0, b, b_width, CRV_ONTO_ROW) : view(B, 0, p, b_length, b);
    Handle updated = left ? view(B, q, 0, r, b_width) : view(B, 0, q, b_length, r);

    Handle b1_spread = left ? view(b1_space, 0, 0, b, b_width, CRV_ONTO_ROW)
                            : view(b1_space, 0, 0, b_length, b);
    Handle panel_spread = left ? view(panel_space, q, 0, r, b)
                               : view(panel_space, 0, q, b, r, CRV_ONTO_ROW);
    CRV_Copy(b1, b1_spread);
    CRV_Copy(panel, panel_spread);
    // The copy, never A, carries the conjugation of a conjugate transpose.
    if (s.trans == CRV_CONJ_TRANS) CRV_Conjugate(panel_spread);
    CRV_Obj update_factor = s.solve ? constants.minus_one.get() : alpha;
    CRV_Obj lhs = left ? panel_spread.get() : b1_spread.get();
    CRV_Obj rhs = left ? b1_spread.get() : panel_spread.get();

    // Multiply: B_upd := B_upd + alpha * (A panel x old B1), before B1 changes.
    if (!s.solve) CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, update_factor, lhs, rhs,
                                 constants.one, updated);
    Handle a11_dup = view(a11_space, 0, 0, b, b);
    CRV_Copy(a11, a11_dup);
    if (s.solve) {
      // X1 := op(A11)^-1 * B1 (left) or B1 * op(A11)^-1 (right)
      CRV_Local_trsm(s.side, s.uplo, s.trans, diag, constants.one, a11_dup, b1_spread);
      // B_upd := B_upd - (A panel x X1)
      CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, update_factor, lhs, rhs, constants.one, updated);
    } else {
      // B1 := alpha * op(A11) * B1 (left) or alpha * B1 * op(A11) (right)
      CRV_Local_trmm(s.side, s.uplo, s.trans, diag, alpha, a11_dup, b1_spread);
    }
    CRV_Copy(b1_spread, b1);
    done += b;
  }
}

}  // namespace crv_alg
