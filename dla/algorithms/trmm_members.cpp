// The eight specialised triangular multiplies; the name fixes side, triangle
// and transposition (see trsm_trmm_blocked.cpp for the per-step work).
#include "crv_alg_support.hpp"
#include "trsm_trmm_blocked.hpp"

namespace {
// Runs the shared blocked engine in multiply mode, overwriting B with the product. alpha goes in
// unapplied because the engine scales both the off-diagonal update and the diagonal product by it,
// so a caller that scaled B first would apply it twice. Shapes are not checked here, and nb <= 0
// leaves B unchanged.
void multiply(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
              int nb) {
  crv_alg::triangular_blocked({side, uplo, trans, false}, diag, alpha, A, B, nb);
}
}  // namespace

extern "C" {

void CRV_Trmm_left_lower_notrans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb) {
  // Walks from the last block up, since each step adds old B1 into the rows below: order 5 with nb
  // 2 takes blocks at 3, 1 and 0.
  multiply(CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, diag, alpha, A, B, nb);
}
void CRV_Trmm_left_upper_notrans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb) {
  multiply(CRV_SIDE_LEFT, CRV_UPPER_TRIANGULAR, CRV_NO_TRANS, diag, alpha, A, B, nb);
}
void CRV_Trmm_left_lower_trans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb) {
  multiply(CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, CRV_TRANS, diag, alpha, A, B, nb);
}
void CRV_Trmm_left_upper_trans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb) {
  multiply(CRV_SIDE_LEFT, CRV_UPPER_TRIANGULAR, CRV_TRANS, diag, alpha, A, B, nb);
}
void CRV_Trmm_right_lower_notrans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb) {
  // From the right, a lower triangle updates the columns before B1, so the walk runs forward.
  multiply(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, diag, alpha, A, B, nb);
}
void CRV_Trmm_right_upper_notrans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb) {
  multiply(CRV_SIDE_RIGHT, CRV_UPPER_TRIANGULAR, CRV_NO_TRANS, diag, alpha, A, B, nb);
}
void CRV_Trmm_right_lower_trans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb) {
  multiply(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, CRV_TRANS, diag, alpha, A, B, nb);
}
void CRV_Trmm_right_upper_trans(int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, int nb) {
  multiply(CRV_SIDE_RIGHT, CRV_UPPER_TRIANGULAR, CRV_TRANS, diag, alpha, A, B, nb);
}

}  // extern "C"
