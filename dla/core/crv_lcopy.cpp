// Local-part copies between a distributed object and a duplicated
// multiscalar of the same size: each process moves only the elements it
// owns, so that a sum over the processes rebuilds the whole object.
#include <corvane.h>

#include <string>

#include "crv_core_internal.hpp"

namespace {

// Copies owned pieces between a distributed multivector or matrix and a multiscalar. Each exported
// routine checks sizes, zeroes its target, then splits views of both objects in step, taking piece
// sizes and owners from the distributed one. CRV_Local_copy runs only on pieces this process owns,
// so the rest of a multiscalar target stays zero. Handle frees its view at scope end, including on
// continue; copying is deleted because it would free a view twice.
struct Handle {
  CRV_Obj obj = nullptr;
  Handle() = default;
  ~Handle() { CRV_Obj_free(&obj); }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
};

int query(int (*get)(CRV_Obj, int *), CRV_Obj obj) {
  int value = 0;
  get(obj, &value);
  return value;
}

// Validity is tested before the size queries run. On failure the callers return before zeroing, so
// their target is left untouched.
bool same_size(const char *routine, CRV_Obj a, CRV_Obj b) {
  const bool ok = CRV_Valid_object(a) && crv::is_live(a) && CRV_Valid_object(b) && crv::is_live(b) &&
                  query(CRV_Obj_global_length, a) == query(CRV_Obj_global_length, b) &&
                  query(CRV_Obj_global_width, a) == query(CRV_Obj_global_width, b);
  if (!ok) CRV_Warning((std::string(routine) + ": objects missing or of different sizes").c_str());
  return ok;
}

// The rank within a mesh column is the row index, and the rank within a mesh row is the column
// index.
void my_rank_and_coords(CRV_Obj obj, int &me, int &myrow, int &mycol) {
  CRV_Template t = nullptr;
  CRV_Obj_template(obj, &t);
  CRV_Temp_comm_all_rank(t, &me);
  CRV_Temp_comm_col_rank(t, &myrow);
  CRV_Temp_comm_row_rank(t, &mycol);
}

enum class Direction { MatrixToMsc, MscToMatrix };

// Walks the matrix's blocks column piece by row piece; the pieces this
// process owns are copied between the matrix and the same place of msc.
void matrix_walk(CRV_Obj a, CRV_Obj msc, Direction dir) {
  int me = 0, myrow = 0, mycol = 0;
  my_rank_and_coords(a, me, myrow, mycol);
  Handle a_rest, m_rest;
  CRV_Obj_view_all(a, &a_rest.obj);
  CRV_Obj_view_all(msc, &m_rest.obj);
  while (query(CRV_Obj_global_width, a_rest.obj) > 0) {
    int nc = 0, owner_col = 0;
    CRV_Obj_split_size(a_rest.obj, CRV_SIDE_LEFT, &nc, &owner_col);
    Handle a_cols, m_cols;
    // Cutting both objects by the same nc keeps them aligned: with widths 2, 2 and 1, the third
    // piece starts at column 4 in both.
    CRV_Obj_vert_split_2(a_rest.obj, nc, &a_cols.obj, &a_rest.obj);
    CRV_Obj_vert_split_2(m_rest.obj, nc, &m_cols.obj, &m_rest.obj);
    // The skip must follow both splits, since they shorten the remainders and let the loop
    // advance.
    if (owner_col != mycol) continue;
    while (query(CRV_Obj_global_length, a_cols.obj) > 0) {
      int nr = 0, owner_row = 0;
      CRV_Obj_split_size(a_cols.obj, CRV_SIDE_TOP, &nr, &owner_row);
      Handle a_piece, m_piece;
      CRV_Obj_horz_split_2(a_cols.obj, nr, &a_piece.obj, &a_cols.obj);
      CRV_Obj_horz_split_2(m_cols.obj, nr, &m_piece.obj, &m_cols.obj);
      if (owner_row != myrow) continue;
      if (dir == Direction::MatrixToMsc) CRV_Local_copy(a_piece.obj, m_piece.obj);
      else CRV_Local_copy(m_piece.obj, a_piece.obj);
    }
  }
}

}  // namespace

extern "C" {

int CRV_Copy_local_part_from_mv_to_msc(CRV_Obj mv, CRV_Obj msc) {
  if (!same_size("CRV_Copy_local_part_from_mv_to_msc", mv, msc)) return 0;
  CRV_Obj_set_to_zero(msc);
  int me = 0, myrow = 0, mycol = 0;
  my_rank_and_coords(mv, me, myrow, mycol);
  Handle mv_rest, msc_rest;
  CRV_Obj_view_all(mv, &mv_rest.obj);
  CRV_Obj_view_all(msc, &msc_rest.obj);
  while (query(CRV_Obj_global_length, mv_rest.obj) > 0) {
    int size = 0, owner = 0;
    CRV_Obj_split_size(mv_rest.obj, CRV_SIDE_TOP, &size, &owner);
    Handle mv_piece, msc_piece;
    CRV_Obj_horz_split_2(mv_rest.obj, size, &mv_piece.obj, &mv_rest.obj);
    CRV_Obj_horz_split_2(msc_rest.obj, size, &msc_piece.obj, &msc_rest.obj);
    // The owner here is a rank among all processes, not a row or column index as in matrix_walk.
    if (owner == me) CRV_Local_copy(mv_piece.obj, msc_piece.obj);
  }
  return 0;
}

int CRV_Copy_local_part_from_matrix_to_msc(CRV_Obj a, CRV_Obj msc) {
  if (!same_size("CRV_Copy_local_part_from_matrix_to_msc", a, msc)) return 0;
  CRV_Obj_set_to_zero(msc);
  matrix_walk(a, msc, Direction::MatrixToMsc);
  return 0;
}

int CRV_Copy_local_part_from_msc_to_matrix(CRV_Obj msc, CRV_Obj a) {
  if (!same_size("CRV_Copy_local_part_from_msc_to_matrix", msc, a)) return 0;
  CRV_Obj_set_to_zero(a);
  // matrix_walk takes the matrix first whichever way the data flows.
  matrix_walk(a, msc, Direction::MscToMatrix);
  return 0;
}

}  // extern "C"
