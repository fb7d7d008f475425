// Entry and exit checks of the panel factorization: argument tests and the
// routine-stack and allocator discipline of the checking frame; with
// sequential checking, the saved panel factored by the local kernel and
// compared with the parallel result.
#include <corvane.h>

#include <cstdio>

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
  if (e.sequential() && e.count() == 0) e.keep({A_mv});
  return e.finish();
}

int CRV_LU_mv_exit(CRV_Obj A_mv, CRV_Obj, CRV_Obj) {
  return crv::check::exit_frame(lu_mv, [&] {
    CRV_Obj expected = lu_mv.copies[0];
    if (!expected) return 0;
    CRV_Local_lu(expected, nullptr);
    CRV_Obj result = crv::check::duplicate(A_mv);
    const double scale = crv::check::scale_of({result});
    const double d = CRV_Local_abs_diff(result, expected);
    CRV_Obj_free(&result);
    // A NaN difference fails as well.
    if (!(d <= crv::check::factor_by_datatype(expected, 1e-7) * scale)) {
      CRV_Warning("CRV_LU_mv: large relative error encountered");
      std::printf("diff = %le, max_A = %le\n", d, scale);
      return -1;
    }
    return 0;
  });
}

}  // extern "C"
