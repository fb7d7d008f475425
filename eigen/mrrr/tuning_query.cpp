// Tuning-parameter query: block sizes, crossover points and arithmetic
// capability flags by routine name.
#include <algorithm>
#include <cstring>
#include <string>

#include "velor.h"

namespace {

// The name split into overlapping fields: c3 is characters 4 to 6 and c4 characters 5 and 6, so
// DORMQR gives c2 "OR", c3 "MQR" and c4 "QR". Both flags stay false for a first letter other than
// S, D, C or Z.
struct RoutineName {
  bool real = false;     // S/D name
  bool complex = false;  // C/Z name
  std::string c2, c3, c4;
};

// Upper-cases the name only when it starts with a lower-case letter (then
// every lower-case letter of characters 2..6 too).
RoutineName decode(const char* name, size_t len) {
  char buf[6];
  // Blank padding gives a short name defined characters in every field. The copy goes by length,
  // so the name needs no terminating null, and characters past the sixth are ignored.
  std::memset(buf, ' ', sizeof buf);
  std::memcpy(buf, name, std::min<size_t>(len, 6));
  if (buf[0] >= 'a' && buf[0] <= 'z') {
    for (char& c : buf)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  RoutineName r;
  r.real = buf[0] == 'S' || buf[0] == 'D';
  r.complex = buf[0] == 'C' || buf[0] == 'Z';
  r.c2.assign(buf + 1, 2);
  r.c3.assign(buf + 3, 3);
  r.c4.assign(buf + 4, 2);
  return r;
}

bool one_of(const std::string& s, std::initializer_list<const char*> list) {
  for (const char* x : list)
    if (s == x) return true;
  return false;
}

// Tests c3's first letter and c4 separately, so one list of factorizations serves both the G and
// the M names. With generate_only, DORGQR passes and DORMQR does not.
bool orthogonal_kind(const RoutineName& r, bool generate_only) {
  const bool first_ok = generate_only ? r.c3[0] == 'G' : (r.c3[0] == 'G' || r.c3[0] == 'M');
  return first_ok && one_of(r.c4, {"QR", "RQ", "LQ", "QL", "HR", "TR", "BR"});
}

// Any combination not listed falls through to 1. The type flag matters: SY with TRD gives 32 for a
// real name but 1 for a complex one, and HE is recognized only for complex names.
int block_size(const RoutineName& r, int n2, int n4) {
  const std::string &c2 = r.c2, &c3 = r.c3;
  if (c2 == "GE") {
    if (c3 == "TRF" || c3 == "TRI") return 64;
    if (one_of(c3, {"QRF", "RQF", "LQF", "QLF", "HRD", "BRD"})) return 32;
  } else if (c2 == "PO") {
    if (c3 == "TRF") return 64;
  } else if (c2 == "SY") {
    if (c3 == "TRF") return 64;
    if (r.real && c3 == "TRD") return 32;
    if (r.real && c3 == "GST") return 64;
  } else if (r.complex && c2 == "HE") {
    if (c3 == "TRF" || c3 == "GST") return 64;
    if (c3 == "TRD") return 32;
  } else if ((r.real && c2 == "OR") || (r.complex && c2 == "UN")) {
    if (orthogonal_kind(r, false)) return 32;
  } else if (c2 == "GB") {
    // The size depends on the caller's n4 here, and on n2 for PB: 64 gives 1, 65 gives 32.
    if (c3 == "TRF") return n4 <= 64 ? 1 : 32;
  } else if (c2 == "PB") {
    if (c3 == "TRF") return n2 <= 64 ? 1 : 32;
  } else if (c2 == "TR") {
    if (c3 == "TRI") return 64;
  } else if (c2 == "LA") {
    if (c3 == "UUM") return 64;
  } else if (r.real && c2 == "ST") {
    if (c3 == "EBZ") return 1;
  }
  return 1;
}

// The result differs from 2 only for SY with TRF, which gives 8; unknown names also get 2.
int min_block_size(const RoutineName& r) {
  const std::string &c2 = r.c2, &c3 = r.c3;
  if (c2 == "GE" && one_of(c3, {"QRF", "RQF", "LQF", "QLF", "HRD", "BRD", "TRI"})) return 2;
  if (c2 == "SY") {
    if (c3 == "TRF") return 8;
    if (r.real && c3 == "TRD") return 2;
  }
  if (r.complex && c2 == "HE" && c3 == "TRD") return 2;
  if (((r.real && c2 == "OR") || (r.complex && c2 == "UN")) && orthogonal_kind(r, false)) return 2;
  return 2;
}

// Names outside these groups get 0. The M names are among them because orthogonal_kind is asked
// for G only: DORGQR gives 128, DORMQR 0, though both have block size 32.
int crossover(const RoutineName& r) {
  const std::string &c2 = r.c2, &c3 = r.c3;
  if (c2 == "GE" && one_of(c3, {"QRF", "RQF", "LQF", "QLF", "HRD", "BRD"})) return 128;
  if (r.real && c2 == "SY" && c3 == "TRD") return 32;
  if (r.complex && c2 == "HE" && c3 == "TRD") return 32;
  if (((r.real && c2 == "OR") || (r.complex && c2 == "UN")) && orthogonal_kind(r, true)) return 128;
  return 0;
}

}  // namespace

extern "C" int xilaenv_(const int* ispec, const char* name, const char* opts, const int* n1,
                        const int* n2, const int* n3, const int* n4, size_t name_len,
                        size_t opts_len) {
  // Queries 4 to 16 are answered inside the switch without decoding the name; only 1 to 3 leave it
  // through the default.
  const int query = *ispec;
  if (query < 1 || query > 16) return -1;
  switch (query) {
    case 4: return 6;
    case 5: return 2;
    case 6: {
      const float smaller = static_cast<float>(std::min(*n1, *n2));
      const float scaled = smaller * 1.6f;
      // The cast drops the fraction: for n1 = 7 and n2 = 9, 7 * 1.6 = 11.2 gives 11.
      return static_cast<int>(scaled);
    }
    case 7: return 1;
    case 8: return 50;
    case 9: return 25;
    case 10: {
      // Query 11 makes the same call with kind 0.
      const int kind = 1;
      const float zero = 0.0f, one = 1.0f;
      return xieeeck_(&kind, &zero, &one);
    }
    case 11: {
      const int kind = 0;
      const float zero = 0.0f, one = 1.0f;
      return xieeeck_(&kind, &zero, &one);
    }
    case 12: case 13: case 14: case 15: case 16:
      return xiparmq_(ispec, name, opts, n1, n2, n3, n4, name_len, opts_len);
    default: break;
  }
  const RoutineName r = decode(name, name_len);
  // An unrecognized first letter gives 1 for all three remaining queries, so the 2 and 0 defaults
  // of the helpers apply only to S, D, C and Z names.
  if (!r.real && !r.complex) return 1;
  // Only the block size query reads n2 and n4 here; queries 2 and 3 depend on the name alone.
  if (query == 1) return block_size(r, *n2, *n4);
  if (query == 2) return min_block_size(r);
  return crossover(r);
}
