// Direct moves of local parts used by the blocked factorizations where a
// general redistribution would be wasted: a block held by one process column
// (row) spread along the process rows (columns), the rows of a panel gathered
// inside its process column, and row maps telling which process row holds
// which row of a view and where.
#pragma once

#include <corvane.h>

#include <cstddef>
#include <vector>

#include "crv_alg_support.hpp"

namespace crv_factor {

// For every row (side CRV_SIDE_TOP) or column (CRV_SIDE_LEFT) of obj: the
// process row (column) holding it and its index in that process's local part;
// count[p] is the number of rows (columns) on process row (column) p.
struct LineMap {
  std::vector<int> owner, local, count;
};
LineMap line_map(CRV_Obj obj, int side, int nprocs);

using LocalPart = crv_alg::LocalPart;

// Copies a local part to or from a contiguous column-major array.
void pack(const LocalPart &part, std::byte *out);
void unpack(const std::byte *in, const LocalPart &part);

// The process grid of obj's template.
struct Grid {
  MPI_Comm comm_row = MPI_COMM_NULL, comm_col = MPI_COMM_NULL;
  int myrow = 0, mycol = 0, nprows = 1, npcols = 1;
  explicit Grid(CRV_Obj obj);
};

// target's local part := source's local part of process `root` of comm, on
// every process of comm; source and target have the same local shape there.
void spread_local_part(CRV_Obj source, CRV_Obj target, MPI_Comm comm, int me, int root);

// row_spread := col_spread^T laid out like the columns of the square object
// `square`: col_spread holds rows like square's rows on every process column
// (a column projection), row_spread receives them as columns like square's
// columns on every process row. One gather inside each process column.
void spread_transposed(CRV_Obj col_spread, CRV_Obj row_spread, CRV_Obj square, const Grid &grid);

// Gathers the rows of a panel held by one process column into a whole
// column-major array (leading dimension = global length) on every process of
// that column, and stores it back.
std::vector<std::byte> gather_rows(CRV_Obj panel, const LineMap &rows, const Grid &grid);
void scatter_rows(const std::vector<std::byte> &whole, CRV_Obj panel, const LineMap &rows,
                  const Grid &grid);

}  // namespace crv_factor
