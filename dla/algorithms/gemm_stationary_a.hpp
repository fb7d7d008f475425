// Column-panel multiply with A kept in place, shared by CRV_Gemm_A and
// CRV_Gemm_matpan (two entry points, one algorithm).
#pragma once

#include <corvane.h>

namespace crv_alg {
int gemm_stationary_a(int nb, int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                      CRV_Obj beta, CRV_Obj C);
}
