// The eight specialised triangular solves; the name fixes side, triangle and
// transposition (see trsm_trmm_blocked.cpp for the per-step work).
#include "crv_alg_support.hpp"
#include "trsm_trmm_blocked.hpp"

namespace {
// Runs the shared blocked engine in solve mode, overwriting B with the solution. The engine gets a
// null alpha, which solve mode never reads, so any scaling of B must be done before the call.
int solve(int side, int uplo, int trans, int diag, CRV_Obj A, CRV_Obj B, int nb) {
  crv_alg::triangular_blocked({side, uplo, trans, true}, diag, nullptr, A, B, nb);
  // The engine returns nothing, so this 0 carries no status; it also comes back when nb <= 0
  // leaves B untouched.
  return 0;
}
}  // namespace

extern "C" {

int CRV_Trsm_left_lower_notrans(int diag, CRV_Obj A, CRV_Obj B, int nb) {
  // Forward substitution: order 5 with nb 2 solves blocks at 0, 2 and 4, the last of size 1.
  return solve(CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, diag, A, B, nb);
}
int CRV_Trsm_left_upper_notrans(int diag, CRV_Obj A, CRV_Obj B, int nb) {
  return solve(CRV_SIDE_LEFT, CRV_UPPER_TRIANGULAR, CRV_NO_TRANS, diag, A, B, nb);
}
int CRV_Trsm_left_lower_trans(int diag, CRV_Obj A, CRV_Obj B, int nb) {
  return solve(CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, CRV_TRANS, diag, A, B, nb);
}
int CRV_Trsm_left_upper_trans(int diag, CRV_Obj A, CRV_Obj B, int nb) {
  return solve(CRV_SIDE_LEFT, CRV_UPPER_TRIANGULAR, CRV_TRANS, diag, A, B, nb);
}
int CRV_Trsm_right_lower_notrans(int diag, CRV_Obj A, CRV_Obj B, int nb) {
  return solve(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, diag, A, B, nb);
}
int CRV_Trsm_right_upper_notrans(int diag, CRV_Obj A, CRV_Obj B, int nb) {
  return solve(CRV_SIDE_RIGHT, CRV_UPPER_TRIANGULAR, CRV_NO_TRANS, diag, A, B, nb);
}
int CRV_Trsm_right_lower_trans(int diag, CRV_Obj A, CRV_Obj B, int nb) {
  // The transpose makes the solved columns update those after them, so this also walks forward.
  return solve(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, CRV_TRANS, diag, A, B, nb);
}
int CRV_Trsm_right_upper_trans(int diag, CRV_Obj A, CRV_Obj B, int nb) {
  return solve(CRV_SIDE_RIGHT, CRV_UPPER_TRIANGULAR, CRV_TRANS, diag, A, B, nb);
}

}  // extern "C"
