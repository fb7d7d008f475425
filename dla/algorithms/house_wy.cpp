// Blocks of Householder reflectors in the WY form I + W * Y^T: building W and
// Y from b stored vectors, and applying the block to a matrix from either
// side, transposed or not. Transposes are plain (no conjugation) for complex
// data as well.
#include <corvane.h>

#include <algorithm>

#include "crv_alg_support.hpp"
#include "house_support.hpp"

namespace {

using crv_alg::Constants;
using crv_alg::Handle;
using crv_alg::length_of;
using crv_alg::view;
using crv_alg::width_of;

constexpr const char *kApplySource = "CRV_Apply_W_Y";

}  // namespace

extern "C" {

// W(:, c) := s_c * (y_c + W(:, 0..c-1) * (Y(:, 0..c-1)^T * y_c)), so that
// H_0 * ... * H_(b-1) = I + W * Y^T. All the products Y^T * y_c come from one
// sum over all processes, G := Y^T * Y; then W = Y * T with the b x b upper
// triangle T(:, c) = s_c * (e_c + T(0..c-1, 0..c-1) * G(0..c-1, c)), built
// redundantly on every process.
int CRV_Compute_WY(CRV_Obj A, CRV_Obj s, CRV_Obj W, CRV_Obj Y) {
  Constants constants(A, false, true);
  CRV_Obj_set_to_zero(W);
  CRV_Obj_set_to_zero(Y);
  const int rows = length_of(A), b = width_of(A);
  if (b == 0) return 0;
  // Y := the vectors with their units and the zeros above them
  for (int j = 0; j < b; ++j) {
    const int below = std::max(rows - j, 0), top = std::min(j, rows);
    Handle a1 = view(A, top, j, below, 1);
    Handle y1 = view(Y, top, j, below, 1);
    CRV_Local_copy(a1, y1);
    if (below > 0) {
      Handle unit = view(y1, 0, 0, 1, 1);
      CRV_Obj_set_to_one(unit);
    }
  }
  // G := Y^T * Y, summed over the processes holding rows
  Handle G = crv_house::duplicated_block(A, b, b), G_part = crv_house::duplicated_block(A, b, b);
  Handle T = crv_house::duplicated_block(A, b, b);
  CRV_Local_gemm(CRV_TRANS, CRV_NO_TRANS, constants.one, Y, Y, constants.zero, G_part);
  CRV_Reduce(G_part, MPI_SUM, G);
  crv_house::wy_triangle(G, s, T);
  // W := Y * T
  CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, constants.one, Y, T, constants.zero, W);
  return 0;
}

// B := (I + W * Y^T) * B: W and Y are spread along B's rows, the k x n
// product Y^T * B is summed down the process columns.
int crv_Apply_W_Y_transform_L_N(CRV_Obj W, CRV_Obj Y, CRV_Obj B) {
  const int k = width_of(W);
  Constants constants(W, false, true);
  Handle w_col = crv_alg::col_workspace(B, k);
  Handle y_col = crv_alg::col_workspace(B, k);
  Handle t = crv_alg::row_workspace(B, k);
  Handle t_part = crv_alg::row_workspace(B, k);
  CRV_Copy(W, w_col);
  CRV_Copy(Y, y_col);
  // T := Y^T * B
  CRV_Local_gemm(CRV_TRANS, CRV_NO_TRANS, constants.one, y_col, B, constants.zero, t_part);
  CRV_Reduce(t_part, MPI_SUM, t);
  // B := B + W * T
  CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, constants.one, w_col, t, constants.one, B);
  return 0;
}

// B := B * (I + W * Y^T): the mirror image, W and Y spread along B's columns.
int crv_Apply_W_Y_transform_R_N(CRV_Obj W, CRV_Obj Y, CRV_Obj B) {
  const int k = width_of(W);
  Constants constants(W, false, true);
  Handle w_row = crv_alg::row_workspace(B, k);
  Handle y_row = crv_alg::row_workspace(B, k);
  Handle t = crv_alg::col_workspace(B, k);
  Handle t_part = crv_alg::col_workspace(B, k);
  CRV_Copy(W, w_row);
  CRV_Copy(Y, y_row);
  // T := B * W
  CRV_Local_gemm(CRV_NO_TRANS, CRV_TRANS, constants.one, B, w_row, constants.zero, t_part);
  CRV_Reduce(t_part, MPI_SUM, t);
  // B := B + T * Y^T
  CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, constants.one, t, y_row, constants.one, B);
  return 0;
}

int CRV_Apply_W_Y_transform(int side, int trans, CRV_Obj W, CRV_Obj Y, CRV_Obj B) {
  if (static_cast<long>(length_of(B)) * width_of(B) == 0) return 0;
  if (trans == CRV_TRANS) {
    // (I + W * Y^T)^T = I + Y * W^T
    if (side == CRV_SIDE_LEFT) return crv_Apply_W_Y_transform_L_N(Y, W, B);
    if (side == CRV_SIDE_RIGHT) return crv_Apply_W_Y_transform_R_N(Y, W, B);
    CRV_Abort("CRV_Apply_W_Y_transform: Invalid side specification", 46, kApplySource);
  } else if (trans == CRV_NO_TRANS) {
    if (side == CRV_SIDE_LEFT) return crv_Apply_W_Y_transform_L_N(W, Y, B);
    if (side == CRV_SIDE_RIGHT) return crv_Apply_W_Y_transform_R_N(W, Y, B);
    CRV_Abort("CRV_Apply_W_Y_transform: Invalid side specification", 61, kApplySource);
  } else {
    CRV_Abort("CRV_Apply_W_Y_transform: Invalid transpose specification", 66, kApplySource);
  }
  return 0;
}

}  // extern "C"
