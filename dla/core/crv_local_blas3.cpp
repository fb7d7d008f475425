// Local level-3 kernels (multiply, rank-2k update, triangular solve with many
// right-hand sides) and the checking companions of the level-3 family, with
// the level-3 timer and the load-imbalance measurement of the local multiply.
#include <corvane.h>

#include <vector>

#include "crv_kernels_local.hpp"

namespace {

using crv::LocalPart;

// Runs the matrix-matrix kernels on this process's local parts and holds the timing and checks
// that go with them. The kernels read objects as LocalPart values, compare shapes with C or B, and
// call the BLAS in the element type that with_numeric_type selects; a mismatch leaves the product
// or solve undone without an error code. gemm scales C by beta first, while syr2k confines beta to
// the chosen triangle. The enter and exit companions share one start time, so an enter must be
// followed by its own exit before another timed kernel starts.
char side_letter(int side) { return side == CRV_SIDE_LEFT ? 'L' : 'R'; }
char uplo_letter(int uplo) { return uplo == CRV_LOWER_TRIANGULAR ? 'L' : 'U'; }
char diag_letter(int diag) { return diag == CRV_DIAG_UNIT ? 'U' : 'N'; }

// Rows and columns of op(X) for a stored local part.
struct Extents {
  int rows = 0, cols = 0;
};
// Only transposition swaps the pair: a stored 3 by 5 part gives 3 by 5 untransposed and 5 by 3
// transposed.
Extents op_extents(const LocalPart &x, int trans) {
  if (crv::not_transposed(trans)) return {x.length, x.width};
  return {x.width, x.length};
}

// Conjugates an operand for the duration of a scope (trans CRV_CONJ).
class ConjugatedFor {
 public:
  ConjugatedFor(CRV_Obj obj, bool active) : obj_(obj), active_(active) {
    if (active_) CRV_Conjugate(obj_);
  }
  ~ConjugatedFor() {
    if (active_) CRV_Conjugate(obj_);
  }
  ConjugatedFor(const ConjugatedFor &) = delete;
  ConjugatedFor &operator=(const ConjugatedFor &) = delete;

 private:
  CRV_Obj obj_;
  bool active_;
};

// The datatypes must agree because a kernel call uses a single element type T for all three
// buffers; validity is tested first, so only existing parts are compared.
bool same_type(const LocalPart &a, const LocalPart &b, const LocalPart &c) {
  return a.valid && b.valid && c.valid && a.datatype == b.datatype && a.datatype == c.datatype;
}

// Level-3 timer shared by the companions below; each slot keeps its sum.
double level3_start = 0.0;
long gemm_balance = 0;

int timer_start() {
  if (crv::timings_on()) level3_start = MPI_Wtime();
  return 0;
}
// Adds the time since the last start to the slot. All kernels share one start value, so a nested
// timed call would overwrite the outer one's start.
int timer_stop(int slot) {
  if (crv::timings_on()) crv::add_time(slot, MPI_Wtime() - level3_start);
  return 0;
}

}  // namespace

namespace crv {

// Computes alpha * (op(P1) * op(Q1) + op(P2) * op(Q2)) + beta * C on triangle uplo of C and leaves
// the other triangle as it was. gemm cannot restrict itself to a triangle, so the full sum is
// formed first, at the cost of n * n scratch elements.
int local_two_products_on_triangle(int uplo, int trans_p, int trans_q, CRV_Obj alpha_obj,
                                   CRV_Obj p1_obj, CRV_Obj q1_obj, CRV_Obj p2_obj, CRV_Obj q2_obj,
                                   CRV_Obj beta_obj, CRV_Obj c_obj) {
  const LocalPart alpha = local_part(alpha_obj), beta = local_part(beta_obj),
                  p1 = local_part(p1_obj), q1 = local_part(q1_obj), p2 = local_part(p2_obj),
                  q2 = local_part(q2_obj), c = local_part(c_obj);
  const int n = c.length;
  if (!same_type(p1, q1, c) || !same_type(p2, q2, c) || n == 0 || c.width < n) return 0;
  const Extents op_p1 = op_extents(p1, trans_p), op_q1 = op_extents(q1, trans_q),
                op_p2 = op_extents(p2, trans_p), op_q2 = op_extents(q2, trans_q);
  // k comes from P1 and the other operands must agree with it: for n 4 and k 2, both op(P) are 4
  // by 2 and both op(Q) are 2 by 4.
  const int k = op_p1.cols;
  if (op_p1.rows != n || op_q1.rows != k || op_q1.cols != n || op_p2.rows != n ||
      op_p2.cols != k || op_q2.rows != k || op_q2.cols != n)
    return 0;
  return with_numeric_type(c.datatype, 0, [&]<class T>() {
    T alpha_value{}, beta_value{};
    if (!read_scalar(alpha, c.datatype, alpha_value) ||
        !read_scalar(beta, c.datatype, beta_value))
      return 0;
    // Both products whole in a scratch square, then merged into the triangle.
    std::vector<T> sum(static_cast<std::size_t>(n) * n, T{});
    // With k 0 the scratch stays zero and the triangle is only scaled by beta.
    if (k > 0) {
      const char tp = trans_letter(trans_p), tq = trans_letter(trans_q);
      blas::gemm(tp, tq, n, n, k, alpha_value, p1.data<T>(), p1.ldim, q1.data<T>(), q1.ldim, T{},
                 sum.data(), n);
      blas::gemm(tp, tq, n, n, k, alpha_value, p2.data<T>(), p2.ldim, q2.data<T>(), q2.ldim, T(1),
                 sum.data(), n);
    }
    for (long j = 0; j < n; ++j) {
      // For n 3 and column 1, the lower triangle covers rows 1 to 2 and the upper one rows 0 to 1;
      // the diagonal belongs to both.
      const long first = uplo == CRV_LOWER_TRIANGULAR ? j : 0;
      const long last = uplo == CRV_LOWER_TRIANGULAR ? n : j + 1;
      for (long i = first; i < last; ++i) {
        T &target = c.at<T>(i, j);
        // The scratch is column-major with leading dimension n, so element (2, 1) for n 3 is at
        // index 5. With a zero beta the old target is not read, so a NaN or uninitialised value in
        // C does not spread.
        target = sum[static_cast<std::size_t>(i + j * n)] +
                 (beta_value == T{} ? T{} : beta_value * target);
      }
    }
    return 0;
  });
}

}  // namespace crv

extern "C" {

int CRV_Local_gemm(int transa, int transb, CRV_Obj alpha_obj, CRV_Obj a_obj, CRV_Obj b_obj,
                   CRV_Obj beta_obj, CRV_Obj c_obj) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Local_gemm_enter(transa, transb, alpha_obj, a_obj, b_obj, beta_obj, c_obj);
  // Done before the shape test, so C becomes beta * C even when k is 0; the multiply then adds to
  // it with T(1).
  crv::scale_by_beta(beta_obj, c_obj);
  const LocalPart alpha = crv::local_part(alpha_obj), a = crv::local_part(a_obj),
                  b = crv::local_part(b_obj), c = crv::local_part(c_obj);
  const int m = c.length, n = c.width;
  // With A stored 6 by 2 and transposed, k is 6, C must have 2 rows and op(B) must have 6.
  const int k = crv::not_transposed(transa) ? a.width : a.length;
  const Extents op_a = op_extents(a, transa), op_b = op_extents(b, transb);
  // Operands whose local shapes do not fit C would be read out of bounds.
  if (same_type(a, b, c) && m != 0 && n != 0 && k != 0 && op_a.rows == m && op_b.rows == k &&
      op_b.cols == n) {
    ConjugatedFor conj_a(a_obj, transa == CRV_CONJ), conj_b(b_obj, transb == CRV_CONJ);
    crv::with_numeric_type(c.datatype, 0, [&]<class T>() {
      T alpha_value{};
      if (crv::read_scalar(alpha, c.datatype, alpha_value))
        crv::blas::gemm(crv::trans_letter(transa), crv::trans_letter(transb), m, n, k,
                        alpha_value, a.data<T>(), a.ldim, b.data<T>(), b.ldim, T(1), c.data<T>(),
                        c.ldim);
      return 0;
    });
  }
  return checking ? CRV_Local_gemm_exit(transa, transb, alpha_obj, a_obj, b_obj, beta_obj, c_obj)
                  : 0;
}

int CRV_Local_syr2k(int uplo, int trans, CRV_Obj alpha_obj, CRV_Obj a_obj, CRV_Obj b_obj,
                    CRV_Obj beta_obj, CRV_Obj c_obj) {
  const LocalPart alpha = crv::local_part(alpha_obj), beta = crv::local_part(beta_obj),
                  a = crv::local_part(a_obj), b = crv::local_part(b_obj),
                  c = crv::local_part(c_obj);
  const int n = c.length;
  const int k = crv::not_transposed(trans) ? a.width : a.length;
  const Extents op_a = op_extents(a, trans), op_b = op_extents(b, trans);
  // The columns of op(A) equal k by construction, so only op(B) is compared with it. Nothing has
  // been scaled yet, so a mismatch leaves C unchanged.
  if (!same_type(a, b, c) || n == 0 || c.width < n || op_a.rows != n || op_b.rows != n ||
      op_b.cols != k)
    return 0;
  // Only triangle uplo of C changes, beta included.
  if (k == 0) {
    crv::scale_triangle_by_beta(uplo, beta_obj, c_obj);
    return 0;
  }
  // For real data the conjugate transpose is the plain transpose, and the real BLAS syr2k accepts
  // 'C'. The complex one takes only 'N' and 'T', hence the separate path.
  const bool complex_data = c.datatype == MPI_DOUBLE_COMPLEX || c.datatype == MPI_COMPLEX;
  if (trans == CRV_CONJ_TRANS && complex_data)
    // alpha * (A^H * B + B^H * A): no symmetric-update kernel forms it.
    return crv::local_two_products_on_triangle(uplo, CRV_CONJ_TRANS, CRV_NO_TRANS, alpha_obj,
                                               a_obj, b_obj, b_obj, a_obj, beta_obj, c_obj);
  ConjugatedFor conj_a(a_obj, trans == CRV_CONJ), conj_b(b_obj, trans == CRV_CONJ);
  crv::with_numeric_type(c.datatype, 0, [&]<class T>() {
    T alpha_value{}, beta_value{};
    if (crv::read_scalar(alpha, c.datatype, alpha_value) &&
        crv::read_scalar(beta, c.datatype, beta_value))
      crv::blas::syr2k(uplo_letter(uplo), crv::trans_letter(trans), n, k, alpha_value,
                       a.data<T>(), a.ldim, b.data<T>(), b.ldim, beta_value, c.data<T>(), c.ldim);
    return 0;
  });
  return 0;
}

int CRV_Local_trsm(int side, int uplo, int trans, int diag, CRV_Obj alpha_obj, CRV_Obj a_obj,
                   CRV_Obj b_obj) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Local_trsm_enter(side, uplo, trans, diag, alpha_obj, a_obj, b_obj);
  const LocalPart alpha = crv::local_part(alpha_obj), a = crv::local_part(a_obj),
                  b = crv::local_part(b_obj);
  const int m = b.length, n = b.width;
  // A must be square with B's row count as its order on the left, or B's column count on the
  // right: 4 or 7 for a 4 by 7 B. If it does not fit, B is left unchanged, without the alpha
  // scaling either.
  const int order = side == CRV_SIDE_LEFT ? m : n;
  if (a.valid && b.valid && a.datatype == b.datatype && m != 0 && n != 0 && a.length == order &&
      a.width == order) {
    ConjugatedFor conj_a(a_obj, trans == CRV_CONJ);
    crv::with_numeric_type(a.datatype, 0, [&]<class T>() {
      T alpha_value{};
      if (crv::read_scalar(alpha, a.datatype, alpha_value))
        crv::blas::trsm(side_letter(side), uplo_letter(uplo), crv::trans_letter(trans),
                        diag_letter(diag), m, n, alpha_value, a.data<T>(), a.ldim, b.data<T>(),
                        b.ldim);
      return 0;
    });
  }
  return checking ? CRV_Local_trsm_exit(side, uplo, trans, diag, alpha_obj, a_obj, b_obj) : 0;
}

int CRV_Local_gemm_enter(int transa, int transb, CRV_Obj alpha, CRV_Obj a, CRV_Obj b,
                         CRV_Obj beta, CRV_Obj c) {
  if (crv::timings_on()) {
    // Lines up the processes so that their timed intervals start together. The barrier is
    // collective on MPI_COMM_WORLD: if one process does not reach it, the others wait.
    MPI_Barrier(MPI_COMM_WORLD);
    level3_start = MPI_Wtime();
  }
  // Two names go on the stack and one comes off at the end of this routine. The first stays until
  // CRV_Local_gemm_exit, which therefore pops twice.
  CRV_Routine_stack_push("CRV_Local_gemm");
  CRV_Routine_stack_push("CRV_Local_gemm_enter");
  gemm_balance = CRV_Total_size_malloced();
  // Goes down by one per failed check, so -2 means two warnings. CRV_Local_gemm does not act on it
  // and relies on its own shape test.
  int result = 0;
  if (CRV_CHECK_PARAMETERS) {
    auto fail = [&result](const char *message) {
      CRV_Warning(message);
      --result;
    };
    if (!CRV_Valid_trans_parameter(transa)) fail("Invalid parameter trans_A");
    if (!CRV_Valid_trans_parameter(transb)) fail("Invalid parameter trans_B");
    auto scalar = [&](CRV_Obj s, const char *object, const char *length, const char *width) {
      if (!s || !CRV_Valid_object(s)) {
        fail(object);
        return;
      }
      const LocalPart p = crv::local_part(s);
      if (p.length != 1) fail(length);
      if (p.width != 1) fail(width);
    };
    scalar(alpha, "Invalid object alpha", "Invalid local length for alpha",
           "Invalid local width for alpha");
    scalar(beta, "Invalid object beta", "Invalid local length for beta",
           "Invalid local width for beta");
    auto object = [&](CRV_Obj o, const char *message) {
      if (!o || !CRV_Valid_object(o)) fail(message);
    };
    object(a, "Invalid object A");
    object(b, "Invalid object B");
    object(c, "Invalid object C");
    // Shapes are compared only once the objects and trans parameters have passed, since op_extents
    // depends on both.
    if (result == 0) {
      const Extents op_a = op_extents(crv::local_part(a), transa),
                    op_b = op_extents(crv::local_part(b), transb);
      const LocalPart cp = crv::local_part(c);
      if (op_a.rows != cp.length) fail("First dimension of C does not match first dimension of A");
      if (op_b.cols != cp.width) fail("Second dimension of C does not match second dimension of B");
      if (op_a.cols != op_b.rows) fail("Second dimension of A does not match first dimension of B");
    }
  }
  crv::pop_name();
  return result;
}

int CRV_Local_gemm_exit(int, int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) {
  CRV_Routine_stack_push("CRV_Local_gemm_exit");
  if (crv::timings_on()) {
    // Slot 30 takes the multiply together with the parameter checks, as the clock started before
    // them. It is added before the barrier, or the waiting would count as work.
    crv::add_time(30, MPI_Wtime() - level3_start);
    // The wait at the barrier is what this process's neighbours still spent
    // in their own local multiply.
    level3_start = MPI_Wtime();
    MPI_Barrier(MPI_COMM_WORLD);
    crv::add_time(36, MPI_Wtime() - level3_start);
  }
  if (CRV_Total_size_malloced() != gemm_balance) CRV_Warning("Memory discrepency");
  crv::pop_name();
  crv::pop_name();
  return 0;
}

// The remaining companions only keep time: no barrier, no name stack and no parameter checks. Each
// exit adds to a slot of its own.
int CRV_Local_trsm_enter(int, int, int, int, CRV_Obj, CRV_Obj, CRV_Obj) { return timer_start(); }
int CRV_Local_trsm_exit(int, int, int, int, CRV_Obj, CRV_Obj, CRV_Obj) { return timer_stop(35); }
int CRV_Local_trmm_enter(int, int, int, int, CRV_Obj, CRV_Obj, CRV_Obj) { return timer_start(); }
int CRV_Local_trmm_exit(int, int, int, int, CRV_Obj, CRV_Obj, CRV_Obj) { return timer_stop(34); }
int CRV_Local_symm_enter(int, int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) {
  return timer_start();
}
int CRV_Local_symm_exit(int, int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) {
  return timer_stop(32);
}
int CRV_Local_syrk_enter(int, int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) { return timer_start(); }
int CRV_Local_syrk_exit(int, int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) { return timer_stop(33); }
int CRV_Local_herk_enter(int, int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) { return timer_start(); }
int CRV_Local_herk_exit(int, int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) { return timer_stop(31); }

}  // extern "C"
