// One blocked engine for the triangular solve and multiply members: the
// member name fixes side, triangle and transposition, which in turn fix the
// walking direction, the off-diagonal panel of A that is spread and the part
// of B it updates.
#pragma once

#include <corvane.h>

namespace crv_alg {

struct TriangularStep {
  int side;   // CRV_SIDE_LEFT or CRV_SIDE_RIGHT
  int uplo;   // CRV_LOWER_TRIANGULAR or CRV_UPPER_TRIANGULAR
  int trans;  // CRV_NO_TRANS, CRV_TRANS or CRV_CONJ_TRANS
  bool solve; // solve (B := op(A)^-1 B) or multiply (B := alpha op(A) B)
};

// alpha: the multiply factor (ignored by solves, whose diagonal kernel runs
// with one and whose update runs with minus one).
void triangular_blocked(const TriangularStep &step, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                        int nb);

}  // namespace crv_alg
