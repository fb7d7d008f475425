// Big-endian 64-bit integers at arbitrary addresses; the conversion loops use
// the same inline helpers.
#include "vrnx_convert.hpp"

using vrnx::detail::get_ix;
using vrnx::detail::put_ix;

extern "C" {

void get_ix_int64(const void *xp, long long *ip) { *ip = get_ix<long long>(xp); }
void put_ix_int64(void *xp, const long long *ip) { put_ix(xp, *ip); }
void get_ix_uint64(const void *xp, unsigned long long *ip) { *ip = get_ix<unsigned long long>(xp); }
void put_ix_uint64(void *xp, const unsigned long long *ip) { put_ix(xp, *ip); }

}  // extern "C"
