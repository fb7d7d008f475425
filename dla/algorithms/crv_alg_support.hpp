// Small helpers shared by the blocked parallel operations: an owning handle
// for temporaries (views, workspaces, constants) and global-size queries.
#pragma once

#include <corvane.h>
#include <corvane_algorithms.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <utility>

namespace crv_alg {

// Owns one object handle and frees it on scope exit; out() hands the slot to
// a creation or split routine, which replaces whatever the slot held.
class Handle {
 public:
  Handle() = default;
  ~Handle() { reset(); }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  Handle(Handle &&other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  Handle &operator=(Handle &&other) noexcept {
    if (this != &other) {
      reset();
      obj_ = std::exchange(other.obj_, nullptr);
    }
    return *this;
  }
  CRV_Obj *out() { return &obj_; }
  CRV_Obj get() const { return obj_; }
  operator CRV_Obj() const { return obj_; }
  void reset() {
    if (obj_) CRV_Obj_free(&obj_);
    obj_ = nullptr;
  }

 private:
  CRV_Obj obj_ = nullptr;
};

inline int length_of(CRV_Obj obj) {
  int n = 0;
  CRV_Obj_global_length(obj, &n);
  return n;
}
inline int width_of(CRV_Obj obj) {
  int n = 0;
  CRV_Obj_global_width(obj, &n);
  return n;
}
inline int index_base(CRV_Obj obj) {
  CRV_Template t = nullptr;
  CRV_Obj_template(obj, &t);
  return t ? t->zero_or_one : 0;
}

// True when every object is valid, of one datatype and on one template: the
// routers do nothing otherwise (the checked operations have warned).
inline bool same_kind(std::initializer_list<CRV_Obj> objs) {
  MPI_Datatype first_type = MPI_DATATYPE_NULL;
  CRV_Template first_template = nullptr;
  bool first = true;
  for (CRV_Obj obj : objs) {
    if (!obj || !CRV_Valid_object(obj)) return false;
    MPI_Datatype type = MPI_DATATYPE_NULL;
    CRV_Template t = nullptr;
    CRV_Obj_datatype(obj, &type);
    CRV_Obj_template(obj, &t);
    if (first) {
      first_type = type;
      first_template = t;
      first = false;
    } else if (type != first_type || t != first_template) {
      return false;
    }
  }
  return true;
}

// True when the first `extent` rows (side CRV_SIDE_TOP) or columns
// (CRV_SIDE_LEFT) of obj lie in one distribution block, hence on one process
// row (column): a local kernel then sees them whole.
inline bool within_one_block(CRV_Obj obj, int side, int extent) {
  int size = 0, owner = 0;
  return CRV_Obj_split_size(obj, side, &size, &owner) == 0 && size >= extent;
}

// Why A cannot be inverted or factored as a square matrix (not a matrix,
// not square, not a numeric datatype), or null when it can.
inline const char *square_matrix_problem(CRV_Obj A) {
  if (!A || !CRV_Valid_object(A)) return "A must be a matrix";
  int type = 0;
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  CRV_Obj_objtype(A, &type);
  CRV_Obj_datatype(A, &datatype);
  if (type != CRV_MATRIX) return "A must be a matrix";
  if (length_of(A) != width_of(A)) return "A must be square";
  if (datatype != MPI_FLOAT && datatype != MPI_DOUBLE && datatype != MPI_COMPLEX &&
      datatype != MPI_DOUBLE_COMPLEX)
    return "datatype not supported";
  return nullptr;
}

// View of rows [row, row + m) and columns [col, col + n) (0-based), with the
// given orientation mark.
inline Handle view(CRV_Obj obj, int row, int col, int m, int n, int orientation = CRV_ONTO_COL) {
  Handle h;
  const int base = index_base(obj);
  CRV_Obj_view(obj, m, n, row + base, col + base, h.out());
  if (h.get()) CRV_Obj_set_orientation(h, orientation);
  return h;
}

// The constants -1, 0 and 1 conformal to obj (only those asked for).
struct Constants {
  Handle minus_one, zero, one;
  Constants(CRV_Obj obj, bool want_minus_one, bool want_zero) {
    CRV_Create_constants_conf_to(obj, want_minus_one ? minus_one.out() : nullptr,
                                 want_zero ? zero.out() : nullptr, one.out());
  }
};

// Projected workspace conformal to obj with `vectors` vectors, held by all
// processes along the projection.
inline Handle col_workspace(CRV_Obj conformal_to, int vectors) {
  Handle h;
  CRV_Pmvector_create_conf_to(conformal_to, CRV_ONTO_COL, CRV_OWNER_ALL_COLS, vectors, h.out());
  return h;
}
inline Handle row_workspace(CRV_Obj conformal_to, int vectors) {
  Handle h;
  CRV_Pmvector_create_conf_to(conformal_to, CRV_ONTO_ROW, CRV_OWNER_ALL_ROWS, vectors, h.out());
  return h;
}

// The diagonal block held whole by every process.
inline Handle duplicated(CRV_Obj block) {
  Handle h;
  CRV_Mscalar_create_conf_to(block, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, h.out());
  if (h.get()) CRV_Copy(block, h);
  return h;
}

// This process's local part of an object as raw storage: element (i, j) at
// data + (i * stride + j * ldim) * element_size.
struct LocalPart {
  std::byte *data = nullptr;
  int length = 0, width = 0, ldim = 0, stride = 1;
  int element_size = 0;
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  explicit LocalPart(CRV_Obj obj) {
    void *buffer = nullptr;
    CRV_Obj_local_length(obj, &length);
    CRV_Obj_local_width(obj, &width);
    CRV_Obj_local_ldim(obj, &ldim);
    CRV_Obj_local_stride(obj, &stride);
    CRV_Obj_local_buffer(obj, &buffer);
    CRV_Obj_datatype(obj, &datatype);
    MPI_Type_size(datatype, &element_size);
    data = static_cast<std::byte *>(buffer);
    if (!data) length = width = 0;
  }
  std::byte *at(int i, int j) const {
    return data + (static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j) * ldim) *
                      element_size;
  }
};

}  // namespace crv_alg
