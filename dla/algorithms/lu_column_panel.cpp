// LU of a panel inside its process column: the rows are gathered there (no
// other process takes part), factored recursively with the unblocked kernel
// at the leaves, stored back, and the results spread along the process rows
// once. The panel's interchanges reach the other columns in one batched
// exchange per process column.
#include "lu_column_panel.hpp"

#include <algorithm>
#include <complex>
#include <cstring>

#include "corvane_factor.h"
#include "crv_alg_support.hpp"
#include "crv_kernels_blas.hpp"
#include "factor_local_parts.hpp"

namespace crv_lu {

namespace {

using crv_factor::Grid;
using crv_factor::LineMap;
using crv_factor::LocalPart;

// Leaves this narrow are factored column by column.
constexpr int kLeafWidth = 8;

template <class T>
void unblocked_lu(int m, int n, T *a, int lda, int *ipiv) {
  if constexpr (std::is_same_v<T, double>) CRV_dlu(&m, &n, a, &lda, ipiv);
  else if constexpr (std::is_same_v<T, float>) CRV_slu(&m, &n, a, &lda, ipiv);
  else if constexpr (std::is_same_v<T, crv_dcomplex>)
    CRV_zlu(&m, &n, reinterpret_cast<crv_double_complex *>(a), &lda, ipiv);
  else CRV_clu(&m, &n, reinterpret_cast<crv_complex *>(a), &lda, ipiv);
}

// Row k exchanged with row k + ipiv[k], k = first .. last - 1, over n columns.
template <class T>
void swap_rows(int first, int last, const int *ipiv, int n, T *a, int lda) {
  if (n <= 0) return;
  for (int k = first; k < last; ++k)
    if (ipiv[k] != 0) crv::blas::swap(n, a + k, lda, a + k + ipiv[k], lda);
}

// P * L * U of an m x n column-major array (m >= n) by halves: the same
// pivots as the unblocked kernel up to rounding, most work in one multiply.
// ipiv[k] is the offset of the row exchanged with row k, as in the kernel.
template <class T>
void recursive_lu(int m, int n, T *a, int lda, int *ipiv) {
  if (n <= kLeafWidth) {
    unblocked_lu(m, n, a, lda, ipiv);
    return;
  }
  const int n1 = n / 2, n2 = n - n1;
  const long ld = lda;
  T *a12 = a + n1 * ld, *a21 = a + n1, *a22 = a + n1 + n1 * ld;
  recursive_lu(m, n1, a, lda, ipiv);
  swap_rows(0, n1, ipiv, n2, a12, lda);
  // A12 := L11^-1 * A12
  crv::blas::trsm('L', 'L', 'N', 'U', n1, n2, T(1), a, lda, a12, lda);
  // A22 := A22 - A21 * A12
  crv::blas::gemm('N', 'N', m - n1, n2, n1, T(-1), a21, lda, a12, lda, T(1), a22, lda);
  recursive_lu(m - n1, n2, a22, lda, ipiv + n1);
  swap_rows(0, n2, ipiv + n1, n1, a21, lda);
}

template <class T>
std::vector<int> factor_typed(CRV_Obj panel, CRV_Obj A11_dup, CRV_Obj piv_dup, CRV_Obj panel_col) {
  const Grid grid(panel);
  const int m = crv_alg::length_of(panel), b = crv_alg::width_of(panel);
  int size = 0, owner_col = 0;
  CRV_Obj_split_size(panel, CRV_SIDE_LEFT, &size, &owner_col);
  std::vector<int> offsets(b, 0);
  std::vector<T> l11(static_cast<std::size_t>(b) * b);
  if (grid.mycol == owner_col) {
    const LocalPart part(panel);
    if (grid.nprows == 1 && part.stride == 1) {
      // One process row: the local rows are the panel's rows, in order.
      T *a = reinterpret_cast<T *>(part.data);
      recursive_lu(m, b, a, part.ldim, offsets.data());
      for (int j = 0; j < b; ++j)
        std::copy_n(a + static_cast<long>(j) * part.ldim, b, l11.begin() + static_cast<long>(j) * b);
    } else {
      const LineMap rows = crv_factor::line_map(panel, CRV_SIDE_TOP, grid.nprows);
      auto whole = crv_factor::gather_rows(panel, rows, grid);
      T *a = reinterpret_cast<T *>(whole.data());
      recursive_lu(m, b, a, m, offsets.data());
      crv_factor::scatter_rows(whole, panel, rows, grid);
      for (int j = 0; j < b; ++j)
        std::copy_n(a + static_cast<long>(j) * m, b, l11.begin() + static_cast<long>(j) * b);
    }
  }
  if (grid.npcols > 1) {
    CRV_MPI_Bcast(offsets.data(), b, MPI_INT, owner_col, grid.comm_row);
    CRV_MPI_Bcast(l11.data(), static_cast<int>(l11.size() * sizeof(T)), MPI_BYTE, owner_col,
                  grid.comm_row);
  }
  CRV_Obj_set_local_contents(CRV_NO_TRANS, b, b, l11.data(), b, 1, A11_dup);
  std::vector<int> stored(offsets);
  const int base = crv_alg::index_base(panel);
  for (int &p : stored) p += base;
  CRV_Obj_set_local_contents(CRV_NO_TRANS, b, 1, stored.data(), b, 1, piv_dup);
  crv_factor::spread_local_part(panel, panel_col, grid.comm_row, grid.mycol, owner_col);
  return offsets;
}

// Copies the given local rows of the parts to (pack) or from a column-major
// group of rows; elements of `bytes` bytes.
template <std::size_t bytes>
void move_rows(const std::vector<LocalPart> &parts, const std::vector<int> &local_rows,
               std::byte *group, bool pack) {
  const std::size_t count = local_rows.size();
  std::byte *slot = group;
  for (const LocalPart &part : parts) {
    for (int j = 0; j < part.width; ++j) {
      for (std::size_t k = 0; k < count; ++k, slot += bytes) {
        std::byte *element = part.at(local_rows[k], j);
        if (pack) std::memcpy(slot, element, bytes);
        else std::memcpy(element, slot, bytes);
      }
    }
  }
}

}  // namespace

std::vector<int> factor_panel_in_column(CRV_Obj panel, CRV_Obj A11_dup, CRV_Obj piv_dup,
                                        CRV_Obj panel_col) {
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(panel, &datatype);
  if (datatype == MPI_DOUBLE) return factor_typed<double>(panel, A11_dup, piv_dup, panel_col);
  if (datatype == MPI_FLOAT) return factor_typed<float>(panel, A11_dup, piv_dup, panel_col);
  if (datatype == MPI_DOUBLE_COMPLEX)
    return factor_typed<crv_dcomplex>(panel, A11_dup, piv_dup, panel_col);
  return factor_typed<crv_scomplex>(panel, A11_dup, piv_dup, panel_col);
}

void interchange_rows(std::initializer_list<CRV_Obj> views, CRV_Obj panel,
                      const std::vector<int> &offsets) {
  const int m = crv_alg::length_of(panel);
  // perm[i]: the row whose contents end up in row i.
  std::vector<int> perm(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) perm[i] = i;
  for (int k = 0; k < static_cast<int>(offsets.size()) && k < m; ++k) {
    const int p = offsets[k];
    if (p > 0 && k + p < m) std::swap(perm[k], perm[k + p]);
  }
  std::vector<int> moved;
  for (int i = 0; i < m; ++i)
    if (perm[i] != i) moved.push_back(i);
  if (moved.empty()) return;

  const Grid grid(panel);
  const LineMap rows = crv_factor::line_map(panel, CRV_SIDE_TOP, grid.nprows);
  std::vector<LocalPart> parts;
  for (CRV_Obj view : views)
    if (view) parts.emplace_back(view);
  if (parts.empty()) return;
  const std::size_t es = static_cast<std::size_t>(parts.front().element_size);
  int row_width = 0;
  for (const LocalPart &part : parts) row_width += part.width;

  // Rows this process sends to (receives from) each process row, in the
  // order of the destination rows: local row numbers on each side.
  const int np = grid.nprows;
  std::vector<std::vector<int>> send_rows(np), recv_rows(np);
  for (int i : moved) {
    if (rows.owner[perm[i]] == grid.myrow) send_rows[rows.owner[i]].push_back(rows.local[perm[i]]);
    if (rows.owner[i] == grid.myrow) recv_rows[rows.owner[perm[i]]].push_back(rows.local[i]);
  }
  // Each group travels column-major (group rows x row_width), so packing
  // walks down the columns of the local parts.
  auto move_group = [&](const std::vector<int> &local_rows, std::byte *group, bool pack) {
    switch (es) {
      case 4: return move_rows<4>(parts, local_rows, group, pack);
      case 8: return move_rows<8>(parts, local_rows, group, pack);
      default: return move_rows<16>(parts, local_rows, group, pack);
    }
  };
  std::vector<int> send_counts(np), recv_counts(np), send_displs(np, 0), recv_displs(np, 0);
  for (int r = 0; r < np; ++r) {
    send_counts[r] = static_cast<int>(send_rows[r].size() * row_width * es);
    recv_counts[r] = static_cast<int>(recv_rows[r].size() * row_width * es);
    if (r > 0) {
      send_displs[r] = send_displs[r - 1] + send_counts[r - 1];
      recv_displs[r] = recv_displs[r - 1] + recv_counts[r - 1];
    }
  }
  std::vector<std::byte> outgoing(static_cast<std::size_t>(send_displs[np - 1] + send_counts[np - 1]));
  for (int r = 0; r < np; ++r) move_group(send_rows[r], outgoing.data() + send_displs[r], true);
  std::vector<std::byte> incoming;
  if (np > 1) {
    incoming.resize(static_cast<std::size_t>(recv_displs[np - 1] + recv_counts[np - 1]));
    MPI_Alltoallv(outgoing.data(), send_counts.data(), send_displs.data(), MPI_BYTE,
                  incoming.data(), recv_counts.data(), recv_displs.data(), MPI_BYTE, grid.comm_col);
  } else {
    incoming = std::move(outgoing);
  }
  for (int r = 0; r < np; ++r) move_group(recv_rows[r], incoming.data() + recv_displs[r], false);
}

}  // namespace crv_lu
