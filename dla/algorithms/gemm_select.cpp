// Chooses the multiply variant behind the public CRV_Gemm: the operand that
// stays in place is the larger of A and B, so the smaller one is the one
// spread panel by panel (ties: see below).
#include "crv_alg_support.hpp"

namespace {
constexpr int kPanelTarget = 256;
}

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
  // Panels of several distribution blocks: fewer spreads and reductions and
  // wider local products; the reduction volume per call does not change.
  const int block = std::max(1, CRV_Environ_nb_alg(CRV_OP_ALG, t));
  const int nb = block * std::max(1, kPanelTarget / block);
  const long a_size = static_cast<long>(length_of(A)) * width_of(A);
  const long b_size = static_cast<long>(length_of(B)) * width_of(B);
  // Equal sizes: on a grid with more process columns than rows, B in place
  // sums its partial products over the shorter process columns (none at all
  // on a 1 x P grid); otherwise A in place does.
  const bool b_in_place = b_size > a_size || (b_size == a_size && t && t->npcols > t->nprows);
  if (b_in_place) return CRV_Gemm_B(nb, transa, transb, alpha, A, B, beta, C);
  return CRV_Gemm_A(nb, transa, transb, alpha, A, B, beta, C);
}
