// Chooses the multiply variant behind the public CRV_Gemm: the operand that
// stays in place is the larger of A and B, so the smaller one is the one
// spread panel by panel (ties keep A in place).
#include "crv_alg_support.hpp"

extern "C" int CRV_Gemm_blocked(int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                                CRV_Obj beta, CRV_Obj C) {
  using namespace crv_alg;
  CRV_Template t = nullptr;
  CRV_Obj_template(C, &t);
  const int nb = std::max(1, CRV_Environ_nb_alg(CRV_OP_ALG, t));
  const long a_size = static_cast<long>(length_of(A)) * width_of(A);
  const long b_size = static_cast<long>(length_of(B)) * width_of(B);
  if (b_size > a_size) return CRV_Gemm_B(nb, transa, transb, alpha, A, B, beta, C);
  return CRV_Gemm_A(nb, transa, transb, alpha, A, B, beta, C);
}
