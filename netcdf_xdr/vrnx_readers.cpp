// Readers: external buffer to memory, one line per (op, external type).
#include "vrnx_convert.hpp"

// Each line expands into eleven extern "C" readers, one per memory type, that forward to getn and
// advance the caller's cursor. Padded forms exist only for one- and two-byte elements, since wider
// ones already end on a 4-byte boundary: three shorts use 6 bytes plus 2.
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_READER, getn, schar, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_READER, pad_getn, schar, true)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_READER, getn, uchar, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_READER, pad_getn, uchar, true)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_READER, getn, short, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_READER, pad_getn, short, true)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_READER, getn, ushort, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_READER, pad_getn, ushort, true)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_READER, getn, int, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_READER, getn, uint, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_READER, getn, float, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_READER, getn, double, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_READER, getn, int64, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_READER, getn, uint64, false)

// The external type "long" is the 4-byte int.
extern "C" int vrnx_getn_long_long(const void **cursor, int64_t n, long *values) {
  // Three values advance the cursor by 12 bytes, whatever the size of long.
  return vrnx_getn_int_long(cursor, n, values);
}
