// Object records: creation on a template, the registry of live handles,
// queries, views and splits.
#include <corvane.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "crv_object_layer.hpp"

namespace crv {

namespace {

// Keyed by the address of the head inside each record. The map owns the records through
// unique_ptr, so a rehash moves only the pointers and the handles given to callers stay valid
// until release() erases the entry.
std::unordered_map<const CRV_Obj_head *, std::unique_ptr<ObjectRecord>> &registry() {
  static std::unordered_map<const CRV_Obj_head *, std::unique_ptr<ObjectRecord>> live;
  return live;
}

// Returns void so that callers can write "return warn(...), 1" and pair the message with their own
// failure value. Text beyond 255 characters is cut off by snprintf.
void warn(const char *routine, const char *what) {
  char message[256];
  std::snprintf(message, sizeof message, "%s: %s", routine, what);
  CRV_Warning(message);
}

}  // namespace

Grid grid_of(CRV_Template t) {
  Grid g;
  // A null template yields the defaults, a 1 by 1 grid with nb 1, so the block arithmetic in Axis
  // still has nonzero divisors.
  if (!t) return g;
  g.nb = t->nb;
  g.nprows = t->nprows;
  g.npcols = t->npcols;
  g.myrow = t->myrow;
  g.mycol = t->mycol;
  g.me = t->me;
  g.zero_or_one = t->zero_or_one;
  g.comm_all = t->comm_all;
  return g;
}

// Fills in only the coordinate that this axis fixes and leaves the other at -1. Combining the
// results for the row axis and the column axis gives the full set of holders of an element.
Holders axis_holders(const Axis &axis, const Grid &g, long gi) {
  Holders h;
  switch (axis.spread) {
    case Spread::GridRows: h.prow = axis.owner_of(g, gi); break;
    case Spread::GridCols: h.pcol = axis.owner_of(g, gi); break;
    case Spread::AllProcs: {
      // Ranks run down the process columns first. On a 2 by 3 grid, q = 5 gives process row 5 % 2
      // = 1 and process column 5 / 2 = 2.
      const int q = axis.owner_of(g, gi);
      h.prow = q % g.nprows;
      h.pcol = q / g.nprows;
      break;
    }
    case Spread::Held:
      if (axis.grid_dim == 0) h.prow = axis.owner;
      else h.pcol = axis.owner;
      break;
  }
  return h;
}

// The types accepted here are the same five that with_element_type() dispatches on; a type added
// to one has to be added to the other.
int element_size(MPI_Datatype datatype) {
  if (datatype == MPI_FLOAT || datatype == MPI_INT) return 4;
  if (datatype == MPI_DOUBLE || datatype == MPI_COMPLEX) return 8;
  if (datatype == MPI_DOUBLE_COMPLEX) return 16;
  return 0;
}

// Recomputes this process's extents and buffer address from the global position, the axes and the
// storage. It has to run after any change to the alignment or size of a record, and storage must
// already be set, because it is read without a check.
void ObjectRecord::refresh_local() {
  const Grid g = grid();
  // Both dimensions must be held here. A distributed axis always participates, so without the
  // joint test a column vector held by one process column would report local rows on the other
  // columns too.
  const bool held = rows.participates(g) && cols.participates(g);
  local_length = held ? rows.local_extent(g, align_row, length) : 0;
  local_width = held ? cols.local_extent(g, align_col, width) : 0;
  // The leading dimension belongs to the allocation, not to the view: the columns of a small view
  // are still as far apart as those of the object it was cut from.
  ldim = storage->ldim;
  stride = 1;
  local_buffer = storage->bytes.get();
  // When the local part is empty the buffer stays at the start of the allocation, since there is
  // no local first element to point to.
  if (local_length > 0 && local_width > 0) {
    // Counts the local rows between the first row of the allocation and the first row of the view.
    // With nb = 2, two process rows, an allocation at row 0 and a view at row 4, process row 0
    // owns rows 0, 1, 4, 5, so li is 2.
    const long li = rows.local_offset(g, storage->align_row, align_row);
    const long lj = cols.local_offset(g, storage->align_col, align_col);
    local_buffer += (li + lj * ldim) * elem_size;
  }
}

ObjectRecord *lookup(CRV_Obj obj) {
  if (!obj) return nullptr;
  auto &live = registry();
  // The handle is only compared as an address and never read through, so a handle whose record has
  // been released is simply not found.
  auto it = live.find(obj);
  return it == live.end() ? nullptr : it->second.get();
}

bool is_live(CRV_Obj obj) { return lookup(obj) != nullptr; }

ObjectRecord *checked(CRV_Obj obj, const char *routine) {
  ObjectRecord *r = lookup(obj);
  if (!r) warn(routine, obj ? "invalid object" : "null object");
  return r;
}

CRV_Obj adopt(std::unique_ptr<ObjectRecord> record) {
  // The address is taken before the move, which leaves record empty. The record itself stays where
  // it is on the heap, so the handle remains correct.
  CRV_Obj handle = &record->head;
  // Only the record is counted here; the element storage comes from storage_calloc() and is not
  // part of this figure. release() takes off the same amount.
  account_bytes(static_cast<long>(sizeof(ObjectRecord)));
  registry().emplace(handle, std::move(record));
  return handle;
}

// Erasing the entry destroys the record and drops its share of the Storage. The elements go away
// with the last record that refers to them, so an object may be released before its views. Handles
// that are not registered are ignored, and the byte count is then left alone.
void release(CRV_Obj obj) {
  auto &live = registry();
  auto it = live.find(obj);
  if (it == live.end()) return;
  live.erase(it);
  account_bytes(-static_cast<long>(sizeof(ObjectRecord)));
}

void store_handle(CRV_Obj *handle, std::unique_ptr<ObjectRecord> record) {
  // With no handle to write to, the record is destroyed on return and never enters the registry.
  if (!handle) return;
  // Releasing first can destroy the very record that the new one was derived from. This works
  // because the new record is complete by now and holds its own reference to the storage; callers
  // must not use pointers to the old record afterwards.
  if (*handle) release(*handle);
  *handle = adopt(std::move(record));
}

// Copies the record but not the elements: the shared_ptr makes both records refer to one Storage,
// so writes through the view show in the original.
std::unique_ptr<ObjectRecord> clone_view(const ObjectRecord &r) {
  auto v = std::make_unique<ObjectRecord>(r);
  // The view starts closed even when the record it was copied from is open.
  v->head.api_mode = CRV_OBJ_API_CLOSED;
  return v;
}

namespace {

// Lists the positions, counted from align, that this process holds along one axis. With nb = 2,
// two processes, align 1 and extent 6, process 0 owns global indices 1, 4 and 5 of the range 1 to
// 6, so the result is 0, 3, 4.
std::vector<int> local_indices(const ObjectRecord &r, const Axis &axis, long align, int extent,
                               int local_extent) {
  std::vector<int> out;
  out.reserve(static_cast<std::size_t>(local_extent));
  // Also covers a held axis on a process that does not take part; the loop below would otherwise
  // list the full extent there.
  if (local_extent == 0) return out;
  if (!axis.distributed()) {
    for (int i = 0; i < extent; ++i) out.push_back(i);
    return out;
  }
  const Grid g = r.grid();
  const int me = axis.my_index(g);
  const long b = axis.block(g);
  // Walks from one ownership boundary to the next, so the owner is worked out once per block. The
  // first and last pieces may be partial blocks, because align need not be a multiple of the block
  // and the end is clipped to the range.
  for (long gi = align; gi < align + extent;) {
    const long end = std::min<long>(axis.next_boundary(g, gi), align + extent);
    if (axis.owner_of(g, gi) == me)
      for (long k = gi; k < end; ++k) out.push_back(static_cast<int>(k - align));
    // Skip whole cycles of other owners' blocks quickly.
    gi = end;
    (void)b;
  }
  return out;
}

}  // namespace

std::vector<int> local_row_indices(const ObjectRecord &r) {
  return local_indices(r, r.rows, r.align_row, r.length, r.local_length);
}
std::vector<int> local_col_indices(const ObjectRecord &r) {
  return local_indices(r, r.cols, r.align_col, r.width, r.local_width);
}

namespace {

// Builds a new object with its own zeroed storage.
std::unique_ptr<ObjectRecord> make_object(int objtype, MPI_Datatype datatype, int length,
                                          int width, CRV_Template t, long align_row,
                                          long align_col, Axis rows, Axis cols,
                                          int project_onto, int orientation) {
  auto r = std::make_unique<ObjectRecord>();
  r->head.objtype = objtype;
  r->head.api_mode = CRV_OBJ_API_CLOSED;
  r->datatype = datatype;
  r->templ = t;
  r->elem_size = element_size(datatype);
  r->length = length;
  r->width = width;
  r->align_row = align_row;
  r->align_col = align_col;
  r->rows = rows;
  r->cols = cols;
  r->project_onto = project_onto;
  r->orientation = orientation;
  const Grid g = grid_of(t);
  // The local size is worked out here as well as in refresh_local(), because the storage has to be
  // allocated before refresh_local() can read it.
  const bool held = rows.participates(g) && cols.participates(g);
  const int ll = held ? rows.local_extent(g, align_row, length) : 0;
  const int lw = held ? cols.local_extent(g, align_col, width) : 0;
  auto storage = std::make_shared<Storage>();
  // The storage keeps its own position and global extents. Views change theirs, and need these
  // both to find their offset and to limit CRV_Obj_view_shift().
  storage->align_row = align_row;
  storage->align_col = align_col;
  storage->length = length;
  storage->width = width;
  // BLAS and LAPACK routines require a leading dimension of at least 1, even on a process that
  // holds no rows.
  storage->ldim = std::max(1, ll);
  // The factors are widened before they are multiplied: a local part of 50000 by 50000 has 2.5e9
  // elements, more than an int can hold.
  storage->bytes = CountedBytes(static_cast<std::byte *>(
      storage_calloc(static_cast<std::size_t>(ll) * static_cast<std::size_t>(lw),
                     static_cast<std::size_t>(r->elem_size))));
  // finish() turns the null record into a "malloc failed" warning and an error code, and the
  // caller's handle keeps what it had.
  if (!storage->bytes) return nullptr;
  // The storage must be attached before refresh_local(), which dereferences it.
  r->storage = std::move(storage);
  r->refresh_local();
  return r;
}

// Runs before the create functions read nprows or npcols from the template, so a null template is
// caught here. Sizes of zero are accepted and give an empty object.
bool check_common(const char *routine, MPI_Datatype datatype, int length, int width,
                  CRV_Template t, CRV_Obj *new_obj) {
  if (!new_obj) return warn(routine, "null handle address"), false;
  if (!t) return warn(routine, "null template"), false;
  if (!CRV_Valid_datatype(datatype)) return warn(routine, "invalid datatype"), false;
  if (length < 0 || width < 0) return warn(routine, "negative size"), false;
  return true;
}

// The last step of each create function. The caller's old object is released only once the new one
// exists, so a failed creation leaves the handle unchanged.
int finish(const char *routine, std::unique_ptr<ObjectRecord> r, CRV_Obj *new_obj) {
  if (!r) return warn(routine, "malloc failed"), 1;
  store_handle(new_obj, std::move(r));
  return 0;
}

Axis matrix_rows() { return Axis{Spread::GridRows, 0, -1}; }
Axis matrix_cols() { return Axis{Spread::GridCols, 1, -1}; }
// Any negative owner becomes -1, the value that Axis and Holders read as "all".
Axis held_rows(int owner) { return Axis{Spread::Held, 0, owner < 0 ? -1 : owner}; }
Axis held_cols(int owner) { return Axis{Spread::Held, 1, owner < 0 ? -1 : owner}; }

int create_matrix(MPI_Datatype datatype, int length, int width, CRV_Template t, long align_row,
                  long align_col, int orientation, CRV_Obj *new_obj) {
  const char *routine = "CRV_Matrix_create";
  if (!check_common(routine, datatype, length, width, t, new_obj)) return 1;
  // The ownership arithmetic relies on / and %, which round toward zero in C++ and would give
  // wrong blocks for negative indices.
  if (align_row < 0 || align_col < 0) return warn(routine, "negative alignment"), 1;
  return finish(routine,
                make_object(CRV_MATRIX, datatype, length, width, t, align_row, align_col,
                            matrix_rows(), matrix_cols(), 0, orientation),
                new_obj);
}

// The rows are dealt out over all processes of the grid and the columns are held by everyone, so a
// process has the full width of each row it owns. Both callers pass 0 for align_col, so only align
// is checked.
int create_mvector(MPI_Datatype datatype, int length, int width, CRV_Template t, long align,
                   long align_col, CRV_Obj *new_obj) {
  const char *routine = "CRV_Mvector_create";
  if (!check_common(routine, datatype, length, width, t, new_obj)) return 1;
  if (align < 0) return warn(routine, "negative alignment"), 1;
  return finish(routine,
                make_object(CRV_MVECTOR, datatype, length, width, t, align, align_col,
                            Axis{Spread::AllProcs, 0, -1}, held_cols(-1), 0, CRV_ONTO_COL),
                new_obj);
}

// One dimension is spread as in a matrix and the other is held by a single process row or column,
// or by all of them. That lets the local part line up with the local part of a matrix of the same
// alignment.
int create_pmvector(MPI_Datatype datatype, int project_onto, int owner, int length, int width,
                    CRV_Template t, long align_row, long align_col, CRV_Obj *new_obj) {
  const char *routine = "CRV_Pmvector_create";
  if (!check_common(routine, datatype, length, width, t, new_obj)) return 1;
  if (align_row < 0 || align_col < 0) return warn(routine, "negative alignment"), 1;
  if (project_onto == CRV_ONTO_COL) {
    // Projected onto a column, the owner is a process column and is checked against npcols;
    // projected onto a row, it is a process row and is checked against nprows.
    if (owner != CRV_OWNER_ALL_COLS && (owner < 0 || owner >= t->npcols))
      return warn(routine, "invalid owner"), 1;
    return finish(routine,
                  make_object(CRV_PMVECTOR, datatype, length, width, t, align_row, align_col,
                              matrix_rows(), held_cols(owner), CRV_ONTO_COL, CRV_ONTO_COL),
                  new_obj);
  }
  // The mirror case: the columns follow the matrix columns and the rows are held.
  if (project_onto == CRV_ONTO_ROW) {
    if (owner != CRV_OWNER_ALL_ROWS && (owner < 0 || owner >= t->nprows))
      return warn(routine, "invalid owner"), 1;
    return finish(routine,
                  make_object(CRV_PMVECTOR, datatype, length, width, t, align_row, align_col,
                              held_rows(owner), matrix_cols(), CRV_ONTO_ROW, CRV_ONTO_ROW),
                  new_obj);
  }
  return warn(routine, "invalid projection"), 1;
}

// Neither dimension is distributed, so a process holds either the whole length by width block or
// nothing. With both owners set to "all", every process has its own copy, and nothing here keeps
// those copies equal.
int create_mscalar(MPI_Datatype datatype, int owner_row, int owner_col, int length, int width,
                   CRV_Template t, long align_row, long align_col, int orientation,
                   CRV_Obj *new_obj) {
  const char *routine = "CRV_Mscalar_create";
  if (!check_common(routine, datatype, length, width, t, new_obj)) return 1;
  if ((owner_row != CRV_OWNER_ALL_ROWS && (owner_row < 0 || owner_row >= t->nprows)) ||
      (owner_col != CRV_OWNER_ALL_COLS && (owner_col < 0 || owner_col >= t->npcols)))
    return warn(routine, "invalid owner"), 1;
  return finish(routine,
                make_object(CRV_MSCALAR, datatype, length, width, t, align_row, align_col,
                            held_rows(owner_row), held_cols(owner_col), 0, orientation),
                new_obj);
}

// Shared body of the queries. Callers name T explicitly because a lambda does not match a function
// pointer parameter during deduction; once T is fixed, a lambda without captures converts to it.
// On failure the result is not written.
template <class T>
int out_value(CRV_Obj obj, T *out, const char *routine, T (*get)(const ObjectRecord &)) {
  const ObjectRecord *r = checked(obj, routine);
  if (!r) return 1;
  if (!out) return warn(routine, "null result address"), 1;
  *out = get(*r);
  return 0;
}

// Splits [0, extent) at k, counting -k from the far end.
bool split_point(int k, int extent, int &at) {
  // With extent 10, k = 4 splits at 4 and k = -3 splits at 7, while 12 and -12 give 12 and -2 and
  // are refused. Zero always means the start, so one part is then empty. The value is stored even
  // when the split is refused, so callers test the result first.
  at = k < 0 ? extent + k : k;
  return at >= 0 && at <= extent;
}

// Offsets are added to the alignment of r, so a view of a view still carries positions in the
// global numbering and finds its elements from the storage alone. Bounds are left to the callers.
std::unique_ptr<ObjectRecord> sub_view(const ObjectRecord &r, long row_off, long col_off,
                                       int length, int width) {
  auto v = clone_view(r);
  v->align_row = r.align_row + row_off;
  v->align_col = r.align_col + col_off;
  v->length = length;
  v->width = width;
  // The clone still has the local extents and buffer of r until this call.
  v->refresh_local();
  return v;
}

}  // namespace
}  // namespace crv

using crv::ObjectRecord;

extern "C" {

int CRV_Matrix_create(MPI_Datatype datatype, int length, int width, CRV_Template t, int align_row,
                      int align_col, CRV_Obj *new_obj) {
  return crv::create_matrix(datatype, length, width, t, align_row, align_col, CRV_ONTO_COL,
                            new_obj);
}

int CRV_Mvector_create(MPI_Datatype datatype, int length, int width, CRV_Template t, int align,
                       CRV_Obj *new_obj) {
  return crv::create_mvector(datatype, length, width, t, align, 0, new_obj);
}

int CRV_Pmvector_create(MPI_Datatype datatype, int project_onto, int owner, int length, int width,
                        CRV_Template t, int align_row, int align_col, CRV_Obj *new_obj) {
  return crv::create_pmvector(datatype, project_onto, owner, length, width, t, align_row,
                              align_col, new_obj);
}

int CRV_Mscalar_create(MPI_Datatype datatype, int owner_row, int owner_col, int length, int width,
                       CRV_Template t, CRV_Obj *new_obj) {
  return crv::create_mscalar(datatype, owner_row, owner_col, length, width, t, 0, 0,
                             CRV_ONTO_COL, new_obj);
}

// Null handles count as success, so freeing twice through the same variable does nothing the
// second time. Other copies of the handle are not cleared, but checked() no longer finds them.
int CRV_Obj_free(CRV_Obj *obj) {
  if (!obj || !*obj) return 0;
  crv::release(*obj);
  *obj = nullptr;
  return 0;
}

// The same template and alignment give the same distribution, so the local parts match element for
// element. For a view this means the view's own position and size, not those of its parent. The
// new contents start at zero.
int CRV_Matrix_create_conf_to(CRV_Obj obj, CRV_Obj *new_obj) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Matrix_create_conf_to");
  if (!r) return 1;
  return crv::create_matrix(r->datatype, r->length, r->width, r->templ, r->align_row,
                            r->align_col, r->orientation, new_obj);
}

int CRV_Mvector_create_conf_to(CRV_Obj obj, int width, CRV_Obj *new_obj) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Mvector_create_conf_to");
  if (!r) return 1;
  // The new vectors run along obj's vectors.
  if (r->row_vectors())
    return crv::create_mvector(r->datatype, r->width, width, r->templ, r->align_col, 0, new_obj);
  // For column vectors the length and row alignment carry over. For row vectors the width and
  // column alignment take their place, because the new object stores its vectors as columns.
  return crv::create_mvector(r->datatype, r->length, width, r->templ, r->align_row, 0, new_obj);
}

int CRV_Pmvector_create_conf_to(CRV_Obj obj, int project_onto, int owner, int width,
                                CRV_Obj *new_obj) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Pmvector_create_conf_to");
  if (!r) return 1;
  // Here width is the number of vectors. Projected onto a row, the vectors lie along the rows, so
  // it becomes the global length and the width of obj is kept.
  if (project_onto == CRV_ONTO_ROW)
    return crv::create_pmvector(r->datatype, project_onto, owner, width, r->width, r->templ,
                                r->align_row, r->align_col, new_obj);
  return crv::create_pmvector(r->datatype, project_onto, owner, r->length, width, r->templ,
                              r->align_row, r->align_col, new_obj);
}

int CRV_Mscalar_create_conf_to(CRV_Obj obj, int owner_row, int owner_col, CRV_Obj *new_obj) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Mscalar_create_conf_to");
  if (!r) return 1;
  return crv::create_mscalar(r->datatype, owner_row, owner_col, r->length, r->width, r->templ,
                             r->align_row, r->align_col, r->orientation, new_obj);
}

// Makes up to three 1 by 1 scalars of obj's datatype, each held by every process. Null targets are
// skipped. If one creation fails, the scalars already made stay with the caller, who has to free
// them.
int CRV_Create_constants_conf_to(CRV_Obj obj, CRV_Obj *minus_one, CRV_Obj *zero, CRV_Obj *one) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Create_constants_conf_to");
  if (!r) return 1;
  CRV_Obj *targets[3] = {minus_one, zero, one};
  const int values[3] = {-1, 0, 1};
  for (int k = 0; k < 3; ++k) {
    if (!targets[k]) continue;
    if (crv::create_mscalar(r->datatype, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, r->templ,
                            0, 0, CRV_ONTO_COL, targets[k]) != 0)
      return 1;
    // The values are passed as MPI_INT whatever the datatype of the target is.
    CRV_Obj_set(*targets[k], MPI_INT, &values[k]);
  }
  return 0;
}

int CRV_Obj_objtype(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_objtype",
                             [](const ObjectRecord &r) { return r.head.objtype; });
}
int CRV_Obj_datatype(CRV_Obj obj, MPI_Datatype *out) {
  return crv::out_value<MPI_Datatype>(obj, out, "CRV_Obj_datatype",
                                      [](const ObjectRecord &r) { return r.datatype; });
}
int CRV_Obj_global_length(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_global_length",
                             [](const ObjectRecord &r) { return r.length; });
}
int CRV_Obj_global_width(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_global_width",
                             [](const ObjectRecord &r) { return r.width; });
}
int CRV_Obj_global_align_row(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_global_align_row", [](const ObjectRecord &r) {
    return static_cast<int>(r.align_row);
  });
}
int CRV_Obj_global_align_col(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_global_align_col", [](const ObjectRecord &r) {
    return static_cast<int>(r.align_col);
  });
}
int CRV_Obj_global_align(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_global_align", [](const ObjectRecord &r) {
    // Picks the alignment along the direction of the vectors and adds the template's index base,
    // unlike the align_row and align_col queries, which return the 0-based position. Row 5 with a
    // base of 1 is reported as 6.
    const long align = r.row_vectors() ? r.align_col : r.align_row;
    return static_cast<int>(align + (r.templ ? r.templ->zero_or_one : 0));
  });
}
int CRV_Obj_local_length(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_local_length",
                             [](const ObjectRecord &r) { return r.local_length; });
}
int CRV_Obj_local_width(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_local_width",
                             [](const ObjectRecord &r) { return r.local_width; });
}
// This is the leading dimension of the whole allocation, so for a view it can be larger than the
// local length.
int CRV_Obj_local_ldim(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_local_ldim",
                             [](const ObjectRecord &r) { return r.ldim; });
}
int CRV_Obj_local_stride(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_local_stride",
                             [](const ObjectRecord &r) { return r.stride; });
}
// The meaning of the result depends on CRV_Obj_ooc(): for an object out of core it is a file
// offset cast to a pointer and must not be dereferenced; it goes with the descriptor from
// CRV_Obj_local_fd().
int CRV_Obj_local_buffer(CRV_Obj obj, void **out) {
  return crv::out_value<void *>(obj, out, "CRV_Obj_local_buffer", [](const ObjectRecord &r) {
    // Out of core: the byte offset of the local part in its file.
    if (const auto part = crv::ooc_part(r)) return reinterpret_cast<void *>(part->offset);
    return static_cast<void *>(r.local_buffer);
  });
}
int CRV_Obj_template(CRV_Obj obj, CRV_Template *out) {
  return crv::out_value<CRV_Template>(obj, out, "CRV_Obj_template",
                                      [](const ObjectRecord &r) { return r.templ; });
}
int CRV_Obj_project_onto(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_project_onto",
                             [](const ObjectRecord &r) { return r.project_onto; });
}
int CRV_Obj_owner_row(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_owner_row", [](const ObjectRecord &r) {
    // -1 means that the rows are distributed and have no single owner; it is kept apart from the
    // constant for "all rows".
    if (r.rows.distributed()) return -1;
    return r.rows.owner < 0 ? CRV_OWNER_ALL_ROWS : r.rows.owner;
  });
}
int CRV_Obj_owner_col(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_owner_col", [](const ObjectRecord &r) {
    // A multivector stores its column axis as held by all, but its rows are spread over both grid
    // dimensions, so "all columns" would wrongly suggest copies on each process column.
    if (r.cols.distributed() || r.rows.spread == crv::Spread::AllProcs) return -1;
    return r.cols.owner < 0 ? CRV_OWNER_ALL_COLS : r.cols.owner;
  });
}
int CRV_Obj_get_orientation(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_get_orientation",
                             [](const ObjectRecord &r) { return r.orientation; });
}
int CRV_Obj_ooc(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_ooc", [](const ObjectRecord &r) {
    return crv::ooc_part(r) ? 1 : 0;
  });
}
int CRV_Obj_local_fd(CRV_Obj obj, int *out) {
  return crv::out_value<int>(obj, out, "CRV_Obj_local_fd", [](const ObjectRecord &r) {
    const auto part = crv::ooc_part(r);
    return part ? part->fd : -1;
  });
}

int CRV_Obj_set_orientation(CRV_Obj obj, int orientation) {
  ObjectRecord *r = crv::checked(obj, "CRV_Obj_set_orientation");
  if (!r) return 1;
  if (orientation != CRV_ONTO_COL && orientation != CRV_ONTO_ROW) {
    CRV_Warning("CRV_Obj_set_orientation: invalid orientation");
    return 1;
  }
  // Changes only how this record is read; no element moves, and views made earlier keep the
  // orientation they copied.
  r->orientation = orientation;
  return 0;
}

int CRV_Obj_view_all(CRV_Obj obj, CRV_Obj *view) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Obj_view_all");
  if (!r) return 1;
  // The clone is complete before store_handle() releases anything, so view may be the handle of
  // obj itself.
  crv::store_handle(view, crv::clone_view(*r));
  return 0;
}

int CRV_Obj_view(CRV_Obj obj, int m, int n, int disp_row, int disp_col, CRV_Obj *view) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Obj_view");
  if (!r) return 1;
  const int base = r->templ ? r->templ->zero_or_one : 0;
  // Displacements come in the template's index base: with a base of 1, a displacement of 1 is the
  // first row and gives offset 0.
  const long row_off = static_cast<long>(disp_row) - base;
  const long col_off = static_cast<long>(disp_col) - base;
  // The offsets are long, so the sums cannot overflow an int before they are compared. An empty
  // view right at the end of the object is allowed.
  if (m < 0 || n < 0 || row_off < 0 || col_off < 0 || row_off + m > r->length ||
      col_off + n > r->width) {
    CRV_Warning("CRV_Obj_view: view outside the object");
    return 1;
  }
  crv::store_handle(view, crv::sub_view(*r, row_off, col_off, m, n));
  return 0;
}

int CRV_Obj_split_4(CRV_Obj obj, int m, int n, CRV_Obj *tl, CRV_Obj *tr, CRV_Obj *bl,
                    CRV_Obj *br) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Obj_split_4");
  if (!r) return 1;
  int at_row = 0, at_col = 0;
  // For a 10 by 8 object, m = 4 and n = -3 give at_row 4 and at_col 5: parts of 4 by 5 and 4 by 3
  // on top, 6 by 5 and 6 by 3 below.
  if (!crv::split_point(m, r->length, at_row) || !crv::split_point(n, r->width, at_col)) {
    CRV_Warning("CRV_Obj_split_4: split outside the object");
    return 1;
  }
  // Every part is made before any handle is written: obj may be one of them.
  auto top_left = crv::sub_view(*r, 0, 0, at_row, at_col);
  auto top_right = crv::sub_view(*r, 0, at_col, at_row, r->width - at_col);
  auto bottom_left = crv::sub_view(*r, at_row, 0, r->length - at_row, at_col);
  auto bottom_right = crv::sub_view(*r, at_row, at_col, r->length - at_row, r->width - at_col);
  // From the first store on, r may point to a destroyed record, so nothing below may read it. A
  // part whose handle address is null is dropped.
  if (tl) crv::store_handle(tl, std::move(top_left));
  if (tr) crv::store_handle(tr, std::move(top_right));
  if (bl) crv::store_handle(bl, std::move(bottom_left));
  if (br) crv::store_handle(br, std::move(bottom_right));
  return 0;
}

int CRV_Obj_horz_split_2(CRV_Obj obj, int k, CRV_Obj *top, CRV_Obj *bottom) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Obj_horz_split_2");
  if (!r) return 1;
  int at = 0;
  if (!crv::split_point(k, r->length, at)) {
    CRV_Warning("CRV_Obj_horz_split_2: split outside the object");
    return 1;
  }
  // Both halves are built while r is still valid, since either target may be the handle of obj.
  auto first = crv::sub_view(*r, 0, 0, at, r->width);
  auto second = crv::sub_view(*r, at, 0, r->length - at, r->width);
  if (top) crv::store_handle(top, std::move(first));
  if (bottom) crv::store_handle(bottom, std::move(second));
  return 0;
}

int CRV_Obj_vert_split_2(CRV_Obj obj, int k, CRV_Obj *left, CRV_Obj *right) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Obj_vert_split_2");
  if (!r) return 1;
  int at = 0;
  if (!crv::split_point(k, r->width, at)) {
    CRV_Warning("CRV_Obj_vert_split_2: split outside the object");
    return 1;
  }
  auto first = crv::sub_view(*r, 0, 0, r->length, at);
  auto second = crv::sub_view(*r, 0, at, r->length, r->width - at);
  if (left) crv::store_handle(left, std::move(first));
  if (right) crv::store_handle(right, std::move(second));
  return 0;
}

// Moves the edges of a view in place, so its handle stays the same. Positive values move an edge
// down or to the right. A view of 6 rows at row 2, shifted by top = 2 and bottom = 3, becomes 7
// rows at row 4.
int CRV_Obj_view_shift(CRV_Obj view, int top, int left, int right, int bottom) {
  ObjectRecord *r = crv::checked(view, "CRV_Obj_view_shift");
  if (!r) return 1;
  const long align_row = r->align_row + top, align_col = r->align_col + left;
  const long length = static_cast<long>(r->length) - top + bottom;
  const long width = static_cast<long>(r->width) - left + right;
  // The limits are those of the allocation, not of the view this one was cut from, so a view can
  // grow back beyond its parent. All checks come before the first write, so a refused shift leaves
  // the view as it was.
  const crv::Storage &s = *r->storage;
  if (length < 0 || width < 0 || align_row < s.align_row || align_col < s.align_col ||
      align_row + length > s.align_row + s.length ||
      align_col + width > s.align_col + s.width) {
    CRV_Warning("CRV_Obj_view_shift: view moves outside its object");
    return 1;
  }
  r->align_row = align_row;
  r->align_col = align_col;
  r->length = static_cast<int>(length);
  r->width = static_cast<int>(width);
  r->refresh_local();
  return 0;
}

// Tells how much can be split off at one side without crossing a block boundary, and who owns that
// piece. A held dimension has no boundaries, so its whole extent is returned.
int CRV_Obj_split_size(CRV_Obj obj, int side, int *size, int *owner) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Obj_split_size");
  if (!r) return 1;
  const bool along_rows = side == CRV_SIDE_TOP || side == CRV_SIDE_BOTTOM;
  if (!along_rows && side != CRV_SIDE_LEFT && side != CRV_SIDE_RIGHT) {
    CRV_Warning("CRV_Obj_split_size: invalid side");
    return 1;
  }
  const crv::Axis &axis = along_rows ? r->rows : r->cols;
  const long align = along_rows ? r->align_row : r->align_col;
  const int extent = along_rows ? r->length : r->width;
  const bool from_start = side == CRV_SIDE_TOP || side == CRV_SIDE_LEFT;
  int result_size = extent, result_owner = 0;
  const crv::Grid g = r->grid();
  if (axis.distributed()) {
    const long nb = g.nb;
    // Sizes count blocks of nb in every direction; owners follow the axis.
    const long at = from_start ? align : align + std::max(extent - 1, 0);
    // With nb = 4, align 6 and extent 9, the range is 6 to 14. From the start, 4 - 6 % 4 = 2 rows
    // reach the boundary at 8; from the end, 14 % 4 + 1 = 3 rows reach back to 12.
    const long piece = from_start ? nb - at % nb : at % nb + 1;
    // The clip matters when the range ends inside its first block, and gives 0 for an empty range.
    result_size = static_cast<int>(std::min<long>(piece, extent));
    // The owner is in the axis's own numbering: a process row, a process column, or for a
    // multivector a rank over all processes. Column blocks are nb * nprows wide, so a piece of at
    // most nb has one owner there too.
    result_owner = axis.owner_of(g, at);
  } else if (axis.owner < 0) {
    result_owner = along_rows ? CRV_OWNER_ALL_ROWS : CRV_OWNER_ALL_COLS;
  } else {
    result_owner = axis.owner;
  }
  if (size) *size = result_size;
  if (owner) *owner = result_owner;
  return 0;
}

}  // extern "C"
