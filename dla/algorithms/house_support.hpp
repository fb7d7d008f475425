// Shared by the Householder routines: the block size, argument checks that
// warn and return a CRV_HOUSE_* code, and the WY form of one block of stored
// reflectors.
#pragma once

#include <corvane.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "crv_alg_support.hpp"
#include "crv_kernels_blas.hpp"

namespace crv_house {

using crv_alg::Handle;
using crv_alg::length_of;
using crv_alg::width_of;

inline int block_size(CRV_Obj obj) {
  CRV_Template t = nullptr;
  CRV_Obj_template(obj, &t);
  return std::max({CRV_Environ_nb_alg(CRV_OP_ALG, t), CRV_Environ_nb_alg(CRV_OP_ALG_AUX, t), 1});
}

inline bool numeric(MPI_Datatype type) {
  return type == MPI_DOUBLE || type == MPI_FLOAT || type == MPI_DOUBLE_COMPLEX ||
         type == MPI_COMPLEX;
}

inline int warn(const char *routine, const char *problem, int code) {
  const std::string message = std::string(routine) + ": " + problem;
  CRV_Warning(message.c_str());
  return code;
}

// 0 when the objects are live, of one numeric datatype and on one template;
// else a warning naming the routine and the matching CRV_HOUSE_BAD_* code.
inline int check_objects(const char *routine, std::initializer_list<CRV_Obj> objs) {
  for (CRV_Obj obj : objs) {
    if (!obj || !CRV_Valid_object(obj))
      return warn(routine, "invalid object", CRV_HOUSE_BAD_OBJECT);
  }
  MPI_Datatype type = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(*objs.begin(), &type);
  if (!numeric(type) || !crv_alg::same_kind(objs))
    return warn(routine, "datatypes or templates differ or are not supported",
                CRV_HOUSE_BAD_DATATYPE);
  return 0;
}

inline int bad_shape(const char *routine) {
  return warn(routine, "object shapes do not fit", CRV_HOUSE_BAD_SHAPE);
}

inline int reflector_count(CRV_Obj A) { return std::min(length_of(A), width_of(A)); }

// s must hold at least k scalars as one column.
inline bool scalars_fit(CRV_Obj s, int k) { return width_of(s) >= 1 && length_of(s) >= k; }

// W and Y of one block of reflectors: the panel holding the block's vectors
// (its first row or column on the block diagonal) is copied into a
// multivector shaped like `shape_of`, the scalars are duplicated.
struct WyBlock {
  Handle W, Y;
};

inline WyBlock wy_block(CRV_Obj panel, CRV_Obj scalars, CRV_Obj shape_of, int b) {
  WyBlock block;
  Handle panel_copy;
  CRV_Mvector_create_conf_to(shape_of, b, panel_copy.out());
  CRV_Mvector_create_conf_to(shape_of, b, block.W.out());
  CRV_Mvector_create_conf_to(shape_of, b, block.Y.out());
  CRV_Copy(panel, panel_copy);
  Handle scalars_dup = crv_alg::duplicated(scalars);
  CRV_Compute_WY(panel_copy, scalars_dup, block.W, block.Y);
  return block;
}

// ------------------------------------------------ reflector arithmetic

// Scaled sum of squares: a part contributes sum (x_i / scale)^2 with
// scale = max |x_i|, so that neither overflows nor underflows.
struct ScaledSsq {
  double scale = 0.0, ssq = 0.0;
  void add(double scale_p, double ssq_p) {
    if (scale_p == 0.0) return;
    if (scale_p > scale) {
      ssq = ssq * (scale / scale_p) * (scale / scale_p) + ssq_p;
      scale = scale_p;
    } else {
      ssq += ssq_p * (scale_p / scale) * (scale_p / scale);
    }
  }
  double norm() const { return scale * std::sqrt(ssq); }
};

template <class T>
ScaledSsq scaled_ssq(const T *x, long count, long inc) {
  double scale = 0.0;
  for (long i = 0; i < count; ++i) {
    const double v = std::fabs(static_cast<double>(x[i * inc]));
    scale = std::isnan(v) ? v : std::max(scale, v);  // a NaN stays visible in the norm
    if (std::isnan(scale)) break;
  }
  ScaledSsq s;
  s.scale = scale;
  if (scale == 0.0 || !std::isfinite(scale)) {
    s.ssq = scale == 0.0 ? 0.0 : 1.0;  // Inf or NaN: the norm becomes Inf or NaN
    return s;
  }
  for (long i = 0; i < count; ++i) {
    const double v = static_cast<double>(x[i * inc]) / scale;
    s.ssq += v * v;
  }
  return s;
}

// What each process knows of a vector [alpha; x2] split over processes: the
// scaled sum of squares of its part of x2 and alpha if it holds it (else 0).
struct NormPart {
  double scale = 0.0, ssq = 0.0, head = 0.0;
};

// ||x2|| and alpha from every process's part, combined in rank order so that
// all processes get bitwise the same values.
struct HeadAndNorm {
  double alpha = 0.0, sigma = 0.0;
};
inline HeadAndNorm gather_head_and_norm(const NormPart &mine, MPI_Comm comm) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  std::vector<NormPart> all(static_cast<std::size_t>(size));
  if (size == 1) all[0] = mine;
  else MPI_Allgather(&mine, 3, MPI_DOUBLE, all.data(), 3, MPI_DOUBLE, comm);
  ScaledSsq total;
  HeadAndNorm r;
  for (const NormPart &p : all) {
    total.add(p.scale, p.ssq);
    r.alpha += p.head;
  }
  r.sigma = total.norm();
  return r;
}

// H = I + beta u u^T with u = [1; x2 / pivot] maps [alpha; x2] (sigma =
// ||x2|| > 0) to rho e_0. rho = -sign(alpha) ||x|| makes alpha - rho add
// magnitudes (no cancellation), and |pivot| >= every |x2_i|, so the scaled
// tail cannot overflow.
struct Reflector {
  double rho = 0.0, pivot = 0.0, beta = 0.0;
};
inline Reflector reflector_of(double alpha, double sigma) {
  const double norm = std::hypot(alpha, sigma);
  Reflector r;
  r.rho = alpha >= 0.0 ? -norm : norm;
  r.pivot = alpha - r.rho;
  r.beta = r.pivot / r.rho;
  return r;
}

// ------------------------------------------- T of the WY form I + Y T Y^T

// Runs f.template operator()<T>() with the element type of a numeric datatype.
template <class F>
void with_numeric_type(MPI_Datatype type, F &&f) {
  if (type == MPI_DOUBLE) f.template operator()<double>();
  else if (type == MPI_FLOAT) f.template operator()<float>();
  else if (type == MPI_DOUBLE_COMPLEX) f.template operator()<std::complex<double>>();
  else if (type == MPI_COMPLEX) f.template operator()<std::complex<float>>();
}

// The b x b upper triangle T with H_0 * ... * H_(b-1) = I + Y * T * Y^T from
// G = Y^T * Y and the scalars s:
// T(:, c) = s_c * (e_c + T(0..c-1, 0..c-1) * G(0..c-1, c)).
template <class T>
void wy_triangle(int b, const T *g, int ldg, const T *s, T *tm, int ldt) {
  for (int c = 0; c < b; ++c) {
    T *const col = tm + static_cast<long>(c) * ldt;
    for (int i = 0; i < b; ++i) col[i] = i < c ? g[i + static_cast<long>(c) * ldg] : T(0);
    // T(0..c-1, c) := T(0..c-1, 0..c-1) * G(0..c-1, c)
    if (c > 0) crv::blas::trmv('U', 'N', 'N', c, tm, ldt, col, 1);
    col[c] = T(1);
    // T(0..c, c) := s_c * T(0..c, c)
    for (int i = 0; i <= c; ++i) col[i] *= s[c];
  }
}

// The same on duplicated b x b objects G and T and the duplicated scalars s.
inline void wy_triangle(CRV_Obj G, CRV_Obj s, CRV_Obj T) {
  MPI_Datatype type = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(G, &type);
  const int b = width_of(G);
  with_numeric_type(type, [&]<class E>() {
    std::vector<E> g(static_cast<std::size_t>(b) * b), tm(g.size()), scalars(std::max(b, 1));
    if (b == 0) return;
    CRV_Obj_get_local_contents(G, CRV_NO_TRANS, nullptr, nullptr, g.data(), b, 1);
    CRV_Obj_get_local_contents(s, CRV_NO_TRANS, nullptr, nullptr, scalars.data(), b, 1);
    wy_triangle(b, g.data(), b, scalars.data(), tm.data(), b);
    CRV_Obj_set_local_contents(CRV_NO_TRANS, b, b, tm.data(), b, 1, T);
  });
}

// A b x b (or b x 1) object held whole by every process, like obj's datatype.
inline Handle duplicated_block(CRV_Obj like, int m, int n) {
  MPI_Datatype type = MPI_DATATYPE_NULL;
  CRV_Template t = nullptr;
  CRV_Obj_datatype(like, &type);
  CRV_Obj_template(like, &t);
  Handle h;
  CRV_Mscalar_create(type, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, m, n, t, h.out());
  return h;
}

// -------------------------------- blocks whose vectors lie in one process column
//
// A panel of a matrix that one process column holds whole needs no
// multivector copy: its rows are spread over the process rows exactly like
// the rows of the matrix it is applied to, so Y goes once along the process
// rows and every product is summed over one process column only.

inline CRV_Template template_of(CRV_Obj obj) {
  CRV_Template t = nullptr;
  CRV_Obj_template(obj, &t);
  return t;
}

// The local part of obj, summed over comm in place.
inline void sum_local_parts(CRV_Obj obj, MPI_Comm comm) {
  int size = 1;
  MPI_Comm_size(comm, &size);
  const crv_alg::LocalPart part(obj);
  const int rows = part.length, cols = part.width;
  const int count = rows * cols;
  if (size == 1 || count == 0) return;
  const bool contiguous = part.ldim == rows || cols == 1;
  std::vector<std::byte> packed;
  void *data = part.data;
  if (!contiguous) {
    packed.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(part.element_size));
    data = packed.data();
    CRV_Obj_get_local_contents(obj, CRV_NO_TRANS, nullptr, nullptr, data, rows, 1);
  }
  MPI_Allreduce(MPI_IN_PLACE, data, count, part.datatype, MPI_SUM, comm);
  if (!contiguous) CRV_Obj_set_local_contents(CRV_NO_TRANS, rows, cols, data, rows, 1, obj);
}

inline bool is_matrix_obj(CRV_Obj obj) {
  int type = 0;
  CRV_Obj_objtype(obj, &type);
  return type == CRV_MATRIX;
}

// The process column holding every column of the matrix panel, or -1.
inline int holding_column(CRV_Obj panel) {
  int size = 0, owner = -1;
  if (!is_matrix_obj(panel) || CRV_Obj_split_size(panel, CRV_SIDE_LEFT, &size, &owner) != 0 ||
      size < width_of(panel))
    return -1;
  return owner;
}

// Whether the matrices' rows are spread alike (same length, same owners and
// local positions); the same answer on every process.
inline bool rows_alike(CRV_Obj a, CRV_Obj b) {
  if (!is_matrix_obj(a) || !is_matrix_obj(b) || length_of(a) != length_of(b)) return false;
  const CRV_Template t = template_of(a);
  if (t != template_of(b)) return false;
  int align_a = 0, align_b = 0;
  CRV_Obj_global_align_row(a, &align_a);
  CRV_Obj_global_align_row(b, &align_b);
  const int cycle = t->nb * t->nprows;
  return align_a % cycle == align_b % cycle;
}

// Y (unit diagonal, zeros above, on every process column) and T of one block.
struct ColumnBlock {
  Handle Y, T;
};

// The block of the panel's b vectors, to be applied to `target` (rows spread
// like the panel's, see rows_alike). The holding process column forms Y and
// T (one sum over the column for G = Y^T Y) and sends them with the scalars
// along the process rows in one message; `scalars` (b x 1, duplicated) is
// read on the holding column and written everywhere else.
inline ColumnBlock column_block(CRV_Obj panel, int owner_col, CRV_Obj scalars, CRV_Obj target) {
  const int rows = length_of(panel), b = width_of(panel);
  const CRV_Template t = template_of(panel);
  ColumnBlock block;
  block.Y = crv_alg::col_workspace(target, b);
  block.T = duplicated_block(panel, b, b);
  int local_rows = 0;
  CRV_Obj_local_length(block.Y, &local_rows);
  // first[c]: local position of the first local row at or below row c
  std::vector<int> first(static_cast<std::size_t>(b) + 1);
  for (int c = 0; c <= b; ++c) {
    Handle below = crv_alg::view(block.Y, std::min(c, rows), 0, rows - std::min(c, rows), 1);
    int below_rows = 0;
    CRV_Obj_local_length(below, &below_rows);
    first[static_cast<std::size_t>(c)] = local_rows - below_rows;
  }
  MPI_Datatype type = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(panel, &type);
  with_numeric_type(type, [&]<class E>() {
    const int ld = std::max(local_rows, 1);
    // message: Y's local rows, then T, then the scalars
    std::vector<E> message(static_cast<std::size_t>(local_rows) * b + static_cast<std::size_t>(b) * b + b);
    E *const y = message.data();
    E *const tm = y + static_cast<std::size_t>(local_rows) * b;
    E *const s = tm + static_cast<std::size_t>(b) * b;
    if (t->mycol == owner_col) {
      if (local_rows > 0) CRV_Obj_get_local_contents(panel, CRV_NO_TRANS, nullptr, nullptr, y, ld, 1);
      for (int c = 0; c < b; ++c) {
        const int top = first[static_cast<std::size_t>(c)];
        for (int i = 0; i < top; ++i) y[i + static_cast<long>(c) * ld] = E(0);
        if (first[static_cast<std::size_t>(c) + 1] > top) y[top + static_cast<long>(c) * ld] = E(1);
      }
      // G := Y^T * Y, summed over the process column
      std::vector<E> g(static_cast<std::size_t>(b) * b);
      crv::blas::gemm('T', 'N', b, b, local_rows, E(1), y, ld, y, ld, E(0), g.data(), b);
      if (t->nprows > 1)
        MPI_Allreduce(MPI_IN_PLACE, g.data(), b * b, type, MPI_SUM, t->comm_col);
      CRV_Obj_get_local_contents(scalars, CRV_NO_TRANS, nullptr, nullptr, s, b, 1);
      wy_triangle(b, g.data(), b, s, tm, b);
    }
    if (t->npcols > 1)
      MPI_Bcast(message.data(), static_cast<int>(message.size()), type, owner_col, t->comm_row);
    if (local_rows > 0) CRV_Obj_set_local_contents(CRV_NO_TRANS, local_rows, b, y, ld, 1, block.Y);
    CRV_Obj_set_local_contents(CRV_NO_TRANS, b, b, tm, b, 1, block.T);
    if (t->mycol != owner_col) CRV_Obj_set_local_contents(CRV_NO_TRANS, b, 1, s, b, 1, scalars);
  });
  return block;
}

// B := (I + Y T Y^T) B, or its transpose (I + Y T^T Y^T) B.
inline void apply_column_block(const ColumnBlock &block, bool transposed, CRV_Obj B) {
  if (static_cast<long>(length_of(B)) * width_of(B) == 0) return;
  crv_alg::Constants constants(B, false, true);
  Handle Z = crv_alg::row_workspace(B, width_of(block.Y));
  // Z := Y^T * B, summed over the process column
  CRV_Local_gemm(CRV_TRANS, CRV_NO_TRANS, constants.one, block.Y, B, constants.zero, Z);
  sum_local_parts(Z, template_of(B)->comm_col);
  // Z := op(T) * Z
  CRV_Local_trmm(CRV_SIDE_LEFT, CRV_UPPER_TRIANGULAR, transposed ? CRV_TRANS : CRV_NO_TRANS,
                 CRV_DIAG_NONUNIT, constants.one, block.T, Z);
  // B := B + Y * Z
  CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, constants.one, block.Y, Z, constants.one, B);
}

}  // namespace crv_house
