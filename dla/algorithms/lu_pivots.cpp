// Row and column interchanges recorded in pivot vectors, and the exchange of
// the pivot row inside a panel held as a multivector.
#include <corvane.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "corvane_factor.h"
#include "crv_alg_support.hpp"

namespace {

using crv_alg::Handle;
using crv_alg::length_of;
using crv_alg::width_of;

// Entries of one chunk duplicated on all processes: bounds the temporary.
constexpr int kPivotChunk = 128;
// One tag serves every row and column message here. Successive exchanges between the same two
// processes stay matched because MPI keeps messages in order and both sides walk the pivots in the
// same order.
constexpr int kExchangeTag = 9999;

int objtype_of(CRV_Obj obj) {
  int type = 0;
  CRV_Obj_objtype(obj, &type);
  return type;
}

// Size in bytes, used to size the packed buffers and to turn byte counts back into the element
// counts MPI takes.
int element_size(CRV_Obj obj) {
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(obj, &datatype);
  int size = 0;
  MPI_Type_size(datatype, &size);
  return size;
}

MPI_Datatype datatype_of(CRV_Obj obj) {
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(obj, &datatype);
  return datatype;
}

// True only when both owners are the all-processes markers; entries_of can then read the local
// buffer directly, without a further copy.
bool duplicated_everywhere(CRV_Obj obj) {
  int owner_row = 0, owner_col = 0;
  CRV_Obj_owner_row(obj, &owner_row);
  CRV_Obj_owner_col(obj, &owner_col);
  return owner_row == CRV_OWNER_ALL_ROWS && owner_col == CRV_OWNER_ALL_COLS;
}

// The integer entries of a duplicated pivot multiscalar, top to bottom.
std::vector<int> entries_of(CRV_Obj pivots) {
  int length = 0, width = 0, stride = 1;
  void *buffer = nullptr;
  CRV_Obj_local_length(pivots, &length);
  CRV_Obj_local_width(pivots, &width);
  CRV_Obj_local_stride(pivots, &stride);
  CRV_Obj_local_buffer(pivots, &buffer);
  std::vector<int> out;
  if (width < 1 || !buffer) return out;
  for (int k = 0; k < length; ++k) out.push_back(static_cast<const int *>(buffer)[static_cast<long>(k) * stride]);
  return out;
}

// The handle stays empty, and the copy is skipped, when no object was created.
Handle duplicate(CRV_Obj obj) {
  Handle dup;
  CRV_Mscalar_create_conf_to(obj, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, dup.out());
  if (dup.get()) CRV_Copy(obj, dup);
  return dup;
}

// A one-row (or one-column) view of an object and the process row (column;
// all-process rank for multivectors) that holds it.
struct Line {
  Handle view;
  int owner = -1;
};

// index counts from zero and the object's index base is added for the view call. The owner comes
// from splitting the view at its left side for a column and at its top for a row.
Line line_of(CRV_Obj A, int index, bool column) {
  Line line;
  const int base = crv_alg::index_base(A);
  if (column) CRV_Obj_view(A, length_of(A), 1, base, index + base, line.view.out());
  else CRV_Obj_view(A, 1, width_of(A), index + base, base, line.view.out());
  int size = 0;
  CRV_Obj_split_size(line.view, column ? CRV_SIDE_LEFT : CRV_SIDE_TOP, &size, &line.owner);
  return line;
}

// This process's elements of a row or column, packed contiguously.
std::vector<std::byte> pack(CRV_Obj line, bool column) {
  int local_length = 0, local_width = 0;
  CRV_Obj_local_length(line, &local_length);
  CRV_Obj_local_width(line, &local_width);
  std::vector<std::byte> data(static_cast<std::size_t>(local_length) * local_width *
                              element_size(line));
  int m = 0, n = 0;
  // The leading dimension makes the elements adjacent: a column with 4 local entries uses 4, while
  // a row uses 1, so its 5 local entries fill 5 consecutive places. A process holding nothing
  // returns an empty buffer.
  if (!data.empty())
    CRV_Obj_get_local_contents(line, CRV_NO_TRANS, &m, &n, data.data(),
                               column ? std::max(local_length, 1) : 1, 1);
  return data;
}

// Expects the layout pack produces, and does nothing when the buffer or the local part of the line
// is empty.
void unpack(const std::vector<std::byte> &data, CRV_Obj line, bool column) {
  int local_length = 0, local_width = 0;
  CRV_Obj_local_length(line, &local_length);
  CRV_Obj_local_width(line, &local_width);
  if (data.empty() || local_length * local_width == 0) return;
  CRV_Obj_set_local_contents(CRV_NO_TRANS, local_length, local_width, data.data(),
                             column ? std::max(local_length, 1) : 1, 1, line);
}

// Exchanges rows (or columns) i and j of A among the processes of comm that
// hold them; the others only take part in the view queries.
void exchange(CRV_Obj A, int i, int j, bool column, MPI_Comm comm, int me) {
  Line first = line_of(A, i, column), second = line_of(A, j, column);
  if (first.owner == second.owner) {
    if (me != first.owner) return;
    // Saved first because the next line overwrites the first line before its old values reach the
    // second.
    const auto saved = pack(first.view, column);
    unpack(pack(second.view, column), first.view, column);
    unpack(saved, second.view, column);
    return;
  }
  if (me != first.owner && me != second.owner) return;
  const bool holds_first = me == first.owner;
  CRV_Obj mine = holds_first ? first.view.get() : second.view.get();
  const int other = holds_first ? second.owner : first.owner;
  auto outgoing = pack(mine, column);
  // Sized from the outgoing data, which relies on both lines having equally large local parts on
  // their owners.
  std::vector<std::byte> incoming(outgoing.size());
  const MPI_Datatype datatype = datatype_of(A);
  const int count = static_cast<int>(outgoing.size()) / std::max(element_size(A), 1);
  // Receive posted before the send on both sides, so the pair cannot block.
  MPI_Request request = MPI_REQUEST_NULL;
  CRV_MPI_Irecv(incoming.data(), count, datatype, other, kExchangeTag, comm, &request);
  CRV_MPI_Send(outgoing.data(), count, datatype, other, kExchangeTag, comm);
  // incoming must not be read until the wait completes.
  CRV_MPI_Wait(&request, MPI_STATUS_IGNORE);
  unpack(incoming, mine, column);
}

// Row exchanges of a duplicated pivot chunk applied to A from its top row.
void rows_from_duplicate(CRV_Obj A, CRV_Obj pivots) {
  CRV_Template t = nullptr;
  CRV_Obj_template(A, &t);
  MPI_Comm comm = MPI_COMM_NULL;
  int me = 0, size = 0;
  // A multivector keeps whole rows on one process, so owners are ranks among all processes.
  // Otherwise a row is spread over a process row, and each process column exchanges its own part.
  if (objtype_of(A) == CRV_MVECTOR) CRV_Temp_comm_all_info(t, &comm, &me, &size);
  else CRV_Temp_comm_col_info(t, &comm, &me, &size);
  const int rows = length_of(A);
  const std::vector<int> entries = entries_of(pivots);
  // Order matters, as each interchange acts on the result of the earlier ones: entries 2, 1 turn
  // rows a, b, c into c, b, a and then c, a, b.
  for (int k = 0; k < static_cast<int>(entries.size()) && k < rows; ++k) {
    const int p = entries[k];
    // An entry pointing outside A cannot be a recorded interchange.
    if (p == 0 || p < 0 || k + p >= rows) continue;
    exchange(A, k, k + p, false, comm, me);
  }
}

}  // namespace

extern "C" {

// Multivector pivots are duplicated and applied a chunk at a time, multiscalar pivots in one go.
// Invalid objects and other pivot types leave A untouched and return 0.
int CRV_Apply_pivots_to_rows(CRV_Obj A, CRV_Obj pivots) {
  if (!CRV_Valid_object(A) || !CRV_Valid_object(pivots)) return 0;
  const int type = objtype_of(pivots);
  if (type == CRV_MVECTOR) {
    Handle rest, piv_rest;
    CRV_Obj_view_all(A, rest.out());
    CRV_Obj_view_all(pivots, piv_rest.out());
    while (length_of(piv_rest) > 0 && length_of(rest) > 0) {
      // For 300 pivots and at least as many rows the chunks are 128, 128 and 44.
      const int chunk = std::min({kPivotChunk, length_of(piv_rest), length_of(rest)});
      Handle piv_chunk, piv_next, rest_next;
      CRV_Obj_horz_split_2(piv_rest, chunk, piv_chunk.out(), piv_next.out());
      Handle dup = duplicate(piv_chunk);
      // Takes all remaining rows, not just the chunk's, because a pivot may lie anywhere below.
      // Entries are relative to their own row, so rest must begin at the row of the chunk's first
      // entry.
      rows_from_duplicate(rest, dup);
      CRV_Obj_horz_split_2(rest, chunk, nullptr, rest_next.out());
      rest = std::move(rest_next);
      piv_rest = std::move(piv_next);
    }
  } else if (type == CRV_MSCALAR) {
    if (duplicated_everywhere(pivots)) {
      rows_from_duplicate(A, pivots);
    } else {
      Handle dup = duplicate(pivots);
      rows_from_duplicate(A, dup);
    }
  }
  return 0;
}

// Applies the last interchange first. Each swap is its own inverse, so this undoes the same
// interchanges applied to the columns in forward order.
int CRV_Apply_pivots_to_columns_in_reverse(CRV_Obj A, CRV_Obj pivots) {
  if (!CRV_Valid_object(A) || !CRV_Valid_object(pivots)) return 0;
  if (objtype_of(pivots) != CRV_MVECTOR)
    return CRV_Abort("not yet implemented", 439, "CRV_Apply_pivots_new");
  CRV_Template t = nullptr;
  CRV_Obj_template(A, &t);
  MPI_Comm comm = MPI_COMM_NULL;
  int me = 0, size = 0;
  // A column is spread over a process column, so its two owners are ranks within the process row.
  CRV_Temp_comm_row_info(t, &comm, &me, &size);
  const int width = width_of(A);
  const int used = std::min(width, length_of(pivots));
  // Chunks are taken from the end: 300 pivots start at 172, then 44, then 0. Within each chunk the
  // entries also run backwards, which keeps the whole sequence reversed.
  for (int end = used; end > 0;) {
    const int chunk = std::min(kPivotChunk, end);
    const int start = end - chunk;
    Handle piv_chunk = crv_alg::view(pivots, start, 0, chunk, 1);
    Handle dup = duplicate(piv_chunk);
    const std::vector<int> entries = entries_of(dup);
    for (int k = static_cast<int>(entries.size()) - 1; k >= 0; --k) {
      // k is local to the chunk, so start turns it into the column number in A.
      const int j = start + k, p = entries[k];
      if (p == 0 || p < 0 || j + p >= width) continue;
      exchange(A, j, j + p, true, comm, me);
    }
    end = start;
  }
  return 0;
}

// Broadcasts the pivot row into dest_row, then swaps it with row 0 of the panel. piv_k must be
// readable locally on each process, since its entry decides the broadcast root and the early
// returns, and these must agree everywhere.
int Pivot_rows_mv(CRV_Obj A_rows, CRV_Obj piv_k, CRV_Obj dest_row) {
  CRV_Template t = nullptr;
  CRV_Obj_template(A_rows, &t);
  const int base = crv_alg::index_base(A_rows);
  const std::vector<int> entries = entries_of(piv_k);
  const int rows = length_of(A_rows);
  if (entries.empty() || rows == 0) return 0;
  // The search reports positions in the index base; a column of zeros found
  // on no process must still name a row inside the panel.
  const int offset = std::clamp(entries[0] - base, 0, rows - 1);
  MPI_Comm comm = MPI_COMM_NULL;
  int me = 0, size = 0;
  CRV_Temp_comm_all_info(t, &comm, &me, &size);
  Line row0 = line_of(A_rows, 0, false), rowp = line_of(A_rows, offset, false);
  int count = 0;
  CRV_Obj_local_width(dest_row, &count);
  const int bytes_per = element_size(A_rows);
  std::vector<std::byte> bufp(static_cast<std::size_t>(count) * bytes_per);
  if (me == rowp.owner) {
    const auto mine = pack(rowp.view, false);
    // The copy is capped by both sizes, so it stays within the buffer laid out for dest_row.
    std::copy(mine.begin(), mine.begin() + std::min(mine.size(), bufp.size()), bufp.begin());
  }
  // Reached even when the pivot is already on top, because dest_row needs the row in that case
  // too.
  CRV_MPI_Bcast(bufp.data(), count, datatype_of(A_rows), rowp.owner, comm);
  unpack(bufp, dest_row, false);
  if (offset == 0) return 0;
  if (row0.owner == rowp.owner) {
    // Old row 0 moves down before it is overwritten; the pivot row survives in bufp.
    if (me == row0.owner) unpack(pack(row0.view, false), rowp.view, false);
  } else if (me == row0.owner) {
    const auto buf0 = pack(row0.view, false);
    // One message is enough: the owner of row 0 already received the pivot row in the broadcast,
    // so only old row 0 has to travel.
    CRV_MPI_Send(buf0.data(), count, datatype_of(A_rows), rowp.owner, kExchangeTag, comm);
  } else if (me == rowp.owner) {
    std::vector<std::byte> buf0(bufp.size());
    CRV_MPI_Recv(buf0.data(), count, datatype_of(A_rows), row0.owner, kExchangeTag, comm,
                 MPI_STATUS_IGNORE);
    unpack(buf0, rowp.view, false);
  }
  // Comes last, after old row 0 has been copied or sent away.
  if (me == row0.owner) unpack(bufp, row0.view, false);
  return 0;
}

}  // extern "C"
