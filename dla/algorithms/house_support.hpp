// Shared by the Householder routines: the block size, argument checks that
// warn and return a CRV_HOUSE_* code, and the WY form of one block of stored
// reflectors.
#pragma once

#include <corvane.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "crv_alg_support.hpp"

namespace crv_house {

using crv_alg::Handle;
using crv_alg::length_of;
using crv_alg::width_of;

inline int block_size(CRV_Obj obj) {
  CRV_Template t = nullptr;
  CRV_Obj_template(obj, &t);
  return std::max({CRV_Environ_nb_alg(CRV_OP_ALG, t), CRV_Environ_nb_alg(CRV_OP_ALG_AUX, t), 1});
}

inline bool numeric(MPI_Datatype type) {
  return type == MPI_DOUBLE || type == MPI_FLOAT || type == MPI_DOUBLE_COMPLEX ||
         type == MPI_COMPLEX;
}

inline int warn(const char *routine, const char *problem, int code) {
  const std::string message = std::string(routine) + ": " + problem;
  CRV_Warning(message.c_str());
  return code;
}

// 0 when the objects are live, of one numeric datatype and on one template;
// else a warning naming the routine and the matching CRV_HOUSE_BAD_* code.
inline int check_objects(const char *routine, std::initializer_list<CRV_Obj> objs) {
  for (CRV_Obj obj : objs) {
    if (!obj || !CRV_Valid_object(obj))
      return warn(routine, "invalid object", CRV_HOUSE_BAD_OBJECT);
  }
  MPI_Datatype type = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(*objs.begin(), &type);
  if (!numeric(type) || !crv_alg::same_kind(objs))
    return warn(routine, "datatypes or templates differ or are not supported",
                CRV_HOUSE_BAD_DATATYPE);
  return 0;
}

inline int bad_shape(const char *routine) {
  return warn(routine, "object shapes do not fit", CRV_HOUSE_BAD_SHAPE);
}

inline int reflector_count(CRV_Obj A) { return std::min(length_of(A), width_of(A)); }

// s must hold at least k scalars as one column.
inline bool scalars_fit(CRV_Obj s, int k) { return width_of(s) >= 1 && length_of(s) >= k; }

// W and Y of one block of reflectors: the panel holding the block's vectors
// (its first row or column on the block diagonal) is copied into a
// multivector shaped like `shape_of`, the scalars are duplicated.
struct WyBlock {
  Handle W, Y;
};

inline WyBlock wy_block(CRV_Obj panel, CRV_Obj scalars, CRV_Obj shape_of, int b) {
  WyBlock block;
  Handle panel_copy;
  CRV_Mvector_create_conf_to(shape_of, b, panel_copy.out());
  CRV_Mvector_create_conf_to(shape_of, b, block.W.out());
  CRV_Mvector_create_conf_to(shape_of, b, block.Y.out());
  CRV_Copy(panel, panel_copy);
  Handle scalars_dup = crv_alg::duplicated(scalars);
  CRV_Compute_WY(panel_copy, scalars_dup, block.W, block.Y);
  return block;
}

}  // namespace crv_house
