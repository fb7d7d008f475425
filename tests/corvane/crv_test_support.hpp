// Test fixtures for Corvane: process grids, a sequential model of who holds
// which element of every object kind, and element access through the public
// queries only.
#pragma once

#include <corvane.h>
#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

namespace crv_test {

struct GridShape {
  int nprows, npcols;
};

// Every factorisation of the world size.
inline std::vector<GridShape> grid_shapes() {
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  std::vector<GridShape> shapes;
  for (int r = 1; r <= size; ++r)
    if (size % r == 0) shapes.push_back({r, size / r});
  return shapes;
}

inline std::string grid_name(const GridShape &g) {
  return std::to_string(g.nprows) + "x" + std::to_string(g.npcols);
}

// Library initialised on one grid for the lifetime of the scope.
class GridScope {
 public:
  explicit GridScope(GridShape shape) {
    ok_ = CRV_Init(MPI_COMM_WORLD, shape.nprows, shape.npcols) == 0;
  }
  ~GridScope() { CRV_Finalize(); }
  GridScope(const GridScope &) = delete;
  GridScope &operator=(const GridScope &) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

class TemplateScope {
 public:
  explicit TemplateScope(int nb, int zero_or_one = 0) { CRV_Temp_create(nb, zero_or_one, &t_); }
  ~TemplateScope() { CRV_Temp_free(&t_); }
  TemplateScope(const TemplateScope &) = delete;
  TemplateScope &operator=(const TemplateScope &) = delete;
  CRV_Template get() const { return t_; }

 private:
  CRV_Template t_ = nullptr;
};

// Handle freed on scope exit.
class ObjScope {
 public:
  ObjScope() = default;
  ~ObjScope() { CRV_Obj_free(&obj_); }
  ObjScope(const ObjScope &) = delete;
  ObjScope &operator=(const ObjScope &) = delete;
  CRV_Obj *addr() { return &obj_; }
  CRV_Obj get() const { return obj_; }

 private:
  CRV_Obj obj_ = nullptr;
};

enum class Kind { Matrix, Mvector, PmvCol, PmvRow, Mscalar };

// What an object is, as the sequential model sees it.
struct Desc {
  Kind kind = Kind::Matrix;
  int length = 0, width = 0;
  int align_row = 0, align_col = 0;  // 0-based global position of element (0, 0)
  int owner_row = CRV_OWNER_ALL_ROWS, owner_col = CRV_OWNER_ALL_COLS;
  bool row_vectors = false;
};

// The distribution rule, written out independently of the library.
struct Model {
  int nb, nprows, npcols;

  bool row_held(const Desc &d, int i, int pr, int pc) const {
    const long gi = static_cast<long>(d.align_row) + i;
    switch (d.kind) {
      case Kind::Matrix:
      case Kind::PmvCol: return (gi / nb) % nprows == pr;
      case Kind::Mvector: {
        const long q = (gi / nb) % (static_cast<long>(nprows) * npcols);
        return q == pr + static_cast<long>(pc) * nprows;
      }
      case Kind::PmvRow:
      case Kind::Mscalar: return d.owner_row == CRV_OWNER_ALL_ROWS || d.owner_row == pr;
    }
    return false;
  }
  bool col_held(const Desc &d, int j, int pr, int pc) const {
    const long gj = static_cast<long>(d.align_col) + j;
    switch (d.kind) {
      case Kind::Matrix:
      case Kind::PmvRow: return (gj / (static_cast<long>(nb) * nprows)) % npcols == pc;
      case Kind::Mvector: return true;
      case Kind::PmvCol:
      case Kind::Mscalar: return d.owner_col == CRV_OWNER_ALL_COLS || d.owner_col == pc;
    }
    return false;
  }
  bool held(const Desc &d, int i, int j, int pr, int pc) const {
    return row_held(d, i, pr, pc) && col_held(d, j, pr, pc);
  }
  std::vector<int> local_rows(const Desc &d, int pr, int pc) const {
    std::vector<int> out;
    for (int i = 0; i < d.length; ++i)
      if (row_held(d, i, pr, pc)) out.push_back(i);
    return out;
  }
  std::vector<int> local_cols(const Desc &d, int pr, int pc) const {
    std::vector<int> out;
    for (int j = 0; j < d.width; ++j)
      if (col_held(d, j, pr, pc)) out.push_back(j);
    return out;
  }
};

inline Model model_of(CRV_Template t) { return Model{t->nb, t->nprows, t->npcols}; }

// Creates an object of the described kind (a view into a larger one when
// view_offset > 0, so that views are exercised with every kind).
inline int create(const Desc &d, MPI_Datatype type, CRV_Template t, CRV_Obj *out,
                  int view_offset = 0) {
  CRV_Obj whole = nullptr;
  const int L = d.length + view_offset, W = d.width + view_offset;
  const int ar = d.align_row - view_offset, ac = d.align_col - view_offset;
  int rc = 0;
  switch (d.kind) {
    case Kind::Matrix: rc = CRV_Matrix_create(type, L, W, t, ar, ac, &whole); break;
    case Kind::Mvector: rc = CRV_Mvector_create(type, L, W, t, ar, &whole); break;
    case Kind::PmvCol:
      rc = CRV_Pmvector_create(type, CRV_ONTO_COL, d.owner_col, L, W, t, ar, ac, &whole);
      break;
    case Kind::PmvRow:
      rc = CRV_Pmvector_create(type, CRV_ONTO_ROW, d.owner_row, L, W, t, ar, ac, &whole);
      break;
    case Kind::Mscalar:
      rc = CRV_Mscalar_create(type, d.owner_row, d.owner_col, L, W, t, &whole);
      break;
  }
  if (rc != 0) return rc;
  if (d.row_vectors) CRV_Obj_set_orientation(whole, CRV_ONTO_ROW);
  if (view_offset == 0) {
    *out = whole;
    return 0;
  }
  const int base = t->zero_or_one;
  rc = CRV_Obj_view(whole, d.length, d.width, view_offset + base, view_offset + base, out);
  CRV_Obj_free(&whole);
  return rc;
}

// Element (i, j) of an object in the model's local numbering.
template <class T>
T *element(CRV_Obj obj, const std::vector<int> &rows, const std::vector<int> &cols, int i,
           int j) {
  void *buffer = nullptr;
  int ldim = 0, stride = 0;
  CRV_Obj_local_buffer(obj, &buffer);
  CRV_Obj_local_ldim(obj, &ldim);
  CRV_Obj_local_stride(obj, &stride);
  const long li = std::lower_bound(rows.begin(), rows.end(), i) - rows.begin();
  const long lj = std::lower_bound(cols.begin(), cols.end(), j) - cols.begin();
  return static_cast<T *>(buffer) + li * stride + lj * ldim;
}

inline int my_row(CRV_Template t) { return t->myrow; }
inline int my_col(CRV_Template t) { return t->mycol; }

}  // namespace crv_test
