// Rank-2k update panel by panel: each panel of A and B is spread along C's
// rows and columns and handed to the local-part engine, so no reduction is
// needed.
#include "crv_alg_support.hpp"
#include "rank_update_local_part.hpp"

extern "C" int CRV_Syr2k_panpan(int nb, int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
                                CRV_Obj beta, CRV_Obj C) {
  using namespace crv_alg;
  if (nb <= 0) return 0;
  // beta goes with the first panel into the local-part engine, which scales
  // only triangle uplo: the other triangle of C is never written.
  Constants constants(C, false, false);
  const bool plain = trans == CRV_NO_TRANS;
  const int k = plain ? width_of(A) : length_of(A);
  nb = std::max(1, std::min(nb, k));
  Handle a_col = col_workspace(C, nb), b_col = col_workspace(C, nb);
  Handle a_row = row_workspace(C, nb), b_row = row_workspace(C, nb);
  // After a conjugate transpose the spread rows are the conjugate transposes
  // of the spread columns (A row = (A col)^H), which the symmetric diagonal
  // kernel cannot use: the engine then forms the diagonal blocks from all
  // four operands.
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(C, &datatype);
  const bool conjugated = trans == CRV_CONJ_TRANS &&
                          (datatype == MPI_DOUBLE_COMPLEX || datatype == MPI_COMPLEX);
  const Update kind = conjugated ? Update::Rank_2k_general : Update::Rank_2k;
  if (k == 0) {
    // C := beta * C on the triangle: zero operands.
    for (CRV_Obj w : {a_col.get(), b_col.get(), a_row.get(), b_row.get()}) CRV_Obj_set_to_zero(w);
    rank_update_local_part(kind, uplo, false, alpha, a_col, a_row, b_col, b_row, beta, C);
    return 0;
  }
  CRV_Obj factor = beta;
  Handle a_rest, b_rest;
  CRV_Obj_view_all(A, a_rest.out());
  CRV_Obj_view_all(B, b_rest.out());
  while (true) {
    const int b = std::min(nb, plain ? width_of(a_rest) : length_of(a_rest));
    if (b == 0) break;
    Handle a1, b1;
    if (plain) {
      CRV_Obj_vert_split_2(a_rest, b, a1.out(), a_rest.out());
      CRV_Obj_vert_split_2(b_rest, b, b1.out(), b_rest.out());
    } else {
      CRV_Obj_horz_split_2(a_rest, b, a1.out(), a_rest.out());
      CRV_Obj_horz_split_2(b_rest, b, b1.out(), b_rest.out());
      CRV_Obj_set_orientation(a1, CRV_ONTO_ROW);
      CRV_Obj_set_orientation(b1, CRV_ONTO_ROW);
    }
    if (b < nb) {
      a_col = view(a_col, 0, 0, length_of(a_col), b);
      b_col = view(b_col, 0, 0, length_of(b_col), b);
      a_row = view(a_row, 0, 0, b, width_of(a_row), CRV_ONTO_ROW);
      b_row = view(b_row, 0, 0, b, width_of(b_row), CRV_ONTO_ROW);
    }
    // A col := op(A1), A row := its transpose; likewise for B.
    CRV_Copy(a1, a_col);
    CRV_Copy(a_col, a_row);
    CRV_Copy(b1, b_col);
    CRV_Copy(b_col, b_row);
    if (conjugated) {
      CRV_Conjugate(a_col);
      CRV_Conjugate(b_col);
    }
    // C := C + alpha * (A col * B row + B col * A row) on triangle uplo
    rank_update_local_part(kind, uplo, false, alpha, a_col, a_row, b_col, b_row, factor, C);
    factor = constants.one;
  }
  return 0;
}
