// Chooses the multiply variant behind the public CRV_Gemm: the operand that
// stays in place is the larger of A and B, so the smaller one is the one
// spread panel by panel (ties keep A in place).
#include "crv_alg_support.hpp"

extern "C" int CRV_Gemm_blocked(int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                                CRV_Obj beta, CRV_Obj C) {
  using namespace crv_alg;
  if (!same_kind({A, B, C})) return 0;
  const int m = length_of(C), n = width_of(C);
  const bool a_plain = transa == CRV_NO_TRANS, b_plain = transb == CRV_NO_TRANS;
  const int k = a_plain ? width_of(A) : length_of(A);
  if ((a_plain ? length_of(A) : width_of(A)) != m || (b_plain ? length_of(B) : width_of(B)) != k ||
      (b_plain ? width_of(B) : length_of(B)) != n)
    return 0;
  CRV_Template t = nullptr;
  CRV_Obj_template(C, &t);
  const int nb = std::max(1, CRV_Environ_nb_alg(CRV_OP_ALG, t));
  const long a_size = static_cast<long>(length_of(A)) * width_of(A);
  const long b_size = static_cast<long>(length_of(B)) * width_of(B);
  if (b_size > a_size) return CRV_Gemm_B(nb, transa, transb, alpha, A, B, beta, C);
  return CRV_Gemm_A(nb, transa, transb, alpha, A, B, beta, C);
}
