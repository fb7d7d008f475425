// Entry and exit checks of the panel factorization: argument tests and the
// routine-stack and allocator discipline of the checking frame.
#include <corvane.h>

#include "../core/crv_check_frame.hpp"
#include "corvane_factor.h"

namespace {

crv::check::Member lu_mv{"CRV_LU_mv", "CRV_LU_mv_enter", "CRV_LU_mv_exit", "CRV_LU_mv", false};

}  // namespace

extern "C" {

int CRV_LU_mv_enter(CRV_Obj A_mv, CRV_Obj A11_dup, CRV_Obj piv_dup) {
  crv::check::Entry e(lu_mv);
  if (e.parameters()) {
    e.valid(A_mv, "A_mv");
    e.valid(A11_dup, "A11_dup");
    if (e.valid(piv_dup, "piv_dup")) {
      MPI_Datatype datatype = MPI_DATATYPE_NULL;
      CRV_Obj_datatype(piv_dup, &datatype);
      e.code(datatype == MPI_INT, "pivots must be of type MPI_INT");
    }
  }
  return e.finish();
}

int CRV_LU_mv_exit(CRV_Obj, CRV_Obj, CRV_Obj) {
  return crv::check::exit_frame(lu_mv, [] { return 0; });
}

}  // extern "C"
