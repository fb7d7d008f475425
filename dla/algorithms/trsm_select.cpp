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

// Square A whose order matches B's rows (left) or columns (right).
bool conformal(int side, CRV_Obj A, CRV_Obj B) {
  using namespace crv_alg;
  if (!same_kind({A, B})) return false;
  const int n = length_of(A);
  return width_of(A) == n && (side == CRV_SIDE_LEFT ? length_of(B) : width_of(B)) == n;
}
}  // namespace

extern "C" {

int CRV_Trsm_blocked(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A,
                     CRV_Obj B) {
  if (!conformal(side, A, B)) return 0;
  // B := alpha * B
  CRV_Local_scal(alpha, B);
  crv_alg::triangular_blocked({side, uplo, trans, true}, diag, nullptr, A, B, block_size(A));
  return 0;
}

int CRV_Trmm_blocked(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A,
                     CRV_Obj B) {
  if (!conformal(side, A, B)) return 0;
  crv_alg::triangular_blocked({side, uplo, trans, false}, diag, alpha, A, B, block_size(A));
  return 0;
}

}  // extern "C"
