// Local parts: transfers between an object's local part and a caller's
// buffer, and element-wise fills of the local part.
#include <corvane.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "crv_object_layer.hpp"

namespace crv {
namespace {

// Get and AddToBuffer write to the caller's buffer; Set and AddToObject write to the object. In
// all four, conjugation applies to the value being read.
enum class Transfer { Get, Set, AddToObject, AddToBuffer };

// Walks the local part in its own order and computes the matching place in the buffer, so
// transposition affects the buffer index alone. With stride 1 and ldim 10, local element (2, 1)
// pairs with buffer[12], or with buffer[21] when transposed.
template <class T>
void transfer(const ObjectRecord &r, int trans, T *buffer, long ldim, long stride, Transfer mode) {
  const bool transpose = trans == CRV_TRANS || trans == CRV_CONJ_TRANS;
  const bool conjugate = trans == CRV_CONJ || trans == CRV_CONJ_TRANS;
  for (long j = 0; j < r.local_width; ++j) {
    for (long i = 0; i < r.local_length; ++i) {
      T &local = *reinterpret_cast<T *>(r.local_at(i, j));
      T &outside = transpose ? buffer[j * stride + i * ldim] : buffer[i * stride + j * ldim];
      switch (mode) {
        case Transfer::Get: outside = conjugate ? conj_if(local) : local; break;
        case Transfer::Set: local = conjugate ? conj_if(outside) : outside; break;
        case Transfer::AddToObject: local += conjugate ? conj_if(outside) : outside; break;
        case Transfer::AddToBuffer: outside += conjugate ? conj_if(local) : local; break;
      }
    }
  }
}

// Shared checks and type dispatch for the four public transfers. A rejected argument gives a
// warning and 1 before any element has been touched.
int local_transfer(const char *routine, CRV_Obj obj, int trans, int m, int n, void *buffer,
                   int ldim, int stride, Transfer mode) {
  const ObjectRecord *r = checked(obj, routine);
  if (!r) return 1;
  if (!CRV_Valid_trans_parameter(trans)) {
    CRV_Warning((std::string(routine) + ": invalid trans").c_str());
    return 1;
  }
  const bool transpose = trans == CRV_TRANS || trans == CRV_CONJ_TRANS;
  // rows and cols describe the buffer, not the object: a transposed transfer of a 4 by 3 local
  // part uses a 3 by 4 buffer.
  const int rows = transpose ? r->local_width : r->local_length;
  const int cols = transpose ? r->local_length : r->local_width;
  // Get is exempt because its caller learns the shape from the call and has none to state.
  if (mode != Transfer::Get && (m != rows || n != cols)) {
    CRV_Warning((std::string(routine) + ": buffer shape does not match the local part").c_str());
    return 1;
  }
  // Processes that hold nothing succeed here, before the buffer is checked, so they may pass a
  // null buffer.
  if (rows == 0 || cols == 0) return 0;
  // Columns of the buffer must not overlap.
  if (!buffer || stride < 1 || ldim < 1 ||
      (cols > 1 && static_cast<long>(ldim) < static_cast<long>(rows - 1) * stride + 1)) {
    // With 4 rows at stride 2 a column spans 3 * 2 + 1 = 7 elements, so ldim must be at least 7. A
    // single column needs no such distance.
    CRV_Warning((std::string(routine) + ": invalid buffer, ldim or stride").c_str());
    return 1;
  }
  return with_element_type(r->datatype, [&]<class T>() {
    transfer<T>(*r, trans, static_cast<T *>(buffer), ldim, stride, mode);
    return 0;
  });
}

// Converts through complex double so that one path serves all pairs of types. A datatype outside
// the list leaves the value at zero, so callers must validate it first.
template <class T>
T convert_value(MPI_Datatype datatype, const void *value) {
  std::complex<double> v;
  if (datatype == MPI_DOUBLE) v = *static_cast<const double *>(value);
  else if (datatype == MPI_FLOAT) v = *static_cast<const float *>(value);
  else if (datatype == MPI_INT) v = *static_cast<const int *>(value);
  else if (datatype == MPI_DOUBLE_COMPLEX) v = *static_cast<const std::complex<double> *>(value);
  else if (datatype == MPI_COMPLEX) {
    const auto c = *static_cast<const std::complex<float> *>(value);
    v = {c.real(), c.imag()};
  }
  // A real target keeps the real part and drops the rest: 3+2i becomes 3.
  if constexpr (is_complex<T>::value) return T(static_cast<typename T::value_type>(v.real()),
                                              static_cast<typename T::value_type>(v.imag()));
  else return static_cast<T>(v.real());
}

// Calls f(element, relative row, relative column) on every local element.
template <class T, class F>
void for_each_local(const ObjectRecord &r, F &&f) {
  // Maps local positions to positions within the object, so a callback can test i == j for the
  // diagonal even when this process holds scattered rows and columns.
  const std::vector<int> rows = local_row_indices(r), cols = local_col_indices(r);
  for (long j = 0; j < r.local_width; ++j)
    for (long i = 0; i < r.local_length; ++i)
      f(*reinterpret_cast<T *>(r.local_at(i, j)), rows[static_cast<std::size_t>(i)],
        cols[static_cast<std::size_t>(j)]);
}

}  // namespace
}  // namespace crv

using crv::ObjectRecord;

extern "C" {

// Reports the buffer shape through m and n, either of which may be null, before the transfer runs.
// The shape is therefore set even when the buffer is then rejected.
int CRV_Obj_get_local_contents(CRV_Obj obj, int trans, int *m, int *n, void *buffer, int ldim,
                               int stride) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Obj_get_local_contents");
  if (!r) return 1;
  const bool transpose = trans == CRV_TRANS || trans == CRV_CONJ_TRANS;
  if (m) *m = transpose ? r->local_width : r->local_length;
  if (n) *n = transpose ? r->local_length : r->local_width;
  return crv::local_transfer("CRV_Obj_get_local_contents", obj, trans, 0, 0, buffer, ldim, stride,
                             crv::Transfer::Get);
}

// Dropping const is sound because Set reads from the buffer and writes to the object alone.
int CRV_Obj_set_local_contents(int trans, int m, int n, const void *buffer, int ldim, int stride,
                               CRV_Obj obj) {
  return crv::local_transfer("CRV_Obj_set_local_contents", obj, trans, m, n,
                             const_cast<void *>(buffer), ldim, stride, crv::Transfer::Set);
}

int CRV_Obj_add_from_local_contents(int trans, int m, int n, const void *buffer, int ldim,
                                    int stride, CRV_Obj obj) {
  return crv::local_transfer("CRV_Obj_add_from_local_contents", obj, trans, m, n,
                             const_cast<void *>(buffer), ldim, stride,
                             crv::Transfer::AddToObject);
}

int CRV_Obj_add_to_local_contents(int trans, int m, int n, void *buffer, int ldim, int stride,
                                  CRV_Obj obj) {
  return crv::local_transfer("CRV_Obj_add_to_local_contents", obj, trans, m, n, buffer, ldim,
                             stride, crv::Transfer::AddToBuffer);
}

// Leading dimensions count elements, not bytes. An empty block succeeds before the other arguments
// are looked at.
int crv_array_copy_new(MPI_Datatype datatype, int m, int n, const void *source, int source_ldim,
                       void *target, int target_ldim) {
  const int size = crv::element_size(datatype);
  if (m <= 0 || n <= 0) return 0;
  if (size == 0 || !source || !target || source_ldim < m || target_ldim < m) {
    CRV_Warning("crv_array_copy_new: invalid arguments");
    return 1;
  }
  const auto *from = static_cast<const unsigned char *>(source);
  auto *to = static_cast<unsigned char *>(target);
  // Copying column by column leaves the target's entries between m and target_ldim untouched.
  // memmove allows overlap within the column being copied.
  for (long j = 0; j < n; ++j)
    std::memmove(to + j * static_cast<long>(target_ldim) * size,
                 from + j * static_cast<long>(source_ldim) * size,
                 static_cast<std::size_t>(m) * static_cast<std::size_t>(size));
  return 0;
}

// Works by columns because the gap between them, when the leading dimension exceeds the local
// length, does not belong to the object.
int CRV_Obj_set_to_zero(CRV_Obj obj) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Obj_set_to_zero");
  if (!r) return 1;
  for (long j = 0; j < r->local_width; ++j)
    std::memset(r->local_at(0, j), 0,
                static_cast<std::size_t>(r->local_length) * static_cast<std::size_t>(r->elem_size));
  return 0;
}

// The integer 1 is converted to the object's own element type by CRV_Obj_set, which also reports
// an invalid object.
int CRV_Obj_set_to_one(CRV_Obj obj) {
  const int one = 1;
  return CRV_Obj_set(obj, MPI_INT, &one);
}

int CRV_Obj_set_to_identity(CRV_Obj obj) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Obj_set_to_identity");
  if (!r) return 1;
  return crv::with_element_type(r->datatype, [&]<class T>() {
    crv::for_each_local<T>(*r, [](T &x, int i, int j) { x = i == j ? T(1) : T(0); });
    return 0;
  });
}

// Real objects are left unchanged and still return 0, so callers need not check the type first.
int CRV_Conjugate(CRV_Obj obj) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Conjugate");
  if (!r) return 1;
  return crv::with_element_type(r->datatype, [&]<class T>() {
    if constexpr (crv::is_complex<T>::value)
      crv::for_each_local<T>(*r, [](T &x, int, int) { x = std::conj(x); });
    return 0;
  });
}

// The datatype describes value, not the object, and the two may differ. The conversion happens
// once, before the fill.
int CRV_Obj_set(CRV_Obj obj, MPI_Datatype datatype, const void *value) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Obj_set");
  if (!r) return 1;
  if (!value || !CRV_Valid_datatype(datatype)) {
    CRV_Warning("CRV_Obj_set: invalid value or datatype");
    return 1;
  }
  return crv::with_element_type(r->datatype, [&]<class T>() {
    const T v = crv::convert_value<T>(datatype, value);
    for (long j = 0; j < r->local_width; ++j)
      std::fill_n(reinterpret_cast<T *>(r->local_at(0, j)), r->local_length, v);
    return 0;
  });
}

// Replaces the diagonal and leaves all other elements alone. The shape of diag is free as long as
// it has at least min(length, width) elements, but its datatype must equal the object's since
// nothing is converted.
int CRV_Obj_set_diagonal(CRV_Obj obj, CRV_Obj diag) {
  const ObjectRecord *r = crv::checked(obj, "CRV_Obj_set_diagonal");
  const ObjectRecord *d = crv::checked(diag, "CRV_Obj_set_diagonal");
  if (!r || !d) return 1;
  const long k = std::min(r->length, r->width);
  if (static_cast<long>(d->length) * d->width < k || d->datatype != r->datatype) {
    CRV_Warning("CRV_Obj_set_diagonal: diagonal does not match the object");
    return 1;
  }
  // Every process gets all values, then sets the diagonal elements it holds.
  CRV_Obj values = nullptr;
  if (CRV_Mscalar_create_conf_to(diag, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, &values) != 0)
    return 1;
  // A failed copy skips the update but still reaches the free below, and its code is returned.
  int rc = CRV_Copy(diag, values);
  if (rc == 0) {
    const ObjectRecord *v = crv::lookup(values);
    rc = crv::with_element_type(r->datatype, [&]<class T>() {
      // Column-major walk of the duplicated copy gives the values in order.
      std::vector<T> flat;
      for (long j = 0; j < v->local_width; ++j)
        for (long i = 0; i < v->local_length; ++i)
          flat.push_back(*reinterpret_cast<const T *>(v->local_at(i, j)));
      // i indexes the gathered values directly: element (2, 2) takes flat[2], wherever it is
      // stored locally.
      crv::for_each_local<T>(*r, [&](T &x, int i, int j) {
        if (i == j && i < k) x = flat[static_cast<std::size_t>(i)];
      });
      return 0;
    });
  }
  CRV_Obj_free(&values);
  return rc;
}

}  // extern "C"
