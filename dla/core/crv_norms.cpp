// Local parts of the matrix one- and infinity-norms, the element-wise
// product of conformal objects, and scaling by a diagonal.
#include <corvane.h>

#include <algorithm>

#include "crv_kernels_local.hpp"

namespace {

using crv::LocalPart;

// alpha := largest asum over the local columns (lines_are_rows false) or rows.
int local_norm(CRV_Obj a_obj, CRV_Obj alpha_obj, bool rows, const char *unsupported) {
  // alpha receives the largest sum found in this process's part of A; nothing is combined across
  // processes here. If that part is empty the result is 0, the starting value.
  const LocalPart alpha = crv::local_part(alpha_obj), a = crv::local_part(a_obj);
  if (!alpha.valid || alpha.elements() == 0 || !alpha.buffer) return 0;
  int element_bytes = 0;
  MPI_Type_size(alpha.datatype, &element_bytes);
  const int rc = crv::with_numeric_type(a.datatype, -1, [&]<class T>() {
    using R = crv::real_t<T>;
    // R is the real type behind T, so a double complex A writes one 8-byte double. An alpha with
    // 4-byte elements is too small for that and is left unwritten.
    if (element_bytes < static_cast<int>(sizeof(R))) return 0;
    R largest = 0;
    // Row i starts i * stride into the buffer and steps by ldim; for columns the two swap roles.
    // With stride 1 and ldim 4, row 2 of a part with three columns is read at 2, 6 and 10.
    if (rows) {
      for (long i = 0; i < a.length; ++i)
        largest = std::max(largest, crv::blas::asum(a.width, a.data<T>() + i * a.stride, a.ldim));
    } else {
      for (long j = 0; j < a.width; ++j)
        largest = std::max(largest, crv::blas::asum(a.length, a.data<T>() + j * a.ldim, a.stride));
    }
    *alpha.data<R>() = largest;
    return 0;
  });
  // The -1 comes from with_numeric_type for a datatype it does not cover. It ends as a warning,
  // with alpha keeping its old value and the caller still getting 0.
  if (rc != 0) CRV_Warning(unsupported);
  return 0;
}


}  // namespace

extern "C" {

// The one-norm needs column sums and the infinity-norm row sums, hence false here and true below.
int CRV_Local_matrix_one_norm(CRV_Obj A, CRV_Obj alpha) {
  return local_norm(A, alpha, false, "CRV_Local_matrix_one_norm: datatype not yet implemented");
}

int CRV_Local_matrix_infinity_norm(CRV_Obj A, CRV_Obj alpha) {
  return local_norm(A, alpha, true, "CRV_Local_matrix_infinity_norm: datatype not yet implemented");
}

int CRV_Elementwise_mult(CRV_Obj x_obj, CRV_Obj y_obj, CRV_Obj z_obj) {
  constexpr const char *kSource = "CRV_Elementwise_mult";
  int type[3] = {0, 0, 0}, length[3] = {0, 0, 0}, width[3] = {0, 0, 0};
  int align_row[3] = {0, 0, 0}, align_col[3] = {0, 0, 0};
  const CRV_Obj objs[3] = {x_obj, y_obj, z_obj};
  for (int q = 0; q < 3; ++q) {
    if (!objs[q] || !CRV_Valid_object(objs[q]))
      CRV_Abort("CRV_Elementwise_mult: objtype must all match", 41, kSource);
    CRV_Obj_objtype(objs[q], &type[q]);
    CRV_Obj_global_length(objs[q], &length[q]);
    CRV_Obj_global_width(objs[q], &width[q]);
    CRV_Obj_global_align_row(objs[q], &align_row[q]);
    CRV_Obj_global_align_col(objs[q], &align_col[q]);
  }
  auto all_equal = [](const int *v) { return v[0] == v[1] && v[1] == v[2]; };
  if (!all_equal(type)) CRV_Abort("CRV_Elementwise_mult: objtype must all match", 41, kSource);
  if (!all_equal(length))
    CRV_Abort("CRV_Elementwise_mult: row dimensions must all match", 51, kSource);
  if (!all_equal(width))
    CRV_Abort("CRV_Elementwise_mult: column dimensions must all match", 54, kSource);
  // The loop at the end takes its bounds from x and uses the same (i, j) in all three objects, so
  // their local parts must line up. Equal global sizes alone do not ensure this, because the
  // alignment also decides where elements are stored.
  if (type[0] == CRV_MATRIX) {
    if (!all_equal(align_row))
      CRV_Abort("CRV_Elementwise_mult: row alignments must all match", 62, kSource);
    if (!all_equal(align_col))
      CRV_Abort("CRV_Elementwise_mult: col alignments must all match", 69, kSource);
  } else if (type[0] == CRV_MVECTOR) {
    if (!all_equal(align_row))
      CRV_Abort("CRV_Elementwise_mult: row alignments must all match", 77, kSource);
  } else {
    CRV_Abort("CRV_Elementwise_mult: objtype not yet supported ", 80, kSource);
  }
  const LocalPart x = crv::local_part(x_obj), y = crv::local_part(y_obj),
                  z = crv::local_part(z_obj);
  // Conformal objects share a datatype too; a mixture would be read with
  // the wrong element size.
  if (x.datatype != y.datatype || x.datatype != z.datatype ||
      (x.datatype != MPI_DOUBLE && x.datatype != MPI_FLOAT))
    CRV_Abort("CRV_Elementwise_mult: datatype not yet supported ", 118, kSource);
  crv::with_numeric_type(x.datatype, 0, [&]<class T>() {
    // Each step reads element (i, j) of x and y before writing the same one of z, so z may be x or
    // y itself.
    for (long j = 0; j < x.width; ++j)
      for (long i = 0; i < x.length; ++i) z.at<T>(i, j) = x.at<T>(i, j) * y.at<T>(i, j);
    return 0;
  });
  return 0;
}

int CRV_Local_multiply_by_diagonal(int side, CRV_Obj d_obj, CRV_Obj a_obj) {
  const LocalPart d = crv::local_part(d_obj), a = crv::local_part(a_obj);
  if (!d.valid || !a.valid || d.datatype != a.datatype) return 0;
  // A local part of length 1 is read along its row: 1 by 4 with ldim 3 gives 4 entries, at 0, 3, 6
  // and 9. A 1 by 1 part yields one entry either way.
  const long inc = d.length == 1 ? d.ldim : d.stride;
  const long available = d.length == 1 ? d.width : d.length;
  const bool left = side == CRV_SIDE_LEFT;
  // A diagonal shorter than A's local extent would be read past its end.
  if (available < (left ? a.length : a.width)) return 0;
  crv::with_numeric_type(a.datatype, 0, [&]<class T>() {
    if (left) {
      for (long i = 0; i < a.length; ++i)
        crv::blas::scal(a.width, d.data<T>()[i * inc], a.data<T>() + i * a.stride, a.ldim);
    } else {
      for (long j = 0; j < a.width; ++j)
        crv::blas::scal(a.length, d.data<T>()[j * inc], a.data<T>() + j * a.ldim, a.stride);
    }
    return 0;
  });
  return 0;
}

int CRV_Multiply_by_diagonal(int side, CRV_Obj D, CRV_Obj A) {
  CRV_Obj vector = nullptr, projected = nullptr;
  int d_type = 0, a_type = 0;
  if (!CRV_Valid_object(D) || !CRV_Valid_object(A)) return 0;
  CRV_Obj_objtype(D, &d_type);
  CRV_Obj_objtype(A, &a_type);
  // A matrix D contributes only its diagonal, copied into a new multivector of width 1; otherwise
  // vector is a view of D itself. Either way this routine owns the handle and frees it at the end.
  if (d_type == CRV_MATRIX) {
    CRV_Mvector_create_conf_to(D, 1, &vector);
    CRV_Copy_diag_to_mv(D, vector);
  } else {
    CRV_Obj_view_all(D, &vector);
  }
  if (a_type == CRV_MVECTOR) {
    if (side != CRV_SIDE_LEFT) {
      CRV_Obj_free(&vector);
      CRV_Abort("CRV_Multiply_by_diagonal: can only multiply by diagonal from right for multivector",
                35, "CRV_Multiply_by_diagonal");
    }
    CRV_Local_multiply_by_diagonal(side, vector, A);
  } else if (a_type == CRV_MATRIX) {
    // Scaling from the left needs one entry per local row, so the diagonal is projected onto a
    // column; from the right it needs one per local column and goes onto a row. CRV_Copy must fill
    // projected before the local multiply reads it.
    if (side == CRV_SIDE_LEFT)
      CRV_Pmvector_create_conf_to(A, CRV_ONTO_COL, CRV_OWNER_ALL_COLS, 1, &projected);
    else
      CRV_Pmvector_create_conf_to(A, CRV_ONTO_ROW, CRV_OWNER_ALL_ROWS, 1, &projected);
    CRV_Copy(vector, projected);
    CRV_Local_multiply_by_diagonal(side, projected, A);
  }
  CRV_Obj_free(&projected);
  CRV_Obj_free(&vector);
  return 0;
}

}  // extern "C"
