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

// block_dup := block, whole on every process, from the one process holding
// the block (process row owner_row, process column owner_col).
void broadcast_block(CRV_Obj block, CRV_Obj block_dup, const crv_factor::Grid &grid,
                     int owner_row, int owner_col) {
  const crv_factor::LocalPart dup(block_dup);
  std::vector<std::byte> data(static_cast<std::size_t>(dup.length) * dup.width * dup.element_size);
  if (data.empty()) return;
  const int bytes = static_cast<int>(data.size());
  int m = 0, n = 0;
  if (grid.myrow == owner_row && grid.mycol == owner_col)
    CRV_Obj_get_local_contents(block, CRV_NO_TRANS, &m, &n, data.data(), dup.length, 1);
  // Down the owner's process column, then along every process row.
  if (grid.mycol == owner_col && grid.nprows > 1)
    CRV_MPI_Bcast(data.data(), bytes, MPI_BYTE, owner_row, grid.comm_col);
  if (grid.npcols > 1) CRV_MPI_Bcast(data.data(), bytes, MPI_BYTE, owner_col, grid.comm_row);
  CRV_Obj_set_local_contents(CRV_NO_TRANS, dup.length, dup.width, data.data(), dup.length, 1,
                             block_dup);
}

// block := block_dup on the process holding the block; no messages.
void store_block(CRV_Obj block_dup, CRV_Obj block, const crv_factor::Grid &grid, int owner_row,
                 int owner_col) {
  if (grid.myrow != owner_row || grid.mycol != owner_col) return;
  const crv_factor::LocalPart dup(block_dup);
  std::vector<std::byte> data(static_cast<std::size_t>(dup.length) * dup.width * dup.element_size);
  if (data.empty()) return;
  int m = 0, n = 0;
  CRV_Obj_get_local_contents(block_dup, CRV_NO_TRANS, &m, &n, data.data(), dup.length, 1);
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
  Handle rest;
  CRV_Obj_view_all(A, rest.out());
  for (int done = 0;;) {
    const int b = std::min(nb, crv_alg::length_of(rest));
    if (b == 0) return 0;
    Handle A11, A21, A22;
    CRV_Obj_split_4(rest, b, b, A11.out(), nullptr, A21.out(), A22.out());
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
    // L11 := chol(A11), on every process
    Handle A11_dup;
    if (one_column) {
      CRV_Mscalar_create_conf_to(A11, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, A11_dup.out());
      broadcast_block(A11, A11_dup, grid, owner_row, owner_col);
    } else {
      A11_dup = crv_alg::duplicated(A11);
    }
    const int info = CRV_Local_chol(CRV_LOWER_TRIANGULAR, A11_dup);
    if (info != 0) {
      std::printf("value = %d\n", info);
      return done + info;
    }
    // L21 := A21 * L11^-T (L11^-H): in place inside the panel's process
    // column, otherwise on the multivector layout.
    Handle A21_mv;
    CRV_Obj L21 = A21;
    if (!crv_alg::within_one_block(A21, CRV_SIDE_LEFT, b)) {
      CRV_Mvector_create_conf_to(A21, b, A21_mv.out());
      CRV_Copy(A21, A21_mv);
      L21 = A21_mv;
    }
    CRV_Local_trsm(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, trans, CRV_DIAG_NONUNIT, constants.one,
                   A11_dup, L21);
    // A22 := A22 - L21 * L21^T (L21^H), lower triangle, local data only
    Handle p_col = crv_alg::col_workspace(A22, b), p_row = crv_alg::row_workspace(A22, b);
    if (one_column) {
      crv_factor::spread_local_part(A21, p_col, grid.comm_row, grid.mycol, owner_col);
      crv_factor::spread_transposed(p_col, p_row, A22, grid);
    } else {
      CRV_Copy(L21, p_col);
      CRV_Copy(L21, p_row);
    }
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
