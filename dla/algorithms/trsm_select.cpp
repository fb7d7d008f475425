// Routers behind the public CRV_Trsm and CRV_Trmm: the blocked engine serves
// every side, triangle and transposition (the conjugate transpose through a
// conjugated copy of each spread panel). Solves apply alpha to B up front.
#include "crv_alg_support.hpp"
#include "trsm_trmm_blocked.hpp"

namespace {
int block_size(CRV_Obj A) {
  CRV_Template t = nullptr;
  CRV_Obj_template(A, &t);
  return std::max(1, CRV_Environ_nb_alg(CRV_OP_ALG, t));
}
}  // namespace

extern "C" {

int CRV_Trsm_blocked(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A,
                     CRV_Obj B) {
  // B := alpha * B
  CRV_Local_scal(alpha, B);
  crv_alg::triangular_blocked({side, uplo, trans, true}, diag, nullptr, A, B, block_size(A));
  return 0;
}

int CRV_Trmm_blocked(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A,
                     CRV_Obj B) {
  crv_alg::triangular_blocked({side, uplo, trans, false}, diag, alpha, A, B, block_size(A));
  return 0;
}

}  // extern "C"
