// The checked public LU: entry check, the blocked factorization with the
// template's block size, exit check.
#include <corvane.h>

#include "corvane_factor.h"

extern "C" {

int CRV_LU(CRV_Obj A, CRV_Obj pivots) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  const int entry = checking ? CRV_LU_enter(A, pivots) : 0;
  CRV_Template t = nullptr;
  int result = 0;
  // Operands the entry check rejected are left alone rather than read.
  if (entry == 0 && CRV_Valid_object(A) && CRV_Valid_object(pivots) && CRV_Obj_template(A, &t) == 0 && t) {
    const int nb = CRV_Environ_nb_alg(CRV_OP_ALG, t);
    result = CRV_LU_right(nb, A, pivots);
  }
  if (!checking) return result;
  const int checked = CRV_LU_exit(A, pivots);
  // A failed factorization is reported even when the check itself passed.
  return result != 0 ? result : checked;
}

}  // extern "C"
