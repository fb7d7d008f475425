// Entry and exit checks of the parallel BLAS-like operations and the matrix
// norms: parameter and shape tests, and the sequential recomputation on the
// whole copies kept at entry.
#include <corvane.h>

#include <cmath>
#include <cstdio>

#include "crv_check_frame.hpp"
#include "crv_kernels_local.hpp"

namespace {

using crv::check::Entry;
using crv::check::Member;

// Slots of the copies, by operand role.
enum Slot { kAlpha = 0, kA = 1, kB = 2, kBeta = 3, kC = 4, kX = 1, kY = 2 };

// Checks each operation in two calls that share one of these file-scope records. The enter call
// tests parameters and shapes through an Entry and, when the sequential check is on, keeps copies
// of the operands. The exit call repeats the operation on those copies and compares the outcome
// with the parallel result. Side, triangle and transposition arguments must be the same in both
// calls. A record holds one set of copies, so an enter needs its own exit before the same
// operation is entered again.
Member gemm{"CRV_Gemm", "CRV_Gemm_enter", "CRV_Gemm_exit", "CRV_Gemm", false};
Member gemm_x{"CRV_Gemm_x", "CRV_Gemm_x_enter", "CRV_Gemm_x_exit", "CRV_Gemm", true};
Member symm{"CRV_Symm", "CRV_Symm_enter", "CRV_Symm_exit", "CRV_Symm", false};
Member syrk{"CRV_Syrk", "CRV_Syrk_enter", "CRV_Syrk_exit", "CRV_Syrk", true};
Member herk{"CRV_Herk", "CRV_Herk_enter", "CRV_Herk_exit", "CRV_Herk", true};
Member syr2k{"CRV_Syr2k", "CRV_Syr2k_enter", "CRV_Syr2k_exit", "CRV_Syr2k", true};
Member trmm{"CRV_Trmm", "CRV_Trmm_enter", "CRV_Trmm_exit", "CRV_Trmm", true};
Member trsm{"CRV_Trsm", "CRV_Trsm_enter", "CRV_Trsm_exit", "CRV_Trsm", true};
Member gemv{"CRV_Gemv", "CRV_Gemv_enter", "CRV_Gemv_exit", "CRV_Gemv", true};
Member symv{"CRV_Symv", "CRV_Symv_enter", "CRV_Symv_exit", "CRV_Symv", true};
Member hemv{"CRV_Hemv", "CRV_Hemv_enter", "CRV_Hemv_exit", "CRV_Hemv", true};
Member ger{"CRV_Ger", "CRV_Ger_enter", "CRV_Ger_exit", "CRV_Ger", false};
Member syr2{"CRV_Syr2", "CRV_Syr2_enter", "CRV_Syr2_exit", "CRV_Syr2", false};
Member trmv{"CRV_Trmv", "CRV_Trmv_enter", "CRV_Trmv_exit", "CRV_Trmv", false};
Member trsv{"CRV_Trsv", "CRV_Trsv_enter", "CRV_Trsv_exit", "CRV_Trsv", true};
Member axpy{"CRV_Axpy", "CRV_Axpy_enter", "CRV_Axpy_exit", "CRV_Axpy", true};
Member dot{"CRV_Dot", "CRV_Dot_enter", "CRV_Dot_exit", "CRV_Dot", true};
Member iamax{"CRV_Iamax", "CRV_Iamax_enter", "CRV_Iamax_exit", "CRV_Iamax", true};
Member one_norm{"CRV_Matrix_one_norm", "CRV_Matrix_one_norm_enter", "CRV_Matrix_one_norm_exit",
                "CRV_Matrix_norm_one", false};
Member inf_norm{"CRV_Matrix_infinity_norm", "CRV_Matrix_inf_norm_enter",
                "CRV_Matrix_inf_norm_exit", "CRV_Matrix_infinity_norm", false};

// Written by CRV_Iamax_enter and read by CRV_Iamax_exit when timings are on, so it can time one
// search at a time.
double iamax_start = 0.0;

// The local starts at 0, so the result is defined even if the query writes nothing; width_of does
// the same.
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

// Shape tests of the product members (gemm family).
void gemm_shapes(Entry &e, int transa, int transb, CRV_Obj A, CRV_Obj B, CRV_Obj C) {
  // Transposing an operand swaps the parts its length and width play, which is why the tests below
  // come in separate cases.
  const bool ta = !crv::not_transposed(transa), tb = !crv::not_transposed(transb);
  const int la = length_of(A), wa = width_of(A), lb = length_of(B), wb = width_of(B),
            lc = length_of(C), wc = width_of(C);
  // The rows of op(A) must equal the rows of C: a 3 x 5 A used transposed needs a C of length 5.
  if (!ta) e.code(la == lc, "length of A does not match length of C");
  else e.code(wa == lc, "width of A does not match length of C");
  if (!ta && !tb) {
    // First the inner dimensions meet, then the columns of op(B) must equal those of C: a 3 x 5 A
    // and a 5 x 2 B need a C of width 2.
    e.code(wa == lb, "width of A does not match length of B");
    e.code(wb == wc, "width of B does not match width of C");
  } else if (!ta && tb) {
    e.code(wa == wb, "width of A does not match width of B");
    e.code(lb == wc, "length of B does not match width of C");
  } else if (ta && !tb) {
    e.code(la == lb, "length of A does not match length of B");
    e.code(wb == wc, "width of B does not match width of C");
  } else {
    // With both transposed, a 5 x 3 A and a 2 x 5 B meet on 5 and give a 3 x 2 C.
    e.code(la == wb, "length of A does not match width of B");
    e.code(lb == wc, "length of B does not match width of C");
  }
}

// Shared by CRV_Gemm and CRV_Gemm_x, which differ here only in the record they pass.
int gemm_enter(Member &m, int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B,
               CRV_Obj beta, CRV_Obj C) {
  Entry e(m);
  if (e.parameters()) {
    e.code(CRV_Valid_trans_parameter(transa), "Invalid parameter transa");
    e.code(CRV_Valid_trans_parameter(transb), "Invalid parameter transb");
    // The single & evaluates every test, so one call can report several bad operands; && would
    // stop at the first.
    const bool ok = e.scalar(alpha, "alpha") & e.matrix(A, "A") & e.matrix(B, "B") &
                    e.scalar(beta, "beta") & e.matrix(C, "C");
    // Shapes need only valid A, B and C, so a bad alpha or beta does not hide a mismatch between
    // the matrices.
    if (ok || (CRV_Valid_object(A) && CRV_Valid_object(B) && CRV_Valid_object(C)))
      gemm_shapes(e, transa, transb, A, B, C);
  }
  if (e.sequential()) {
    // The list order is the slot order: alpha, A, B and beta must land in slots 0 to 3, where the
    // exit call looks for them. C goes to slot 4 separately, together with the slot of its beta.
    e.keep({alpha, A, B, beta});
    e.keep_output(kC, C, kBeta);
  }
  return e.finish();
}

// Keeps only the uplo triangle of a whole copy (the other one of C is not
// part of a rank-k update's result).
void keep_triangle(int uplo, CRV_Obj obj) {
  // Any other uplo leaves the copy as it is, so the comparison would then cover the whole matrix.
  if (uplo != CRV_LOWER_TRIANGULAR && uplo != CRV_UPPER_TRIANGULAR) return;
  CRV_Set_triang_to_zero(uplo == CRV_LOWER_TRIANGULAR ? CRV_UPPER_TRIANGULAR : CRV_LOWER_TRIANGULAR,
                         CRV_DIAG_NONUNIT, obj);
}

// Exit comparisons of the members whose output was scaled by beta first.
template <class Recompute>
int compare_beta_first(Member &m, CRV_Obj output, std::initializer_list<CRV_Obj> measured,
                       Recompute &&recompute, const char *name, int out_slot,
                       int triangle = 0) {
  // R takes the parallel result; the sequential one is built in out_copy, so the caller's output
  // is not changed.
  CRV_Obj R = crv::check::duplicate(output), one = nullptr;
  CRV_Obj out_copy = m.copies[static_cast<std::size_t>(out_slot)];
  // The kept copy may be null, and then the output itself serves as the model for the constant.
  CRV_Create_constants_conf_to(out_copy ? out_copy : output, nullptr, nullptr, &one);
  double scale = crv::check::scale_of(measured);
  // Beta is applied here and the recomputation gets one in its place. With beta = 2, C = 3 and a
  // product of 4 this gives 6 + 4 = 10; passing beta again would give 16.
  CRV_Local_scal(m.copies[kBeta], out_copy);
  // The magnitude of beta * C joins the scale before the product is added, so the tolerance still
  // reflects large terms that cancel in the sum.
  scale = std::max(scale, out_copy ? CRV_Local_abs_max(out_copy) : 0.0);
  recompute(one);
  // Both sides are masked the same way, so whatever the unused triangle holds cannot count as a
  // difference.
  if (triangle != 0) {
    keep_triangle(triangle, R);
    keep_triangle(triangle, out_copy);
  }
  const int rc = crv::check::compare_relative(R, out_copy, scale, 1e-6, name);
  // Only the two objects made here are freed; the kept copies stay with the record.
  CRV_Obj_free(&one);
  CRV_Obj_free(&R);
  return rc;
}

// The comparison needs the parallel result in C only; the other operands come from the record, and
// both gemm variants report under the same name.
int gemm_exit(Member &m, int transa, int transb, CRV_Obj C) {
  return crv::check::exit_frame(m, [&] {
    auto &c = m.copies;
    return compare_beta_first(
        m, C, {c[kA], c[kB]},
        [&](CRV_Obj one) { CRV_Local_gemm(transa, transb, c[kAlpha], c[kA], c[kB], one, c[kC]); },
        "CRV_Gemm", kC);
  });
}

// Shared by both norms. The dimensions of alpha are queried only once it is known to be a valid
// object of type MSCALAR.
int norm_enter(Member &m, CRV_Obj A, CRV_Obj alpha) {
  Entry e(m);
  if (e.parameters()) {
    e.matrix(A, "A");
    if (e.valid(alpha, "alpha")) {
      int objtype = 0;
      CRV_Obj_objtype(alpha, &objtype);
      if (objtype != CRV_MSCALAR) e.fail("Invalid objtype for alpha (currently must be MSCALAR)");
      else {
        if (length_of(alpha) != 1) e.fail("Invalid global length for alpha");
        if (width_of(alpha) != 1) e.fail("Invalid global width for alpha");
      }
    }
  }
  // The empty first entry keeps A in slot kA, where norm_exit reads it.
  if (e.sequential()) e.keep({nullptr, A});
  return e.finish();
}

// The caller supplies the local kernel and the warning text, so the one norm and the infinity norm
// share this comparison.
int norm_exit(Member &m, CRV_Obj alpha, int (*local_norm)(CRV_Obj, CRV_Obj), const char *message) {
  return crv::check::exit_frame(m, [&] {
    // R holds the parallel norm. s is duplicated only to get a scalar of the same kind and is then
    // overwritten by the local kernel.
    CRV_Obj R = crv::check::duplicate(alpha), s = crv::check::duplicate(alpha);
    local_norm(m.copies[kA], s);
    const double d = CRV_Local_abs_diff(R, s);
    CRV_Obj_free(&s);
    CRV_Obj_free(&R);
    // The bound is absolute, not relative to the norm: 1000 against 1000.00001 differs by 1e-5 and
    // warns.
    if (d > 1e-6) {
      CRV_Warning(message);
      return -1;
    }
    return 0;
  });
}

}  // namespace

extern "C" {

int CRV_Gemm_enter(int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
                   CRV_Obj C) {
  return gemm_enter(gemm, transa, transb, alpha, A, B, beta, C);
}
// The unnamed operands are ignored on purpose: the recomputation has to use the values kept at
// entry.
int CRV_Gemm_exit(int transa, int transb, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj C) {
  return gemm_exit(gemm, transa, transb, C);
}
int CRV_Gemm_x_enter(int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
                     CRV_Obj C) {
  return gemm_enter(gemm_x, transa, transb, alpha, A, B, beta, C);
}
int CRV_Gemm_x_exit(int transa, int transb, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj C) {
  return gemm_exit(gemm_x, transa, transb, C);
}

// The scalars are tested apart from the ok flag, so the shape tests run whenever the three
// matrices pass.
int CRV_Symm_enter(int side, int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
                   CRV_Obj C) {
  Entry e(symm);
  if (e.parameters()) {
    e.code(CRV_Valid_side_parameter(side), "Invalid parameter side");
    e.code(CRV_Valid_uplo_parameter(uplo), "Invalid parameter uplo");
    e.scalar(alpha, "alpha");
    const bool ok = e.matrix(A, "A") & e.matrix(B, "B") & e.matrix(C, "C");
    e.scalar(beta, "beta");
    if (ok) {
      e.code(length_of(A) == width_of(A), "A is not square");
      // A multiplies from the left or the right, so its order must match the rows or the columns
      // of C: for a 4 x 6 C that is 4 on the left and 6 on the right.
      if (side == CRV_SIDE_LEFT) e.code(length_of(A) == length_of(C), "length of A does not match length of C");
      else e.code(length_of(A) == width_of(C), "length of A does not match width of C");
      e.code(length_of(B) == length_of(C), "length of B does not match length of C");
      e.code(width_of(B) == width_of(C), "width of B does not match width of C");
    }
  }
  if (e.sequential()) {
    e.keep({alpha, A, B, beta});
    e.keep_output(kC, C, kBeta);
  }
  return e.finish();
}
// Compares all of C, since the product of a symmetric A with B fills both triangles.
int CRV_Symm_exit(int side, int uplo, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj C) {
  return crv::check::exit_frame(symm, [&] {
    auto &c = symm.copies;
    return compare_beta_first(
        symm, C, {c[kA], c[kB]},
        [&](CRV_Obj one) { CRV_Local_symm(side, uplo, c[kAlpha], c[kA], c[kB], one, c[kC]); },
        "CRV_Symm", kC);
  });
}

// Shared by CRV_Syrk and CRV_Herk, whose parameter and shape rules are the same.
static int rank_k_enter(Member &m, int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta,
                        CRV_Obj C) {
  Entry e(m);
  if (e.parameters()) {
    e.code(CRV_Valid_trans_parameter(trans), "Invalid parameter transa");
    e.code(CRV_Valid_uplo_parameter(uplo), "Invalid parameter uplo");
    e.scalar(alpha, "alpha");
    const bool ok = e.matrix(A, "A") & e.matrix(C, "C");
    e.scalar(beta, "beta");
    if (ok) {
      e.code(length_of(C) == width_of(C), "C is not a square matrix");
      // C has the order of op(A) times its own transpose: a 4 x 7 A gives a C of order 4
      // untransposed and of order 7 transposed.
      if (crv::not_transposed(trans)) e.code(length_of(A) == length_of(C), "length of A does not match length of C");
      else e.code(width_of(A) == length_of(C), "width of A does not match length of C");
    }
  }
  if (e.sequential()) {
    // The null entry holds the place of B, so that beta lands in slot kBeta where
    // compare_beta_first expects it.
    e.keep({alpha, A, nullptr, beta});
    e.keep_output(kC, C, kBeta);
  }
  return e.finish();
}

int CRV_Syrk_enter(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C) {
  return rank_k_enter(syrk, uplo, trans, alpha, A, beta, C);
}
// Passes uplo on as the triangle, so only the updated half of C is compared.
int CRV_Syrk_exit(int uplo, int trans, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj C) {
  return crv::check::exit_frame(syrk, [&] {
    auto &c = syrk.copies;
    return compare_beta_first(
        syrk, C, {c[kA]},
        [&](CRV_Obj one) {
          CRV_Local_syrk(uplo, trans, c[kAlpha], c[kA], one, c[kC]);
        },
        "CRV_Syrk", kC, uplo);
  });
}

int CRV_Herk_enter(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C) {
  return rank_k_enter(herk, uplo, trans, alpha, A, beta, C);
}
// Beta is cut to its real part before compare_beta_first scales the copy with it: 2 + 3i scales C
// by 2. The kept alpha goes unchanged to the local kernel.
int CRV_Herk_exit(int uplo, int trans, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj C) {
  return crv::check::exit_frame(herk, [&] {
    auto &c = herk.copies;
    // A Hermitian update counts alpha and beta by their real parts.
    crv::keep_real_part(c[kBeta]);
    return compare_beta_first(
        herk, C, {c[kA]},
        [&](CRV_Obj one) {
          CRV_Local_herk(uplo, trans, c[kAlpha], c[kA], one, c[kC]);
        },
        "CRV_Herk", kC, uplo);
  });
}

int CRV_Syr2k_enter(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
                    CRV_Obj C) {
  Entry e(syr2k);
  if (e.parameters()) {
    e.code(CRV_Valid_trans_parameter(trans), "Invalid parameter transa");
    e.code(CRV_Valid_uplo_parameter(uplo), "Invalid parameter uplo");
    e.scalar(alpha, "alpha");
    const bool ok = e.matrix(A, "A") & e.matrix(B, "B") & e.matrix(C, "C");
    e.scalar(beta, "beta");
    if (ok) {
      e.code(length_of(C) == width_of(C), "C is not a square matrix");
      // A and B appear in both terms of the sum, once plain and once transposed, so they must have
      // identical shapes.
      e.code(length_of(A) == length_of(B), "length of A does not match length of B");
      e.code(width_of(A) == width_of(B), "width of A does not match width of B");
      if (crv::not_transposed(trans)) {
        e.code(length_of(A) == length_of(C), "length of A does not match length of C");
        e.code(length_of(B) == length_of(C), "length of B does not match length of C");
      } else {
        e.code(width_of(A) == length_of(C), "width of A does not match length of C");
        e.code(width_of(B) == length_of(C), "width of B does not match length of C");
      }
    }
  }
  if (e.sequential()) {
    e.keep({alpha, A, B, beta});
    e.keep_output(kC, C, kBeta);
  }
  return e.finish();
}
// Both A and B enter the scale, and as with the rank-k members only the uplo triangle is compared.
int CRV_Syr2k_exit(int uplo, int trans, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj C) {
  return crv::check::exit_frame(syr2k, [&] {
    auto &c = syr2k.copies;
    return compare_beta_first(
        syr2k, C, {c[kA], c[kB]},
        [&](CRV_Obj one) {
          CRV_Local_syr2k(uplo, trans, c[kAlpha], c[kA], c[kB], one, c[kC]);
        },
        "CRV_Syr2k", kC, uplo);
  });
}

// Shared by CRV_Trmm and CRV_Trsm. test_diag decides whether diag is tested: the solve asks for it
// and the multiply does not.
static int triangular_enter(Member &m, int side, int uplo, int trans, int diag, CRV_Obj alpha,
                            CRV_Obj A, CRV_Obj B, bool test_diag) {
  Entry e(m);
  if (e.parameters()) {
    e.code(CRV_Valid_side_parameter(side), "Invalid parameter side");
    e.code(CRV_Valid_uplo_parameter(uplo), "Invalid parameter uplo");
    e.code(CRV_Valid_trans_parameter(trans), "Invalid parameter transa");
    if (test_diag) e.code(CRV_Valid_diag_parameter(diag), "Invalid parameter diag");
    e.scalar(alpha, "alpha");
    if (e.matrix(A, "A") & e.matrix(B, "B")) {
      e.code(length_of(A) == width_of(A), "A is not square");
      // The order of A must match the side of B it acts on: with a 5 x 3 B that is 5 on the left
      // and 3 on the right.
      if (side == CRV_SIDE_LEFT) e.code(length_of(A) == length_of(B), "length of A does not match length of B");
      else e.code(length_of(A) == width_of(B), "length of A does not match width of B");
    }
  }
  // B is input and output at once, so its value at entry is kept as a plain operand and the exit
  // call overwrites that copy with the sequential result.
  if (e.sequential()) e.keep({alpha, A, B});
  return e.finish();
}

int CRV_Trmm_enter(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B) {
  return triangular_enter(trmm, side, uplo, trans, diag, alpha, A, B, false);
}
int CRV_Trmm_exit(int side, int uplo, int trans, int diag, CRV_Obj, CRV_Obj, CRV_Obj B) {
  return crv::check::exit_frame(trmm, [&] {
    auto &c = trmm.copies;
    CRV_Obj R = crv::check::duplicate(B);
    // The scale is taken while the copies still hold the entry values, because the multiply below
    // overwrites the copy of B.
    const double scale = crv::check::scale_of({c[kA], c[kB]});
    // alpha is applied once: to the copy here, so the local multiply runs
    // with one (giving it alpha as well would square alpha).
    CRV_Obj one = nullptr;
    CRV_Create_constants_conf_to(c[kB], nullptr, nullptr, &one);
    CRV_Local_scal(c[kAlpha], c[kB]);
    CRV_Local_trmm(side, uplo, trans, diag, one, c[kA], c[kB]);
    CRV_Obj_free(&one);
    const double d = CRV_Local_abs_diff(R, c[kB]);
    int rc = 0;
    // The bound is relative: with a scale of 200 a difference above 2e-4 warns. With a scale of 0
    // any positive difference does.
    if (d > scale * 1e-6) {
      CRV_Warning("CRV_Trmm: large relative error encountered");
      // Both matrices are shown for comparison, the parallel result as B_temp and the sequential
      // one as B_cpy.
      CRV_Global_show("B_temp ", R, "%4.1lf ", " ");
      CRV_Global_show("B_cpy ", c[kB], "%4.1lf ", " ");
      rc = -1;
    }
    CRV_Obj_free(&R);
    return rc;
  });
}

int CRV_Trsm_enter(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B) {
  return triangular_enter(trsm, side, uplo, trans, diag, alpha, A, B, true);
}
// Here alpha goes straight into the local solve, so the copy of B is not scaled beforehand as it
// is in CRV_Trmm_exit.
int CRV_Trsm_exit(int side, int uplo, int trans, int diag, CRV_Obj, CRV_Obj, CRV_Obj B) {
  return crv::check::exit_frame(trsm, [&] {
    auto &c = trsm.copies;
    CRV_Obj R = crv::check::duplicate(B);
    // Has to come before the solve, which replaces the right-hand side in the copy of B.
    const double scale = crv::check::scale_of({c[kA], c[kB]});
    CRV_Local_trsm(side, uplo, trans, diag, c[kAlpha], c[kA], c[kB]);
    const double d = CRV_Local_abs_diff(R, c[kB]);
    int rc = 0;
    if (d > scale * 1e-6) {
      CRV_Warning("CRV_Trsm: large relative error encountered");
      std::printf("diff = %le\n", d);
      rc = -1;
    }
    CRV_Obj_free(&R);
    return rc;
  });
}

int CRV_Gemv_enter(int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y) {
  Entry e(gemv);
  if (e.parameters()) {
    e.code(CRV_Valid_trans_parameter(trans), "Invalid parameter transa");
    e.scalar(alpha, "alpha");
    // The vector tests fill these lengths. They are read only when ok holds, so the starting zeros
    // are not compared with A.
    int nx = 0, ny = 0;
    const bool ok = e.matrix(A, "A") & e.vector(x, "x", &nx) & e.vector(y, "y", &ny);
    e.scalar(beta, "beta");
    if (ok) {
      // For a 4 x 6 A, x has length 6 and y length 4; transposed, the two lengths change places.
      if (crv::not_transposed(trans)) {
        e.code(length_of(A) == ny, "length of A does not match length of y");
        e.code(width_of(A) == nx, "width of A does not match length of x");
      } else {
        e.code(length_of(A) == nx, "length of A does not match length of x");
        e.code(width_of(A) == ny, "width of A does not match length of y");
      }
    }
  }
  if (e.sequential()) {
    // x takes the slot of B and y that of C, so the exit call can use compare_beta_first just as
    // the matrix product does.
    e.keep({alpha, A, x, beta});
    e.keep_output(kC, y, kBeta);
  }
  return e.finish();
}
int CRV_Gemv_exit(int trans, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj y) {
  return crv::check::exit_frame(gemv, [&] {
    auto &c = gemv.copies;
    return compare_beta_first(
        gemv, y, {c[kA], c[kB]},
        [&](CRV_Obj one) { CRV_Local_gemv(trans, c[kAlpha], c[kA], c[kB], one, c[kC]); },
        "CRV_Gemv", kC);
  });
}

// Shared by CRV_Symv and CRV_Hemv. A is square, so x and y must both have its order.
static int symmetric_mv_enter(Member &m, int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x,
                              CRV_Obj beta, CRV_Obj y) {
  Entry e(m);
  if (e.parameters()) {
    e.code(CRV_Valid_uplo_parameter(uplo), "Invalid parameter uplo");
    e.scalar(alpha, "alpha");
    int nx = 0, ny = 0;
    const bool ok = e.matrix(A, "A") & e.vector(x, "x", &nx) & e.vector(y, "y", &ny);
    e.scalar(beta, "beta");
    if (ok) {
      e.code(length_of(A) == width_of(A), "A is not square");
      e.code(length_of(A) == ny, "length of A does not match length of y");
      e.code(width_of(A) == nx, "width of A does not match length of x");
    }
  }
  if (e.sequential()) {
    e.keep({alpha, A, x, beta});
    e.keep_output(kC, y, kBeta);
  }
  return e.finish();
}

// Unlike the gemv exit, this gives beta to the local kernel, which scales y itself, so the copy
// must not be scaled here first.
static int symmetric_mv_exit(Member &m, int uplo, CRV_Obj y, bool hermitian) {
  return crv::check::exit_frame(m, [&] {
    auto &c = m.copies;
    CRV_Obj R = crv::check::duplicate(y);
    // y is part of the scale and is about to be overwritten, so it is measured before the kernel
    // runs.
    const double scale = crv::check::scale_of({c[kA], c[kB], c[kC]});
    if (hermitian) CRV_Local_hemv(uplo, c[kAlpha], c[kA], c[kB], c[kBeta], c[kC]);
    else CRV_Local_symv(uplo, c[kAlpha], c[kA], c[kB], c[kBeta], c[kC]);
    // The tolerance starts at 1e-6 and is adjusted to the datatype of A.
    const int rc = crv::check::compare_relative(R, c[kC], scale,
                                                crv::check::factor_by_datatype(c[kA], 1e-6),
                                                hermitian ? "CRV_Hemv" : "CRV_Symv");
    CRV_Obj_free(&R);
    return rc;
  });
}

int CRV_Symv_enter(int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y) {
  return symmetric_mv_enter(symv, uplo, alpha, A, x, beta, y);
}
int CRV_Symv_exit(int uplo, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj y) {
  return symmetric_mv_exit(symv, uplo, y, false);
}
int CRV_Hemv_enter(int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y) {
  return symmetric_mv_enter(hemv, uplo, alpha, A, x, beta, y);
}
int CRV_Hemv_exit(int uplo, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj y) {
  return symmetric_mv_exit(hemv, uplo, y, true);
}

// ger and syr2: A := A + rank-1 or rank-2 terms; slots alpha, A, x, y.
static int rank_update_exit(Member &m, CRV_Obj A, int uplo, bool rank2, const char *name) {
  return crv::check::exit_frame(m, [&] {
    auto &c = m.copies;
    CRV_Obj R = crv::check::duplicate(A);
    // Slot 1 is A, slots 2 and 3 are x and y. The scale is taken before the update changes A.
    const double scale = crv::check::scale_of({c[1], c[2], c[3]});
    // uplo matters only to the rank-2 branch; CRV_Ger_exit passes 0 for it.
    if (rank2) CRV_Local_syr2(uplo, c[0], c[2], c[3], c[1]);
    else CRV_Local_ger(c[0], c[2], c[3], c[1]);
    const int rc = crv::check::compare_relative(R, c[1], scale, 1e-6, name);
    CRV_Obj_free(&R);
    return rc;
  });
}

// The outer product of an x of length 4 and a y of length 3 needs a 4 x 3 A.
int CRV_Ger_enter(CRV_Obj alpha, CRV_Obj x, CRV_Obj y, CRV_Obj A) {
  Entry e(ger);
  if (e.parameters()) {
    e.scalar(alpha, "alpha");
    int nx = 0, ny = 0;
    if (e.vector(x, "x", &nx) & e.vector(y, "y", &ny) & e.matrix(A, "A")) {
      e.code(length_of(A) == nx, "length of A does not match length of x");
      e.code(width_of(A) == ny, "width of A does not match length of y");
    }
  }
  // A is listed ahead of x and y, unlike in the argument list, because rank_update_exit reads it
  // from slot 1.
  if (e.sequential()) e.keep({alpha, A, x, y});
  return e.finish();
}
int CRV_Ger_exit(CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj A) {
  return rank_update_exit(ger, A, 0, false, "CRV_Ger");
}

int CRV_Syr2_enter(int uplo, CRV_Obj alpha, CRV_Obj x, CRV_Obj y, CRV_Obj A) {
  Entry e(syr2);
  if (e.parameters()) {
    e.code(CRV_Valid_uplo_parameter(uplo), "Invalid parameter uplo");
    e.scalar(alpha, "alpha");
    int nx = 0, ny = 0;
    if (e.vector(x, "x", &nx) & e.vector(y, "y", &ny) & e.matrix(A, "A")) {
      // Both rank-1 terms are of the order of A, so A must be square and x and y equally long.
      e.code(length_of(A) == width_of(A), "A is not square");
      e.code(length_of(A) == nx, "dimension of A does not match length of x");
      e.code(length_of(A) == ny, "dimension of A does not match length of y");
    }
  }
  if (e.sequential()) e.keep({alpha, A, x, y});
  return e.finish();
}
int CRV_Syr2_exit(int uplo, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj A) {
  return rank_update_exit(syr2, A, uplo, true, "CRV_Syr2");
}

// Shared by CRV_Trmv and CRV_Trsv, which keep the same operands and test the same conditions.
static int triangular_mv_enter(Member &m, int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x) {
  Entry e(m);
  // The address of the record tells the solve from the multiply; it selects only the wording of
  // the messages.
  const bool solve = &m == &trsv;
  if (e.parameters()) {
    e.code(CRV_Valid_uplo_parameter(uplo), "Invalid parameter uplo");
    e.code(CRV_Valid_trans_parameter(trans), solve ? "Invalid parameter transa" : "Invalid parameter trans");
    e.code(CRV_Valid_diag_parameter(diag), "Invalid parameter diag");
    int nx = 0;
    if (e.matrix(A, "A") & e.vector(x, "x", &nx)) {
      e.code(length_of(A) == width_of(A), solve ? "A is not a square matrix" : "A is not square");
      e.code(length_of(A) == nx,
             solve ? "length of A does not match length of x" : "dimension of A does not match length of s");
    }
  }
  // Alpha does not exist here, so its slot stays empty and A and x land in kA and kB.
  if (e.sequential()) e.keep({nullptr, A, x});
  return e.finish();
}

int CRV_Trmv_enter(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x) {
  return triangular_mv_enter(trmv, uplo, trans, diag, A, x);
}
// Runs the multiply on the kept x, which then holds the sequential result to set against R.
int CRV_Trmv_exit(int uplo, int trans, int diag, CRV_Obj, CRV_Obj x) {
  return crv::check::exit_frame(trmv, [&] {
    auto &c = trmv.copies;
    CRV_Obj R = crv::check::duplicate(x);
    const double scale = crv::check::scale_of({c[kA], c[kB]});
    // Fixed before the multiply, since the scale depends on the x that was kept at entry.
    const double tolerance = scale * crv::check::factor_by_datatype(c[kA], 1e-6);
    CRV_Local_trmv(uplo, trans, diag, c[kA], c[kB]);
    const double d = CRV_Local_abs_diff(R, c[kB]);
    CRV_Obj_free(&R);
    if (d > tolerance) {
      CRV_Warning("CRV_Trmv: large relative error encountered");
      std::printf("diff = %lf tolerance = %lf\n", d, tolerance);
      return -1;
    }
    return 0;
  });
}

int CRV_Trsv_enter(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x) {
  return triangular_mv_enter(trsv, uplo, trans, diag, A, x);
}
// The solve overwrites the kept right-hand side. Its bound is a plain 1e-6 of the scale, without
// the datatype factor used for the multiply.
int CRV_Trsv_exit(int uplo, int trans, int diag, CRV_Obj, CRV_Obj x) {
  return crv::check::exit_frame(trsv, [&] {
    auto &c = trsv.copies;
    CRV_Obj R = crv::check::duplicate(x);
    const double scale = crv::check::scale_of({c[kA], c[kB]});
    CRV_Local_trsv(uplo, trans, diag, c[kA], c[kB]);
    const double d = CRV_Local_abs_diff(R, c[kB]);
    CRV_Obj_free(&R);
    if (d > scale * 1e-6) {
      CRV_Warning("CRV_Trsv: large relative error encountered");
      std::printf("diff = %lf\n", d);
      return -1;
    }
    return 0;
  });
}

int CRV_Axpy_enter(CRV_Obj alpha, CRV_Obj x, CRV_Obj y) {
  Entry e(axpy);
  if (e.parameters()) {
    e.scalar(alpha, "alpha");
    int nx = 0, ny = 0;
    if (e.vector(x, "x", &nx) & e.vector(y, "y", &ny))
      e.code(nx == ny, "length of x does not match length of y");
  }
  // This fills slots 0 to 2 in the order alpha, x, y, and the exit call reads them by number.
  if (e.sequential()) e.keep({alpha, x, y});
  return e.finish();
}
int CRV_Axpy_exit(CRV_Obj, CRV_Obj, CRV_Obj y) {
  return crv::check::exit_frame(axpy, [&] {
    auto &c = axpy.copies;
    CRV_Obj R = crv::check::duplicate(y);
    // Measures x and the old y. With x = 1, y = -1 and alpha = 1 the sum is 0, yet the scale still
    // reflects the operands.
    const double scale = crv::check::scale_of({c[1], c[2]});
    CRV_Local_axpy(c[0], c[1], c[2]);
    const int rc = crv::check::compare_relative(R, c[2], scale, 1e-6, "CRV_Axpy");
    CRV_Obj_free(&R);
    return rc;
  });
}

// x and y multivectors of width 1 (dot and the maximum search).
static bool column_mvector(Entry &e, CRV_Obj v, const char *name) {
  // Each test guards the next: the type is read only from a valid object, and the width only from
  // a multivector.
  if (!e.valid(v, name)) return false;
  int objtype = 0;
  CRV_Obj_objtype(v, &objtype);
  if (objtype != CRV_MVECTOR) {
    e.fail(std::string("Invalid objtype for ") + name);
    return false;
  }
  if (width_of(v) != 1) {
    e.fail(std::string(name) + " is not of width 1");
    return false;
  }
  return true;
}

int CRV_Dot_enter(CRV_Obj x, CRV_Obj y, CRV_Obj alpha) {
  Entry e(dot);
  if (e.parameters()) {
    // Both vectors are examined even if x fails, so a single call reports the problems of each.
    const bool ok = column_mvector(e, x, "x") & column_mvector(e, y, "y");
    e.scalar(alpha, "alpha");
    if (ok) {
      // Equal length is not enough: both vectors must also begin at the same global row alignment.
      e.code(length_of(x) == length_of(y), "x and y not of same length");
      int ax = 0, ay = 0;
      CRV_Obj_global_align_row(x, &ax);
      CRV_Obj_global_align_row(y, &ay);
      e.code(ax == ay, "Unaligned mvectors not yet supported");
    }
  }
  if (e.sequential()) e.keep({nullptr, x, y});
  return e.finish();
}
// A mismatch here only warns and prints; the comparison itself returns 0 either way.
int CRV_Dot_exit(CRV_Obj, CRV_Obj, CRV_Obj alpha) {
  return crv::check::exit_frame(dot, [&] {
    auto &c = dot.copies;
    const crv::LocalPart p = crv::local_part(alpha);
    if (p.datatype == MPI_DOUBLE) {
      CRV_Obj s = crv::check::duplicate(alpha);
      CRV_Local_dot(c[1], c[2], s);
      // A process that holds no element of the scalar uses 0.0 in place of reading a missing
      // value.
      const double seq = crv::local_part(s).elements() > 0 ? *crv::local_part(s).data<double>() : 0.0;
      const double par = p.elements() > 0 ? *p.data<double>() : 0.0;
      // The bound follows the sequential value: for 50.0 the two may differ by 5e-6, and for 0.0
      // they must be equal.
      if (std::fabs(seq - par) > std::fabs(seq) * 1e-7) {
        CRV_Warning("inconsistent alpha");
        std::printf("sequential alpha = %lf parallel alpha = %lf\n", seq, par);
      }
      CRV_Obj_free(&s);
    } else if (p.datatype == MPI_FLOAT) {
      // Single-precision dot has no local kernel: the sum is formed here.
      const crv::LocalPart x = crv::local_part(c[1]), y = crv::local_part(c[2]);
      float seq = 0.0f;
      // Stops at the shorter of the two local lengths, so neither copy is read past its end.
      for (long i = 0; i < x.length && i < y.length; ++i) seq += x.at<float>(i, 0) * y.at<float>(i, 0);
      const float par = p.elements() > 0 ? *p.data<float>() : 0.0f;
      if (std::fabs(seq - par) > std::fabs(seq) * 1e-7f) CRV_Warning("inconsistent alpha");
    } else {
      CRV_Warning("checking of datatype not yet supported");
    }
    return 0;
  });
}

int CRV_Iamax_enter(CRV_Obj x, CRV_Obj k, CRV_Obj xmax) {
  // The clock starts before the tests and is read after the exit comparison, so the time booked
  // includes the checking itself.
  if (crv::timings_on()) iamax_start = MPI_Wtime();
  Entry e(iamax);
  if (e.parameters()) {
    column_mvector(e, x, "x");
    if (e.valid(k, "k")) {
      MPI_Datatype datatype = MPI_DATATYPE_NULL;
      int objtype = 0;
      CRV_Obj_datatype(k, &datatype);
      CRV_Obj_objtype(k, &objtype);
      // The index is stored as an int and is read back as one in the exit call, so the datatype of
      // k is tested along with its 1 x 1 shape.
      if (objtype != CRV_MSCALAR) e.fail("Invalid objtype for k");
      if (datatype != MPI_INT) e.fail("Invalid datatype for k");
      if (length_of(k) != 1) e.fail("Invalid global length for k");
      if (width_of(k) != 1) e.fail("Invalid global width for k");
    }
    e.scalar(xmax, "xmax");
  }
  // k and xmax are kept so that the sequential search has objects of the right kind to write to;
  // their entry values are overwritten.
  if (e.sequential()) e.keep({x, k, xmax});
  return e.finish();
}
int CRV_Iamax_exit(CRV_Obj, CRV_Obj k, CRV_Obj xmax) {
  const int rc = crv::check::exit_frame(iamax, [&] {
    auto &c = iamax.copies;
    // Replaces the copies of k and xmax by the sequential answer, which the tests below set
    // against the parallel one.
    CRV_Local_iamax(c[0], c[1], c[2]);
    const crv::LocalPart ks = crv::local_part(c[1]), kp = crv::local_part(k);
    // Compared only where this process holds both values. A tie resolved differently by the two
    // searches would also warn.
    if (ks.elements() > 0 && kp.elements() > 0 && *ks.data<int>() != *kp.data<int>())
      CRV_Warning("inconsistent k");
    const crv::LocalPart s = crv::local_part(c[2]), p = crv::local_part(xmax);
    // Equal datatypes are required because the type of p decides how both values are read.
    if (s.elements() > 0 && p.elements() > 0 && s.datatype == p.datatype) {
      // Exact comparison, with no tolerance, unlike the members that recompute sums.
      if (p.datatype == MPI_DOUBLE && *s.data<double>() != *p.data<double>()) CRV_Warning("inconsistent xmax");
      if (p.datatype == MPI_FLOAT && *s.data<float>() != *p.data<float>()) CRV_Warning("inconsistent xmax");
      if (p.datatype == MPI_DOUBLE_COMPLEX) {
        const auto a = *s.data<std::complex<double>>(), b = *p.data<std::complex<double>>();
        // Real and imaginary parts are tested separately, so a value that differs in both gives
        // two warnings.
        if (a.real() != b.real()) CRV_Warning("inconsistent xmax.real");
        if (a.imag() != b.imag()) CRV_Warning("inconsistent xmax.imaginary");
      }
      if (p.datatype == MPI_COMPLEX) {
        const auto a = *s.data<std::complex<float>>(), b = *p.data<std::complex<float>>();
        if (a.real() != b.real()) CRV_Warning("inconsistent xmax");
        if (a.imag() != b.imag()) CRV_Warning("inconsistent xmax");
      }
    }
    return 0;
  });
  // Booked after the frame has returned, and the frame's result is passed on unchanged.
  if (crv::timings_on()) crv::add_time(44, MPI_Wtime() - iamax_start);
  return rc;
}

int CRV_Matrix_one_norm_enter(CRV_Obj A, CRV_Obj alpha) { return norm_enter(one_norm, A, alpha); }
// Hands norm_exit the column-oriented kernel, which must match the norm that the parallel member
// computed.
int CRV_Matrix_one_norm_exit(CRV_Obj, CRV_Obj alpha) {
  return norm_exit(one_norm, alpha, CRV_Local_matrix_one_norm,
                   "CRV_Matrix_norm_one: large absolute error encountered");
}
int CRV_Matrix_infinity_norm_enter(CRV_Obj A, CRV_Obj alpha) {
  return norm_enter(inf_norm, A, alpha);
}
// Differs from the one norm only in its record, local kernel and warning text.
int CRV_Matrix_infinity_norm_exit(CRV_Obj, CRV_Obj alpha) {
  return norm_exit(inf_norm, alpha, CRV_Local_matrix_infinity_norm,
                   "CRV_Matrix_infinity_norm: large absolute error encountered");
}

}  // extern "C"
