// Entry and exit checks of the factorizations, inversions and reductions:
// argument tests, and the sequential or residual result checks.
#include <corvane.h>

#include <cstdio>
#include <string>

#include "crv_check_frame.hpp"
#include "crv_kernels_local.hpp"

namespace {

using crv::check::Entry;
using crv::check::Member;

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
  if (!e.matrix(A, "A")) return false;
  bool ok = e.code(length_of(A) == width_of(A), not_square);
  return e.code(numeric(datatype_of(A)), "datatype not yet supported") && ok;
}

// The input kept with the matrix's own distribution for the residual checks.
void keep_distributed(Member &m, CRV_Obj A) {
  CRV_Obj_free(&m.copies[1]);
  if (!A || !CRV_Valid_object(A)) return;
  CRV_Matrix_create_conf_to(A, &m.copies[1]);
  CRV_Local_copy(A, m.copies[1]);
}

CRV_Obj norm_scalar(CRV_Obj like) {
  CRV_Obj s = nullptr;
  CRV_Template t = nullptr;
  CRV_Obj_template(like, &t);
  CRV_Mscalar_create(datatype_of(like), CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, t, &s);
  return s;
}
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
      if (CRV_Valid_object(A))
        e.code(length_of(pivots) == std::min(length_of(A), width_of(A)),
               "length of pivots must match min( length of A, width of A )");
    }
  }
  if (e.sequential()) e.keep({nullptr, A, pivots});
  return e.finish();
}
int CRV_LU_exit(CRV_Obj A, CRV_Obj) {
  return crv::check::exit_frame(lu, [&] {
    auto &c = lu.copies;
    CRV_Obj R = crv::check::duplicate(A);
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
    for (CRV_Obj source : {A, saved}) {
      CRV_Obj whole = crv::check::duplicate(source);
      CRV_Set_triang_to_zero(CRV_LOWER_TRIANGULAR, CRV_DIAG_NONUNIT, whole);
      CRV_Copy(whole, source == A ? W : saved);
      CRV_Obj_free(&whole);
    }
    CRV_Create_constants_conf_to(A, &minus_one, nullptr, &one);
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
    const double rhs_scale = crv::check::scale_of({solved});
    const MPI_Datatype datatype = datatype_of(saved_a);
    const bool real = datatype == MPI_FLOAT || datatype == MPI_DOUBLE;
    CRV_Obj one = nullptr;
    CRV_Create_constants_conf_to(saved_a, nullptr, nullptr, &one);
    CRV_Local_trsm(CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, CRV_DIAG_NONUNIT, one,
                   saved_a, solved);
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
  return e.finish();
}
int CRV_SVD_exit(CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) {
  return crv::check::exit_frame(svd, [] { return 0; });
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
    if (e.matrix(Q, "Q") && e.code(length_of(Q) == width_of(Q), "Q is not square") && a_ok)
      e.code(length_of(Q) == length_of(A), "dimensions of A and Q do not match");
  }
  return e.finish();
}
int CRV_Tri_red_exit(int, CRV_Obj, CRV_Obj, CRV_Obj) {
  return crv::check::exit_frame(tri_red, [] { return 0; });
}

int CRV_Bi_red_enter(int uplo, CRV_Obj A, CRV_Obj sL, CRV_Obj sR, CRV_Obj U, CRV_Obj V) {
  Entry e(bi_red);
  if (e.parameters()) {
    if (!e.code(CRV_Valid_uplo_parameter(uplo), "Invalid parameter uplo") ||
        uplo != CRV_UPPER_TRIANGULAR)
      CRV_Abort("Only reduction to upper bidiagonal currently supported", 49, "CRV_Bi_red_enter_exit");
    const bool a_ok = e.matrix(A, "A") &&
                      e.code(datatype_of(A) == MPI_DOUBLE || datatype_of(A) == MPI_FLOAT,
                             "datatype not yet supported");
    if (a_ok && length_of(A) < width_of(A))
      CRV_Abort("Currently, length of A must be at least as large as width of A", 112,
                "CRV_Bi_red_enter_exit");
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
    if (e.matrix(U, "U") && e.code(length_of(U) == width_of(U), "U is not square") && a_ok)
      e.code(length_of(U) == length_of(A), "dimensions of A and U do not match");
    if (e.matrix(V, "V") && e.code(length_of(V) == width_of(V), "V is not square") && a_ok)
      e.code(length_of(V) == width_of(A), "dimensions of A and V do not match");
  }
  return e.finish();
}
int CRV_Bi_red_exit(int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) {
  return crv::check::exit_frame(bi_red, [] { return 0; });
}

}  // extern "C"
