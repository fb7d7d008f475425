// Direct moves of local parts for the blocked factorizations (see the header).
#include "factor_local_parts.hpp"

#include <algorithm>
#include <cstring>

#include "crv_alg_support.hpp"

namespace crv_factor {

using crv_alg::Handle;

// Moves local parts of distributed objects as raw bytes, with at most one broadcast or allgather
// per call. line_map tabulates where each global row or column lives; gather_rows, scatter_rows
// and spread_transposed turn those tables into buffer offsets, so no indices travel with the data.
// pack and unpack convert between a strided local part and a contiguous column-major buffer. The
// exchanges are collective, so the processes of the communicator must enter them together with
// matching shapes, while scatter_rows is purely local.
LineMap line_map(CRV_Obj obj, int side, int nprocs) {
  LineMap map;
  map.count.assign(static_cast<std::size_t>(std::max(nprocs, 1)), 0);
  const bool rows = side == CRV_SIDE_TOP;
  const int total = rows ? crv_alg::length_of(obj) : crv_alg::width_of(obj);
  map.owner.resize(static_cast<std::size_t>(total));
  map.local.resize(static_cast<std::size_t>(total));
  Handle rest;
  CRV_Obj_view_all(obj, rest.out());
  // One distribution block per pass: its extent and holder come from the
  // object layer, the local indices run on per holder.
  for (int offset = 0; offset < total;) {
    int size = 0, owner = 0;
    CRV_Obj_split_size(rest, side, &size, &owner);
    // At least 1 so that the loop always advances, at most what is left: with total 10, offset 8
    // and a reported size of 4, the block becomes 2.
    size = std::clamp(size, 1, total - offset);
    // An owner outside the grid is booked on process 0, which keeps the index into count valid;
    // count has a slot 0 even when nprocs is 0.
    const int holder = owner >= 0 && owner < nprocs ? owner : 0;
    for (int k = 0; k < size; ++k) {
      map.owner[offset + k] = holder;
      // The count so far is the next free local index. Five rows in blocks of 2 over two processes
      // give owner 0 0 1 1 0, local 0 1 0 1 2 and count 3 2.
      map.local[offset + k] = map.count[holder]++;
    }
    offset += size;
    if (offset == total) break;
    Handle next;
    if (rows) CRV_Obj_horz_split_2(rest, size, nullptr, next.out());
    else CRV_Obj_vert_split_2(rest, size, nullptr, next.out());
    rest = std::move(next);
  }
  return map;
}

Grid::Grid(CRV_Obj obj) {
  CRV_Template t = nullptr;
  CRV_Obj_template(obj, &t);
  // The rank inside a row communicator is the process column, hence mycol pairs with comm_row and
  // myrow with comm_col.
  CRV_Temp_comm_row_info(t, &comm_row, &mycol, &npcols);
  CRV_Temp_comm_col_info(t, &comm_col, &myrow, &nprows);
}

void pack(const LocalPart &part, std::byte *out) {
  if (part.length == 0 || part.width == 0) return;
  const std::size_t es = static_cast<std::size_t>(part.element_size);
  for (int j = 0; j < part.width; ++j) {
    // Columns are packed without gaps, whatever the spacing in the local part. The cast comes
    // first so that the product is formed in size_t.
    std::byte *column = out + static_cast<std::size_t>(j) * part.length * es;
    if (part.stride == 1) {
      std::memcpy(column, part.at(0, j), part.length * es);
    } else {
      for (int i = 0; i < part.length; ++i) std::memcpy(column + i * es, part.at(i, j), es);
    }
  }
}

void unpack(const std::byte *in, const LocalPart &part) {
  if (part.length == 0 || part.width == 0) return;
  const std::size_t es = static_cast<std::size_t>(part.element_size);
  for (int j = 0; j < part.width; ++j) {
    const std::byte *column = in + static_cast<std::size_t>(j) * part.length * es;
    if (part.stride == 1) {
      std::memcpy(part.at(0, j), column, part.length * es);
    } else {
      for (int i = 0; i < part.length; ++i) std::memcpy(part.at(i, j), column + i * es, es);
    }
  }
}

void spread_local_part(CRV_Obj source, CRV_Obj target, MPI_Comm comm, int me, int root) {
  const LocalPart to(target);
  // Sized from the target, because the source's local part is read on the root only.
  const std::size_t bytes =
      static_cast<std::size_t>(to.length) * to.width * static_cast<std::size_t>(to.element_size);
  std::vector<std::byte> buffer(bytes);
  if (me == root) {
    const LocalPart from(source);
    if (from.length == to.length && from.width == to.width) pack(from, buffer.data());
  }
  int size = 1;
  MPI_Comm_size(comm, &size);
  if (size > 1 && bytes > 0)
    CRV_MPI_Bcast(buffer.data(), static_cast<int>(bytes), MPI_BYTE, root, comm);
  // The root unpacks too, since its target is separate from the source it packed.
  if (bytes > 0) unpack(buffer.data(), to);
}

namespace {

// to(k, targets[c]) := sources[c][k] for k < vectors; elements of `bytes`
// bytes.
template <std::size_t bytes>
void place_lines(const std::vector<const std::byte *> &sources, const std::vector<int> &targets,
                 int vectors, const LocalPart &to) {
  const int rows = std::min(vectors, to.length);
  for (std::size_t c = 0; c < targets.size(); ++c)
    for (int k = 0; k < rows; ++k) std::memcpy(to.at(k, targets[c]), sources[c] + k * bytes, bytes);
}

}  // namespace

void spread_transposed(CRV_Obj col_spread, CRV_Obj row_spread, CRV_Obj square, const Grid &grid) {
  const LineMap rows = line_map(square, CRV_SIDE_TOP, grid.nprows);
  const LineMap cols = line_map(square, CRV_SIDE_LEFT, grid.npcols);
  const LocalPart from(col_spread), to(row_spread);
  const int n = static_cast<int>(rows.owner.size());
  const int vectors = from.width;
  const std::size_t es = static_cast<std::size_t>(from.element_size);
  const int line_bytes = vectors * static_cast<int>(es);
  // Row i of col_spread goes to the processes of the column holding
  // column i; this process row contributes the rows it holds, in order.
  std::vector<int> counts(grid.nprows, 0), displs(grid.nprows, 0);
  // Example with n = 4, blocks of 1, a 2 x 2 grid and 24-byte lines: process column 0 needs rows 0
  // and 2, both held by process row 0, so counts is 48 0 and displs 0 48. A process row may thus
  // contribute nothing.
  for (int i = 0; i < n; ++i)
    if (cols.owner[i] == grid.mycol) counts[rows.owner[i]] += line_bytes;
  for (int r = 1; r < grid.nprows; ++r) displs[r] = displs[r - 1] + counts[r - 1];
  std::vector<std::byte> mine(static_cast<std::size_t>(counts[grid.myrow]));
  // Packed vector by vector, so each pass reads down one column of col_spread.
  std::vector<int> mine_rows;
  for (int i = 0; i < n; ++i)
    if (cols.owner[i] == grid.mycol && rows.owner[i] == grid.myrow) mine_rows.push_back(rows.local[i]);
  const std::size_t count = mine_rows.size();
  // The k loop is outermost only for reading; in the buffer the entries of one row stay adjacent,
  // as place_lines expects.
  for (int k = 0; k < vectors; ++k)
    for (std::size_t c = 0; c < count; ++c)
      std::memcpy(mine.data() + (c * vectors + k) * es, from.at(mine_rows[c], k), es);
  std::vector<std::byte> all;
  if (grid.nprows > 1) {
    all.resize(static_cast<std::size_t>(displs[grid.nprows - 1] + counts[grid.nprows - 1]));
    MPI_Allgatherv(mine.data(), static_cast<int>(mine.size()), MPI_BYTE, all.data(), counts.data(),
                   displs.data(), MPI_BYTE, grid.comm_col);
  } else {
    all = std::move(mine);
  }
  // The received rows, in order, land as columns of row_spread.
  std::vector<int> read(displs);
  std::vector<const std::byte *> sources;
  std::vector<int> targets;
  // Same filter and ascending order as the packing loop. Each sender's cursor in read therefore
  // meets its lines in the order they were sent; changing one loop alone would misplace columns.
  for (int i = 0; i < n; ++i) {
    if (cols.owner[i] != grid.mycol) continue;
    sources.push_back(all.data() + read[rows.owner[i]]);
    targets.push_back(cols.local[i]);
    read[rows.owner[i]] += line_bytes;
  }
  // A constant size lets each memcpy become a plain move. Sizes other than 4 and 8 are copied as
  // 16 bytes.
  switch (es) {
    case 4: return place_lines<4>(sources, targets, vectors, to);
    case 8: return place_lines<8>(sources, targets, vectors, to);
    default: return place_lines<16>(sources, targets, vectors, to);
  }
}

std::vector<std::byte> gather_rows(CRV_Obj panel, const LineMap &rows, const Grid &grid) {
  const LocalPart part(panel);
  const int m = static_cast<int>(rows.owner.size());
  const int width = part.width;
  const std::size_t es = static_cast<std::size_t>(part.element_size);
  // Each process row's rows, contiguous column-major, one after the other.
  std::vector<int> counts(grid.nprows), displs(grid.nprows);
  for (int r = 0, at = 0; r < grid.nprows; ++r) {
    counts[r] = rows.count[r] * width * static_cast<int>(es);
    displs[r] = at;
    at += counts[r];
  }
  std::vector<std::byte> parts(static_cast<std::size_t>(m) * width * es);
  // MPI_IN_PLACE expects this process's share already at its own displacement, so the panel's
  // local length must equal rows.count[myrow].
  pack(part, parts.data() + displs[grid.myrow]);
  if (grid.nprows > 1)
    MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, parts.data(), counts.data(), displs.data(),
                   MPI_BYTE, grid.comm_col);
  std::vector<std::byte> whole(parts.size());
  for (int j = 0; j < width; ++j) {
    for (int i = 0; i < m; ++i) {
      // Each share has its own leading dimension, rows.count[r]. With counts 3 and 2, width 2 and
      // 8-byte elements, row 4 of column 1 (owner 0, local 2) is read at (1*3 + 2)*8 = 40 and
      // written at (1*5 + 4)*8 = 72.
      const int r = rows.owner[i];
      const std::byte *from = parts.data() + displs[r] +
                              (static_cast<std::size_t>(j) * rows.count[r] + rows.local[i]) * es;
      std::memcpy(whole.data() + (static_cast<std::size_t>(j) * m + i) * es, from, es);
    }
  }
  return whole;
}

void scatter_rows(const std::vector<std::byte> &whole, CRV_Obj panel, const LineMap &rows,
                  const Grid &grid) {
  const LocalPart part(panel);
  const int m = static_cast<int>(rows.owner.size());
  const std::size_t es = static_cast<std::size_t>(part.element_size);
  for (int j = 0; j < part.width; ++j) {
    for (int i = 0; i < m; ++i) {
      // Every process of the column has the whole array, so each stores just its own rows and no
      // communication is needed. The copies must agree across processes, or the panel's rows would
      // come from different results.
      if (rows.owner[i] != grid.myrow) continue;
      std::memcpy(part.at(rows.local[i], j), whole.data() + (static_cast<std::size_t>(j) * m + i) * es,
                  es);
    }
  }
}

}  // namespace crv_factor
