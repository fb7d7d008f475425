// Cholesky factorization, right-looking by blocks: the diagonal block is
// factored redundantly on every process, the panel below it solved where it
// lies (or on the multivector layout when it straddles column blocks), and
// the trailing lower triangle updated from two spread copies of the panel
// without communication.
#include <corvane.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "corvane_factor.h"
#include "crv_alg_support.hpp"
#include "factor_local_parts.hpp"

using crv_alg::Handle;

namespace {

using crv_factor::Grid;
using crv_factor::LocalPart;

std::size_t bytes_of(const LocalPart &part) {
  return static_cast<std::size_t>(part.length) * part.width * part.element_size;
}

// One step for a diagonal block held by process (owner_row, owner_col) and a
// panel inside that process column: the block goes down the column, which
// factors it and solves the panel in place; then one message along each
// process row carries the block as it was (every other process factors it
// too, so all report the same pivot) and the row's part of the panel into
// p_col. Returns the kernel's result for the block.
int factor_and_spread_panel(CRV_Obj A11, CRV_Obj A11_dup, CRV_Obj A21, CRV_Obj p_col, int trans,
                            CRV_Obj one, const Grid &grid, int owner_row, int owner_col) {
  const LocalPart dup(A11_dup), panel(A21), spread(p_col);
  const std::size_t block_bytes = bytes_of(dup);
  std::vector<std::byte> message(block_bytes + bytes_of(spread));
  std::byte *block = message.data(), *rows = message.data() + block_bytes;
  int info = 0;
  if (grid.mycol == owner_col) {
    int m = 0, n = 0;
    if (grid.myrow == owner_row)
      CRV_Obj_get_local_contents(A11, CRV_NO_TRANS, &m, &n, block, std::max(dup.length, 1), 1);
    if (grid.nprows > 1)
      CRV_MPI_Bcast(block, static_cast<int>(block_bytes), MPI_BYTE, owner_row, grid.comm_col);
    crv_factor::unpack(block, dup);
    info = CRV_Local_chol(CRV_LOWER_TRIANGULAR, A11_dup);
    // L21 := A21 * L11^-T (L11^-H), each process its own rows
    if (info == 0) CRV_Local_trsm(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, trans, CRV_DIAG_NONUNIT,
                                  one, A11_dup, A21);
    if (panel.length == spread.length && panel.width == spread.width) crv_factor::pack(panel, rows);
  }
  if (grid.npcols > 1)
    CRV_MPI_Bcast(message.data(), static_cast<int>(message.size()), MPI_BYTE, owner_col,
                  grid.comm_row);
  if (grid.mycol != owner_col) {
    crv_factor::unpack(block, dup);
    info = CRV_Local_chol(CRV_LOWER_TRIANGULAR, A11_dup);
  }
  if (info == 0) crv_factor::unpack(rows, spread);
  return info;
}

// block := block_dup on the process holding the block; no messages.
void store_block(CRV_Obj block_dup, CRV_Obj block, const Grid &grid, int owner_row,
                 int owner_col) {
  if (grid.myrow != owner_row || grid.mycol != owner_col) return;
  const LocalPart dup(block_dup);
  std::vector<std::byte> data(bytes_of(dup));
  if (data.empty()) return;
  crv_factor::pack(dup, data.data());
  CRV_Obj_set_local_contents(CRV_NO_TRANS, dup.length, dup.width, data.data(), dup.length, 1,
                             block);
}

}  // namespace

extern "C" {

int CRV_Chol_lower_large(int nb, CRV_Obj A) {
  if (nb < 1) return 0;
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(A, &datatype);
  const bool real = datatype == MPI_FLOAT || datatype == MPI_DOUBLE;
  const int trans = real ? CRV_TRANS : CRV_CONJ_TRANS;
  crv_alg::Constants constants(A, true, false);
  const crv_factor::Grid grid(A);
  const int n = crv_alg::length_of(A);
  // Spread copies of the panel sized for the first trailing matrix; every
  // full-width step uses the part over its own trailing rows and columns.
  Handle col_all, row_all;
  if (n > nb) {
    Handle first = crv_alg::view(A, nb, nb, n - nb, n - nb);
    col_all = crv_alg::col_workspace(first, nb);
    row_all = crv_alg::row_workspace(first, nb);
  }
  Handle rest;
  CRV_Obj_view_all(A, rest.out());
  for (int done = 0;;) {
    const int b = std::min(nb, crv_alg::length_of(rest));
    if (b == 0) return 0;
    Handle A11, A21, A22;
    CRV_Obj_split_4(rest, b, b, A11.out(), nullptr, A21.out(), A22.out());
    const int trailing = n - done - b;
    // A panel inside one column block is held by one process column, whole
    // rows on each of its processes: its diagonal block sits on one process,
    // and the panel is solved and spread from there.
    int owner_row = 0, owner_col = 0;
    const bool one_column = crv_alg::within_one_block(rest, CRV_SIDE_LEFT, b) &&
                            crv_alg::within_one_block(rest, CRV_SIDE_TOP, b);
    if (one_column) {
      int size = 0;
      CRV_Obj_split_size(A11, CRV_SIDE_TOP, &size, &owner_row);
      CRV_Obj_split_size(A11, CRV_SIDE_LEFT, &size, &owner_col);
    }
    Handle p_col, p_row;
    if (b == nb && trailing > 0) {
      p_col = crv_alg::view(col_all, done, 0, trailing, b);
      p_row = crv_alg::view(row_all, 0, done, b, trailing, CRV_ONTO_ROW);
    } else {
      p_col = crv_alg::col_workspace(A22, b);
      p_row = crv_alg::row_workspace(A22, b);
    }
    Handle A11_dup, A21_mv;
    int info = 0;
    if (one_column) {
      // L11 := chol(A11) and L21 := A21 * L11^-T (L11^-H) in the panel's
      // process column, the panel spread along the process rows.
      CRV_Mscalar_create_conf_to(A11, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, A11_dup.out());
      info = factor_and_spread_panel(A11, A11_dup, A21, p_col, trans, constants.one, grid,
                                     owner_row, owner_col);
    } else {
      // L11 := chol(A11), on every process
      A11_dup = crv_alg::duplicated(A11);
      info = CRV_Local_chol(CRV_LOWER_TRIANGULAR, A11_dup);
    }
    if (info != 0) {
      std::printf("value = %d\n", info);
      return done + info;
    }
    if (one_column) {
      crv_factor::spread_transposed(p_col, p_row, A22, grid);
    } else {
      // L21 := A21 * L11^-T (L11^-H) on the multivector layout, then spread
      // along the process rows and, transposed, along the process columns.
      CRV_Mvector_create_conf_to(A21, b, A21_mv.out());
      CRV_Copy(A21, A21_mv);
      CRV_Local_trsm(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, trans, CRV_DIAG_NONUNIT,
                     constants.one, A11_dup, A21_mv);
      CRV_Copy(A21_mv, p_col);
      CRV_Copy(A21_mv, p_row);
    }
    // A22 := A22 - L21 * L21^T (L21^H), lower triangle, local data only
    if (real) {
      CRV_Syrk_perform_local_part(CRV_LOWER_TRIANGULAR, constants.minus_one, p_col, p_row,
                                  constants.one, A22);
    } else {
      CRV_Conjugate(p_row);
      CRV_Herk_perform_local_part(CRV_LOWER_TRIANGULAR, constants.minus_one, p_col, p_row,
                                  constants.one, A22);
    }
    if (one_column) store_block(A11_dup, A11, grid, owner_row, owner_col);
    else CRV_Copy(A11_dup, A11);
    if (A21_mv.get()) CRV_Copy(A21_mv, A21);
    done += b;
    rest = std::move(A22);
  }
}

int CRV_Chol(int uplo, CRV_Obj A) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  const int entry = checking ? CRV_Chol_enter(uplo, A) : 0;
  int result = 0;
  CRV_Template t = nullptr;
  // An operand the entry check rejected is left alone rather than read.
  if (entry == 0 && CRV_Valid_object(A) && CRV_Obj_template(A, &t) == 0 && t)
    result = CRV_Chol_lower_large(CRV_Environ_nb_alg(CRV_OP_ALG, t), A);
  if (!checking) return result;
  const int checked = CRV_Chol_exit(uplo, A);
  // A failed factorization is reported even when the check itself passed.
  return result != 0 ? result : checked;
}

}  // extern "C"
