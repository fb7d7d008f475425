// Blocked symmetric multiply C := C + alpha * A * B (left) or C + alpha * B * A
// (right), A symmetric in one stored triangle. Each step adds the
// contribution of block column (left) / block row (right) p of the full A:
// the stored panels above and below the diagonal block are spread aligned
// with C0 and C2, so all products are local.
#include "crv_alg_support.hpp"

namespace {

int symm_blocked(int side, int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj C, int nb) {
  using namespace crv_alg;
  const bool left = side == CRV_SIDE_LEFT, lower = uplo == CRV_LOWER_TRIANGULAR;
  Constants constants(A, false, false);
  const int n = length_of(A), m = left ? width_of(C) : length_of(C);
  if (nb <= 0) return 0;
  for (int p = 0; p < n;) {
    const int b = std::min(nb, n - p), r = n - p - b;
    Handle a11 = view(A, p, p, b, b);
    // The block of the full A beside C0 and beside C2, from the stored triangle:
    // lower: A10 (row panel, marked) and A21; upper: A01 and A12 (marked).
    Handle before = lower ? view(A, p, 0, b, p, CRV_ONTO_ROW) : view(A, 0, p, p, b);
    Handle after = lower ? view(A, p + b, p, r, b) : view(A, p, p + b, b, r, CRV_ONTO_ROW);
    Handle b1 = left ? view(B, p, 0, b, m, CRV_ONTO_ROW) : view(B, 0, p, m, b);
    Handle c1 = left ? view(C, p, 0, b, m, CRV_ONTO_ROW) : view(C, 0, p, m, b);
    Handle c0 = left ? view(C, 0, 0, p, m) : view(C, 0, 0, m, p);
    Handle c2 = left ? view(C, p + b, 0, r, m) : view(C, 0, p + b, m, r);

    Handle before_spread = left ? col_workspace(c0, b) : row_workspace(c0, b);
    Handle after_spread = left ? col_workspace(c2, b) : row_workspace(c2, b);
    Handle b1_spread = left ? row_workspace(c0, b) : col_workspace(c0, b);
    Handle c1_spread = left ? row_workspace(c0, b) : col_workspace(c0, b);
    CRV_Copy(before, before_spread);
    CRV_Copy(after, after_spread);
    CRV_Copy(b1, b1_spread);
    CRV_Copy(c1, c1_spread);
    Handle a11_dup = duplicated(a11);
    if (left) {
      // C0 := C0 + alpha * A(0:p, p) * B1;  C2 := C2 + alpha * A(p+b:n, p) * B1
      CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, alpha, before_spread, b1_spread, constants.one, c0);
      CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, alpha, after_spread, b1_spread, constants.one, c2);
    } else {
      // C0 := C0 + alpha * B1 * A(p, 0:p);  C2 := C2 + alpha * B1 * A(p, p+b:n)
      CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, alpha, b1_spread, before_spread, constants.one, c0);
      CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, alpha, b1_spread, after_spread, constants.one, c2);
    }
    // C1 := C1 + alpha * A11 * B1 (left) or C1 + alpha * B1 * A11 (right)
    CRV_Local_symm(side, uplo, alpha, a11_dup, b1_spread, constants.one, c1_spread);
    CRV_Copy(c1_spread, c1);
    p += b;
  }
  return 0;
}

}  // namespace

extern "C" {

int CRV_Symm_left_lower(CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj C, int nb) {
  return symm_blocked(CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, alpha, A, B, C, nb);
}
int CRV_Symm_left_upper(CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj C, int nb) {
  return symm_blocked(CRV_SIDE_LEFT, CRV_UPPER_TRIANGULAR, alpha, A, B, C, nb);
}
int CRV_Symm_right_lower(CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj C, int nb) {
  return symm_blocked(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, alpha, A, B, C, nb);
}
int CRV_Symm_right_upper(CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj C, int nb) {
  return symm_blocked(CRV_SIDE_RIGHT, CRV_UPPER_TRIANGULAR, alpha, A, B, C, nb);
}

}  // extern "C"
