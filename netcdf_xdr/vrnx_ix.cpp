// Big-endian 64-bit integers at arbitrary addresses; every int64 and uint64
// conversion between unlike types moves its elements through these.
#include "vrnx.h"

#include <cstdint>

namespace {

unsigned long long assemble(const void *xp) {
  const auto *p = static_cast<const unsigned char *>(xp);
  unsigned long long bits = 0;
  for (int k = 0; k < 8; ++k) bits = (bits << 8) | p[k];
  return bits;
}

void split(void *xp, unsigned long long bits) {
  auto *p = static_cast<unsigned char *>(xp);
  for (int k = 7; k >= 0; --k) {
    p[k] = static_cast<unsigned char>(bits & 0xFFu);
    bits >>= 8;
  }
}

}  // namespace

extern "C" {

void get_ix_int64(const void *xp, long long *ip) { *ip = static_cast<long long>(assemble(xp)); }
void put_ix_int64(void *xp, const long long *ip) { split(xp, static_cast<unsigned long long>(*ip)); }
void get_ix_uint64(const void *xp, unsigned long long *ip) { *ip = assemble(xp); }
void put_ix_uint64(void *xp, const unsigned long long *ip) { split(xp, *ip); }

}  // extern "C"
