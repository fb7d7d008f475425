// What a local kernel sees of an operand: its local part as the object layer
// reports it, and the datatype dispatch that turns a kernel template into
// the s, d, c and z families.
#pragma once

#include <corvane.h>
#include <corvane_kernels.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <type_traits>

#include "crv_kernels_blas.hpp"

namespace crv {

struct LocalPart {
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  int objtype = 0;
  int length = 0, width = 0;  // local sizes
  int ldim = 1, stride = 1;
  void *buffer = nullptr;
  int project_onto = 0;
  bool valid = false;

  long elements() const { return static_cast<long>(length) * width; }
  template <class T>
  T *data() const {
    return static_cast<T *>(buffer);
  }
  template <class T>
  T &at(long i, long j) const {
    return static_cast<T *>(buffer)[i * stride + j * ldim];
  }
};

// Reads the local part through the object layer; invalid handles give an
// empty, invalid part (the layer has already warned).
inline LocalPart local_part(CRV_Obj obj) {
  LocalPart p;
  if (!obj || !CRV_Valid_object(obj)) return p;
  CRV_Obj_datatype(obj, &p.datatype);
  CRV_Obj_objtype(obj, &p.objtype);
  CRV_Obj_local_length(obj, &p.length);
  CRV_Obj_local_width(obj, &p.width);
  CRV_Obj_local_ldim(obj, &p.ldim);
  CRV_Obj_local_stride(obj, &p.stride);
  CRV_Obj_local_buffer(obj, &p.buffer);
  // Projected multivectors report their projection; every other kind counts
  // by its orientation (column vectors unless marked otherwise).
  if (p.objtype == CRV_PMVECTOR) CRV_Obj_project_onto(obj, &p.project_onto);
  else CRV_Obj_get_orientation(obj, &p.project_onto);
  if (p.ldim < 1) p.ldim = 1;
  p.valid = true;
  return p;
}

// First local element of a scalar operand. A scalar of another datatype, or
// one this process does not hold, cannot be read: the kernel then leaves its
// output alone rather than read past the scalar's storage.
template <class T>
bool read_scalar(const LocalPart &p, MPI_Datatype datatype, T &value) {
  if (!p.valid || p.datatype != datatype || p.elements() < 1 || !p.buffer) return false;
  value = *static_cast<const T *>(p.buffer);
  return true;
}

// Runs f.template operator()<T>() for the four numerical datatypes; returns
// `otherwise` for any other datatype.
template <class F>
int with_numeric_type(MPI_Datatype datatype, int otherwise, F &&f) {
  if (datatype == MPI_DOUBLE) return f.template operator()<double>();
  if (datatype == MPI_FLOAT) return f.template operator()<float>();
  if (datatype == MPI_DOUBLE_COMPLEX) return f.template operator()<std::complex<double>>();
  if (datatype == MPI_COMPLEX) return f.template operator()<std::complex<float>>();
  return otherwise;
}

template <class T>
struct real_of {
  using type = T;
};
template <class T>
struct real_of<std::complex<T>> {
  using type = T;
};
template <class T>
using real_t = typename real_of<T>::type;

template <class T>
constexpr bool is_complex_v = !std::is_same_v<T, real_t<T>>;

// Transposition and triangle codes as BLAS letters, as the kernels read them.
inline char trans_letter(int trans) {
  switch (trans) {
    case CRV_NO_TRANS:
    case CRV_CONJ: return 'N';
    case CRV_TRANS: return 'T';
    default: return 'C';
  }
}
inline bool not_transposed(int trans) { return trans == CRV_NO_TRANS || trans == CRV_CONJ; }

// Timer switch of the checking companions: timing is on while the table exists.
inline bool timings_on() { return CRV_TIMINGS != nullptr; }
inline void add_time(int slot, double seconds) {
  if (CRV_TIMINGS && slot >= 0 && slot < CRV_TIMINGS_SLOTS) CRV_TIMINGS[slot] += seconds;
}

// out := beta * out before a BLAS call with beta = 1. A zero beta clears the
// local part instead of multiplying, so that NaN or Inf left in an output
// the caller need not have set cannot survive into the result.
inline void scale_by_beta(CRV_Obj beta_obj, CRV_Obj out_obj) {
  const LocalPart beta = local_part(beta_obj), out = local_part(out_obj);
  const bool zero = with_numeric_type(out.datatype, 0, [&]<class T>() {
    T value{};
    return read_scalar(beta, out.datatype, value) && value == T{} ? 1 : 0;
  });
  if (!zero) {
    CRV_Local_scal(beta_obj, out_obj);
    return;
  }
  with_numeric_type(out.datatype, 0, [&]<class T>() {
    for (long j = 0; j < out.width; ++j)
      for (long i = 0; i < out.length; ++i) out.at<T>(i, j) = T{};
    return 0;
  });
}

// Triangle uplo of out := beta * out (the leading square of the local part);
// the other triangle is left alone. A zero beta clears, as in scale_by_beta.
// hermitian: beta counts by its real part and the diagonal comes out real.
inline void scale_triangle_by_beta(int uplo, CRV_Obj beta_obj, CRV_Obj out_obj,
                                   bool hermitian = false) {
  const LocalPart beta = local_part(beta_obj), out = local_part(out_obj);
  with_numeric_type(out.datatype, 0, [&]<class T>() {
    T value{};
    if (!read_scalar(beta, out.datatype, value)) return 0;
    if (hermitian) value = T(std::real(value));
    const long n = std::min(out.length, out.width);
    for (long j = 0; j < n; ++j) {
      const long first = uplo == CRV_LOWER_TRIANGULAR ? j : 0;
      const long last = uplo == CRV_LOWER_TRIANGULAR ? n : j + 1;
      for (long i = first; i < last; ++i)
        out.at<T>(i, j) = value == T{} ? T{} : value * out.at<T>(i, j);
      if (hermitian) out.at<T>(j, j) = T(std::real(out.at<T>(j, j)));
    }
    return 0;
  });
}

// Drops the imaginary part of every local element (scalars of a Hermitian
// update count by their real parts).
inline void keep_real_part(CRV_Obj obj) {
  const LocalPart p = local_part(obj);
  with_numeric_type(p.datatype, 0, [&]<class T>() {
    if constexpr (is_complex_v<T>)
      for (long j = 0; j < p.width; ++j)
        for (long i = 0; i < p.length; ++i) p.at<T>(i, j) = T(std::real(p.at<T>(i, j)));
    return 0;
  });
}

// Triangle uplo of C := alpha * (op_p(P1) * op_q(Q1) + op_p(P2) * op_q(Q2))
// + beta * C on local parts, the other triangle untouched; op_p and op_q are
// CRV_NO_TRANS, CRV_TRANS or CRV_CONJ_TRANS. Serves rank-2k updates whose
// two products are not transposes of each other (conjugated operands).
int local_two_products_on_triangle(int uplo, int trans_p, int trans_q, CRV_Obj alpha, CRV_Obj p1,
                                   CRV_Obj q1, CRV_Obj p2, CRV_Obj q2, CRV_Obj beta, CRV_Obj c);

// Pops one name from the routine stack into a scratch slot.
inline void pop_name() {
  char name[CRV_ROUTINE_NAME_SIZE];
  CRV_Routine_stack_pop(name);
}

}  // namespace crv
