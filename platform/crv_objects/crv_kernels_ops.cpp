// The checked parallel operations users call. Until their blocked parallel
// algorithms land, each one gathers whole copies of its operands on every
// process through the object layer, runs the local kernel on them and
// scatters the result back with CRV_Copy: correct on any grid, meant to be
// replaced by the blocked versions. The level-2 triangular and symmetric
// operations spread their vectors over the grid and run the local-part
// engines and one-vector solves instead.
#include <corvane.h>

#include <array>
#include <initializer_list>

#include "../../dla/algorithms/crv_alg_support.hpp"
#include "crv_kernels_local.hpp"

namespace {

// Whole copies of a set of operands, freed on scope exit.
class Gathered {
 public:
  // Slot k belongs to the k-th operand of the list, and callers use these positions as fixed
  // numbers. Each listed operand gets a copy of its own, so an object passed twice, say as both x
  // and y, ends up in two independent slots.
  Gathered(std::initializer_list<CRV_Obj> objs) {
    std::size_t k = 0;
    for (CRV_Obj obj : objs) {
      // The array holds six handles, so a seventh operand would be ignored rather than written
      // past the end. The longest list in use has five.
      if (k == copies_.size()) break;
      if (obj && CRV_Valid_object(obj) &&
          CRV_Mscalar_create_conf_to(obj, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, &copies_[k]) == 0)
        CRV_Copy(obj, copies_[k]);
      // Advances for a skipped operand as well, so the later ones keep their positions: in {alpha,
      // A, x, beta, y} a null x leaves slot 2 null and y still lands in slot 4.
      ++k;
    }
  }
  // Passes all six slots to the free call, the unused ones as null handles.
  ~Gathered() {
    for (CRV_Obj &c : copies_) CRV_Obj_free(&c);
  }
  // A copied Gathered would hold the same handles, and both destructors would free them.
  Gathered(const Gathered &) = delete;
  Gathered &operator=(const Gathered &) = delete;
  // The handle is only lent: it dies with this Gathered. The index is not range checked.
  CRV_Obj operator[](std::size_t k) const { return copies_[k]; }
  // Every process computed the same result on its copy: hand it back.
  void scatter(std::size_t k, CRV_Obj target) const {
    // A null slot is skipped, which leaves the target as it was. Only the operand named here goes
    // back; changes a kernel makes to the other copies are dropped.
    if (copies_[k]) CRV_Copy(copies_[k], target);
  }

 private:
  // The braces set every slot to null. Both scatter and the destructor rely on this for slots the
  // constructor did not fill.
  std::array<CRV_Obj, 6> copies_{};
};

// Entry check, work, exit check; the exit's result becomes the operation's.
template <class Enter, class Work, class Exit>
int checked(Enter &&enter, Work &&work, Exit &&exit) {
  // Read once, so that the entry and exit checks run as a pair even if the switch changes during
  // the work.
  const bool checking = CRV_ERROR_CHECKING != 0;
  // The entry result is dropped: a complaint from the checks does not stop the operation, so the
  // work must cope with operands they reject.
  if (checking) enter();
  work();
  // With checking off the result is 0 whatever happened in the work, whose own return codes are
  // not passed on.
  return checking ? exit() : 0;
}

// ------------------------------------ level 2 through the local-part engines

using crv_alg::Handle;

// One vector spread along A's rows (CRV_ONTO_COL) or columns (CRV_ONTO_ROW)
// and duplicated over the other direction: a copy of v, or zero.
Handle projected(CRV_Obj A, int onto, CRV_Obj v = nullptr) {
  // Any value of onto other than CRV_ONTO_COL selects the row workspace.
  Handle h = onto == CRV_ONTO_COL ? crv_alg::col_workspace(A, 1) : crv_alg::row_workspace(A, 1);
  if (v && h.get()) CRV_Copy(v, h);
  return h;
}

// Length of the one vector an object holds (a column, or a row in objects
// holding row vectors); -1 when it holds several.
int one_vector_length(CRV_Obj v) {
  int objtype = 0, orientation = CRV_ONTO_COL, length = 0, width = 0;
  CRV_Obj_objtype(v, &objtype);
  // The same choice as in crv::local_part: a projected multivector is judged by its projection,
  // any other object by its orientation.
  if (objtype == CRV_PMVECTOR) CRV_Obj_project_onto(v, &orientation);
  else CRV_Obj_get_orientation(v, &orientation);
  CRV_Obj_global_length(v, &length);
  CRV_Obj_global_width(v, &width);
  // The extent across the vector must be 1. A 1 x 5 object holding row vectors gives 5, but the
  // same shape holding column vectors is five vectors of length 1 and gives -1.
  if (orientation == CRV_ONTO_ROW) return length == 1 ? width : -1;
  return width == 1 ? length : -1;
}

// The engines take a square distributed matrix of a numerical datatype, one-
// vector operands of its size and scalars of its datatype, all on its grid.
// Anything else keeps the whole-copy path, which tolerates what the entry
// checks warn about.
bool engines_apply(CRV_Obj A, std::initializer_list<CRV_Obj> vectors,
                   std::initializer_list<CRV_Obj> scalars = {}) {
  // Tested first, so an A that fails it is not queried any further.
  if (!crv_alg::same_kind({A})) return false;
  int objtype = 0;
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_objtype(A, &objtype);
  CRV_Obj_datatype(A, &datatype);
  const int n = crv_alg::length_of(A);
  if (objtype != CRV_MATRIX || crv_alg::width_of(A) != n || datatype == MPI_INT) return false;
  // The -1 for several vectors can never equal n, so this one comparison rejects both a wrong
  // length and a wrong count: with a 4 x 4 matrix, a 4 x 2 operand gives -1 and fails.
  for (CRV_Obj v : vectors)
    if (!crv_alg::same_kind({A, v}) || one_vector_length(v) != n) return false;
  // Scalars are only compared in kind with A; their size is not looked at.
  for (CRV_Obj s : scalars)
    if (!crv_alg::same_kind({A, s})) return false;
  return true;
}

// A view starting on the diagonal of the matrix it comes from.
bool on_diagonal(CRV_Obj A) {
  // Compares the global alignments of the first row and first column: a view aligned at row 2 and
  // column 2 passes, one at row 2 and column 0 does not.
  int align_row = 0, align_col = 0;
  CRV_Obj_global_align_row(A, &align_row);
  CRV_Obj_global_align_col(A, &align_col);
  return align_row == align_col;
}

// x := op(T)^-1 * x by a one-vector solve on a copy of x aligned with A's
// rows; false for the cases those solves do not cover.
bool one_vector_solve(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x) {
  // Stays null for the combinations not listed below, such as an upper triangle with a transpose
  // or CRV_CONJ with either triangle; these make the function return false.
  void (*solve)(int, CRV_Obj, CRV_Obj) = nullptr;
  const bool lower = uplo == CRV_LOWER_TRIANGULAR;
  // The captureless lambda gives this solve the pointer's void signature; the others are assigned
  // directly.
  if (lower && trans == CRV_NO_TRANS)
    solve = [](int d, CRV_Obj a, CRV_Obj v) { CRV_JVTrsv_ln(d, a, v); };
  else if (lower && trans == CRV_TRANS) solve = CRV_JVTrsv_lt;
  else if (lower && trans == CRV_CONJ_TRANS) solve = CRV_JVTrsv_lc;
  else if (uplo == CRV_UPPER_TRIANGULAR && trans == CRV_NO_TRANS) solve = CRV_JVTrsv_un;
  // Every refusal happens before anything is written, so a false result means x is unchanged and
  // the caller can still solve from whole copies.
  if (!solve || !engines_apply(A, {x}) || !on_diagonal(A)) return false;
  Handle aligned;
  CRV_Mvector_create_conf_to(A, 1, aligned.out());
  CRV_Copy(x, aligned);
  // The solve overwrites the aligned copy in place, so x receives the solution only with the copy
  // after it.
  solve(diag, A, aligned);
  CRV_Copy(aligned, x);
  return true;
}

}  // namespace

extern "C" {

// No operand is gathered here: the blocked algorithm gets the caller's objects directly. The
// lambdas capture by reference, which is sound because checked runs them before it returns.
int CRV_Gemm(int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta, CRV_Obj C) {
  return checked([&] { return CRV_Gemm_enter(transa, transb, alpha, A, B, beta, C); },
                 [&] { CRV_Gemm_blocked(transa, transb, alpha, A, B, beta, C); },
                 [&] { return CRV_Gemm_exit(transa, transb, alpha, A, B, beta, C); });
}

int CRV_Gemm_x(int transa, int transb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
               CRV_Obj C) {
  return checked([&] { return CRV_Gemm_x_enter(transa, transb, alpha, A, B, beta, C); },
                 [&] {
                   // C is gathered although it is the output, because beta * C needs its old
                   // values. Slot 4 is therefore both read and written by the kernel.
                   Gathered g{alpha, A, B, beta, C};
                   CRV_Local_gemm(transa, transb, g[0], g[1], g[2], g[3], g[4]);
                   g.scatter(4, C);
                 },
                 [&] { return CRV_Gemm_x_exit(transa, transb, alpha, A, B, beta, C); });
}

int CRV_Symm(int side, int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta, CRV_Obj C) {
  return checked([&] { return CRV_Symm_enter(side, uplo, alpha, A, B, beta, C); },
                 [&] { CRV_Symm_blocked(side, uplo, alpha, A, B, beta, C); },
                 [&] { return CRV_Symm_exit(side, uplo, alpha, A, B, beta, C); });
}

int CRV_Syrk(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C) {
  return checked([&] { return CRV_Syrk_enter(uplo, trans, alpha, A, beta, C); },
                 [&] { CRV_Syrk_blocked(uplo, trans, alpha, A, beta, C); },
                 [&] { return CRV_Syrk_exit(uplo, trans, alpha, A, beta, C); });
}

int CRV_Herk(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj beta, CRV_Obj C) {
  return checked([&] { return CRV_Herk_enter(uplo, trans, alpha, A, beta, C); },
                 [&] { CRV_Herk_blocked(uplo, trans, alpha, A, beta, C); },
                 [&] { return CRV_Herk_exit(uplo, trans, alpha, A, beta, C); });
}

int CRV_Syr2k(int uplo, int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta, CRV_Obj C) {
  return checked([&] { return CRV_Syr2k_enter(uplo, trans, alpha, A, B, beta, C); },
                 [&] { CRV_Syr2k_blocked(uplo, trans, alpha, A, B, beta, C); },
                 [&] { return CRV_Syr2k_exit(uplo, trans, alpha, A, B, beta, C); });
}

// B is both operand and result, so there is no beta and no separate output object.
int CRV_Trmm(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B) {
  return checked([&] { return CRV_Trmm_enter(side, uplo, trans, diag, alpha, A, B); },
                 [&] { CRV_Trmm_blocked(side, uplo, trans, diag, alpha, A, B); },
                 [&] { return CRV_Trmm_exit(side, uplo, trans, diag, alpha, A, B); });
}

int CRV_Trsm(int side, int uplo, int trans, int diag, CRV_Obj alpha, CRV_Obj A, CRV_Obj B) {
  return checked([&] { return CRV_Trsm_enter(side, uplo, trans, diag, alpha, A, B); },
                 [&] { CRV_Trsm_blocked(side, uplo, trans, diag, alpha, A, B); },
                 [&] { return CRV_Trsm_exit(side, uplo, trans, diag, alpha, A, B); });
}

int CRV_Gemv(int trans, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y) {
  return checked([&] { return CRV_Gemv_enter(trans, alpha, A, x, beta, y); },
                 [&] {
                   // Slots follow the argument order; y in slot 4 brings its old values for the
                   // beta term and carries the result back.
                   Gathered g{alpha, A, x, beta, y};
                   CRV_Local_gemv(trans, g[0], g[1], g[2], g[3], g[4]);
                   g.scatter(4, y);
                 },
                 [&] { return CRV_Gemv_exit(trans, alpha, A, x, beta, y); });
}

int CRV_Symv(int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y) {
  return checked([&] { return CRV_Symv_enter(uplo, alpha, A, x, beta, y); },
                 [&] {
                   // When any test fails, nothing has been written yet and the whole-copy path
                   // below starts from the caller's values.
                   if (engines_apply(A, {x, y}, {alpha, beta}) && on_diagonal(A)) {
                     // Only one triangle is stored, so an element off the diagonal counts twice:
                     // in the lower triangle a(3,1) adds a * x(1) to y(3) and a * x(3) to y(1).
                     // That takes x along both directions, and shares of y along both.
                     Handle x_row = projected(A, CRV_ONTO_ROW, x);
                     Handle x_col = projected(A, CRV_ONTO_COL, x);
                     // Both start at zero and collect this process's contributions; y itself is
                     // not touched until these are complete.
                     Handle y_row = projected(A, CRV_ONTO_ROW), y_col = projected(A, CRV_ONTO_COL);
                     CRV_Symv_perform_local_part(uplo, A, x_row, x_col, y_row, y_col);
                     // Gives every process alpha and beta locally, since scale_by_beta reads beta
                     // from local storage.
                     Gathered s{alpha, beta};
                     // Must come before the reductions, which add to y. With beta 2, old y 3 and a
                     // scaled sum of 5 the result is 2 * 3 + 5 = 11; scaling last would give 16.
                     // It also has to follow the copies of x, in case x and y are one object.
                     crv::scale_by_beta(s[1], y);
                     // y := y + alpha * (sum of the col-type shares + sum of the row-type shares)
                     CRV_Reduce_x(CRV_SHAPE_GENERAL, y_col, s[0], y);
                     CRV_Reduce_x(CRV_SHAPE_GENERAL, y_row, s[0], y);
                     // Leaves only the work lambda; the exit check still runs.
                     return;
                   }
                   Gathered g{alpha, A, x, beta, y};
                   CRV_Local_symv(uplo, g[0], g[1], g[2], g[3], g[4]);
                   g.scatter(4, y);
                 },
                 [&] { return CRV_Symv_exit(uplo, alpha, A, x, beta, y); });
}

int CRV_Hemv(int uplo, CRV_Obj alpha, CRV_Obj A, CRV_Obj x, CRV_Obj beta, CRV_Obj y) {
  return checked([&] { return CRV_Hemv_enter(uplo, alpha, A, x, beta, y); },
                 [&] {
                   // The Hermitian product has no engine path here and goes through whole copies
                   // for every input.
                   Gathered g{alpha, A, x, beta, y};
                   CRV_Local_hemv(uplo, g[0], g[1], g[2], g[3], g[4]);
                   g.scatter(4, y);
                 },
                 [&] { return CRV_Hemv_exit(uplo, alpha, A, x, beta, y); });
}

int CRV_Ger(CRV_Obj alpha, CRV_Obj x, CRV_Obj y, CRV_Obj A) {
  return checked([&] { return CRV_Ger_enter(alpha, x, y, A); },
                 [&] {
                   // A is updated in place, so slot 3 carries its old values in and the sum back
                   // out.
                   Gathered g{alpha, x, y, A};
                   CRV_Local_ger(g[0], g[1], g[2], g[3]);
                   g.scatter(3, A);
                 },
                 [&] { return CRV_Ger_exit(alpha, x, y, A); });
}

int CRV_Syr2(int uplo, CRV_Obj alpha, CRV_Obj x, CRV_Obj y, CRV_Obj A) {
  return checked([&] { return CRV_Syr2_enter(uplo, alpha, x, y, A); },
                 [&] {
                   if (engines_apply(A, {x, y}, {alpha})) {
                     // Element (i, j) of the update needs x(i) * y(j) + y(i) * x(j), for example
                     // x(2) * y(0) + y(2) * x(0) at (2, 0). Values indexed by row come from the
                     // column projections, those indexed by column from the row projections, hence
                     // four copies.
                     Handle x_col = projected(A, CRV_ONTO_COL, x);
                     Handle x_row = projected(A, CRV_ONTO_ROW, x);
                     Handle y_col = projected(A, CRV_ONTO_COL, y);
                     Handle y_row = projected(A, CRV_ONTO_ROW, y);
                     Gathered s{alpha};
                     // The vectors go in as the pairs x_col, y_row and y_col, x_row, one for each
                     // product. A's local part is updated directly, so no reduction or scatter
                     // follows.
                     CRV_Syr2_perform_local_part(uplo, s[0], x_col, y_row, y_col, x_row, A);
                     return;
                   }
                   Gathered g{alpha, x, y, A};
                   CRV_Local_syr2(uplo, g[0], g[1], g[2], g[3]);
                   g.scatter(3, A);
                 },
                 [&] { return CRV_Syr2_exit(uplo, alpha, x, y, A); });
}

int CRV_Trmv(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x) {
  return checked([&] { return CRV_Trmv_enter(uplo, trans, diag, A, x); },
                 [&] {
                   // Decides the directions below. CRV_CONJ is neither plain nor one of the two
                   // transposes accepted next, so it takes the whole-copy path.
                   const bool plain = trans == CRV_NO_TRANS;
                   if ((plain || trans == CRV_TRANS || trans == CRV_CONJ_TRANS) &&
                       engines_apply(A, {x})) {
                     // Without a transpose, result i sums a(i, j) * x(j): x is indexed by A's
                     // columns and the shares by its rows. A transpose swaps the two roles.
                     Handle from = projected(A, plain ? CRV_ONTO_ROW : CRV_ONTO_COL, x);
                     // Kept apart from the input copy, so that the engine can still read old
                     // values of x while results build up.
                     Handle shares = projected(A, plain ? CRV_ONTO_COL : CRV_ONTO_ROW);
                     CRV_Trmv_perform_local_part(uplo, trans, diag, A, from, shares);
                     // The summed shares replace x, with no old value added in; the input was
                     // already copied out above.
                     CRV_Reduce(shares, MPI_SUM, x);
                     return;
                   }
                   Gathered g{A, x};
                   CRV_Local_trmv(uplo, trans, diag, g[0], g[1]);
                   g.scatter(1, x);
                 },
                 [&] { return CRV_Trmv_exit(uplo, trans, diag, A, x); });
}

int CRV_Trsv(int uplo, int trans, int diag, CRV_Obj A, CRV_Obj x) {
  return checked([&] { return CRV_Trsv_enter(uplo, trans, diag, A, x); },
                 [&] {
                   // A true result means x already holds the solution; otherwise it is unchanged
                   // and the whole-copy solve takes over.
                   if (one_vector_solve(uplo, trans, diag, A, x)) return;
                   Gathered g{A, x};
                   CRV_Local_trsv(uplo, trans, diag, g[0], g[1]);
                   g.scatter(1, x);
                 },
                 [&] { return CRV_Trsv_exit(uplo, trans, diag, A, x); });
}

int CRV_Axpy(CRV_Obj alpha, CRV_Obj x, CRV_Obj y) {
  return checked([&] { return CRV_Axpy_enter(alpha, x, y); },
                 [&] {
                   Gathered g{alpha, x, y};
                   CRV_Local_axpy(g[0], g[1], g[2]);
                   g.scatter(2, y);
                 },
                 [&] { return CRV_Axpy_exit(alpha, x, y); });
}

int CRV_Dot(CRV_Obj x, CRV_Obj y, CRV_Obj alpha) {
  return checked([&] { return CRV_Dot_enter(x, y, alpha); },
                 [&] {
                   // alpha is the output here; its copy gives the local kernel somewhere to write,
                   // and slot 2 is then handed back.
                   Gathered g{x, y, alpha};
                   CRV_Local_dot(g[0], g[1], g[2]);
                   g.scatter(2, alpha);
                 },
                 [&] { return CRV_Dot_exit(x, y, alpha); });
}

int CRV_Matrix_one_norm(CRV_Obj A, CRV_Obj alpha) {
  return checked([&] { return CRV_Matrix_one_norm_enter(A, alpha); },
                 [&] {
                   // A column's absolute sum runs over all its rows, which may lie on several
                   // processes; with the whole matrix at hand no partial sums need combining. For
                   // rows (1, -2) and (3, 4) the column sums are 4 and 6, so the norm is 6.
                   Gathered g{A, alpha};
                   CRV_Local_matrix_one_norm(g[0], g[1]);
                   g.scatter(1, alpha);
                 },
                 [&] { return CRV_Matrix_one_norm_exit(A, alpha); });
}

int CRV_Matrix_infinity_norm(CRV_Obj A, CRV_Obj alpha) {
  return checked([&] { return CRV_Matrix_infinity_norm_enter(A, alpha); },
                 [&] {
                   // The same scheme with row sums: the matrix with rows (1, -2) and (3, 4) has
                   // sums 3 and 7, so the norm is 7.
                   Gathered g{A, alpha};
                   CRV_Local_matrix_infinity_norm(g[0], g[1]);
                   g.scatter(1, alpha);
                 },
                 [&] { return CRV_Matrix_infinity_norm_exit(A, alpha); });
}

}  // extern "C"
