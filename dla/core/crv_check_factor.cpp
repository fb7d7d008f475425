// Entry and exit checks of the factorizations, inversions and reductions:
// argument tests, and the sequential or residual result checks.
#include <corvane.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "crv_check_frame.hpp"
#include "crv_kernels_local.hpp"

namespace {

using crv::check::Entry;
using crv::check::Member;

// Each routine below has one Member at file scope, shared by its enter and exit calls. Enter
// stores the saved input in the Member's copies and exit reads it back and partly overwrites it,
// so an exit makes sense only after the matching enter. The slot numbers must agree on both sides:
// the inversions, CRV_LU and CRV_Pos_def_solve use copies[1] and up, while the SVD and the
// reductions use copies[0].
Member lu{"CRV_LU", "CRV_LU_enter", "CRV_LU_exit", "CRV_LU", false};
Member general_invert{"CRV_General_invert", "CRV_General_invert_enter", "CRV_General_invert_exit",
                      "CRV_General_invert", false};
Member symmetric_invert{"CRV_Symmetric_invert", "CRV_Symmetric_invert_enter",
                        "CRV_Symmetric_invert_exit", "CRV_Symmetric_invert", false};
Member at_a{"CRV_Triangular_At_A", "CRV_Triangular_At_A_enter", "CRV_Triangular_At_A_exit",
            "CRV_Triangular_At_A", false};
Member pos_def_solve{"CRV_Pos_def_solve", "CRV_Pos_def_solve_enter", "CRV_Pos_def_solve_exit",
                     "CRV_Pos_def_solve", false};
Member svd{"CRV_SVD", "CRV_SVD_enter", "CRV_SVD_exit", "CRV_SVD", false};
Member tri_red{"CRV_Tri_red", "CRV_Tri_red_enter", "CRV_Tri_red_exit", "CRV_Tri_red", false};
Member bi_red{"CRV_Bi_red", "CRV_Bi_red_enter", "CRV_Bi_red_exit", "CRV_Bi_red", false};

int length_of(CRV_Obj o) {
  int n = 0;
  CRV_Obj_global_length(o, &n);
  return n;
}
int width_of(CRV_Obj o) {
  int n = 0;
  CRV_Obj_global_width(o, &n);
  return n;
}
int objtype_of(CRV_Obj o) {
  int t = 0;
  CRV_Obj_objtype(o, &t);
  return t;
}
// Starts from MPI_DATATYPE_NULL, which numeric() rejects, so a datatype that was not filled in
// fails the type tests.
MPI_Datatype datatype_of(CRV_Obj o) {
  MPI_Datatype d = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(o, &d);
  return d;
}
bool numeric(MPI_Datatype d) {
  return d == MPI_FLOAT || d == MPI_DOUBLE || d == MPI_COMPLEX || d == MPI_DOUBLE_COMPLEX;
}

// A square numeric matrix, as the inversion members want it.
bool square_numeric(Entry &e, CRV_Obj A, const char *not_square) {
  // The size and type queries below need a usable matrix, so a failed matrix test ends the checks
  // here.
  if (!e.matrix(A, "A")) return false;
  bool ok = e.code(length_of(A) == width_of(A), not_square);
  // The datatype test stands to the left of && so that it runs even when the matrix is not square;
  // both errors are then reported in one call. The result is true only if both tests pass, and
  // callers use it to decide whether A's sizes may be compared with other arguments.
  return e.code(numeric(datatype_of(A)), "datatype not yet supported") && ok;
}

// The input kept with the matrix's own distribution for the residual checks.
void keep_distributed(Member &m, CRV_Obj A) {
  CRV_Obj_free(&m.copies[1]);
  if (!A || !CRV_Valid_object(A)) return;
  CRV_Matrix_create_conf_to(A, &m.copies[1]);
  CRV_Local_copy(A, m.copies[1]);
}

// A 1 x 1 multiscalar owned by all rows and columns of processes, so that each process can read
// the norm from its own memory and reach the same verdict. The caller frees it.
CRV_Obj norm_scalar(CRV_Obj like) {
  CRV_Obj s = nullptr;
  CRV_Template t = nullptr;
  CRV_Obj_template(like, &t);
  CRV_Mscalar_create(datatype_of(like), CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, t, &s);
  return s;
}
// Reads a norm only if it is stored as MPI_DOUBLE; a different type or an empty local part gives
// 0.0. The residual tests therefore depend on residual_exit letting only MPI_DOUBLE matrices
// through.
double first_value(CRV_Obj s) {
  const crv::LocalPart p = crv::local_part(s);
  if (p.elements() < 1) return 0.0;
  return p.datatype == MPI_DOUBLE ? *p.data<double>() : 0.0;
}

// ||R||_1 > factor ||A||_1, with R and the saved A distributed like A.
int residual_test(CRV_Obj R, CRV_Obj saved, const char *name) {
  CRV_Obj norm_r = norm_scalar(R), norm_a = norm_scalar(R);
  CRV_Matrix_one_norm(R, norm_r);
  CRV_Matrix_one_norm(saved, norm_a);
  const double nr = first_value(norm_r), na = first_value(norm_a);
  CRV_Obj_free(&norm_r);
  CRV_Obj_free(&norm_a);
  if (nr > crv::check::factor_by_datatype(saved, 1e-7) * na) {
    CRV_Warning((std::string(name) + ": large relative error encountered").c_str());
    std::printf("norm_1(residual) = %le, norm_1(A) = %le\n", nr, na);
    return -1;
  }
  return 0;
}

// Residual checks run on MPI_DOUBLE only.
template <class Residual>
int residual_exit(Member &m, CRV_Obj A, Residual &&residual) {
  return crv::check::exit_frame(m, [&] {
    if (datatype_of(A) != MPI_DOUBLE) {
      CRV_Warning("residual check not supported for datatype");
      return 0;
    }
    return residual();
  });
}


// ---------------------------------------------- reductions and SVD

// Whole copies (duplicated on every process) freed on scope exit.
struct Whole {
  CRV_Obj obj = nullptr;
  explicit Whole(CRV_Obj source) : obj(crv::check::duplicate(source)) {}
  Whole() = default;
  ~Whole() { CRV_Obj_free(&obj); }
  Whole(const Whole &) = delete;
  Whole &operator=(const Whole &) = delete;
  operator CRV_Obj() const { return obj; }
};

// A zero whole matrix shaped like the copy `like`.
CRV_Obj zero_like(CRV_Obj like) {
  CRV_Obj z = nullptr;
  CRV_Mscalar_create_conf_to(like, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, &z);
  CRV_Obj_set_to_zero(z);
  return z;
}

// H = I + beta u u^T applied to rows (left) or columns (right) [first,
// first + u.size()) of a whole copy; u(0) = 1.
template <class T>
void reflect(const crv::LocalPart &a, const std::vector<T> &u, long first, T beta, bool left) {
  const long across = left ? a.width : a.length;
  for (long k = 0; k < across; ++k) {
    auto at = [&](long i) -> T & { return left ? a.at<T>(first + i, k) : a.at<T>(k, first + i); };
    T dot{};
    for (std::size_t i = 0; i < u.size(); ++i) dot += u[i] * at(static_cast<long>(i));
    // A second loop is needed because dot must be complete, built from the old values, before the
    // first element changes.
    for (std::size_t i = 0; i < u.size(); ++i) at(static_cast<long>(i)) += beta * dot * u[i];
  }
}

// Reflector stored in the result copy from (row, col) down (or right along
// the row), with its unit in front.
template <class T>
std::vector<T> stored_reflector(const crv::LocalPart &r, long row, long col, bool along_row) {
  std::vector<T> u{T(1)};
  if (along_row)
    for (long j = col + 1; j < r.width; ++j) u.push_back(r.at<T>(row, j));
  else
    for (long i = row + 1; i < r.length; ++i) u.push_back(r.at<T>(i, col));
  return u;
}

template <class T>
T entry(CRV_Obj whole_vector, long k) {
  const crv::LocalPart v = crv::local_part(whole_vector);
  return v.length == 1 && v.width > 1 ? v.at<T>(0, k) : v.at<T>(k, 0);
}

// max |residual| > factor max |saved A| (or a residual that is not
// finite, which the abs max would pass over): warning and -1.
int reduction_test(CRV_Obj residual, CRV_Obj saved, const char *name) {
  const crv::LocalPart w = crv::local_part(residual);
  bool finite = true;
  crv::with_numeric_type(w.datatype, 0, [&]<class T>() {
    for (long j = 0; j < w.width; ++j)
      for (long i = 0; i < w.length; ++i) finite = finite && std::isfinite(std::abs(w.at<T>(i, j)));
    return 0;
  });
  const double d = CRV_Local_abs_max(residual);
  // The finite flag is tested separately because a comparison with NaN is false and would let a
  // broken result pass. The bound is relative to the largest entry of the saved input.
  if (!finite || d > crv::check::scale_of({saved}) * crv::check::factor_by_datatype(saved, 1e-6)) {
    CRV_Warning((std::string(name) + ": large relative error encountered").c_str());
    return -1;
  }
  return 0;
}

// The saved input run through the stored reflectors, sequentially: with
// the result copy R and whole scalar copies, returns the reduced matrix.
// Tridiagonal: H_j acts on rows and columns j + 1.., vector below R(j + 1, j).
// Bidiagonal: H_j on rows j.. (below R(j, j)), G_j on columns j + 1.. (right
// of R(j, j + 1)).
void apply_stored_reflectors(bool tridiagonal, CRV_Obj work, CRV_Obj R, CRV_Obj s_left,
                             CRV_Obj s_right) {
  const crv::LocalPart w = crv::local_part(work), r = crv::local_part(R);
  crv::with_numeric_type(w.datatype, 0, [&]<class T>() {
    if constexpr (!crv::is_complex_v<T>) {
      if (tridiagonal) {
        // For order n there are n - 1 reflectors, j = 0 to n - 2. Each is applied from the left
        // and from the right with the same vector, which keeps the matrix symmetric and its
        // eigenvalues unchanged. The last one has u = (1) and only scales a row and a column by 1
        // + beta.
        for (long j = 0; j + 1 < w.length; ++j) {
          const auto u = stored_reflector<T>(r, j + 1, j, false);
          const T beta = entry<T>(s_left, j);
          reflect<T>(w, u, j + 1, beta, true);
          reflect<T>(w, u, j + 1, beta, false);
        }
      } else {
        // The left reflector clears column j below the diagonal, then the right one clears row j
        // beyond the superdiagonal. The right one starts at column j + 1, so it does not refill
        // column j. In the last column there is nothing to the right and only the left reflector
        // runs; for a 5 x 3 matrix that is three left and two right ones.
        for (long j = 0; j < std::min(w.length, w.width); ++j) {
          reflect<T>(w, stored_reflector<T>(r, j, j, false), j, entry<T>(s_left, j), true);
          if (j + 1 < w.width)
            reflect<T>(w, stored_reflector<T>(r, j, j + 1, true), j + 1, entry<T>(s_right, j),
                       false);
        }
      }
    }
    return 0;
  });
}

}  // namespace

extern "C" {

int CRV_LU_enter(CRV_Obj A, CRV_Obj pivots) {
  Entry e(lu);
  if (e.parameters()) {
    if (e.matrix(A, "A")) e.code(numeric(datatype_of(A)), "datatype not yet supported");
    if (e.valid(pivots, "pivots")) {
      if (objtype_of(pivots) != CRV_MVECTOR)
        CRV_Abort("Invalid objtype for pivots. \nNote: in R2.0 pivots must be declared as a "
                  "multivector of size n x 1,\nNOT a mscalar of size 1 x n",
                  71, "CRV_LU_enter_exit");
      e.code(datatype_of(pivots) == MPI_INT, "pivots must be of type MPI_INT");
      // The pivot count can be compared only if A's sizes can be read. A 5 x 3 matrix needs 3
      // pivots.
      if (CRV_Valid_object(A))
        e.code(length_of(pivots) == std::min(length_of(A), width_of(A)),
               "length of pivots must match min( length of A, width of A )");
    }
  }
  // The leading nullptr leaves slot 0 unused, so that A lands in copies[1] and pivots in
  // copies[2], where the exit check looks for them.
  if (e.sequential()) e.keep({nullptr, A, pivots});
  return e.finish();
}
int CRV_LU_exit(CRV_Obj A, CRV_Obj) {
  return crv::check::exit_frame(lu, [&] {
    auto &c = lu.copies;
    CRV_Obj R = crv::check::duplicate(A);
    // Factors the saved input in place with the sequential routine, so c[1] changes from input to
    // reference result. It is then compared entry by entry with the parallel factors, relative to
    // the scale of those factors.
    CRV_Local_lu(c[1], c[2]);
    const double scale = crv::check::scale_of({R});
    const double d = CRV_Local_abs_diff(R, c[1]);
    CRV_Obj_free(&R);
    if (d > crv::check::factor_by_datatype(c[1], 1e-7) * scale) {
      CRV_Warning("CRV_LU: large relative error encountered");
      std::printf("diff = %le, max_A = %le\n", d, scale);
      return -1;
    }
    return 0;
  });
}

int CRV_General_invert_enter(int method, CRV_Obj A) {
  Entry e(general_invert);
  if (e.parameters()) {
    e.code(method >= 0 && method <= 3, "Unknown method");
    square_numeric(e, A, "Matrix A must be square");
  }
  if (e.sequential()) keep_distributed(general_invert, A);
  return e.finish();
}
// On exit A holds the computed inverse, so R := I - A * saved should be close to zero. Example:
// saved = diag(2, 4) with A = diag(0.5, 0.25) gives R = 0. R must be the identity before CRV_Gemm,
// which adds the negated product to it.
int CRV_General_invert_exit(int, CRV_Obj A) {
  return residual_exit(general_invert, A, [&] {
    CRV_Obj saved = general_invert.copies[1], R = nullptr, minus_one = nullptr, one = nullptr;
    CRV_Matrix_create_conf_to(A, &R);
    CRV_Obj_set_to_identity(R);
    CRV_Create_constants_conf_to(A, &minus_one, nullptr, &one);
    CRV_Gemm(CRV_NO_TRANS, CRV_NO_TRANS, minus_one, A, saved, one, R);
    const int rc = residual_test(R, saved, "CRV_General_invert");
    for (CRV_Obj *o : {&R, &minus_one, &one}) CRV_Obj_free(o);
    return rc;
  });
}

int CRV_Symmetric_invert_enter(int uplo, CRV_Obj A) {
  Entry e(symmetric_invert);
  if (e.parameters()) {
    e.code(CRV_Valid_uplo_parameter(uplo), "illegal uplo");
    square_numeric(e, A, "A is not square");
  }
  if (e.sequential()) keep_distributed(symmetric_invert, A);
  return e.finish();
}
int CRV_Symmetric_invert_exit(int, CRV_Obj A) {
  return residual_exit(symmetric_invert, A, [&] {
    // Symmetric from the lower triangles, whatever triangle was given; the
    // whole copies are symmetrised and copied back into the distribution.
    CRV_Obj saved = symmetric_invert.copies[1], W = nullptr, R = nullptr, minus_one = nullptr,
            one = nullptr;
    CRV_Matrix_create_conf_to(A, &W);
    // Both the result and the saved input are filled up to full matrices, since the general
    // product below reads both triangles. The result goes into W, leaving the caller's A
    // untouched, while the saved copy is overwritten in place and also serves as the norm
    // reference.
    for (CRV_Obj source : {A, saved}) {
      CRV_Obj whole = crv::check::duplicate(source);
      CRV_Symmetrize(CRV_LOWER_TRIANGULAR, whole);
      CRV_Copy(whole, source == A ? W : saved);
      CRV_Obj_free(&whole);
    }
    CRV_Matrix_create_conf_to(A, &R);
    CRV_Obj_set_to_identity(R);
    CRV_Create_constants_conf_to(A, &minus_one, nullptr, &one);
    CRV_Gemm(CRV_NO_TRANS, CRV_NO_TRANS, minus_one, W, saved, one, R);
    const int rc = residual_test(R, saved, "CRV_Symmetric_invert");
    for (CRV_Obj *o : {&W, &R, &minus_one, &one}) CRV_Obj_free(o);
    return rc;
  });
}

int CRV_Triangular_At_A_enter(int uplo, CRV_Obj A) {
  Entry e(at_a);
  if (e.parameters()) {
    e.code(CRV_Valid_uplo_parameter(uplo), "illegal uplo");
    square_numeric(e, A, "A is not square");
  }
  if (e.sequential()) keep_distributed(at_a, A);
  return e.finish();
}
int CRV_Triangular_At_A_exit(int, CRV_Obj A) {
  return residual_exit(at_a, A, [&] {
    CRV_Obj saved = at_a.copies[1], W = nullptr, minus_one = nullptr, one = nullptr;
    CRV_Matrix_create_conf_to(A, &W);
    // The strict lower part is cleared in both matrices so that unrelated entries there do not
    // enter the product or the norms. As in the symmetric check, A itself is preserved by working
    // in W.
    for (CRV_Obj source : {A, saved}) {
      CRV_Obj whole = crv::check::duplicate(source);
      CRV_Set_triang_to_zero(CRV_LOWER_TRIANGULAR, CRV_DIAG_NONUNIT, whole);
      CRV_Copy(whole, source == A ? W : saved);
      CRV_Obj_free(&whole);
    }
    CRV_Create_constants_conf_to(A, &minus_one, nullptr, &one);
    // W already holds the result's triangle, so the residual W - saved * saved^T is formed in it
    // directly, without an identity matrix or a separate R.
    CRV_Gemm(CRV_NO_TRANS, CRV_TRANS, minus_one, saved, saved, one, W);
    const int rc = residual_test(W, saved, "CRV_Triangular_At_A");
    for (CRV_Obj *o : {&W, &minus_one, &one}) CRV_Obj_free(o);
    return rc;
  });
}

int CRV_Pos_def_solve_enter(CRV_Obj A, CRV_Obj B) {
  Entry e(pos_def_solve);
  if (e.parameters()) {
    const bool a_ok = square_numeric(e, A, "A is not square");
    if (e.valid(B, "B")) {
      const int type = objtype_of(B);
      if (type != CRV_MATRIX && type != CRV_MVECTOR) e.fail("Invalid objtype for B");
      if (type == CRV_MVECTOR && width_of(B) != 1)
        e.fail("B has objtype CRV_Mvector: width must equal 1");
      // The sizes are compared only if A passed its own tests. B may have any number of columns as
      // a matrix, but exactly one as a multivector.
      if (a_ok) e.code(width_of(A) == length_of(B), "width of A does not match lenght of B");
    }
  }
  if (e.sequential()) e.keep({nullptr, A, B});
  return e.finish();
}
// The saved system solved sequentially: Cholesky of A's copy, then
// L * L^T (L * L^H) solved on B's copy. The scale also counts the solution,
// which may be far larger than the right-hand side.
int CRV_Pos_def_solve_exit(CRV_Obj, CRV_Obj B) {
  return crv::check::exit_frame(pos_def_solve, [&] {
    CRV_Obj saved_a = pos_def_solve.copies[1], solved = pos_def_solve.copies[2];
    if (!saved_a || !solved) return 0;
    // A failed factorization is reported by its result, not compared.
    if (CRV_Local_chol(CRV_LOWER_TRIANGULAR, saved_a) != 0) return 0;
    // Must be taken before the two solves, which overwrite the right-hand side with the solution.
    // Example: with A = 1e-6 and a right-hand side of 1 the solution is 1e6; the larger of the two
    // scales is used, so normal rounding in the big solution is not flagged.
    const double rhs_scale = crv::check::scale_of({solved});
    const MPI_Datatype datatype = datatype_of(saved_a);
    const bool real = datatype == MPI_FLOAT || datatype == MPI_DOUBLE;
    CRV_Obj one = nullptr;
    CRV_Create_constants_conf_to(saved_a, nullptr, nullptr, &one);
    CRV_Local_trsm(CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, CRV_DIAG_NONUNIT, one,
                   saved_a, solved);
    // The second solve needs the conjugate transpose for complex types, because their
    // factorization is L * L^H; for real types the plain transpose is the same thing.
    CRV_Local_trsm(CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, real ? CRV_TRANS : CRV_CONJ_TRANS,
                   CRV_DIAG_NONUNIT, one, saved_a, solved);
    CRV_Obj_free(&one);
    CRV_Obj result = crv::check::duplicate(B);
    const double scale = std::max(rhs_scale, crv::check::scale_of({solved}));
    const int rc = crv::check::compare_relative(result, solved, scale,
                                                crv::check::factor_by_datatype(solved, 1e-6),
                                                "CRV_Pos_def_solve");
    CRV_Obj_free(&result);
    return rc;
  });
}

int CRV_SVD_enter(CRV_Obj A, CRV_Obj U, CRV_Obj D, CRV_Obj V) {
  Entry e(svd);
  if (e.parameters()) {
    // a_ok guards the later size comparisons with A. U, V and D are still tested on their own when
    // A is bad, so their errors are reported as well.
    const bool a_ok = e.matrix(A, "A") && e.code(datatype_of(A) == MPI_DOUBLE, "datatype not yet supported");
    if (a_ok && length_of(A) < width_of(A))
      CRV_Abort("Currently, length of A must be at least as large as width of A", 108,
                "CRV_SVD_enter_exit");
    if (e.matrix(U, "U") && e.code(length_of(U) == width_of(U), "U is not square") && a_ok)
      e.code(length_of(U) == length_of(A), "dimensions of A and U do not match");
    if (e.matrix(V, "V") && e.code(length_of(V) == width_of(V), "V is not square") && a_ok)
      e.code(length_of(V) == width_of(A), "dimensions of A and V do not match");
    if (e.valid(D, "D")) {
      if (objtype_of(D) != CRV_MVECTOR) e.fail("Invalid objtype for D");
      else if (e.code(width_of(D) == 1, "D does not have width 1") && a_ok)
        e.code(length_of(D) == width_of(A), "length of D does not match dimension of A");
    }
  }
  if (e.sequential()) e.keep({A});
  return e.finish();
}
int CRV_SVD_exit(CRV_Obj, CRV_Obj U, CRV_Obj D, CRV_Obj V) {
  return crv::check::exit_frame(svd, [&] {
    // W := saved A - U diag(D) V^T on whole copies; the whole residual is
    // measured (off-diagonal errors count as much as diagonal ones).
    CRV_Obj saved = svd.copies[0];
    // For an m x n input, U is m x m, S is m x n and V is n x n, so T = U * S and the residual W
    // both have the shape of the saved matrix.
    Whole u(U), v(V);
    CRV_Obj S = zero_like(saved), T = zero_like(saved), W = zero_like(saved);
    CRV_Obj minus_one = nullptr, zero = nullptr, one = nullptr;
    CRV_Create_constants_conf_to(saved, &minus_one, &zero, &one);
    CRV_Obj_set_diagonal(S, D);
    CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, one, u, S, zero, T);
    CRV_Local_copy(saved, W);
    CRV_Local_gemm(CRV_NO_TRANS, CRV_TRANS, minus_one, T, v, one, W);
    const int rc = reduction_test(W, saved, "CRV_SVD");
    for (CRV_Obj *o : {&S, &T, &W, &minus_one, &zero, &one}) CRV_Obj_free(o);
    return rc;
  });
}

int CRV_Tri_red_enter(int, CRV_Obj A, CRV_Obj s, CRV_Obj Q) {
  Entry e(tri_red);
  if (e.parameters()) {
    const bool a_ok = e.matrix(A, "A") && e.code(length_of(A) == width_of(A), "A is not square") &&
                      e.code(datatype_of(A) == MPI_DOUBLE || datatype_of(A) == MPI_FLOAT,
                             "datatype not yet supported");
    if (e.valid(s, "s")) {
      if (objtype_of(s) != CRV_MVECTOR) e.fail("Invalid objtype for s");
      else if (e.code(width_of(s) == 1, "s does not have width 1") && a_ok)
        e.code(length_of(s) == length_of(A), "length of s does not match dimension of A");
    }
    // Q is optional: a null Q skips these tests, and the exit check then uses the stored
    // reflectors instead.
    if (Q && e.matrix(Q, "Q") && e.code(length_of(Q) == width_of(Q), "Q is not square") && a_ok)
      e.code(length_of(Q) == length_of(A), "dimensions of A and Q do not match");
  }
  if (e.sequential()) e.keep({A});
  return e.finish();
}
int CRV_Tri_red_exit(int, CRV_Obj A, CRV_Obj s, CRV_Obj Q) {
  return crv::check::exit_frame(tri_red, [&] {
    // T from the result: its lower band, mirrored. The input is symmetric
    // from its lower triangle.
    CRV_Obj saved = tri_red.copies[0];
    // Two copies of the result are needed: `result` keeps the reflector vectors stored below the
    // subdiagonal, while `t` has them erased to leave the tridiagonal matrix alone.
    Whole result(A), t(A);
    // Clearing must come before symmetrising, otherwise the reflector entries would be mirrored
    // into the upper half. In a 4 x 4 matrix the entries (2,0), (3,0) and (3,1) are cleared, then
    // the subdiagonal is copied to the superdiagonal.
    CRV_Obj_set_to_zero_below_first_subdiagonal(t);
    CRV_Symmetrize(CRV_LOWER_TRIANGULAR, t);
    CRV_Symmetrize(CRV_LOWER_TRIANGULAR, saved);
    CRV_Obj W = zero_like(saved);
    CRV_Local_copy(saved, W);
    if (Q) {
      // W := A - (Q T) Q^T
      Whole q(Q);
      CRV_Obj QT = zero_like(saved), minus_one = nullptr, zero = nullptr, one = nullptr;
      CRV_Create_constants_conf_to(saved, &minus_one, &zero, &one);
      // t is symmetric, so the product Q * T can be formed with t on the right and only its lower
      // triangle read.
      CRV_Local_symm(CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, one, t, q, zero, QT);
      CRV_Local_gemm(CRV_NO_TRANS, CRV_TRANS, minus_one, QT, q, one, W);
      for (CRV_Obj *o : {&QT, &minus_one, &zero, &one}) CRV_Obj_free(o);
    } else {
      // W := H_(n-2) ... H_0 A H_0 ... H_(n-2) - T
      Whole betas(s);
      apply_stored_reflectors(true, W, result, betas, nullptr);
      CRV_Obj minus_one = nullptr;
      CRV_Create_constants_conf_to(saved, &minus_one, nullptr, nullptr);
      CRV_Local_axpy(minus_one, t, W);
      CRV_Obj_free(&minus_one);
    }
    // The residual is symmetric up to rounding, so measuring its lower triangle is enough.
    CRV_Set_triang_to_zero(CRV_UPPER_TRIANGULAR, CRV_DIAG_NONUNIT, W);
    const int rc = reduction_test(W, saved, "CRV_Tri_red");
    CRV_Obj_free(&W);
    return rc;
  });
}

int CRV_Bi_red_enter(int uplo, CRV_Obj A, CRV_Obj sL, CRV_Obj sR, CRV_Obj U, CRV_Obj V) {
  Entry e(bi_red);
  if (e.parameters()) {
    // An illegal uplo and a legal request for the lower form both end in the abort; the first is
    // also reported through the entry.
    if (!e.code(CRV_Valid_uplo_parameter(uplo), "Invalid parameter uplo") ||
        uplo != CRV_UPPER_TRIANGULAR)
      CRV_Abort("Only reduction to upper bidiagonal currently supported", 49, "CRV_Bi_red_enter_exit");
    const bool a_ok = e.matrix(A, "A") &&
                      e.code(datatype_of(A) == MPI_DOUBLE || datatype_of(A) == MPI_FLOAT,
                             "datatype not yet supported");
    if (a_ok && length_of(A) < width_of(A))
      CRV_Abort("Currently, length of A must be at least as large as width of A", 112,
                "CRV_Bi_red_enter_exit");
    // sL has one entry per row of A and sR one per column, so for a 5 x 3 matrix they have 5 and 3
    // entries.
    if (e.valid(sL, "sL")) {
      if (objtype_of(sL) != CRV_MVECTOR) e.fail("Invalid objtype for sL");
      else if (e.code(width_of(sL) == 1, "sL does not have width 1") && a_ok &&
               !e.code(length_of(sL) == length_of(A), "length of sL does not match row dimension of A"))
        std::printf("length_A = %d length_sL = %d\n", length_of(A), length_of(sL));
    }
    if (e.valid(sR, "sR")) {
      if (objtype_of(sR) != CRV_MVECTOR) e.fail("Invalid objtype for sR");
      else if (e.code(width_of(sR) == 1, "sR does not have width 1") && a_ok)
        e.code(length_of(sR) == width_of(A), "length of sR does not match col dimension of A");
    }
    if (U && e.matrix(U, "U") && e.code(length_of(U) == width_of(U), "U is not square") && a_ok)
      e.code(length_of(U) == length_of(A), "dimensions of A and U do not match");
    if (V && e.matrix(V, "V") && e.code(length_of(V) == width_of(V), "V is not square") && a_ok)
      e.code(length_of(V) == width_of(A), "dimensions of A and V do not match");
  }
  if (e.sequential()) e.keep({A});
  return e.finish();
}
int CRV_Bi_red_exit(int, CRV_Obj A, CRV_Obj sL, CRV_Obj sR, CRV_Obj U, CRV_Obj V) {
  return crv::check::exit_frame(bi_red, [&] {
    // B from the result: its diagonal and superdiagonal.
    CRV_Obj saved = bi_red.copies[0];
    Whole result(A), b(A);
    CRV_Set_triang_to_zero(CRV_LOWER_TRIANGULAR, CRV_DIAG_NONUNIT, b);
    // The view starts at column 1, so its diagonal is the superdiagonal of b. Clearing what lies
    // strictly above that diagonal leaves b bidiagonal, and the write goes through the view into
    // b. With a single column there is no superdiagonal to keep.
    if (width_of(b) > 1) {
      CRV_Obj right_of_first = nullptr;
      CRV_Obj_split_4(b, 0, 1, nullptr, nullptr, nullptr, &right_of_first);
      CRV_Set_triang_to_zero(CRV_UPPER_TRIANGULAR, CRV_DIAG_NONUNIT, right_of_first);
      CRV_Obj_free(&right_of_first);
    }
    CRV_Obj W = zero_like(saved), minus_one = nullptr, zero = nullptr, one = nullptr;
    CRV_Create_constants_conf_to(saved, &minus_one, &zero, &one);
    CRV_Local_copy(saved, W);
    // The explicit product needs both factors. If just one of U and V is given, the check falls
    // back to the stored reflectors, which describe both sides.
    if (U && V) {
      // W := A - (U B) V^T
      Whole u(U), v(V);
      CRV_Obj UB = zero_like(saved);
      CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, one, u, b, zero, UB);
      CRV_Local_gemm(CRV_NO_TRANS, CRV_TRANS, minus_one, UB, v, one, W);
      CRV_Obj_free(&UB);
    } else {
      // W := (reflectors applied to A) - B
      Whole left(sL), right(sR);
      apply_stored_reflectors(false, W, result, left, right);
      CRV_Local_axpy(minus_one, b, W);
    }
    const int rc = reduction_test(W, saved, "CRV_Bi_red");
    for (CRV_Obj *o : {&W, &minus_one, &zero, &one}) CRV_Obj_free(o);
    return rc;
  });
}

// Result-check helpers: the strict lower triangle, or everything below the
// first subdiagonal, set to zero (any object kind, through views).
int CRV_Obj_set_to_zero_below_diagonal(CRV_Obj A) {
  if (!A || !CRV_Valid_object(A)) {
    CRV_Warning("CRV_Obj_set_to_zero_below_diagonal: invalid object");
    return 1;
  }
  CRV_Obj rest = nullptr;
  CRV_Obj_view_all(A, &rest);
  // Each pass clears the part of the first column below the diagonal, then moves on to the
  // trailing block one row and one column further in. It stops when either dimension runs out, so
  // tall and wide matrices both work: a 4 x 2 matrix gets 3 and then 2 entries cleared. The
  // objects freed here are views, so A keeps its storage.
  while (length_of(rest) > 0 && width_of(rest) > 0) {
    CRV_Obj below = nullptr, trailing = nullptr;
    CRV_Obj_split_4(rest, 1, 1, nullptr, nullptr, &below, &trailing);
    CRV_Obj_set_to_zero(below);
    CRV_Obj_free(&below);
    CRV_Obj_free(&rest);
    rest = trailing;
  }
  CRV_Obj_free(&rest);
  return 0;
}

int CRV_Obj_set_to_zero_below_first_subdiagonal(CRV_Obj A) {
  if (!A || !CRV_Valid_object(A)) {
    CRV_Warning("CRV_Obj_set_to_zero_below_first_subdiagonal: invalid object");
    return 1;
  }
  // Rows 1.. with every column: below their diagonal is below A's first
  // subdiagonal, also in the last column of a tall A.
  if (length_of(A) < 2 || width_of(A) < 1) return 0;
  // Example: for a 5 x 3 matrix the view is 4 x 3 and its diagonal is A's (1,0), (2,1), (3,2). The
  // entries below it, down to (4,2) in the last column, are cleared. A matrix with a single row or
  // no columns has returned before this point with nothing to do.
  CRV_Obj from_second_row = nullptr;
  CRV_Obj_split_4(A, 1, 0, nullptr, nullptr, nullptr, &from_second_row);
  const int rc = CRV_Obj_set_to_zero_below_diagonal(from_second_row);
  CRV_Obj_free(&from_second_row);
  return rc;
}

}  // extern "C"
