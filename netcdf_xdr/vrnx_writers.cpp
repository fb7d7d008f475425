// Writers: memory to external buffer, one line per (op, external type).
#include "vrnx_convert.hpp"

// Each line expands into eleven extern "C" writers that forward to putn. An out-of-range value
// does not stop the run: the remaining elements are still written and the cursor still advances
// before VRNX_ERANGE is returned.
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_WRITER, putn, schar, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_WRITER, pad_putn, schar, true)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_WRITER, putn, uchar, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_WRITER, pad_putn, uchar, true)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_WRITER, putn, short, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_WRITER, pad_putn, short, true)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_WRITER, putn, ushort, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_WRITER, pad_putn, ushort, true)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_WRITER, putn, int, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_WRITER, putn, uint, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_WRITER, putn, float, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_WRITER, putn, double, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_WRITER, putn, int64, false)
VRNX_FOR_MEMORY_TYPES(VRNX_DEFINE_WRITER, putn, uint64, false)

// The external type "long" is the 4-byte int.
extern "C" int vrnx_putn_long_long(void **cursor, int64_t n, const long *values) {
  // Where long has 64 bits, 2147483648 is stored as its low 32 bits, 80 00 00 00, and reported as
  // VRNX_ERANGE.
  return vrnx_putn_int_long(cursor, n, values);
}
