// Application interface: any process adds blocks of its own buffers into
// distributed matrices and multivectors, or adds blocks of them into its
// buffers. Blocks are cut at the distribution boundaries into pieces of at
// most 32 x 32; pieces held here are applied at once, the others go to the
// message layer and arrive at the next sync.
#include <corvane.h>

#include <algorithm>
#include <string>

#include "crv_core_internal.hpp"

namespace {

// Turns a call on an m x n block into a view and walks that view piece by piece, giving each piece
// to move_piece with its place in the caller's buffer. The vector and multi-block entry points are
// thin layers that end in the same walk. A session runs in order: CRV_API_begin, CRV_Obj_API_open
// on an object, the axpy calls, CRV_Obj_API_sync or CRV_Obj_API_close, then CRV_API_end.
// Beginning, opening, closing or ending twice in a row aborts with this name and one of the
// constants below.
const char *const kSource = "CRV_API";
// Largest piece handed on in one call, per direction.
constexpr int kPieceEdge = 32;

// Abort lines of this unit.
constexpr int kLineAlreadyActive = 36;
constexpr int kLineNotActive = 84;
constexpr int kLineObjectsOpen = 88;
constexpr int kLineAlreadyOpen = 155;
constexpr int kLineNotOpen = 185;
constexpr int kLineVectorToGlobalStride = 250;
constexpr int kLineGlobalToVectorStride = 288;
constexpr int kLineMatrixToGlobalType = 585;
constexpr int kLineGlobalToMatrixType = 789;

// One state for the whole process: CRV_API_begin and CRV_API_end write it, and CRV_API_state
// reports it.
int api_state = CRV_API_STATE_INACTIVE;

// Handle freed on scope exit.
struct Handle {
  // Starts null so that the destructor does not see an undefined pointer when the view or split
  // call did not fill it.
  CRV_Obj obj = nullptr;
  Handle() = default;
  ~Handle() { CRV_Obj_free(&obj); }
  // Copying is deleted because two handles on the same object would each free it.
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
};

enum class Direction { GlobalToObject, ObjectToGlobal };

// MPI_Type_size gives the data bytes of one element, 8 for MPI_DOUBLE; the callers use it to turn
// element offsets into byte offsets.
int element_bytes(MPI_Datatype datatype) {
  int size = 0;
  MPI_Type_size(datatype, &size);
  return size;
}

// Returns true when the block must be skipped. An empty block passes even with a null buffer.
// Otherwise ldim must reach m, because columns start ldim elements apart: with m = 5 and ldim = 4
// each column would overlap the next.
bool warn_bad_block(const char *routine, int m, int n, const void *buffer, int ldim) {
  const bool bad = m < 0 || n < 0 || (m > 0 && n > 0 && (!buffer || ldim < m));
  if (bad)
    CRV_Warning((std::string(routine) + ": invalid block size, buffer or ldim").c_str());
  return bad;
}

// One piece: applied here when this process holds it, else queued.
void move_piece(Direction dir, MPI_Datatype datatype, int rows, int cols, void *data, int ldim,
                bool mine, int owner, int index, int disp_row, int disp_col, CRV_Obj piece) {
  if (mine) {
    if (dir == Direction::GlobalToObject)
      CRV_Obj_add_from_local_contents(CRV_NO_TRANS, rows, cols, data, ldim, 1, piece);
    else
      CRV_Obj_add_to_local_contents(CRV_NO_TRANS, rows, cols, data, ldim, 1, piece);
  } else if (dir == Direction::GlobalToObject) {
    // A remote piece is described by owner rank, list index and displacements within the whole
    // object, because the local view handle means nothing in another process.
    CRV_API_request(datatype, rows, cols, data, ldim, owner, index, disp_row, disp_col);
  } else {
    CRV_API_put(datatype, rows, cols, data, ldim, owner, index, disp_row, disp_col);
  }
}

// Walks the m x n block of obj at (disp_row, disp_col) piece by piece.
void walk_block(Direction dir, int m, int n, CRV_Obj obj, int disp_row, int disp_col,
                void *buffer, int ldim, int bad_type_line) {
  // The type is tested before the block, so a wrong object type aborts even when the block is
  // empty.
  int objtype = 0;
  CRV_Obj_objtype(obj, &objtype);
  if (objtype != CRV_MATRIX && objtype != CRV_MVECTOR)
    CRV_Abort("Illegal target object type", bad_type_line, kSource);
  const char *routine = dir == Direction::GlobalToObject ? "CRV_API_axpy_global_to_matrix"
                                                         : "CRV_API_axpy_matrix_to_global";
  if (warn_bad_block(routine, m, n, buffer, ldim)) return;

  Handle view;
  // The loops below shrink this view and leave obj itself at full extent. A nonzero result ends
  // the walk with nothing moved.
  if (CRV_Obj_view(obj, m, n, disp_row, disp_col, &view.obj) != 0) return;
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Template t = nullptr;
  CRV_Obj_datatype(obj, &datatype);
  CRV_Obj_template(obj, &t);
  int index = -1, myrow = 0, mycol = 0, nprows = 1, me = 0;
  // Remote pieces carry this list index, so the object has to be opened before a block of it is
  // walked.
  CRV_Obj_index_in_open_objects(obj, &index);
  // The rank within a column communicator is the process row, and the rank within a row
  // communicator is the process column.
  CRV_Temp_comm_col_rank(t, &myrow);
  CRV_Temp_comm_row_rank(t, &mycol);
  CRV_Temp_comm_col_size(t, &nprows);
  CRV_Temp_comm_all_rank(t, &me);
  const long elem = element_bytes(datatype);
  auto *bytes = static_cast<char *>(buffer);

  int cols_done = 0;
  while (cols_done < n) {
    // Column piece: to the next distribution boundary (matrix) or the whole
    // width (multivector), at most kPieceEdge columns.
    int nc = n - cols_done, owner_col = 0;
    // Also yields the owning process column. For a multivector owner_col stays 0 and is not read,
    // since its owner is a single rank.
    if (objtype == CRV_MATRIX) CRV_Obj_split_size(view.obj, CRV_SIDE_LEFT, &nc, &owner_col);
    nc = std::min(nc, kPieceEdge);
    Handle column;
    // The first nc columns go to column and the rest replaces the view, so each turn starts at the
    // left edge of what remains.
    CRV_Obj_vert_split_2(view.obj, nc, &column.obj, &view.obj);
    int rows_done = 0;
    while (rows_done < m) {
      int nr = 0, owner = 0;
      // Gives the rows down to the next boundary and their owner. If 70 rows lie before that
      // boundary, the cap yields pieces of 32, 32 and 6.
      CRV_Obj_split_size(column.obj, CRV_SIDE_TOP, &nr, &owner);
      nr = std::min(nr, kPieceEdge);
      Handle piece;
      CRV_Obj_horz_split_2(column.obj, nr, &piece.obj, &column.obj);
      // Matrix pieces are owned by a (row, column) pair, multivector pieces
      // by an all-process rank, numbered row + column * nprows.
      const bool mine = objtype == CRV_MATRIX ? owner == myrow && owner_col == mycol : owner == me;
      // With nprows = 2, process row 1 in process column 2 becomes rank 1 + 2 * 2 = 5.
      const int owner_rank = objtype == CRV_MATRIX ? owner + owner_col * nprows : owner;
      // Column-major byte offset, multiplied in long so that the product is not formed in int.
      // With ldim = 100, 32 rows and 32 columns done and 8-byte elements it is (32 + 3200) * 8 =
      // 25856.
      void *data = bytes + (rows_done + static_cast<long>(ldim) * cols_done) * elem;
      move_piece(dir, datatype, nr, nc, data, ldim, mine, owner_rank, index, disp_row + rows_done,
                 disp_col + cols_done, piece.obj);
      rows_done += nr;
    }
    cols_done += nc;
  }
}

// The vector entry points use this index base as the column displacement, so the block starts at
// the first column under either numbering. Without a template it is 0.
int zero_or_one_of(CRV_Obj obj) {
  CRV_Template t = nullptr;
  int base = 0;
  if (CRV_Obj_template(obj, &t) == 0 && t) CRV_Temp_zero_or_one(t, &base);
  return base;
}

// Lists may be null when count is 0. The sizes in them are not looked at here: warn_bad_block
// tests them block by block, so a bad size skips its own block and the loop goes on.
bool warn_bad_blocks(const char *routine, int count, const int *sizes, const int *disps) {
  const bool bad = count < 0 || (count > 0 && (!sizes || !disps));
  if (bad) CRV_Warning((std::string(routine) + ": invalid block lists").c_str());
  return bad;
}

// is_live is asked only about a handle that CRV_Valid_object has accepted.
bool object_ok(CRV_Obj obj, const char *routine) {
  if (CRV_Valid_object(obj) && crv::is_live(obj)) return true;
  CRV_Warning((std::string(routine) + ": invalid object").c_str());
  return false;
}

}  // namespace

extern "C" {

int CRV_API_begin(void) {
  if (api_state != CRV_API_STATE_INACTIVE) CRV_Abort("API already active", kLineAlreadyActive, kSource);
  api_state = CRV_API_STATE_ACTIVE;
  CRV_API_Init_put_buffers();
  CRV_API_Init_recv_buffer();
  CRV_API_Init_request_buffers();
  CRV_API_Init_open_objects_list();
  MPI_Comm comm = MPI_COMM_NULL;
  // Holds every process of this communicator until all have set up their buffers, so the call is
  // collective.
  if (CRV_Base_comm_1d(&comm) == 0) MPI_Barrier(comm);
  return 0;
}

int CRV_API_end(void) {
  // Both queues are worked off first, while the buffers they use still exist.
  crv2_api_sync_request(0);
  crv2_api_sync_put(0);
  MPI_Comm comm = MPI_COMM_NULL;
  const int no_comm = CRV_Base_comm_1d(&comm);
  if (api_state != CRV_API_STATE_ACTIVE) CRV_Abort("API not active", kLineNotActive, kSource);
  int open_objects = 0;
  CRV_API_number_open_objects(&open_objects);
  // An object still open here means a missing CRV_Obj_API_close, so the session stops before its
  // list is freed.
  if (open_objects != 0)
    CRV_Abort("Cannot end API without closing all objects", kLineObjectsOpen, kSource);
  if (no_comm == 0) MPI_Barrier(comm);
  CRV_API_flush_sync_messages();
  api_state = CRV_API_STATE_INACTIVE;
  // Released in the reverse order of CRV_API_begin, after the barrier and the final flush.
  CRV_API_Free_open_objects_list();
  CRV_API_Free_request_buffers();
  CRV_API_Free_recv_buffer();
  CRV_API_Free_put_buffers();
  return 0;
}

int CRV_API_state(int *state) {
  if (state) *state = api_state;
  return 0;
}

// Collective over the processes of the object's template, because of the barrier. An invalid
// object returns 1 before that barrier is reached.
int CRV_Obj_API_open(CRV_Obj obj) {
  if (!object_ok(obj, "CRV_Obj_API_open")) return 1;
  CRV_Template t = nullptr;
  CRV_Obj_template(obj, &t);
  MPI_Comm comm = MPI_COMM_NULL;
  CRV_Temp_comm_all(t, &comm);
  if (comm != MPI_COMM_NULL) MPI_Barrier(comm);
  if (obj->api_mode != CRV_OBJ_API_CLOSED) CRV_Abort("object already open", kLineAlreadyOpen, kSource);
  // From here on walk_block can find the object's index in the list.
  CRV_API_add_obj_to_open_objects_list(obj);
  obj->api_mode = CRV_OBJ_API_OPEN;
  return 0;
}

int CRV_Obj_API_close(CRV_Obj obj) {
  if (!object_ok(obj, "CRV_Obj_API_close")) return 1;
  if (obj->api_mode != CRV_OBJ_API_OPEN) CRV_Abort("object not open", kLineNotOpen, kSource);
  // Queued pieces name the object by its list index, so the sync has to run before the entry is
  // deleted.
  CRV_Obj_API_sync(obj);
  CRV_API_delete_obj_from_open_objects_list(obj);
  obj->api_mode = CRV_OBJ_API_CLOSED;
  return 0;
}

int CRV_Obj_API_mode(CRV_Obj obj, int *mode) {
  if (!object_ok(obj, "CRV_Obj_API_mode")) return 1;
  if (mode) *mode = obj->api_mode;
  return 0;
}

int CRV_Obj_API_sync(CRV_Obj obj) {
  // Requests go before puts, the same order as in CRV_API_end, which passes 0 where this passes 1.
  crv2_api_sync_request(1);
  crv2_api_sync_put(1);
  return 0;
}

// Returns 0 whether the block was moved or skipped with a warning; a wrong object type aborts
// inside walk_block.
int CRV_API_axpy_global_to_matrix(int m, int n, void *alpha, CRV_Obj obj, int disp_row,
                                  int disp_col, void *buffer, int ldim) {
  walk_block(Direction::GlobalToObject, m, n, obj, disp_row, disp_col, buffer, ldim,
             kLineGlobalToMatrixType);
  return 0;
}

int CRV_API_axpy_matrix_to_global(int m, int n, void *alpha, void *buffer, int ldim, CRV_Obj obj,
                                  int disp_row, int disp_col) {
  walk_block(Direction::ObjectToGlobal, m, n, obj, disp_row, disp_col, buffer, ldim,
             kLineMatrixToGlobalType);
  return 0;
}

// Treats the vector as an m x 1 block of the object, so the buffer must be contiguous and any
// stride but 1 aborts.
int CRV_API_axpy_global_to_vector(int m, void *alpha, CRV_Obj obj, int disp, void *buffer,
                                  int stride) {
  if (stride != 1)
    CRV_Abort("API_axpy_global_to_vector: stride != 1 not implemented", kLineGlobalToVectorStride,
              kSource);
  // warn_bad_block wants ldim to be at least m; the maximum with 1 keeps it positive for m = 0,
  // and a negative m is still caught there.
  return CRV_API_axpy_global_to_matrix(m, 1, alpha, obj, disp, zero_or_one_of(obj), buffer,
                                       std::max(m, 1));
}

int CRV_API_axpy_vector_to_global(int m, void *alpha, void *buffer, int stride, CRV_Obj obj,
                                  int disp) {
  if (stride != 1)
    CRV_Abort("API_axpy_vector_to_global: stride != 1 not implemented", kLineVectorToGlobalStride,
              kSource);
  return CRV_API_axpy_matrix_to_global(m, 1, alpha, buffer, std::max(m, 1), obj, disp,
                                       zero_or_one_of(obj));
}

// The buffer holds the blocks packed side by side as one ldim-spaced matrix, while the
// displacement lists may scatter them over the object. Bad lists or a bad object give a warning
// and a return of 0 with nothing moved.
int CRV_API_multi_axpy_global_to_matrix(int nrows, int ncols, int *row_sizes, int *col_sizes,
                                        void *alpha, CRV_Obj obj, int *row_disps, int *col_disps,
                                        void *buffer, int ldim) {
  const char *routine = "CRV_API_multi_axpy_global_to_matrix";
  if (warn_bad_blocks(routine, nrows, row_sizes, row_disps) ||
      warn_bad_blocks(routine, ncols, col_sizes, col_disps) || !object_ok(obj, routine))
    return 0;
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(obj, &datatype);
  const long elem = element_bytes(datatype);
  long row_offset = 0;
  for (int i = 0; i < nrows; ++i) {
    long col_offset = 0;
    for (int j = 0; j < ncols; ++j) {
      // With row_sizes {2, 3}, col_sizes {4, 1} and ldim = 5, block (1, 1) starts at element 2 + 5
      // * 4 = 22.
      char *block = static_cast<char *>(buffer) + (row_offset + ldim * col_offset) * elem;
      CRV_API_axpy_global_to_matrix(row_sizes[i], col_sizes[j], alpha, obj, row_disps[i],
                                    col_disps[j], block, ldim);
      col_offset += col_sizes[j];
    }
    row_offset += row_sizes[i];
  }
  return 0;
}

// Uses the same packed layout as CRV_API_multi_axpy_global_to_matrix, with the other direction of
// the walk.
int CRV_API_multi_axpy_matrix_to_global(int nrows, int ncols, int *row_sizes, int *col_sizes,
                                        void *alpha, void *buffer, int ldim, CRV_Obj obj,
                                        int *row_disps, int *col_disps) {
  const char *routine = "CRV_API_multi_axpy_matrix_to_global";
  if (warn_bad_blocks(routine, nrows, row_sizes, row_disps) ||
      warn_bad_blocks(routine, ncols, col_sizes, col_disps) || !object_ok(obj, routine))
    return 0;
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(obj, &datatype);
  const long elem = element_bytes(datatype);
  long row_offset = 0;
  for (int i = 0; i < nrows; ++i) {
    long col_offset = 0;
    for (int j = 0; j < ncols; ++j) {
      char *block = static_cast<char *>(buffer) + (row_offset + ldim * col_offset) * elem;
      CRV_API_axpy_matrix_to_global(row_sizes[i], col_sizes[j], alpha, block, ldim, obj,
                                    row_disps[i], col_disps[j]);
      col_offset += col_sizes[j];
    }
    row_offset += row_sizes[i];
  }
  return 0;
}

// Segments lie end to end in the buffer: sizes {3, 4, 2} start at elements 0, 3 and 7, and each
// goes with its own displacement in obj.
int CRV_API_multi_axpy_global_to_vector(int nblocks, int *sizes, void *alpha, CRV_Obj obj,
                                        int *disps, void *buffer, int stride) {
  const char *routine = "CRV_API_multi_axpy_global_to_vector";
  if (warn_bad_blocks(routine, nblocks, sizes, disps) || !object_ok(obj, routine)) return 0;
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(obj, &datatype);
  const long elem = element_bytes(datatype);
  long offset = 0;
  for (int k = 0; k < nblocks; ++k) {
    CRV_API_axpy_global_to_vector(sizes[k], alpha, obj, disps[k],
                                  static_cast<char *>(buffer) + offset * elem, stride);
    offset += sizes[k];
  }
  return 0;
}

// Same end-to-end segments as CRV_API_multi_axpy_global_to_vector; the stride is tested in the
// single-vector call, so a list of no blocks does not reach that test.
int CRV_API_multi_axpy_vector_to_global(int nblocks, int *sizes, void *alpha, void *buffer,
                                        int stride, CRV_Obj obj, int *disps) {
  const char *routine = "CRV_API_multi_axpy_vector_to_global";
  if (warn_bad_blocks(routine, nblocks, sizes, disps) || !object_ok(obj, routine)) return 0;
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(obj, &datatype);
  const long elem = element_bytes(datatype);
  long offset = 0;
  for (int k = 0; k < nblocks; ++k) {
    CRV_API_axpy_vector_to_global(sizes[k], alpha, static_cast<char *>(buffer) + offset * elem,
                                  stride, obj, disps[k]);
    offset += sizes[k];
  }
  return 0;
}

}  // extern "C"
