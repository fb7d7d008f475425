// Second entry point of the column-panel multiply with A in place; kept under
// its own name for callers that ask for it.
#include "gemm_stationary_a.hpp"

#include <corvane_algorithms.h>

extern "C" int CRV_Gemm_matpan(int nb, int transa, int transb, CRV_Obj alpha, CRV_Obj A,
                               CRV_Obj B, CRV_Obj beta, CRV_Obj C) {
  return crv_alg::gemm_stationary_a(nb, transa, transb, alpha, A, B, beta, C);
}
