// Local operations the kernels and checks rely on beside the BLAS families:
// the level-2 checking companions, the local maximum search, triangular and
// symmetric level-3 kernels, the sequential LU and rank-2 update, and small
// whole-object helpers of the result checks.
#include <corvane.h>

#include <algorithm>
#include <cmath>

#include "crv_kernels_local.hpp"

namespace {

using crv::LocalPart;

// BLAS takes its options as letters. These helpers test one constant and map every other value to
// the second letter, so an invalid option is not caught here.
char side_letter(int side) { return side == CRV_SIDE_LEFT ? 'L' : 'R'; }
char uplo_letter(int uplo) { return uplo == CRV_LOWER_TRIANGULAR ? 'L' : 'U'; }
char diag_letter(int diag) { return diag == CRV_DIAG_UNIT ? 'U' : 'N'; }

// Level-2 companions: the level-1 pattern (names on the stack, allocator
// balance, a shared timer) with the level-2 slots of the timing table.
double level2_start = 0.0;
// State that an enter call leaves for the matching exit call: the names for the routine stack, the
// timing slot, and the allocator total seen on entry. There is a single balance per operation, so
// a nested pair of the same operation would overwrite it.
struct Level2Pair {
  const char *operation, *enter, *exit;
  int slot;
  long balance = 0;
};
Level2Pair gemv_pair{"CRV_Local_gemv", "CRV_Local_gemv_enter", "CRV_Local_gemv_exit", 20};
Level2Pair ger_pair{"CRV_Local_ger", "CRV_Local_ger_enter", "CRV_Local_ger_exit", 21};
Level2Pair hemv_pair{"CRV_Local_hemv", "CRV_Local_hemv_enter", "CRV_Local_hemv_exit", 22};
Level2Pair symv_pair{"CRV_Local_symv", "CRV_Local_symv_enter", "CRV_Local_symv_exit", 23};
Level2Pair trmv_pair{"CRV_Local_trmv", "CRV_Local_trmv_enter", "CRV_Local_trmv_exit", 25};
Level2Pair trsv_pair{"CRV_Local_trsv", "CRV_Local_trsv_enter", "CRV_Local_trsv_exit", 26};

// Pushes two names and pops one, so the operation's own name stays on the routine stack until
// level2_exit removes it. An enter without its exit therefore leaves the stack one name too deep.
int level2_enter(Level2Pair &pair) {
  if (crv::timings_on()) level2_start = MPI_Wtime();
  CRV_Routine_stack_push(pair.operation);
  CRV_Routine_stack_push(pair.enter);
  pair.balance = CRV_Total_size_malloced();
  crv::pop_name();
  return 0;
}

// The first pop removes the exit name pushed here, the second the operation name left by
// level2_enter. A changed allocator total means the operation kept or released memory between the
// two calls; that gives a warning and does not change the return value.
int level2_exit(Level2Pair &pair) {
  CRV_Routine_stack_push(pair.exit);
  if (CRV_Total_size_malloced() != pair.balance) CRV_Warning("Memory discrepency");
  crv::pop_name();
  crv::pop_name();
  if (crv::timings_on()) crv::add_time(pair.slot, MPI_Wtime() - level2_start);
  return 0;
}

// Conjugates an object in place for the length of a scope and conjugates it again on leaving,
// which restores the values because conjugation is its own inverse. The object's buffer is really
// modified meanwhile, so nothing else may read it during that scope.
class ConjugatedFor {
 public:
  ConjugatedFor(CRV_Obj obj, bool active) : obj_(obj), active_(active) {
    if (active_) CRV_Conjugate(obj_);
  }
  ~ConjugatedFor() {
    if (active_) CRV_Conjugate(obj_);
  }
  // A copy would run the destructor's conjugation a second time and leave the object conjugated.
  ConjugatedFor(const ConjugatedFor &) = delete;
  ConjugatedFor &operator=(const ConjugatedFor &) = delete;

 private:
  CRV_Obj obj_;
  bool active_;
};

// The datatype comparison means something only when both parts are valid, so an invalid part
// counts as a mismatch and the kernels skip their work.
bool same_type(const LocalPart &a, const LocalPart &b) {
  return a.valid && b.valid && a.datatype == b.datatype;
}

// Magnitude used to choose pivots: |re| + |im| for complex values, which needs no square root. It
// can rank values differently from the modulus: 3+4i weighs 7 and beats 6, although its modulus is
// 5.
template <class T>
double weight(T v) {
  if constexpr (crv::is_complex_v<T>) return std::fabs(v.real()) + std::fabs(v.imag());
  else return std::fabs(static_cast<double>(v));
}

// Stores a result into the first local element, without conversion: if the datatype differs, or
// this process holds no element of the object, nothing is written.
template <class T>
void store_first(CRV_Obj obj, MPI_Datatype datatype, T value) {
  const LocalPart p = crv::local_part(obj);
  if (p.valid && p.datatype == datatype && p.elements() > 0 && p.buffer) *p.data<T>() = value;
}

// Number given to the first index by the object's template. It stays 0 when the template cannot be
// obtained.
int index_base(CRV_Obj obj) {
  CRV_Template t = nullptr;
  int base = 0;
  if (CRV_Obj_template(obj, &t) == 0 && t) CRV_Temp_zero_or_one(t, &base);
  return base;
}

// Runs f on the local part of an object held whole and square enough.
template <class F>
int on_whole(CRV_Obj obj, F &&f) {
  // An invalid local part ends in 0, the same result as a completed run, so callers cannot tell
  // the two apart. The callback receives its element type as an explicit template argument.
  const LocalPart a = crv::local_part(obj);
  if (!a.valid) return 0;
  return crv::with_numeric_type(a.datatype, 0, [&]<class T>() {
    f.template operator()<T>(a);
    return 0;
  });
}

}  // namespace

extern "C" {

int CRV_Local_gemv_enter(int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) {
  return level2_enter(gemv_pair);
}
int CRV_Local_gemv_exit(int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) {
  return level2_exit(gemv_pair);
}
int CRV_Local_ger_enter(CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) { return level2_enter(ger_pair); }
int CRV_Local_ger_exit(CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) { return level2_exit(ger_pair); }
int CRV_Local_hemv_enter(int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) {
  return level2_enter(hemv_pair);
}
int CRV_Local_hemv_exit(int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) {
  return level2_exit(hemv_pair);
}
int CRV_Local_symv_enter(int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) {
  return level2_enter(symv_pair);
}
int CRV_Local_symv_exit(int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj) {
  return level2_exit(symv_pair);
}
int CRV_Local_trmv_enter(int, int, int, CRV_Obj, CRV_Obj) { return level2_enter(trmv_pair); }
int CRV_Local_trmv_exit(int, int, int, CRV_Obj, CRV_Obj) { return level2_exit(trmv_pair); }
int CRV_Local_trsv_enter(int, int, int, CRV_Obj, CRV_Obj) { return level2_enter(trsv_pair); }
int CRV_Local_trsv_exit(int, int, int, CRV_Obj, CRV_Obj) { return level2_exit(trsv_pair); }

// Finds the entry of largest magnitude in the local part of x, storing its value in xmax and its
// index in k. With no local elements both results are zero, whatever the index base.
int CRV_Local_iamax(CRV_Obj x_obj, CRV_Obj k, CRV_Obj xmax) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Local_iamax_enter(x_obj, k, xmax);
  const LocalPart x = crv::local_part(x_obj);
  int position = 0;  // 0-based, relative to the local part's first entry
  const bool found = x.elements() > 0;
  crv::with_numeric_type(x.datatype, 0, [&]<class T>() {
    T value{};
    if (found) {
      // BLAS counts from 1, so the result is brought back to 0 before it is used as an offset into
      // the strided data.
      position = crv::blas::iamax(x.length, x.data<T>(), x.stride) - 1;
      value = x.data<T>()[static_cast<long>(position) * x.stride];
    }
    store_first(xmax, x.datatype, value);
    return 0;
  });
  // The template's base is added back for the caller: local position 2 becomes 3 when indices
  // start at 1.
  store_first(k, MPI_INT, found ? position + index_base(x_obj) : 0);
  return checking ? CRV_Local_iamax_exit(x_obj, k, xmax) : 0;
}

// Overwrites B with the triangular product through BLAS. The shape of B fixes the order of A: for
// a 4 by 3 B, A must be 4 by 4 on the left and 3 by 3 on the right. A mismatch in type or shape
// leaves B unchanged without a warning.
int CRV_Local_trmm(int side, int uplo, int trans, int diag, CRV_Obj alpha_obj, CRV_Obj a_obj,
                   CRV_Obj b_obj) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Local_trmm_enter(side, uplo, trans, diag, alpha_obj, a_obj, b_obj);
  const LocalPart alpha = crv::local_part(alpha_obj), a = crv::local_part(a_obj),
                  b = crv::local_part(b_obj);
  const int m = b.length, n = b.width, order = side == CRV_SIDE_LEFT ? m : n;
  if (same_type(a, b) && m != 0 && n != 0 && a.length == order && a.width == order) {
    // BLAS trmm has no option for conjugation without transposition, so A itself is conjugated
    // around the call. The local part taken earlier stays usable because the values change in
    // place.
    ConjugatedFor conj_a(a_obj, trans == CRV_CONJ);
    crv::with_numeric_type(a.datatype, 0, [&]<class T>() {
      T value{};
      if (crv::read_scalar(alpha, a.datatype, value))
        crv::blas::trmm(side_letter(side), uplo_letter(uplo), crv::trans_letter(trans),
                        diag_letter(diag), m, n, value, a.data<T>(), a.ldim, b.data<T>(), b.ldim);
      return 0;
    });
  }
  return checking ? CRV_Local_trmm_exit(side, uplo, trans, diag, alpha_obj, a_obj, b_obj) : 0;
}

// Here C sets the expected sizes: B must match it exactly, and A must be square with the order of
// the side it multiplies. If any check fails, C is left as it was, not even scaled by beta.
int CRV_Local_symm(int side, int uplo, CRV_Obj alpha_obj, CRV_Obj a_obj, CRV_Obj b_obj,
                   CRV_Obj beta_obj, CRV_Obj c_obj) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Local_symm_enter(side, uplo, alpha_obj, a_obj, b_obj, beta_obj, c_obj);
  const LocalPart alpha = crv::local_part(alpha_obj), beta = crv::local_part(beta_obj),
                  a = crv::local_part(a_obj), b = crv::local_part(b_obj),
                  c = crv::local_part(c_obj);
  const int m = c.length, n = c.width, order = side == CRV_SIDE_LEFT ? m : n;
  if (same_type(a, b) && same_type(a, c) && m != 0 && n != 0 && a.length == order &&
      a.width == order && b.length == m && b.width == n) {
    crv::with_numeric_type(a.datatype, 0, [&]<class T>() {
      T alpha_value{}, beta_value{};
      if (crv::read_scalar(alpha, a.datatype, alpha_value) &&
          crv::read_scalar(beta, a.datatype, beta_value))
        crv::blas::symm(side_letter(side), uplo_letter(uplo), m, n, alpha_value, a.data<T>(),
                        a.ldim, b.data<T>(), b.ldim, beta_value, c.data<T>(), c.ldim);
      return 0;
    });
  }
  return checking ? CRV_Local_symm_exit(side, uplo, alpha_obj, a_obj, b_obj, beta_obj, c_obj) : 0;
}

// Rank-k update of one triangle of C; for complex data `hermitian` selects
// herk (real alpha and beta: their real parts) over syrk.
static int rank_k(bool hermitian, int uplo, int trans, CRV_Obj alpha_obj, CRV_Obj a_obj,
                  CRV_Obj beta_obj, CRV_Obj c_obj) {
  const LocalPart alpha = crv::local_part(alpha_obj), beta = crv::local_part(beta_obj),
                  a = crv::local_part(a_obj), c = crv::local_part(c_obj);
  const int n = c.length;
  const bool plain = crv::not_transposed(trans);
  // The untransposed product is A times its transpose, so a 5 by 3 A gives n = 5 and k = 3;
  // transposed, the same A gives n = 3 and k = 5.
  const int k = plain ? a.width : a.length, a_rows = plain ? a.length : a.width;
  if (!same_type(a, c) || n == 0 || c.width < n || a_rows != n) return 0;
  if (k == 0) {
    // Nothing to add: C := beta * C on triangle uplo alone.
    crv::scale_triangle_by_beta(uplo, beta_obj, c_obj, hermitian);
    return 0;
  }
  return crv::with_numeric_type(a.datatype, 0, [&]<class T>() {
    T alpha_value{}, beta_value{};
    if (!crv::read_scalar(alpha, a.datatype, alpha_value) ||
        !crv::read_scalar(beta, a.datatype, beta_value))
      return 0;
    const char u = uplo_letter(uplo);
    if constexpr (crv::is_complex_v<T>) {
      // This branch exists for complex element types alone. For real data the Hermitian and the
      // symmetric update are the same operation, so a herk request falls through to syrk below.
      if (hermitian) {
        using R = crv::real_t<T>;
        const R ar = alpha_value.real(), br = beta_value.real();
        // herk accepts 'C' for the transposed form, where syrk below takes 'T'. The two trailing
        // ones in the calls are the hidden lengths of the two character arguments in the Fortran
        // calling convention.
        const char t = plain ? 'N' : 'C';
        if constexpr (std::is_same_v<R, float>)
          cherk_(&u, &t, &n, &k, &ar, a.data<T>(), &a.ldim, &br, c.data<T>(), &c.ldim, 1, 1);
        else
          zherk_(&u, &t, &n, &k, &ar, a.data<T>(), &a.ldim, &br, c.data<T>(), &c.ldim, 1, 1);
        return 0;
      }
    }
    crv::blas::syrk(u, plain ? 'N' : 'T', n, k, alpha_value, a.data<T>(), a.ldim, beta_value,
                    c.data<T>(), c.ldim);
    return 0;
  });
}

int CRV_Local_syrk(int uplo, int trans, CRV_Obj alpha, CRV_Obj a, CRV_Obj beta, CRV_Obj c) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Local_syrk_enter(uplo, trans, alpha, a, beta, c);
  rank_k(false, uplo, trans, alpha, a, beta, c);
  return checking ? CRV_Local_syrk_exit(uplo, trans, alpha, a, beta, c) : 0;
}

int CRV_Local_herk(int uplo, int trans, CRV_Obj alpha, CRV_Obj a, CRV_Obj beta, CRV_Obj c) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) CRV_Local_herk_enter(uplo, trans, alpha, a, beta, c);
  rank_k(true, uplo, trans, alpha, a, beta, c);
  return checking ? CRV_Local_herk_exit(uplo, trans, alpha, a, beta, c) : 0;
}

// Adds alpha * (x * y^T + y * x^T) to one triangle of A, without conjugation even for complex
// data. Vectors longer than the order of A are accepted and their first n entries used; shorter
// ones make the call return with A unchanged.
int CRV_Local_syr2(int uplo, CRV_Obj alpha_obj, CRV_Obj x_obj, CRV_Obj y_obj, CRV_Obj a_obj) {
  const LocalPart alpha = crv::local_part(alpha_obj), x = crv::local_part(x_obj),
                  y = crv::local_part(y_obj), a = crv::local_part(a_obj);
  if (!same_type(a, x) || !same_type(a, y) || a.length == 0 || a.width < a.length) return 0;
  auto along = [](const LocalPart &v) {
    // Gives a vector's entry count and the step between entries. Neighbours in a row lie ldim
    // apart in column-major storage, those in a column lie stride apart.
    return v.project_onto == CRV_ONTO_ROW || v.length == 1 ? std::pair{v.width, v.ldim}
                                                           : std::pair{v.length, v.stride};
  };
  const auto [x_count, x_inc] = along(x);
  const auto [y_count, y_inc] = along(y);
  const int n = a.length;
  if (x_count < n || y_count < n) return 0;
  return crv::with_numeric_type(a.datatype, 0, [&]<class T>() {
    T s{};
    if (!crv::read_scalar(alpha, a.datatype, s)) return 0;
    const T *xv = x.data<T>(), *yv = y.data<T>();
    for (long j = 0; j < n; ++j)
      for (long i = 0; i < n; ++i) {
        // Both tests include the diagonal, where the two products coincide and the entry grows by
        // 2 * alpha * x[i] * y[i].
        const bool in_triangle = uplo == CRV_LOWER_TRIANGULAR ? i >= j : i <= j;
        if (in_triangle)
          a.at<T>(i, j) += s * (xv[i * x_inc] * yv[j * y_inc] + yv[i * y_inc] * xv[j * x_inc]);
      }
    return 0;
  });
}

// Examines the first local element and no other, so the answer suits a scalar. A process holding
// no element gets 0, the same answer as for a nonzero value.
int CRV_Local_equal_zero(CRV_Obj x_obj) {
  const LocalPart x = crv::local_part(x_obj);
  if (x.elements() < 1 || !x.buffer) return 0;
  if (x.datatype == MPI_INT) return *x.data<int>() == 0;
  return crv::with_numeric_type(x.datatype, 0, [&]<class T>() { return *x.data<T>() == T{} ? 1 : 0; });
}

// Right-looking LU with partial pivoting, done in place: the multipliers of the unit lower factor
// end up below the diagonal, the upper factor on and above it. It works on the local part alone,
// so the matrix must be held whole by the calling process.
int CRV_Local_lu(CRV_Obj a_obj, CRV_Obj pivots_obj) {
  const LocalPart pivots = crv::local_part(pivots_obj);
  const bool keep_pivots = pivots.valid && pivots.datatype == MPI_INT;
  return on_whole(a_obj, [&]<class T>(const LocalPart &a) {
    const long steps = std::min(a.length, a.width);
    // Rectangular matrices take min(length, width) steps; a tall one still gets multipliers in all
    // its rows.
    for (long k = 0; k < steps; ++k) {
      // Row of the entry of largest |re| + |im| in column k, the first on ties.
      long pivot = k;
      for (long i = k + 1; i < a.length; ++i)
        if (weight(a.at<T>(i, k)) > weight(a.at<T>(pivot, k))) pivot = i;
      // Pivots are stored relative to the current step: exchanging rows 1 and 3 at step 1 stores
      // 2. Steps beyond the room in the pivot vector are factored but not recorded, and a row
      // vector is walked by ldim.
      if (keep_pivots && k < pivots.length * static_cast<long>(pivots.width))
        pivots.data<int>()[k * (pivots.length == 1 ? pivots.ldim : pivots.stride)] =
            static_cast<int>(pivot - k);  // offset of the exchanged row, 0: none
      // The swap covers the full width, including the multipliers already stored on the left, so
      // that they stay with the rows they belong to.
      if (pivot != k)
        for (long j = 0; j < a.width; ++j) std::swap(a.at<T>(k, j), a.at<T>(pivot, j));
      const T diagonal = a.at<T>(k, k);
      if (diagonal == T{}) continue;  // a singular column leaves its multipliers at zero
      for (long i = k + 1; i < a.length; ++i) a.at<T>(i, k) /= diagonal;
      // Subtracts the step's contribution from the remaining block. For rows (4, 2) and (2, 5) the
      // multiplier is 2 / 4 = 0.5 and the last entry becomes 5 - 0.5 * 2 = 4.
      for (long j = k + 1; j < a.width; ++j)
        for (long i = k + 1; i < a.length; ++i) a.at<T>(i, j) -= a.at<T>(i, k) * a.at<T>(k, j);
    }
  });
}

int CRV_Copy_diag_to_mv(CRV_Obj d_obj, CRV_Obj vector) {
  // Every process takes the whole of D, lifts its diagonal into a duplicated
  // column and hands it to the vector's distribution through CRV_Copy.
  CRV_Obj whole = nullptr, diagonal = nullptr;
  CRV_Template t = nullptr;
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  int length = 0, width = 0;
  if (!CRV_Valid_object(d_obj) || !CRV_Valid_object(vector)) return 0;
  CRV_Obj_template(d_obj, &t);
  CRV_Obj_datatype(d_obj, &datatype);
  CRV_Obj_global_length(d_obj, &length);
  CRV_Obj_global_width(d_obj, &width);
  const int n = std::min(length, width);
  // The second object is created only if the first creation succeeded, and the copies run only
  // when both exist. A 5 by 3 matrix yields a diagonal of n = 3 values.
  if (n > 0 && CRV_Mscalar_create_conf_to(d_obj, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, &whole) == 0 &&
      CRV_Mscalar_create(datatype, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, n, 1, t, &diagonal) == 0) {
    CRV_Copy(d_obj, whole);
    const LocalPart w = crv::local_part(whole), v = crv::local_part(diagonal);
    crv::with_numeric_type(datatype, 0, [&]<class T>() {
      // The extra bounds keep the loop inside the local parts actually obtained, even if they are
      // smaller than n.
      for (long i = 0; i < n && i < w.length && i < w.width && i < v.length; ++i)
        v.at<T>(i, 0) = w.at<T>(i, i);
      return 0;
    });
    CRV_Copy(diagonal, vector);
  }
  // The frees stand outside the condition so that an object created before a later failure is
  // released too.
  CRV_Obj_free(&diagonal);
  CRV_Obj_free(&whole);
  return 0;
}

// Copies the triangle named by uplo onto the opposite one, leaving the diagonal alone. Values are
// copied without conjugation, so complex data becomes symmetric, not Hermitian. Indices are local,
// so the part must be the whole matrix.
int CRV_Symmetrize(int uplo, CRV_Obj a_obj) {
  return on_whole(a_obj, [&]<class T>(const LocalPart &a) {
    const long n = std::min(a.length, a.width);
    for (long j = 0; j < n; ++j)
      for (long i = j + 1; i < n; ++i) {
        if (uplo == CRV_LOWER_TRIANGULAR) a.at<T>(j, i) = a.at<T>(i, j);
        else a.at<T>(i, j) = a.at<T>(j, i);
      }
  });
}

// Clears the triangle named by uplo itself, not the opposite one. The diagonal is cleared as well
// unless diag is CRV_DIAG_NONUNIT: a 3 by 3 matrix with lower and unit keeps just its three
// entries above the diagonal.
int CRV_Set_triang_to_zero(int uplo, int diag, CRV_Obj a_obj) {
  return on_whole(a_obj, [&]<class T>(const LocalPart &a) {
    for (long j = 0; j < a.width; ++j)
      for (long i = 0; i < a.length; ++i) {
        const bool strict = uplo == CRV_LOWER_TRIANGULAR ? i > j : i < j;
        if (strict || (i == j && diag != CRV_DIAG_NONUNIT)) a.at<T>(i, j) = T{};
      }
  });
}

}  // extern "C"
