// Local level-1 kernels: BLAS on this process's part of each operand, chosen
// by the operand's datatype; the level-1 checking companions; the complex
// reciprocals; and the largest entry / largest difference of local parts.
#include <corvane.h>

#include <algorithm>
#include <cmath>
#include <mpi.h>

#include "crv_kernels_local.hpp"

namespace {

using crv::LocalPart;

constexpr const char *kSource = "CRV_Local_BLAS1";

// A local vector as swap, asum, nrm2 and dot walk it: along its row when it
// has one local row, else down its first column.
struct Strided {
  int count = 0, inc = 1;
};
Strided walk(const LocalPart &p) {
  if (p.length == 1) return {p.width, p.ldim};
  return {p.length, p.stride};
}

// Reductions store a float for single-precision data and a double otherwise.
template <class T>
void store_result(CRV_Obj result, crv::real_t<T> value) {
  const LocalPart r = crv::local_part(result);
  if (!r.valid || r.elements() < 1 || !r.buffer) return;
  int element_bytes = 0;
  MPI_Type_size(r.datatype, &element_bytes);
  if (element_bytes < static_cast<int>(sizeof(value))) return;
  *static_cast<crv::real_t<T> *>(r.buffer) = value;
}

// Columns (or, for row projections, rows) of x scaled by one factor.
template <class T>
void scale_lines(const LocalPart &x, T factor) {
  if (x.project_onto == CRV_ONTO_ROW) {
    for (long i = 0; i < x.length; ++i)
      crv::blas::scal(x.width, factor, x.data<T>() + i * x.stride, x.ldim);
  } else {
    for (long j = 0; j < x.width; ++j)
      crv::blas::scal(x.length, factor, x.data<T>() + j * x.ldim, x.stride);
  }
}

template <class T>
double magnitude(T v) {
  if constexpr (crv::is_complex_v<T>) {
    const double re = v.real(), im = v.imag();
    return std::sqrt(re * re + im * im);
  } else {
    return std::fabs(static_cast<double>(v));
  }
}

// Timer and allocator balance of the level-1 checking pairs. One timer is
// shared by the four pairs; each pair keeps its own balance.
double level1_start = 0.0;

struct Level1Pair {
  const char *operation, *enter, *exit;
  int slot;
  long balance = 0;
};
Level1Pair scal_pair{"CRV_Local_scal", "CRV_Local_scal_enter", "CRV_Local_scal_exit", 16};
Level1Pair inv_scal_pair{"CRV_Local_inv_scal", "CRV_Local_inv_scal_enter",
                         "CRV_Local_inv_scal_exit", 16};
Level1Pair copy_pair{"CRV_Local_copy", "CRV_Local_copy_enter", "CRV_Local_copy_exit", 12};
Level1Pair iamax_pair{"CRV_Local_iamax", "CRV_Local_iamax_enter", "CRV_Local_iamax_exit", 14};

int level1_enter(Level1Pair &pair) {
  if (crv::timings_on()) level1_start = MPI_Wtime();
  CRV_Routine_stack_push(pair.operation);
  CRV_Routine_stack_push(pair.enter);
  pair.balance = CRV_Total_size_malloced();
  crv::pop_name();
  return 0;
}

int level1_exit(Level1Pair &pair) {
  CRV_Routine_stack_push(pair.exit);
  if (CRV_Total_size_malloced() != pair.balance) CRV_Warning("Memory discrepency");
  crv::pop_name();
  crv::pop_name();
  if (crv::timings_on()) crv::add_time(pair.slot, MPI_Wtime() - level1_start);
  return 0;
}

template <class T>
T complex_reciprocal(T z, int line) {
  using R = crv::real_t<T>;
  const R x = z.real(), y = z.imag();
  if (x == R(0) && y == R(0)) CRV_Abort("complex divide by 0", line, "CRV_seq_lu");
  // Scaled by the larger part so that the squares neither overflow nor
  // underflow.
  const R s = std::max(std::fabs(x), std::fabs(y));
  const R a = x / s, c = y / s, d = a * a + c * c;
  return T((a / d) / s, (-c / d) / s);
}

// The kernels with a checking pair: entry check, work, exit check.
template <class Work>
int checked(int (*enter)(CRV_Obj, CRV_Obj), int (*exit)(CRV_Obj, CRV_Obj), CRV_Obj a, CRV_Obj b,
            Work &&work) {
  const bool checking = CRV_ERROR_CHECKING != 0;
  if (checking) enter(a, b);
  work();
  return checking ? exit(a, b) : 0;
}

template <class T>
void inv_scal_typed(const LocalPart &alpha, const LocalPart &x) {
  T value{};
  if (!crv::read_scalar(alpha, x.datatype, value)) return;
  T factor{};
  if constexpr (std::is_same_v<T, std::complex<float>>) factor = complex_reciprocal(value, 168);
  else if constexpr (std::is_same_v<T, std::complex<double>>) factor = complex_reciprocal(value, 144);
  else factor = T(1) / value;  // a real zero gives an infinite factor
  scale_lines(x, factor);
}

}  // namespace

extern "C" {

crv_complex complex_inverse(crv_complex z) {
  const auto r = complex_reciprocal(std::complex<float>(z.real, z.imag), 168);
  return {r.real(), r.imag()};
}

crv_double_complex double_complex_inverse(crv_double_complex z) {
  const auto r = complex_reciprocal(std::complex<double>(z.real, z.imag), 144);
  return {r.real(), r.imag()};
}

int CRV_Local_swap(CRV_Obj x_obj, CRV_Obj y_obj) {
  const LocalPart x = crv::local_part(x_obj), y = crv::local_part(y_obj);
  if (!x.valid || !y.valid || x.datatype != y.datatype) return 0;
  if (x.length == 0 || x.width == 0 || y.length == 0 || y.width == 0) return 0;
  const Strided xs = walk(x), ys = walk(y);
  // The count comes from x; a shorter y bounds it so that y is never overrun.
  const int n = std::min(xs.count, ys.count);
  if (x.datatype == MPI_INT) {
    for (long e = 0; e < n; ++e)
      std::swap(x.data<int>()[e * xs.inc], y.data<int>()[e * ys.inc]);
    return 0;
  }
  return crv::with_numeric_type(x.datatype, 0, [&]<class T>() {
    crv::blas::swap(n, x.data<T>(), xs.inc, y.data<T>(), ys.inc);
    return 0;
  });
}

int CRV_Local_asum(CRV_Obj x_obj, CRV_Obj result) {
  CRV_Obj_set_to_zero(result);
  const LocalPart x = crv::local_part(x_obj);
  if (!x.valid || x.elements() == 0) return 0;
  const Strided xs = walk(x);
  return crv::with_numeric_type(x.datatype, 0, [&]<class T>() {
    store_result<T>(result, crv::blas::asum(xs.count, x.data<T>(), xs.inc));
    return 0;
  });
}

int CRV_Local_nrm2(CRV_Obj x_obj, CRV_Obj result) {
  CRV_Obj_set_to_zero(result);
  const LocalPart x = crv::local_part(x_obj);
  if (!x.valid || x.elements() == 0) return 0;
  const Strided xs = walk(x);
  return crv::with_numeric_type(x.datatype, 0, [&]<class T>() {
    store_result<T>(result, crv::blas::nrm2(xs.count, x.data<T>(), xs.inc));
    return 0;
  });
}

int CRV_Local_dot(CRV_Obj x_obj, CRV_Obj y_obj, CRV_Obj result) {
  CRV_Obj_set_to_zero(result);
  const LocalPart x = crv::local_part(x_obj), y = crv::local_part(y_obj);
  if (!x.valid || !y.valid) return 0;
  if (x.datatype != MPI_DOUBLE) CRV_Abort("datatype not yet supported", 501, kSource);
  if (x.elements() == 0 || y.datatype != MPI_DOUBLE || y.elements() == 0) return 0;
  const Strided xs = walk(x), ys = walk(y);
  const int n = std::min(xs.count, ys.count);
  store_result<double>(result, ddot_(&n, x.data<double>(), &xs.inc, y.data<double>(), &ys.inc));
  return 0;
}

int CRV_Local_axpy(CRV_Obj alpha_obj, CRV_Obj x_obj, CRV_Obj y_obj) {
  const LocalPart alpha = crv::local_part(alpha_obj);
  const LocalPart x = crv::local_part(x_obj), y = crv::local_part(y_obj);
  if (!x.valid || !y.valid || x.datatype != y.datatype || x.elements() == 0) return 0;
  // x's shape drives the loop; y bounds it so that y is never overrun.
  const int rows = std::min(x.length, y.length), cols = std::min(x.width, y.width);
  return crv::with_numeric_type(x.datatype, 0, [&]<class T>() {
    T a{};
    if (!crv::read_scalar(alpha, x.datatype, a)) return 0;
    for (long j = 0; j < cols; ++j)
      crv::blas::axpy(rows, a, x.data<T>() + j * x.ldim, 1, y.data<T>() + j * y.ldim, 1);
    return 0;
  });
}

int CRV_Local_add(CRV_Obj x, CRV_Obj y) {
  CRV_Obj one = nullptr;
  if (CRV_Create_constants_conf_to(x, nullptr, nullptr, &one) == 0) CRV_Local_axpy(one, x, y);
  CRV_Obj_free(&one);
  return 0;
}

int CRV_Local_scal(CRV_Obj alpha_obj, CRV_Obj x_obj) {
  return checked(CRV_Local_scal_enter, CRV_Local_scal_exit, alpha_obj, x_obj, [&] {
    const LocalPart alpha = crv::local_part(alpha_obj), x = crv::local_part(x_obj);
    if (!x.valid || x.elements() == 0) return;
    crv::with_numeric_type(x.datatype, 0, [&]<class T>() {
      T a{};
      if (crv::read_scalar(alpha, x.datatype, a)) scale_lines(x, a);
      return 0;
    });
  });
}

int CRV_Local_inv_scal(CRV_Obj alpha_obj, CRV_Obj x_obj) {
  return checked(CRV_Local_inv_scal_enter, CRV_Local_inv_scal_exit, alpha_obj, x_obj, [&] {
    const LocalPart alpha = crv::local_part(alpha_obj), x = crv::local_part(x_obj);
    if (!x.valid || x.elements() == 0) return;
    crv::with_numeric_type(x.datatype, 0, [&]<class T>() {
      inv_scal_typed<T>(alpha, x);
      return 0;
    });
  });
}

int CRV_Local_copy(CRV_Obj x_obj, CRV_Obj y_obj) {
  return checked(CRV_Local_copy_enter, CRV_Local_copy_exit, x_obj, y_obj, [&] {
    const LocalPart x = crv::local_part(x_obj), y = crv::local_part(y_obj);
    if (!x.valid || !y.valid || x.elements() == 0 || y.elements() == 0) return;
    // y must hold all of x's local part in the same datatype, else nothing
    // is written (its buffer would be overrun).
    if (x.datatype != y.datatype || y.length < x.length || y.width < x.width) return;
    int m = 0, n = 0;
    CRV_Obj_get_local_contents(x_obj, CRV_NO_TRANS, &m, &n, y.buffer, y.ldim, y.stride);
  });
}

double CRV_Local_abs_max(CRV_Obj a_obj) {
  const LocalPart a = crv::local_part(a_obj);
  double largest = 0.0;
  const int rc = crv::with_numeric_type(a.datatype, -1, [&]<class T>() {
    for (long j = 0; j < a.width; ++j)
      for (long i = 0; i < a.length; ++i) largest = std::max(largest, magnitude(a.at<T>(i, j)));
    return 0;
  });
  if (rc != 0) {
    CRV_Warning("CRV_Local_abs_max: datatype not supported\n");
    return 0.0;
  }
  return largest;
}

double CRV_Local_abs_diff(CRV_Obj a_obj, CRV_Obj b_obj) {
  const LocalPart a = crv::local_part(a_obj), b = crv::local_part(b_obj);
  double largest = 0.0;
  // A's sizes govern; a smaller B bounds them so that B is never overrun.
  const long rows = std::min(a.length, b.length), cols = std::min(a.width, b.width);
  const int rc = a.datatype != b.datatype
                     ? -1
                     : crv::with_numeric_type(a.datatype, -1, [&]<class T>() {
                         for (long j = 0; j < cols; ++j)
                           for (long i = 0; i < rows; ++i)
                             largest = std::max(largest, magnitude(a.at<T>(i, j) - b.at<T>(i, j)));
                         return 0;
                       });
  if (rc != 0) {
    CRV_Warning("CRV_Local_abs_diff: datatype not supported\n");
    return 0.0;
  }
  return largest;
}

int CRV_Local_scal_enter(CRV_Obj, CRV_Obj) { return level1_enter(scal_pair); }
int CRV_Local_scal_exit(CRV_Obj, CRV_Obj) { return level1_exit(scal_pair); }
int CRV_Local_inv_scal_enter(CRV_Obj, CRV_Obj) { return level1_enter(inv_scal_pair); }
int CRV_Local_inv_scal_exit(CRV_Obj, CRV_Obj) { return level1_exit(inv_scal_pair); }
int CRV_Local_copy_enter(CRV_Obj, CRV_Obj) { return level1_enter(copy_pair); }
int CRV_Local_copy_exit(CRV_Obj, CRV_Obj) { return level1_exit(copy_pair); }
int CRV_Local_iamax_enter(CRV_Obj, CRV_Obj, CRV_Obj) { return level1_enter(iamax_pair); }
int CRV_Local_iamax_exit(CRV_Obj, CRV_Obj, CRV_Obj) { return level1_exit(iamax_pair); }

}  // extern "C"
