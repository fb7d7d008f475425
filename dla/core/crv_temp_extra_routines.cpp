// Block-cyclic arithmetic on a template: how many elements of an index range
// a process owns, and who owns the first and last block.
#include <corvane.h>

#include <algorithm>
#include <string>

#include "crv_core_internal.hpp"

namespace {

const char *const kSource = "CRV_Temp_extra_routines";

struct Direction {
  int nprocs = 1, rank = 0, block = 1;
};

// Returns false for an unknown direction code.
bool direction_of(int direction, CRV_Template t, Direction &d) {
  switch (direction) {
    case CRV_DIR_COMM_COL: d = {t->nprows, t->myrow, t->nb}; return true;
    case CRV_DIR_COMM_ROW: d = {t->npcols, t->mycol, t->nb * t->nprows}; return true;
    case CRV_DIR_COMM_ALL: d = {t->nprows * t->npcols, t->me, t->nb}; return true;
    default: return false;
  }
}

struct Ownership {
  int local = 0, first_owner = 0, last_owner = 0;
};

// The cyclic count of the elements in [align, align + length) that rank owns.
Ownership count_owned(const Direction &d, long align, long length) {
  const long P = d.nprocs, r = d.rank, b = d.block;
  Ownership o;
  const long first = std::min(b - align % b, length);
  o.first_owner = static_cast<int>((align / b) % P);
  o.last_owner = o.first_owner;
  long local = o.first_owner == r ? first : 0;
  const long remaining = length - first;
  if (remaining > 0) {
    const long next_owner = (o.first_owner + 1) % P;
    long last = remaining % b;
    if (last == 0) last = std::min(b, remaining);
    const long full = (remaining - last) / b;
    local += b * (full / P);
    o.last_owner = static_cast<int>((next_owner + full % P) % P);
    if (o.last_owner == r) local += last;
    if ((r + P - next_owner) % P < full % P) local += b;
  }
  o.local = static_cast<int>(local);
  return o;
}

bool bad_range(CRV_Template t, int align, int length, const char *routine) {
  if (t && align >= 0 && length >= 0) return false;
  CRV_Warning(t ? (std::string(routine) + ": negative alignment or length").c_str()
                : (std::string(routine) + ": null template").c_str());
  return true;
}

}  // namespace

extern "C" {

int CRV_Temp_compute_local_length(int direction, CRV_Template t, int align, int length,
                                  int *local_length) {
  if (bad_range(t, align, length, "CRV_Temp_compute_local_length")) return 1;
  Direction d;
  if (!direction_of(direction, t, d)) CRV_Abort("Illegal direction", 177, kSource);
  const Ownership o = count_owned(d, align, length);
  if (local_length) *local_length = o.local;
  return 0;
}

int CRV_Temp_compute_owners_and_sizes(int direction, CRV_Template t, int align, int length,
                                      int *local_length, int *first_size, int *first_owner,
                                      int *last_size, int *last_owner) {
  if (bad_range(t, align, length, "CRV_Temp_compute_owners_and_sizes")) return 1;
  Direction d;
  if (!direction_of(direction, t, d)) CRV_Abort("Illegal direction", 72, kSource);
  // Sizes are counted in blocks of nb in every direction; owners and the
  // local length use the direction's own block.
  const long nb = t->nb;
  const long first = std::min<long>(nb - align % nb, length);
  long last = (static_cast<long>(align) + length) % nb;
  if (last == 0) last = nb;
  last = std::min<long>(last, length);
  const Ownership o = count_owned(d, align, length);
  if (local_length) *local_length = o.local;
  if (first_size) *first_size = static_cast<int>(first);
  if (first_owner) *first_owner = o.first_owner;
  if (last_size) *last_size = static_cast<int>(last);
  if (last_owner) *last_owner = o.last_owner;
  return 0;
}

}  // extern "C"
