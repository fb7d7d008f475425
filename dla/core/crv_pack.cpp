// Marshalling for the exchange between a multivector and a projected
// multivector inside one process row or column: each process's local data
// goes into one send buffer with a segment per partner (pack), and a receive
// buffer laid out the same way is spread back (unpack). The exchange itself
// is the caller's.
#include <corvane.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "crv_core_internal.hpp"

namespace {

struct Handle {
  CRV_Obj obj = nullptr;
  Handle() = default;
  ~Handle() { CRV_Obj_free(&obj); }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
};

struct CrvFree {
  void operator()(void *p) const noexcept { CRV_free(p); }
};

enum class Projection { OntoRow, OntoCol };
enum class Move { Pack, Unpack };

int query(int (*get)(CRV_Obj, int *), CRV_Obj obj) {
  int value = 0;
  get(obj, &value);
  return value;
}

// Walks mv from the top and returns, for the first piece held by this
// process's column (row projection) or row (column projection), its size
// and owner in the all-process numbering; false when there is none.
bool first_piece_in_my_group(CRV_Obj mv, Projection onto, int nprows, int my_group, int &size,
                             int &owner) {
  Handle rest;
  CRV_Obj_view_all(mv, &rest.obj);
  for (;;) {
    if (query(CRV_Obj_global_length, rest.obj) == 0) return false;
    CRV_Obj_split_size(rest.obj, CRV_SIDE_TOP, &size, &owner);
    const int group = onto == Projection::OntoRow ? owner / nprows : owner % nprows;
    if (group == my_group) return true;
    CRV_Obj_horz_split_2(rest.obj, size, nullptr, &rest.obj);
  }
}

// The common walk of the four pmv forms. Row projection: partners are the
// process rows, chunks are whole local columns (n_v x k, leading dimension
// n_v in the segment). Column projection: partners are the process columns,
// chunks are local rows (k x n_w, leading dimension counts[d] / n_w).
int pack_walk(const char *routine, Projection onto, Move move, CRV_Obj pmv, void *base,
              const int *counts, const int *displs, CRV_Obj mv) {
  if (!CRV_Valid_object(pmv) || !crv::is_live(pmv) || !CRV_Valid_object(mv) || !crv::is_live(mv) ||
      !base || !displs || (onto == Projection::OntoCol && !counts)) {
    CRV_Warning((std::string(routine) + ": invalid arguments").c_str());
    return 0;
  }
  CRV_Template t = nullptr;
  CRV_Obj_template(pmv, &t);
  int nprows = 1, npcols = 1, myrow = 0, mycol = 0, nb = 1;
  CRV_Temp_comm_col_size(t, &nprows);
  CRV_Temp_comm_row_size(t, &npcols);
  CRV_Temp_comm_col_rank(t, &myrow);
  CRV_Temp_comm_row_rank(t, &mycol);
  CRV_Temp_nb(t, &nb);
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(pmv, &datatype);
  int elem = 0;
  MPI_Type_size(datatype, &elem);
  const int partners = onto == Projection::OntoRow ? nprows : npcols;

  const std::unique_ptr<void *[], CrvFree> pointer(
      static_cast<void **>(CRV_calloc(static_cast<std::size_t>(partners), sizeof(void *))));
  if (!pointer) {
    CRV_Warning((std::string(routine) + ": malloc failed").c_str());
    return 0;
  }
  for (int i = 0; i < partners; ++i) pointer[i] = static_cast<char *>(base) + static_cast<long>(elem) * displs[i];

  int size = 0, owner = 0;
  const int my_group = onto == Projection::OntoRow ? mycol : myrow;
  if (!first_piece_in_my_group(mv, onto, nprows, my_group, size, owner)) return 0;

  const int length = query(CRV_Obj_global_length, pmv), width = query(CRV_Obj_global_width, pmv);
  const int local_length = query(CRV_Obj_local_length, pmv);
  const int local_width = query(CRV_Obj_local_width, pmv);
  const int ldim = query(CRV_Obj_local_ldim, pmv);
  void *local = nullptr;
  CRV_Obj_local_buffer(pmv, &local);
  // The vectors (row projection) or the rows' width (column projection)
  // must all be here.
  const int across = onto == Projection::OntoRow ? length : width;
  const int here = onto == Projection::OntoRow ? local_length : local_width;
  const int remaining_total = onto == Projection::OntoRow ? local_width : local_length;
  if (here != across) {
    CRV_Warning((std::string(routine) + ": projected multivector not held by this process").c_str());
    return 0;
  }
  int d = onto == Projection::OntoRow ? owner % nprows : owner / nprows;
  int done = 0;
  int chunk = std::min(size, remaining_total);
  while (chunk > 0) {
    char *segment = static_cast<char *>(pointer[d]);
    if (onto == Projection::OntoRow) {
      char *columns = static_cast<char *>(local) + static_cast<long>(done) * ldim * elem;
      if (move == Move::Pack) crv_array_copy_new(datatype, across, chunk, columns, ldim, segment, across);
      else crv_array_copy_new(datatype, across, chunk, segment, across, columns, ldim);
      pointer[d] = segment + static_cast<long>(chunk) * across * elem;
    } else {
      char *rows = static_cast<char *>(local) + static_cast<long>(done) * elem;
      const int segment_ldim = across > 0 ? counts[d] / across : 0;
      if (move == Move::Pack) crv_array_copy_new(datatype, chunk, across, rows, ldim, segment, segment_ldim);
      else crv_array_copy_new(datatype, chunk, across, segment, segment_ldim, rows, ldim);
      pointer[d] = segment + static_cast<long>(chunk) * elem;
    }
    done += chunk;
    d = (d + 1) % partners;
    chunk = std::min(nb, remaining_total - done);
  }
  return 0;
}

// Transposed local part of a multivector to or from a buffer whose leading
// dimension is the multivector's width.
int mv_transposed(const char *routine, CRV_Obj mv, void *buffer, Move move) {
  if (!CRV_Valid_object(mv) || !crv::is_live(mv)) {
    CRV_Warning((std::string(routine) + ": invalid object").c_str());
    return 0;
  }
  const int ldim = std::max(1, query(CRV_Obj_global_width, mv));
  if (move == Move::Pack) {
    int m = 0, n = 0;
    CRV_Obj_get_local_contents(mv, CRV_TRANS, &m, &n, buffer, ldim, 1);
  } else {
    CRV_Obj_set_local_contents(CRV_TRANS, query(CRV_Obj_local_width, mv),
                               query(CRV_Obj_local_length, mv), buffer, ldim, 1, mv);
  }
  return 0;
}

}  // namespace

extern "C" {

int CRV_Pack_from_mv_to_pmv_onto_row(CRV_Obj mv, void *buffer, void *unused) {
  return mv_transposed("CRV_Pack_from_mv_to_pmv_onto_row", mv, buffer, Move::Pack);
}

int CRV_Unpack_from_pmv_onto_row_to_mv(CRV_Obj mv, void *buffer, void *unused) {
  return mv_transposed("CRV_Unpack_from_pmv_onto_row_to_mv", mv, buffer, Move::Unpack);
}

int CRV_Pack_from_pmv_onto_row_to_mv(CRV_Obj pmv, void *base, int *unused, int *displs,
                                     CRV_Obj mv) {
  return pack_walk("CRV_Pack_from_pmv_onto_row_to_mv", Projection::OntoRow, Move::Pack, pmv, base,
                   nullptr, displs, mv);
}

int CRV_Unpack_from_mv_to_pmv_onto_row(CRV_Obj pmv, void *base, int *unused, int *displs,
                                       CRV_Obj mv) {
  return pack_walk("CRV_Unpack_from_mv_to_pmv_onto_row", Projection::OntoRow, Move::Unpack, pmv,
                   base, nullptr, displs, mv);
}

int CRV_Pack_from_pmv_onto_col_to_mv(CRV_Obj pmv, void *base, int *counts, int *displs,
                                     CRV_Obj mv) {
  return pack_walk("CRV_Pack_from_pmv_onto_col_to_mv", Projection::OntoCol, Move::Pack, pmv, base,
                   counts, displs, mv);
}

int CRV_Unpack_from_mv_to_pmv_onto_col(CRV_Obj pmv, void *base, int *counts, int *displs,
                                       CRV_Obj mv) {
  return pack_walk("CRV_Unpack_from_mv_to_pmv_onto_col", Projection::OntoCol, Move::Unpack, pmv,
                   base, counts, displs, mv);
}

}  // extern "C"
