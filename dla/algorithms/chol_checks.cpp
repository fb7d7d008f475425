// Entry and exit checks of the Cholesky factorization: argument tests, and
// with sequential checking a comparison with the local kernel run on a whole
// copy of the input.
#include <corvane.h>

#include "../core/crv_check_frame.hpp"
#include "corvane_factor.h"

namespace {

crv::check::Member chol{"CRV_Chol", "CRV_Chol_enter", "CRV_Chol_exit", "CRV_Chol", false};

bool numeric(MPI_Datatype d) {
  return d == MPI_FLOAT || d == MPI_DOUBLE || d == MPI_COMPLEX || d == MPI_DOUBLE_COMPLEX;
}

}  // namespace

extern "C" {

int CRV_Chol_enter(int uplo, CRV_Obj A) {
  crv::check::Entry e(chol);
  if (e.parameters()) {
    e.code(CRV_Valid_uplo_parameter(uplo) != 0, "Invalid parameter uplo");
    if (e.matrix(A, "A")) {
      int length = 0, width = 0;
      MPI_Datatype datatype = MPI_DATATYPE_NULL;
      CRV_Obj_global_length(A, &length);
      CRV_Obj_global_width(A, &width);
      CRV_Obj_datatype(A, &datatype);
      e.code(length == width, "A is not square");
      e.code(numeric(datatype), "datatype not yet supported");
    }
  }
  if (e.sequential() && e.count() == 0) e.keep({A});
  return e.finish();
}

int CRV_Chol_exit(int, CRV_Obj A) {
  return crv::check::exit_frame(chol, [&] {
    CRV_Obj expected = chol.copies[0];
    if (!expected) return 0;
    // A failed factorization is reported by its result, not compared.
    if (CRV_Local_chol(CRV_LOWER_TRIANGULAR, expected) != 0) return 0;
    CRV_Obj result = crv::check::duplicate(A);
    const double scale = crv::check::scale_of({expected});
    const int rc = crv::check::compare_relative(result, expected, scale,
                                                crv::check::factor_by_datatype(expected, 1e-7),
                                                "CRV_Chol");
    CRV_Obj_free(&result);
    return rc;
  });
}

}  // extern "C"
