// Two-sided reductions one Householder reflector at a time: a symmetric
// matrix to tridiagonal form (A = Q T Q^T), a general one to upper
// bidiagonal form (A = U B V^T), with the orthogonal factors formed blocked
// afterwards; and the generator of test matrices with prescribed singular
// values. Reflectors follow the convention H = I + beta u u^T, u(0) = 1.
#include <corvane.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "crv_alg_support.hpp"

namespace {

using crv_alg::Handle;
using crv_alg::length_of;
using crv_alg::width_of;

// The first element of a one-vector object, and the object without it.
Handle first_of(CRV_Obj v) {
  Handle h;
  CRV_Obj_horz_split_2(v, 1, h.out(), nullptr);
  return h;
}
void drop_first(Handle &v) {
  Handle rest;
  CRV_Obj_horz_split_2(v, 1, nullptr, rest.out());
  v = std::move(rest);
}
Handle view_all(CRV_Obj obj) {
  Handle h;
  CRV_Obj_view_all(obj, h.out());
  return h;
}

// A one-vector multivector along A's columns (orientation CRV_ONTO_COL, A's
// length) or rows (CRV_ONTO_ROW, A's width); A's orientation is restored.
Handle vector_along(CRV_Obj A, int orientation) {
  int previous = CRV_ONTO_COL;
  CRV_Obj_get_orientation(A, &previous);
  CRV_Obj_set_orientation(A, orientation);
  Handle v;
  CRV_Mvector_create_conf_to(A, 1, v.out());
  CRV_Obj_set_orientation(A, previous);
  return v;
}

// A 1 x 1 scalar held by every process, conformal to one entry of obj.
Handle duplicated_entry(CRV_Obj obj) {
  const Handle entry = first_of(obj);
  Handle h;
  CRV_Mscalar_create_conf_to(entry, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, h.out());
  return h;
}

bool live(CRV_Obj obj) { return obj && CRV_Valid_object(obj); }
bool is_matrix(CRV_Obj obj) {
  int type = 0;
  return live(obj) && CRV_Obj_objtype(obj, &type) == 0 && type == CRV_MATRIX;
}
bool real_datatype(CRV_Obj obj) {
  MPI_Datatype type = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(obj, &type);
  return type == MPI_DOUBLE || type == MPI_FLOAT;
}
// At least `count` entries held as one vector.
bool holds_entries(CRV_Obj v, int count) {
  return live(v) && width_of(v) == 1 && length_of(v) >= count;
}
// Null, or an order x order matrix.
bool optional_square(CRV_Obj M, int order) {
  return !M || (is_matrix(M) && length_of(M) == order && width_of(M) == order);
}
// x := its stored reflector and s_j := its beta, computed on the working
// vector u (u keeps the stored form).
void store_reflector(CRV_Obj x, CRV_Obj u, CRV_Obj beta, CRV_Obj s_j) {
  CRV_Copy(x, u);
  CRV_Compute_House_v(u, beta);
  CRV_Copy(u, x);
  CRV_Local_copy(beta, s_j);
}

// Every operand given (null ones are skipped) of A's datatype and template.
bool consistent(CRV_Obj A, std::initializer_list<CRV_Obj> others) {
  for (CRV_Obj other : others)
    if (other && !crv_alg::same_kind({A, other})) return false;
  return true;
}
int refuse(const char *message) {
  CRV_Warning(message);
  return 1;
}

// The reductions proper; their temporaries are gone before the exit checks
// compare the allocator balance.
int tri_red(int uplo, CRV_Obj A, CRV_Obj s, CRV_Obj Q) {
  const int n = is_matrix(A) ? length_of(A) : 0;
  if (!is_matrix(A) || width_of(A) != n || n < 1 || !real_datatype(A) ||
      !holds_entries(s, n - 1) || !optional_square(Q, n) || !consistent(A, {s, Q}))
    return refuse("CRV_Tri_red: A must be a real n x n matrix (n >= 1), s hold n - 1 entries "
                  "and Q be null or n x n, all of one datatype and template");

  Handle u = vector_along(A, CRV_ONTO_COL);
  Handle beta = n > 1 ? duplicated_entry(s) : Handle{};
  Handle rest = view_all(A), s_rest = view_all(s), u_rest = view_all(u);
  while (length_of(rest) > 1) {
    // a21 := the first column of rest below the diagonal; rest := A22.
    Handle a21, trailing;
    CRV_Obj_split_4(rest, 1, 1, nullptr, nullptr, a21.out(), trailing.out());
    rest = std::move(trailing);
    const Handle s1 = first_of(s_rest);
    drop_first(s_rest);
    drop_first(u_rest);
    // [a21; s1] := the reflector that zeroes a21 below its first entry.
    store_reflector(a21, u_rest, beta, s1);
    // A22 := H A22 H
    CRV_Apply_sym_House(uplo, rest, u_rest, beta);
  }

  const double start = MPI_Wtime();
  if (Q) {
    // Q = diag(1, H_0 ... H_(n-2)); reflector j has its unit at A(j + 1, j).
    Handle q00, q01, q10, q11;
    CRV_Obj_split_4(Q, 1, 1, q00.out(), q01.out(), q10.out(), q11.out());
    CRV_Obj_set_to_one(q00);
    CRV_Obj_set_to_zero(q01);
    CRV_Obj_set_to_zero(q10);
    if (n > 1) {
      Handle below = crv_alg::view(A, 1, 0, n - 1, n - 1);
      CRV_Form_Q(CRV_NO_TRANS, below, s, q11);
    }
  }
  std::printf(" Form_Q = %f\n", MPI_Wtime() - start);
  return 0;
}

int bi_red(CRV_Obj A, CRV_Obj s_left, CRV_Obj s_right, CRV_Obj U, CRV_Obj V) {
  const int m = is_matrix(A) ? length_of(A) : 0, n = is_matrix(A) ? width_of(A) : 0;
  if (!is_matrix(A) || !real_datatype(A) || !holds_entries(s_left, std::min(m, n)) ||
      !holds_entries(s_right, std::min(m, n - 1)) || !optional_square(U, m) ||
      !optional_square(V, n) || !consistent(A, {s_left, s_right, U, V}))
    return refuse("CRV_Bi_red: A must be a real m x n matrix, s_left hold min(m, n) entries, "
                  "s_right min(m, n - 1), U be null or m x m and V null or n x n, all of one "
                  "datatype and template");

  Handle u = vector_along(A, CRV_ONTO_COL), v = vector_along(A, CRV_ONTO_ROW);
  CRV_Obj_set_orientation(A, CRV_ONTO_COL);
  Handle beta = std::min(m, n) > 0 ? duplicated_entry(s_left) : Handle{};
  Handle rest = view_all(A), sl_rest = view_all(s_left), sr_rest = view_all(s_right);
  Handle u_rest = view_all(u), v_rest = view_all(v);
  // Stops when rest runs out of columns, or of rows (wide A: the last right
  // reflector reduces the last row).
  while (width_of(rest) > 0 && length_of(rest) > 0) {
    const int w = width_of(rest);
    Handle a1, a_right;
    CRV_Obj_vert_split_2(rest, 1, a1.out(), a_right.out());
    const Handle sl1 = first_of(sl_rest);
    drop_first(sl_rest);
    // Left reflector from a1; [a1 A_right] := H [a1 A_right].
    store_reflector(a1, u_rest, beta, sl1);
    CRV_Obj_set_to_one(first_of(u_rest));
    CRV_Apply_House_transform(CRV_SIDE_LEFT, a_right, u_rest, beta);
    drop_first(u_rest);
    if (w == 1) break;

    // Right reflector from the row right of the diagonal; A22 := A22 H.
    Handle a12t, trailing;
    CRV_Obj_split_4(rest, 1, 1, nullptr, a12t.out(), nullptr, trailing.out());
    rest = std::move(trailing);
    const Handle sr1 = first_of(sr_rest);
    drop_first(sr_rest);
    drop_first(v_rest);
    CRV_Obj_set_orientation(a12t, CRV_ONTO_ROW);
    store_reflector(a12t, v_rest, beta, sr1);
    CRV_Obj_set_to_one(first_of(v_rest));
    CRV_Apply_House_transform(CRV_SIDE_RIGHT, rest, v_rest, beta);
  }

  if (U) CRV_Form_Q(CRV_NO_TRANS, A, s_left, U);
  if (V) {
    // V = diag(1, G_0 ... G_(k-1)); right reflector j has its unit at A(j, j + 1).
    CRV_Obj_set_to_identity(V);
    if (n > 1) {
      Handle right_of_first = crv_alg::view(A, 0, 1, m, n - 1);
      Handle v11 = crv_alg::view(V, 1, 1, n - 1, n - 1);
      CRV_Form_Q_x(CRV_NO_TRANS, CRV_UPPER_TRIANGULAR, right_of_first, s_right, v11);
    }
  }
  return 0;
}

}  // namespace

extern "C" {

int CRV_Tri_red(int uplo, CRV_Obj A, CRV_Obj s, CRV_Obj Q) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Tri_red_enter(uplo, A, s, Q);
  if (uplo != CRV_LOWER_TRIANGULAR)
    CRV_Abort("only uplo == CRV_LOWER_TRIANGULAR currently supported", 49, "CRV_Tri_red");
  const int rc = tri_red(uplo, A, s, Q);
  if (checking) {
    const int check = CRV_Tri_red_exit(uplo, A, s, Q);
    return rc != 0 ? rc : check;
  }
  return rc;
}

int CRV_Bi_red(int uplo, CRV_Obj A, CRV_Obj s_left, CRV_Obj s_right, CRV_Obj U, CRV_Obj V) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Bi_red_enter(uplo, A, s_left, s_right, U, V);
  if (uplo != CRV_UPPER_TRIANGULAR)
    CRV_Abort("CRV_LOWER_TRIANGULAR not yet supported", 146, "CRV_Bi_red_simple");
  const int rc = bi_red(A, s_left, s_right, U, V);
  if (checking) {
    const int check = CRV_Bi_red_exit(uplo, A, s_left, s_right, U, V);
    return rc != 0 ? rc : check;
  }
  return rc;
}

int CRV_Create_svd_problem(int k, CRV_Obj sigma, CRV_Obj A, CRV_Obj U, CRV_Obj V) {
  // MPI_DOUBLE only: the global dot product behind beta serves no other type.
  const int m = is_matrix(A) ? length_of(A) : 0, n = is_matrix(A) ? width_of(A) : 0;
  MPI_Datatype type = MPI_DATATYPE_NULL;
  if (is_matrix(A)) CRV_Obj_datatype(A, &type);
  if (type != MPI_DOUBLE || !holds_entries(sigma, std::min(m, n)) || !optional_square(U, m) ||
      !optional_square(V, n) || !consistent(A, {sigma, U, V}))
    return refuse("CRV_Create_svd_problem: A must be an MPI_DOUBLE m x n matrix, sigma hold "
                  "min(m, n) values, U be null or m x m and V null or n x n, all of one "
                  "datatype and template");

  // A := diag(sigma)
  CRV_Obj_set_to_zero(A);
  if (std::min(m, n) > 0) CRV_Obj_set_diagonal(A, sigma);
  if (U) CRV_Obj_set_to_identity(U);
  if (V) CRV_Obj_set_to_identity(V);

  // k random reflectors H = I - 2 u u^T / (u^T u) from each side; the left
  // ones accumulate into U, the right ones into V.
  for (int side : {CRV_SIDE_LEFT, CRV_SIDE_RIGHT}) {
    const bool left = side == CRV_SIDE_LEFT;
    if ((left ? m : n) == 0) continue;
    Handle u = vector_along(A, left ? CRV_ONTO_COL : CRV_ONTO_ROW);
    const Handle u1 = first_of(u);
    Handle p = duplicated_entry(u), beta = duplicated_entry(u), d = duplicated_entry(u);
    CRV_Obj factor = left ? U : V;
    for (int step = 0; step < k; ++step) {
      // u := random / its first entry, so that u(0) = 1; beta := -2 / (u^T u).
      create_random_data(u);
      CRV_Copy(u1, p);
      CRV_Local_inv_scal(p, u);
      const double minus_two = -2.0;
      CRV_Obj_set(beta, MPI_DOUBLE, &minus_two);
      CRV_Dot(u, u, d);
      CRV_Local_inv_scal(d, beta);
      CRV_Apply_House_transform(side, A, u, beta);
      // U := H U and V := G V, so that A = U diag(sigma) V^T.
      if (factor) CRV_Apply_House_transform(CRV_SIDE_LEFT, factor, u, beta);
    }
  }
  return 0;
}

}  // extern "C"
