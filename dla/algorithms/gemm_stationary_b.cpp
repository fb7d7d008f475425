// C := alpha * op(A) * op(B) + beta * C by row panels of C; B never moves,
// each panel of A is spread once and the partial products are summed into C
// with one reduction per panel.
#include "crv_alg_support.hpp"

namespace {

// Holds B conjugated for the lifetime of the scope, so that B^H can be used
// as B^T; the caller sees its own values again on return.
class ConjugatedWhile {
 public:
  ConjugatedWhile(CRV_Obj obj, bool active) : obj_(obj), active_(active) {
    if (active_) CRV_Conjugate(obj_);
  }
  ~ConjugatedWhile() {
    if (active_) CRV_Conjugate(obj_);
  }
  ConjugatedWhile(const ConjugatedWhile &) = delete;
  ConjugatedWhile &operator=(const ConjugatedWhile &) = delete;

 private:
  CRV_Obj obj_;
  bool active_;
};

}  // namespace

extern "C" int CRV_Gemm_B(int nb, int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                          CRV_Obj beta, CRV_Obj C) {
  using namespace crv_alg;
  // C := beta * C once, so that every panel update is a pure addition.
  CRV_Local_scal(beta, C);
  Constants constants(C, false, true);
  // Capped by the width of C, also here where the panels are rows.
  nb = std::min(nb, width_of(C));
  if (nb <= 0) return 0;

  Handle c_rest, a_rest;
  CRV_Obj_view_all(C, c_rest.out());
  CRV_Obj_view_all(A, a_rest.out());
  Handle p_col = col_workspace(B, nb), p_row = row_workspace(B, nb);
  const ConjugatedWhile conjugated_b(B, transb == CRV_CONJ_TRANS);

  const bool b_plain = transb == CRV_NO_TRANS;
  while (true) {
    const int b = std::min(nb, length_of(c_rest));
    if (b == 0) break;
    Handle c1, a1;
    CRV_Obj_horz_split_2(c_rest, b, c1.out(), c_rest.out());
    CRV_Obj_set_orientation(c1, CRV_ONTO_ROW);
    if (transa == CRV_NO_TRANS) {
      CRV_Obj_horz_split_2(a_rest, b, a1.out(), a_rest.out());
      CRV_Obj_set_orientation(a1, CRV_ONTO_ROW);
    } else {
      CRV_Obj_vert_split_2(a_rest, b, a1.out(), a_rest.out());
    }
    if (b < nb) {
      p_col = view(p_col, 0, 0, length_of(p_col), b);
      p_row = view(p_row, 0, 0, b, width_of(p_row), CRV_ONTO_ROW);
    }
    if (b_plain) {
      // P_col := A1^T (aligned with B's rows); P_row := alpha * op'(P_col) * B
      CRV_Copy(a1, p_col);
      CRV_Local_gemm(transa == CRV_NO_TRANS ? CRV_TRANS : transa, CRV_NO_TRANS, alpha, p_col, B,
                     constants.zero, p_row);
      // C1 := C1 + sum over process rows of P_row
      CRV_Reduce_x(CRV_SHAPE_GENERAL, p_row, constants.one, c1);
    } else {
      // P_row := A1 (aligned with B's columns); P_col := alpha * B * op'(P_row) = C1^T
      CRV_Copy(a1, p_row);
      CRV_Local_gemm(CRV_NO_TRANS, transa == CRV_NO_TRANS ? CRV_TRANS : transa, alpha, B, p_row,
                     constants.zero, p_col);
      // C1 := C1 + (sum over process columns of P_col)^T
      CRV_Reduce_x(CRV_SHAPE_GENERAL, p_col, constants.one, c1);
    }
  }
  return 0;
}
