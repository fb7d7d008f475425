// General left solves B := op(A)^-1 * (alpha * B) with the transposition as
// an argument (CRV_CONJ_TRANS included) and the algorithmic block size.
#include "crv_alg_support.hpp"
#include "trsm_trmm_blocked.hpp"

namespace {
int general_left_solve(int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B) {
  // B := alpha * B
  CRV_Local_scal(alpha, B);
  CRV_Template t = nullptr;
  CRV_Obj_template(A, &t);
  const int nb = std::min(CRV_Environ_nb_alg(CRV_OP_ALG, t), crv_alg::length_of(B));
  crv_alg::triangular_blocked({CRV_SIDE_LEFT, uplo, trans, true}, diag, nullptr, A, B, nb);
  return 0;
}
}  // namespace

extern "C" {

int CRV_Trsm_left_lower(int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B) {
  return general_left_solve(CRV_LOWER_TRIANGULAR, trans, diag, alpha, A, B);
}
int CRV_Trsm_left_upper(int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B) {
  return general_left_solve(CRV_UPPER_TRIANGULAR, trans, diag, alpha, A, B);
}

}  // extern "C"
