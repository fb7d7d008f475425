// C := alpha * op(A) * op(B) + beta * C by column panels of C; A never moves,
// each panel of B is spread once and the partial products are summed into C
// with one reduction per panel.
#include "gemm_stationary_a.hpp"

#include "crv_alg_support.hpp"

namespace crv_alg {

int gemm_stationary_a(int nb, int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                      CRV_Obj beta, CRV_Obj C) {
  // C := beta * C once, so that every panel update is a pure addition.
  CRV_Local_scal(beta, C);
  Constants constants(C, false, true);
  nb = std::min(nb, width_of(C));
  if (nb <= 0) return 0;

  Handle c_rest, b_rest;
  CRV_Obj_view_all(C, c_rest.out());
  CRV_Obj_view_all(B, b_rest.out());
  Handle p_col = col_workspace(A, nb), p_row = row_workspace(A, nb);

  const bool a_in_place = transa == CRV_NO_TRANS;
  while (true) {
    const int b = std::min(nb, width_of(c_rest));
    if (b == 0) break;
    Handle c1, b1;
    CRV_Obj_vert_split_2(c_rest, b, c1.out(), c_rest.out());
    if (transb == CRV_NO_TRANS) {
      CRV_Obj_vert_split_2(b_rest, b, b1.out(), b_rest.out());
    } else {
      CRV_Obj_horz_split_2(b_rest, b, b1.out(), b_rest.out());
      CRV_Obj_set_orientation(b1, CRV_ONTO_ROW);
    }
    if (b < nb) {
      // Only the last panel is narrower: views replace the workspaces.
      p_col = view(p_col, 0, 0, length_of(p_col), b);
      p_row = view(p_row, 0, 0, b, width_of(p_row), CRV_ONTO_ROW);
    }
    if (a_in_place) {
      // P_row := B1^T (aligned with A's columns); P_col := alpha * A * P_row^T
      CRV_Copy(b1, p_row);
      CRV_Local_gemm(CRV_NO_TRANS, transb == CRV_NO_TRANS ? CRV_TRANS : transb, alpha, A, p_row,
                     constants.zero, p_col);
      // C1 := C1 + sum over process columns of P_col
      CRV_Reduce_x(CRV_SHAPE_GENERAL, p_col, constants.one, c1);
    } else {
      // P_col := B1 (aligned with A's rows); P_row := alpha * P_col^T * op'(A) = C1^T
      CRV_Copy(b1, p_col);
      CRV_Local_gemm(transb == CRV_NO_TRANS ? CRV_TRANS : transb,
                     transa == CRV_TRANS ? CRV_NO_TRANS : CRV_CONJ, alpha, p_col, A,
                     constants.zero, p_row);
      // C1 := C1 + (sum over process rows of P_row)^T
      CRV_Reduce_x(CRV_SHAPE_GENERAL, p_row, constants.one, c1);
    }
  }
  return 0;
}

}  // namespace crv_alg

extern "C" int CRV_Gemm_A(int nb, int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                          CRV_Obj beta, CRV_Obj C) {
  return crv_alg::gemm_stationary_a(nb, transa, transb, alpha, A, B, beta, C);
}
