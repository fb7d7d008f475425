// Blocked Householder QR and the least-squares solve built on it.
//
// Right-looking by column panels. A panel never crosses a process-column
// boundary, so the process column that holds it factors it in place, one
// reflector at a time with sums over that column only; the reflectors then
// go once along the process rows and the trailing matrix is updated in one
// go with the panel's form I + Y T Y^T (two local products and one sum over
// each process column). The reflectors and scalars are stored the way
// CRV_Form_Q and the Q solves read them.
#include <corvane.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../../dla/algorithms/crv_alg_support.hpp"
#include "../../dla/algorithms/house_support.hpp"
#include "crv_kernels_local.hpp"

namespace {

using crv_alg::Constants;
using crv_alg::Handle;
using crv_alg::length_of;
using crv_alg::view;
using crv_alg::width_of;
using namespace crv_house;

bool real_datatype(CRV_Obj obj) {
  MPI_Datatype type = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(obj, &type);
  return type == MPI_DOUBLE || type == MPI_FLOAT;
}

bool is_matrix(CRV_Obj obj) {
  int type = 0;
  CRV_Obj_objtype(obj, &type);
  return type == CRV_MATRIX;
}

// Matrices of one real datatype on one template, s a column for k scalars.
int check_factor_arguments(const char *routine, CRV_Obj A, CRV_Obj s,
                           std::initializer_list<CRV_Obj> more_matrices) {
  if (!A || !s || !CRV_Valid_object(A) || !CRV_Valid_object(s) || !is_matrix(A))
    return warn(routine, "A must be a matrix and s an object", CRV_HOUSE_BAD_OBJECT);
  for (CRV_Obj B : more_matrices)
    if (!B || !CRV_Valid_object(B) || !is_matrix(B))
      return warn(routine, "B must be a matrix", CRV_HOUSE_BAD_OBJECT);
  if (!real_datatype(A) || !crv_alg::same_kind({A, s}))
    return warn(routine, "datatype must be MPI_DOUBLE or MPI_FLOAT, the same for all operands",
                CRV_HOUSE_BAD_DATATYPE);
  for (CRV_Obj B : more_matrices)
    if (!crv_alg::same_kind({A, B}))
      return warn(routine, "datatype must be MPI_DOUBLE or MPI_FLOAT, the same for all operands",
                  CRV_HOUSE_BAD_DATATYPE);
  if (!scalars_fit(s, reflector_count(A))) return bad_shape(routine);
  return 0;
}

// Sums equal-length parts over comm in rank order, so that every process gets
// bitwise the same sums (the reflectors must agree everywhere).
void sum_in_rank_order(std::vector<double> &values, MPI_Comm comm, int size) {
  if (size == 1) return;
  const int count = static_cast<int>(values.size());
  std::vector<double> all(static_cast<std::size_t>(count) * static_cast<std::size_t>(size));
  MPI_Allgather(values.data(), count, MPI_DOUBLE, all.data(), count, MPI_DOUBLE, comm);
  for (int i = 0; i < count; ++i) {
    double sum = 0.0;
    for (int p = 0; p < size; ++p) sum += all[static_cast<std::size_t>(p) * count + i];
    values[static_cast<std::size_t>(i)] = sum;
  }
}

// The next column's [alpha; x2] after the update a := a + beta w0 u, from
// sums taken before it: sa = a2^T a2, sau = a2^T u2, suu = u2^T u2 over the
// rows below alpha, and alpha's own a and u. Empty when cancellation (nearly
// dependent columns) or the range of the squares makes the norm unreliable:
// then it is measured again after the update.
bool updated_head_and_norm(double bw, double sa, double sau, double suu, double a_head,
                           double u_head, HeadAndNorm &next) {
  // Squares below this may have lost digits or all of them (a zero sum
  // may be underflow), so it is measured again as well.
  constexpr double kSmallest = 1e-250;
  const double cross = 2.0 * bw * sau, square = bw * bw * suu;
  const double estimate = sa + cross + square, magnitude = sa + std::fabs(cross) + square;
  if (!std::isfinite(magnitude) || magnitude < kSmallest || estimate < 0.25 * magnitude)
    return false;
  next.alpha = a_head + bw * u_head;
  next.sigma = std::sqrt(estimate);
  return true;
}

// Factors the panel in place on the process column that holds it (called
// there only): for each column j the reflector that zeroes rows j+1.., its
// scalar into betas[j], then H_j applied to the columns right of it. The
// panel's rows are spread over the process rows, so sums run over the
// process column only (none on a one-row grid), and one sum per column
// serves both the product w = A_right^T u and the norm of the next column.
template <class T>
void factor_panel_in_column(CRV_Obj panel, std::vector<T> &betas) {
  const int rows = length_of(panel), b = width_of(panel);
  const MPI_Comm comm = template_of(panel)->comm_col;
  int local_rows = 0, ldim = 1;
  void *buffer = nullptr;
  CRV_Obj_local_length(panel, &local_rows);
  CRV_Obj_local_ldim(panel, &ldim);
  CRV_Obj_local_buffer(panel, &buffer);
  T *const p = static_cast<T *>(buffer);
  // column c of the local part from local row i (null when no rows are held)
  auto at = [&](int i, int c) -> T * {
    return local_rows > 0 ? p + i + static_cast<long>(c) * ldim : nullptr;
  };
  // first[j]: local position of the first local row at or below panel row j
  std::vector<int> first(static_cast<std::size_t>(b) + 2);
  for (int j = 0; j <= b; ++j) {
    Handle below = view(panel, j, 0, rows - j, 1);
    int below_rows = 0;
    CRV_Obj_local_length(below, &below_rows);
    first[static_cast<std::size_t>(j)] = local_rows - below_rows;
  }
  first[static_cast<std::size_t>(b) + 1] = local_rows;
  auto holds_row = [&](int j) {
    return first[static_cast<std::size_t>(j) + 1] > first[static_cast<std::size_t>(j)];
  };
  int col_size = 1;
  MPI_Comm_size(comm, &col_size);
  std::vector<T> w(static_cast<std::size_t>(b));
  std::vector<double> sums;
  HeadAndNorm next;          // the next column's alpha and ||x2||,
  bool next_known = false;   // when the last sum gave them
  for (int j = 0; j < b; ++j) {
    const int head = first[static_cast<std::size_t>(j)];
    const bool holds_head = holds_row(j);
    const int tail = holds_head ? head + 1 : head, tail_rows = local_rows - tail;
    T *const x = at(0, j);
    betas[static_cast<std::size_t>(j)] = T(0);
    // the reflector of [alpha; x2] = panel(j.., j)
    HeadAndNorm parts;
    if (next_known) {
      parts = next;
    } else {
      const ScaledSsq part = scaled_ssq(at(tail, j), tail_rows, 1);
      parts = gather_head_and_norm({part.scale, part.ssq, holds_head ? double(x[head]) : 0.0}, comm);
    }
    next_known = false;
    if (parts.sigma == 0.0) continue;  // already a multiple of e_0: H_j = I
    const Reflector h = reflector_of(parts.alpha, parts.sigma);
    if (holds_head) x[head] = static_cast<T>(h.rho);
    for (int i = tail; i < local_rows; ++i)
      x[i] = static_cast<T>(static_cast<double>(x[i]) / h.pivot);
    const T beta = static_cast<T>(h.beta);
    betas[static_cast<std::size_t>(j)] = beta;
    const int right = b - j - 1;
    if (right == 0) continue;
    T *const a_right = at(0, j + 1);
    // w := A_right^T * u with u = [1; x2]
    for (int c = 0; c < right; ++c)
      w[static_cast<std::size_t>(c)] = holds_head ? a_right[head + static_cast<long>(c) * ldim] : T(0);
    if (tail_rows > 0)
      crv::blas::gemv('T', tail_rows, right, T(1), at(tail, j + 1), ldim, at(tail, j), 1, T(1),
                      w.data(), 1);
    // and the next column's sums (its alpha sits in row j + 1, the first of u's tail)
    double sa = 0.0, sau = 0.0, suu = 0.0, a_head = 0.0, u_head = 0.0;
    const bool holds_next_head = holds_row(j + 1);
    for (int i = holds_next_head ? tail + 1 : tail; i < local_rows; ++i) {
      const double a = static_cast<double>(a_right[i]), u = static_cast<double>(x[i]);
      sa += a * a;
      sau += a * u;
      suu += u * u;
    }
    if (holds_next_head) {
      a_head = static_cast<double>(a_right[tail]);
      u_head = static_cast<double>(x[tail]);
    }
    // one sum over the process column for both
    sums.assign(w.begin(), w.begin() + right);
    sums.insert(sums.end(), {sa, sau, suu, a_head, u_head});
    sum_in_rank_order(sums, comm, col_size);
    for (int c = 0; c < right; ++c) w[static_cast<std::size_t>(c)] = static_cast<T>(sums[static_cast<std::size_t>(c)]);
    const double bw = static_cast<double>(beta) * static_cast<double>(w[0]);
    const double *const next_sums = sums.data() + right;
    next_known = updated_head_and_norm(bw, next_sums[0], next_sums[1], next_sums[2], next_sums[3],
                                       next_sums[4], next);
    // A_right := A_right + beta * u * w^T
    if (holds_head)
      for (int c = 0; c < right; ++c)
        a_right[head + static_cast<long>(c) * ldim] += beta * w[static_cast<std::size_t>(c)];
    if (tail_rows > 0)
      crv::blas::geru(tail_rows, right, beta, at(tail, j), 1, w.data(), 1, at(tail, j + 1), ldim);
  }
}

// Factors the panel and updates the matrix right of it; the scalars go to
// s_block (b entries of s).
template <class T>
void factor_block(CRV_Obj panel, int owner_col, CRV_Obj s_block, CRV_Obj trailing) {
  const int b = width_of(panel);
  const CRV_Template t = template_of(panel);
  std::vector<T> betas(static_cast<std::size_t>(b));
  // [R11; Y1] := the panel's reflectors and R block
  Handle scalars = duplicated_block(panel, b, 1);
  if (t->mycol == owner_col) {
    factor_panel_in_column(panel, betas);
    CRV_Obj_set_local_contents(CRV_NO_TRANS, b, 1, betas.data(), b, 1, scalars);
  }
  const bool last = width_of(trailing) == 0;
  const ColumnBlock block = column_block(panel, owner_col, scalars, last ? panel : trailing);
  CRV_Copy(scalars, s_block);
  // A_trailing := (I + Y T Y^T)^T * A_trailing
  if (!last) apply_column_block(block, true, trailing);
}

// Every diagonal entry of the n x n upper triangle R is non-zero; the
// diagonal blocks are gathered one at a time.
template <class T>
bool nonsingular_typed(CRV_Obj R) {
  const int n = length_of(R), nb = block_size(R);
  bool ok = true;
  for (int j0 = 0; j0 < n; j0 += nb) {
    const int b = std::min(nb, n - j0);
    Handle block = view(R, j0, j0, b, b);
    Handle whole = crv_alg::duplicated(block);
    const crv::LocalPart p = crv::local_part(whole);
    for (int i = 0; i < b && i < p.length && i < p.width; ++i)
      if (p.at<T>(i, i) == T(0)) ok = false;
  }
  return ok;
}

bool nonsingular(CRV_Obj R) {
  MPI_Datatype type = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(R, &type);
  return type == MPI_FLOAT ? nonsingular_typed<float>(R) : nonsingular_typed<double>(R);
}

}  // namespace

extern "C" {

int CRV_QR(CRV_Obj A, CRV_Obj s) {
  if (const int rc = check_factor_arguments("CRV_QR", A, s, {})) return rc;
  const int m = length_of(A), n = width_of(A), k = reflector_count(A), nb = block_size(A);
  MPI_Datatype type = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(A, &type);
  for (int j0 = 0; j0 < k;) {
    // the panel: at most nb columns, all on one process column
    Handle rest = view(A, j0, j0, m - j0, n - j0);
    int to_boundary = 0, owner_col = 0;
    CRV_Obj_split_size(rest, CRV_SIDE_LEFT, &to_boundary, &owner_col);
    const int b = std::min({nb, k - j0, to_boundary});
    Handle panel = view(A, j0, j0, m - j0, b);
    Handle s_block = view(s, j0, 0, b, 1);
    Handle trailing = view(A, j0, j0 + b, m - j0, n - j0 - b);
    if (type == MPI_FLOAT) factor_block<float>(panel, owner_col, s_block, trailing);
    else factor_block<double>(panel, owner_col, s_block, trailing);
    j0 += b;
  }
  return 0;
}

int CRV_Least_squares(CRV_Obj A, CRV_Obj s, CRV_Obj B) {
  if (const int rc = check_factor_arguments("CRV_Least_squares", A, s, {B})) return rc;
  const int m = length_of(A), n = width_of(A), nrhs = width_of(B);
  if (m < n || length_of(B) != m) return bad_shape("CRV_Least_squares");
  Handle R = view(A, 0, 0, n, n);
  if (!nonsingular(R))
    return warn("CRV_Least_squares", "R is singular (A has rank below its width)",
                CRV_HOUSE_SINGULAR);
  if (n == 0 || nrhs == 0) return 0;
  // B := Q^T * B
  CRV_QX_eq_B_solve_matrix(A, s, B);
  // B_top := R^-1 * B_top
  Constants constants(A, false, false);
  Handle B_top = view(B, 0, 0, n, nrhs);
  CRV_Trsm(CRV_SIDE_LEFT, CRV_UPPER_TRIANGULAR, CRV_NO_TRANS, CRV_DIAG_NONUNIT, constants.one, R,
           B_top);
  return 0;
}

}  // extern "C"
