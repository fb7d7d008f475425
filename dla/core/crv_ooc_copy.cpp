// Copies between an in-core object and an out-of-core one of the same
// distribution: each process moves its own local part between memory and
// its file.
#include <corvane.h>

#include <cstdint>
#include <string>

#include "crv_core_internal.hpp"

namespace {

// Moves local parts of matrices between memory and files. CRV_OOC_Copy chooses the routine from
// the out-of-core flags and the source's object type, and hands over to CRV_Copy when both objects
// are in core. The matrix routines first check that the local shapes agree, then transfer
// everything in one call if neither side has gaps between columns, or else go column by column.
// For an out-of-core object the local buffer pointer holds a byte offset into its file, not an
// address, and must not be dereferenced.
constexpr int kLineUnsupportedType = 60;

int query(int (*get)(CRV_Obj, int *), CRV_Obj obj) {
  int value = 0;
  get(obj, &value);
  return value;
}

int file_offset(CRV_Obj obj) {
  void *offset = nullptr;
  CRV_Obj_local_buffer(obj, &offset);
  return static_cast<int>(reinterpret_cast<std::intptr_t>(offset));
}

char *memory(CRV_Obj obj) {
  void *buffer = nullptr;
  CRV_Obj_local_buffer(obj, &buffer);
  return static_cast<char *>(buffer);
}

// The two local parts must have the same shape and the element sizes agree.
bool conformal(const char *routine, CRV_Obj in_core, CRV_Obj ooc, int &elem) {
  MPI_Datatype a = MPI_DATATYPE_NULL, b = MPI_DATATYPE_NULL;
  CRV_Obj_datatype(in_core, &a);
  CRV_Obj_datatype(ooc, &b);
  // Stays 0 unless both datatypes are equal and valid, so the elem > 0 test below also rejects
  // mixed types.
  elem = 0;
  if (a == b && CRV_Valid_datatype(a)) MPI_Type_size(a, &elem);
  const bool ok = elem > 0 &&
                  query(CRV_Obj_local_length, in_core) == query(CRV_Obj_local_length, ooc) &&
                  query(CRV_Obj_local_width, in_core) == query(CRV_Obj_local_width, ooc);
  if (!ok) CRV_Warning((std::string(routine) + ": local parts do not match").c_str());
  return ok;
}

}  // namespace

extern "C" {

int CRV_OOC_Copy(CRV_Obj from, CRV_Obj to) {
  int from_ooc = 0, to_ooc = 0;
  CRV_Obj_ooc(from, &from_ooc);
  CRV_Obj_ooc(to, &to_ooc);
  if (!from_ooc && !to_ooc) return CRV_Copy(from, to);
  int objtype = 0;
  CRV_Obj_objtype(from, &objtype);
  switch (objtype) {
    case CRV_MATRIX:
      return from_ooc ? CRV_Copy_from_ooc_matrix(from, to) : CRV_Copy_to_ooc_matrix(from, to);
    case CRV_MSCALAR: return from_ooc ? CRV_Copy_from_ooc_msc() : CRV_Copy_to_ooc_msc();
    case CRV_MVECTOR: return from_ooc ? CRV_Copy_from_ooc_mv() : CRV_Copy_to_ooc_mv();
    default: CRV_Abort("OOC copy not supported for objtype", kLineUnsupportedType, "CRV_OOC_Copy");
  }
  return 0;
}

int CRV_Copy_to_ooc_matrix(CRV_Obj a, CRV_Obj b) {
  int s = 0;
  if (!conformal("CRV_Copy_to_ooc_matrix", a, b, s)) return 0;
  const long m = query(CRV_Obj_local_length, a), n = query(CRV_Obj_local_width, a);
  const long lda = query(CRV_Obj_local_ldim, a), ldb = query(CRV_Obj_local_ldim, b);
  const int fd = query(CRV_Obj_local_fd, b);
  const long offset = file_offset(b);
  const char *source = memory(a);
  if (m == 0 || n == 0) return 0;
  if (lda == m && m == ldb) {
    CRV_Write(static_cast<int>(lda * n * s), source, fd, static_cast<int>(offset));
    return 0;
  }
  // Gaps between columns are left alone: with m 3, ldb 4 and 8-byte elements, each write covers 24
  // bytes and column 2 starts 64 bytes past offset.
  for (long j = 0; j < n; ++j)
    CRV_Write(static_cast<int>(m * s), source + j * lda * s, fd, static_cast<int>(offset + j * ldb * s));
  return 0;
}

int CRV_Copy_from_ooc_matrix(CRV_Obj a, CRV_Obj b) {
  int s = 0;
  // The arguments are swapped because conformal expects the in-core object first, and here a is
  // the file side.
  if (!conformal("CRV_Copy_from_ooc_matrix", b, a, s)) return 0;
  const long m = query(CRV_Obj_local_length, a), n = query(CRV_Obj_local_width, a);
  const long lda = query(CRV_Obj_local_ldim, a), ldb = query(CRV_Obj_local_ldim, b);
  const int fd = query(CRV_Obj_local_fd, a);
  const long offset = file_offset(a);
  char *target = memory(b);
  if (m == 0 || n == 0) return 0;
  if (lda == m && m == ldb) {
    CRV_Read(static_cast<int>(lda * n * s), fd, static_cast<int>(offset), target);
    return 0;
  }
  // Here lda spaces the columns in the file and ldb those in memory: with lda 5, ldb 3 and 4-byte
  // elements, column 2 is read at offset + 40 and lands 24 bytes into target.
  for (long j = 0; j < n; ++j)
    CRV_Read(static_cast<int>(m * s), fd, static_cast<int>(offset + j * lda * s), target + j * ldb * s);
  return 0;
}

int CRV_Copy_to_ooc_mv(void) { return 0; }
int CRV_Copy_from_ooc_mv(void) { return 0; }
int CRV_Copy_to_ooc_msc(void) { return 0; }
int CRV_Copy_from_ooc_msc(void) { return 0; }

}  // extern "C"
