// Local level-2 kernels: matrix-vector products, rank-1 update and the
// triangular multiply and solve on this process's part of the operands.
#include <corvane.h>

#include "crv_kernels_local.hpp"

namespace {

using crv::LocalPart;

// Runs the matrix-vector kernels on the local parts of distributed objects, handing raw buffers,
// strides and leading dimensions to the BLAS. Each entry point calls an enter and an exit
// companion around its work when checking is on, describes the objects as LocalPart values, and
// lets with_numeric_type pick the element type. Empty parts and mismatched types or sizes skip the
// BLAS call, and the return value does not show it. symv, hemv and gemv scale y by beta first and
// then add the product with a beta of one.
constexpr const char *kSource = "CRV_Local_BLAS2";

// A vector inside a local part: count elements, each inc elements after the one before. Along a
// row of a column-major part inc is the leading dimension, so with ldim 4 the elements sit at 0, 4
// and 8.
struct Strided {
  int count = 0, inc = 1;
};
// trsv, trmv, symv, hemv: a column projection runs down the local part,
// anything else along a local row.
Strided by_projection(const LocalPart &p) {
  if (p.project_onto == CRV_ONTO_COL) return {p.length, p.stride};
  return {p.width, p.ldim};
}
// gemv and ger: a local part of width 0 or 1 is a column.
Strided by_width(const LocalPart &p) {
  if (p.width <= 1) return {p.length, p.stride};
  return {p.width, p.ldim};
}

char uplo_letter(int uplo) { return uplo == CRV_LOWER_TRIANGULAR ? 'L' : 'U'; }
// Any value other than CRV_DIAG_NONUNIT selects a unit diagonal, and the BLAS then does not read
// the stored diagonal.
char diag_letter(int diag) { return diag == CRV_DIAG_NONUNIT ? 'N' : 'U'; }

// Conjugates A for the duration of a scope (trans CRV_CONJ: BLAS sees "N").
class ConjugatedFor {
 public:
  // Conjugation is done in place on the caller's object, so A holds altered values for as long as
  // the scope lasts.
  ConjugatedFor(CRV_Obj a, bool active) : a_(a), active_(active) {
    if (active_) CRV_Conjugate(a_);
  }
  ~ConjugatedFor() {
    if (active_) CRV_Conjugate(a_);
  }
  // A copy would conjugate once more on destruction and leave A conjugated for the caller.
  ConjugatedFor(const ConjugatedFor &) = delete;
  ConjugatedFor &operator=(const ConjugatedFor &) = delete;

 private:
  CRV_Obj a_;
  bool active_;
};

enum class Symmetric { Sym, Herm };

// symv and hemv share everything but the datatypes that have a routine.
int symmetric_mv(Symmetric kind, int uplo, CRV_Obj alpha_obj, CRV_Obj a_obj, CRV_Obj x_obj,
                 CRV_Obj beta_obj, CRV_Obj y_obj) {
  // The datatype tests come ahead of the beta scaling, so an unsupported type is reported before y
  // is touched.
  const LocalPart a = crv::local_part(a_obj);
  if (a.valid && kind == Symmetric::Sym) {
    if (a.datatype == MPI_COMPLEX) CRV_Abort("CRV_csymv not yet implemented", 242, kSource);
    if (a.datatype == MPI_DOUBLE_COMPLEX) CRV_Abort("CRV_zsymv not yet implemented", 250, kSource);
  }
  if (a.valid && kind == Symmetric::Herm) {
    if (a.datatype == MPI_DOUBLE) CRV_Abort("CRV_dhemv not yet implemented", 341, kSource);
    if (a.datatype == MPI_FLOAT) CRV_Abort("CRV_dhemv not yet implemented", 351, kSource);
  }
  // Runs before the validity tests, so y becomes beta * y even when this process holds no elements
  // of A. The BLAS call below gets T(1), since passing beta again would apply it twice.
  crv::scale_by_beta(beta_obj, y_obj);
  const LocalPart alpha = crv::local_part(alpha_obj), x = crv::local_part(x_obj),
                  y = crv::local_part(y_obj);
  if (!a.valid || !x.valid || !y.valid || a.length == 0) return 0;
  if (x.datatype != a.datatype || y.datatype != a.datatype) return 0;
  const int n = a.length;
  const Strided xs = by_projection(x), ys = by_projection(y);
  // Operands too short for A would be overrun: leave y as scaled.
  if (a.width < n || xs.count < n || ys.count < n) return 0;
  return crv::with_numeric_type(a.datatype, 0, [&]<class T>() {
    T alpha_value{};
    if (!crv::read_scalar(alpha, a.datatype, alpha_value)) return 0;
    crv::blas::syhemv(uplo_letter(uplo), n, alpha_value, a.data<T>(), a.ldim, x.data<T>(), xs.inc,
                      T(1), y.data<T>(), ys.inc);
    return 0;
  });
}

enum class Triangular { Multiply, Solve };

int triangular_mv(Triangular kind, int uplo, int trans, int diag, CRV_Obj a_obj, CRV_Obj x_obj) {
  const LocalPart a = crv::local_part(a_obj), x = crv::local_part(x_obj);
  if (!a.valid || !x.valid || a.length == 0 || x.datatype != a.datatype) return 0;
  // The order is A's local length, and x is overwritten with the result. A part of 4 by 3 is
  // refused because order 4 needs four columns.
  const int n = a.length;
  const Strided xs = by_projection(x);
  if (a.width < n || xs.count < n) return 0;
  // Declared after the early returns, so A is conjugated only when the kernel is about to run. The
  // return expression is evaluated before the destructor, so the BLAS sees the conjugated values
  // and the caller gets the original ones back.
  ConjugatedFor conjugated(a_obj, trans == CRV_CONJ);
  return crv::with_numeric_type(a.datatype, 0, [&]<class T>() {
    const char u = uplo_letter(uplo), t = crv::trans_letter(trans), d = diag_letter(diag);
    if (kind == Triangular::Solve)
      crv::blas::trsv(u, t, d, n, a.data<T>(), a.ldim, x.data<T>(), xs.inc);
    else
      crv::blas::trmv(u, t, d, n, a.data<T>(), a.ldim, x.data<T>(), xs.inc);
    return 0;
  });
}

}  // namespace

extern "C" {

int CRV_Local_ger(CRV_Obj alpha_obj, CRV_Obj x_obj, CRV_Obj y_obj, CRV_Obj a_obj) {
  // Read once so that enter and exit are either both called or both left out, even if the setting
  // changes in between.
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Local_ger_enter(alpha_obj, x_obj, y_obj, a_obj);
  const LocalPart alpha = crv::local_part(alpha_obj), x = crv::local_part(x_obj),
                  y = crv::local_part(y_obj), a = crv::local_part(a_obj);
  if (a.valid && x.valid && y.valid && a.length != 0 && a.width != 0 &&
      x.datatype == a.datatype && y.datatype == a.datatype) {
    // Tests for width 1 exactly, unlike by_width: an x of width 0 counts as a row of 0 elements
    // and fails the size test below.
    const Strided xs = x.width == 1 ? Strided{x.length, x.stride} : Strided{x.width, x.ldim};
    const Strided ys = y.width == 1 ? Strided{y.length, y.stride} : Strided{y.width, y.ldim};
    if (xs.count >= a.length && ys.count >= a.width)
      crv::with_numeric_type(a.datatype, 0, [&]<class T>() {
        T alpha_value{};
        if (crv::read_scalar(alpha, a.datatype, alpha_value))
          crv::blas::geru(a.length, a.width, alpha_value, x.data<T>(), xs.inc, y.data<T>(),
                          ys.inc, a.data<T>(), a.ldim);
        return 0;
      });
  }
  return checking ? CRV_Local_ger_exit(alpha_obj, x_obj, y_obj, a_obj) : 0;
}

int CRV_Local_trsv(int uplo, int trans, int diag, CRV_Obj a, CRV_Obj x) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Local_trsv_enter(uplo, trans, diag, a, x);
  triangular_mv(Triangular::Solve, uplo, trans, diag, a, x);
  return checking ? CRV_Local_trsv_exit(uplo, trans, diag, a, x) : 0;
}

int CRV_Local_trmv(int uplo, int trans, int diag, CRV_Obj a, CRV_Obj x) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Local_trmv_enter(uplo, trans, diag, a, x);
  triangular_mv(Triangular::Multiply, uplo, trans, diag, a, x);
  return checking ? CRV_Local_trmv_exit(uplo, trans, diag, a, x) : 0;
}

int CRV_Local_symv(int uplo, CRV_Obj alpha, CRV_Obj a, CRV_Obj x, CRV_Obj beta, CRV_Obj y) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Local_symv_enter(uplo, alpha, a, x, beta, y);
  symmetric_mv(Symmetric::Sym, uplo, alpha, a, x, beta, y);
  return checking ? CRV_Local_symv_exit(uplo, alpha, a, x, beta, y) : 0;
}

int CRV_Local_hemv(int uplo, CRV_Obj alpha, CRV_Obj a, CRV_Obj x, CRV_Obj beta, CRV_Obj y) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Local_hemv_enter(uplo, alpha, a, x, beta, y);
  symmetric_mv(Symmetric::Herm, uplo, alpha, a, x, beta, y);
  return checking ? CRV_Local_hemv_exit(uplo, alpha, a, x, beta, y) : 0;
}

int CRV_Local_gemv(int trans, CRV_Obj alpha_obj, CRV_Obj a_obj, CRV_Obj x_obj, CRV_Obj beta_obj,
                   CRV_Obj y_obj) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Local_gemv_enter(trans, alpha_obj, a_obj, x_obj, beta_obj, y_obj);
  crv::scale_by_beta(beta_obj, y_obj);
  const LocalPart alpha = crv::local_part(alpha_obj), a = crv::local_part(a_obj),
                  x = crv::local_part(x_obj), y = crv::local_part(y_obj);
  if (a.valid && x.valid && y.valid && a.length != 0 && a.width != 0 &&
      x.datatype == a.datatype && y.datatype == a.datatype) {
    const Strided xs = by_width(x), ys = by_width(y);
    const bool plain = crv::not_transposed(trans);
    // As stored, a 3 by 5 A needs 5 elements in x and 3 in y; transposed, it needs 3 in x and 5 in
    // y.
    const int x_needed = plain ? a.width : a.length, y_needed = plain ? a.length : a.width;
    if (xs.count >= x_needed && ys.count >= y_needed) {
      ConjugatedFor conjugated(a_obj, trans == CRV_CONJ);
      crv::with_numeric_type(a.datatype, 0, [&]<class T>() {
        T alpha_value{};
        if (crv::read_scalar(alpha, a.datatype, alpha_value))
          crv::blas::gemv(crv::trans_letter(trans), a.length, a.width, alpha_value, a.data<T>(),
                          a.ldim, x.data<T>(), xs.inc, T(1), y.data<T>(), ys.inc);
        return 0;
      });
    }
  }
  return checking ? CRV_Local_gemv_exit(trans, alpha_obj, a_obj, x_obj, beta_obj, y_obj) : 0;
}

}  // extern "C"
