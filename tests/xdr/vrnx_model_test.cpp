// Every vrnx conversion routine against a model written here from the
// representation rules: big-endian bytes, cursor movement, padding, stored
// values and the sticky range status, over boundary values of each type.
#include <vrnx.h>

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using i128 = __int128;

enum class Kind { signed_int, unsigned_int, real };

// Describes an external or a memory type, so one set of rules serves both sides of a conversion.
// min and max are meaningful only for the integer kinds, and callers test for real first.
struct TypeInfo {
  std::string name;
  int width;
  Kind kind;
  i128 min() const {
    return kind == Kind::signed_int ? -(i128{1} << (8 * width - 1)) : i128{0};
  }
  // 128-bit arithmetic is needed because an 8-byte unsigned type shifts 1 by 64 before
  // subtracting. For one byte the results are 127 signed and 255 unsigned.
  i128 max() const {
    return kind == Kind::signed_int ? (i128{1} << (8 * width - 1)) - 1 : (i128{1} << (8 * width)) - 1;
  }
};

// Widths here are those of the external bytes and do not depend on the host. The names must match
// the tokens in the member macros, since external() looks them up by that text.
const std::vector<TypeInfo> kExternals = {
    {"schar", 1, Kind::signed_int}, {"uchar", 1, Kind::unsigned_int}, {"short", 2, Kind::signed_int},
    {"ushort", 2, Kind::unsigned_int}, {"int", 4, Kind::signed_int}, {"uint", 4, Kind::unsigned_int},
    {"float", 4, Kind::real}, {"double", 8, Kind::real}, {"int64", 8, Kind::signed_int},
    {"uint64", 8, Kind::unsigned_int}};

// The reference points into the constant table, so callers may keep it. An unknown name throws
// instead of letting a test run against the wrong type.
const TypeInfo &external(const std::string &name) {
  for (const auto &t : kExternals)
    if (t.name == name) return t;
  throw std::logic_error("unknown external type " + name);
}

// A value of any type: integers exactly, reals as double (floats widen exactly).
struct Value {
  // Selects which of the two fields below holds the value; the other one is ignored.
  bool real = false;
  i128 integer = 0;
  double floating = 0;
};

std::string describe(const Value &v) {
  std::ostringstream os;
  if (v.real) {
    os.precision(17);
    os << v.floating;
  } else {
    // Streams have no overload for 128-bit integers, so the value goes through long double. This
    // text is only for failure messages, never for comparison.
    os << static_cast<long double>(v.integer);
  }
  return os.str();
}

// --- byte encoding of the external representation --------------------------

Value decode(const TypeInfo &t, const unsigned char *p) {
  std::uint64_t bits = 0;
  // The first byte ends up most significant, whatever the byte order of the host.
  for (int k = 0; k < t.width; ++k) bits = bits << 8 | p[k];
  Value v;
  if (t.kind == Kind::real) {
    v.real = true;
    v.floating = t.width == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)))
                              : std::bit_cast<double>(bits);
  } else if (t.kind == Kind::signed_int && t.width < 8 && (bits >> (8 * t.width - 1)) != 0) {
    // Sign extension for narrow types: the byte 0x80 gives 128 - 256 = -128.
    v.integer = static_cast<i128>(bits) - (i128{1} << (8 * t.width));
  } else if (t.kind == Kind::signed_int && t.width == 8) {
    v.integer = static_cast<std::int64_t>(bits);
  } else {
    v.integer = bits;
  }
  return v;
}

std::vector<unsigned char> encode(const TypeInfo &t, const Value &v) {
  std::uint64_t bits;
  if (t.kind == Kind::real) {
    bits = t.width == 4 ? std::bit_cast<std::uint32_t>(static_cast<float>(v.floating))
                        : std::bit_cast<std::uint64_t>(v.floating);
  } else {
    // Going through unsigned 128-bit keeps the low 64 bits of the two's complement form, so -2
    // becomes 0xFFFFFFFFFFFFFFFE and a narrower type simply takes fewer of its low bytes.
    bits = static_cast<std::uint64_t>(static_cast<unsigned __int128>(v.integer));
  }
  std::vector<unsigned char> out(t.width);
  // Fills from the last byte backwards while shifting right, which puts the most significant byte
  // first.
  for (int k = t.width - 1; k >= 0; --k, bits >>= 8) out[k] = static_cast<unsigned char>(bits & 0xFF);
  return out;
}

// --- memory values ----------------------------------------------------------

template <class M>
TypeInfo memory_info(const std::string &name) {
  // The width is the host's sizeof, so long gets the range it really has on the platform instead
  // of a fixed one. The name matters too, because float_bounds selects limits by it.
  return {name, static_cast<int>(sizeof(M)),
          std::is_floating_point_v<M> ? Kind::real
          : std::is_signed_v<M>       ? Kind::signed_int
                                      : Kind::unsigned_int};
}

// Lossless for each type in the member table: integers fit in 128 bits and a float widens exactly
// to double.
template <class M>
Value from_memory(M m) {
  Value v;
  if constexpr (std::is_floating_point_v<M>) {
    v.real = true;
    v.floating = m;
  } else {
    v.integer = m;
  }
  return v;
}

// --- the conversion rules ---------------------------------------------------

enum class Direction { read, write };

// Both limits are inclusive, so a value equal to lo or hi passes.
struct Bounds {
  double lo, hi;
};

// Range-test bounds for a floating source into an integer target, keyed by the
// integer type's name; value fails when x > hi or x < lo.
Bounds float_bounds(Direction dir, int source_width, const std::string &target) {
  // 2^63 and 2^64 serve as upper limits because the true maxima, one less, have no exact double. A
  // source of exactly 2^63 therefore passes the int64 test although it does not fit, and convert
  // leaves its stored value open.
  constexpr double two63 = 9223372036854775808.0, two64 = 18446744073709551616.0;
  if (target == "schar") return {-128, 127};
  if (target == "uchar") return {0, 255};
  if (target == "short") return {-32768, 32767};
  if (target == "ushort") return {0, 65535};
  if (target == "long" || target == "int64") return {-two63, two63};
  // Only a reader with a float source gets the rounded-up limits: 2147483647 is not representable
  // as float and its nearest float is 2^31. Writers and double sources keep the exact maximum.
  const bool read_float = dir == Direction::read && source_width == 4;
  if (target == "int") return {-2147483648.0, read_float ? 2147483648.0 : 2147483647.0};
  if (target == "uint") return {0, read_float ? 4294967296.0 : 4294967295.0};
  // The writer has no upper limit for uint64, so 1e30 and even infinity pass, while negative
  // values are still flagged.
  if (target == "uint64") return {0, dir == Direction::read ? two64 : INFINITY};
  throw std::logic_error("no bounds for " + target);
}

struct Expected {
  // True when this element alone should turn the status of the whole call into -60.
  bool flagged = false;
  std::optional<Value> stored;  // empty where the stored value is left open
};

// The model's central rule set, with one branch for each pairing of integer and real. The flag and
// the stored value are worked out separately, because an out-of-range element may still have a
// defined result.
Expected convert(const Value &x, const TypeInfo &source, const TypeInfo &target, Direction dir) {
  Expected e;
  Value out;
  if (!x.real && target.kind != Kind::real) {
    e.flagged = x.integer < target.min() || x.integer > target.max();
    const i128 modulus = i128{1} << (8 * target.width);
    // Wraps to the target width. For 300 into schar the remainder is 44, which fits; for 200 it
    // exceeds 127, so 256 is subtracted to give -56. The remainder of a negative number is
    // negative in C++, so -1 into uchar first gains 256 and becomes 255.
    i128 low = x.integer % modulus;
    if (low < 0) low += modulus;
    if (target.kind == Kind::signed_int && low > target.max()) low -= modulus;
    out.integer = low;
    e.stored = out;
  } else if (!x.real) {
    out.real = true;
    // Integer to real is never flagged; it may only round. The cast goes straight to float because
    // a stop at double could round twice.
    out.floating = target.width == 4 ? static_cast<double>(static_cast<float>(x.integer))
                                     : static_cast<double>(x.integer);
    e.stored = out;
  } else if (target.kind == Kind::real) {
    out.real = true;
    out.floating = target.width == 4 ? static_cast<double>(static_cast<float>(x.floating)) : x.floating;
    if (source.width == 8 && target.width == 4) {
      // The two directions disagree just above FLT_MAX. A reader flags any larger double, while a
      // writer flags only what becomes infinite after rounding, so the next double after FLT_MAX
      // fails on reading but passes on writing. NaN is flagged by neither.
      e.flagged = dir == Direction::read ? (x.floating > FLT_MAX || x.floating < -FLT_MAX)
                                         : std::isinf(static_cast<float>(x.floating));
    }
    e.stored = out;
  } else {
    const Bounds b = float_bounds(dir, source.width, target.name);
    // Tests the value before truncation, so -0.5 into an unsigned type is flagged even though 0 is
    // stored. NaN fails both comparisons and stays unflagged.
    e.flagged = x.floating > b.hi || x.floating < b.lo;
    const double t = std::trunc(x.floating);
    // The cast to a 128-bit integer is defined only for values that fit, so huge ones must be
    // stopped first.
    if (std::fabs(t) < 0x1p100) {  // NaN and infinities fail this too
      const auto whole = static_cast<i128>(t);
      // If the truncated value does not fit the target, C++ defines no result for the cast, so
      // stored stays empty and the checks compare only the status for that element.
      if (whole >= target.min() && whole <= target.max()) {
        out.integer = whole;
        e.stored = out;
      }
    }
  }
  return e;
}

// Plain equality would not do for reals: it treats 0.0 and -0.0 as equal and NaN as unequal to
// itself. Here the sign of zero counts, and any NaN matches any other.
bool same_value(const Value &a, const Value &b) {
  if (a.real != b.real) return false;
  if (!a.real) return a.integer == b.integer;
  if (std::isnan(a.floating)) return std::isnan(b.floating);
  return a.floating == b.floating && std::signbit(a.floating) == std::signbit(b.floating);
}

// --- boundary values ----------------------------------------------------------

std::vector<Value> boundary_values(const TypeInfo &t) {
  std::vector<Value> out;
  if (t.kind == Kind::real) {
    // The fractions sit just beyond integer limits but truncate back inside them, and the large
    // values straddle the float range. The loops below add both signs of 2^k - 1, 2^k and 2^k + 1
    // around the integer widths.
    std::vector<double> xs = {0.0, -0.0, 0.5, -0.5, 1, -1, 127.5, -128.5, 255.5, 1e30, -1e30, 1e39, -1e39,
                              FLT_MAX, -FLT_MAX, std::nextafter(double{FLT_MAX}, INFINITY), DBL_MAX,
                              -DBL_MAX, INFINITY, -INFINITY, NAN};
    for (int k : {7, 8, 15, 16, 31, 32, 63, 64})
      for (double s : {1.0, -1.0})
        for (double d : {-1.0, 0.0, 1.0}) xs.push_back(s * (std::ldexp(1.0, k) + d));
    for (double x : xs) {
      Value v;
      v.real = true;
      // For a 4-byte type the value is rounded to float first, so the model sees what the routine
      // will see: 2^31 - 1 turns into 2^31, and 1e39 into infinity.
      v.floating = t.width == 4 ? static_cast<double>(static_cast<float>(x)) : x;
      out.push_back(v);
    }
  } else {
    // The list is shared by all integer types and filtered afterwards, so 300 drops out for
    // one-byte types and -1 for unsigned ones. Repeated values can remain and only cost time.
    std::vector<i128> xs = {0, 1, -1, 200, 300, t.min(), t.min() + 1, t.max(), t.max() - 1};
    for (int k : {7, 8, 15, 16, 31, 32, 63})
      for (i128 s : {1, -1})
        for (i128 d : {-1, 0, 1}) xs.push_back(s * (i128{1} << k) + d);
    for (i128 x : xs)
      if (x >= t.min() && x <= t.max()) out.push_back(Value{false, x, 0});
  }
  return out;
}

// Covers each remainder modulo 4, so every possible padding length occurs, along with the empty
// run.
const std::vector<std::int64_t> kCounts = {0, 1, 2, 3, 4, 5, 7, 8};

// Padding brings the run up to a multiple of four bytes. Five one-byte elements get 3 bytes and
// three two-byte elements get 2; wider types already end on such a mark.
std::int64_t padding(const TypeInfo &ext, std::int64_t n, bool pad) {
  if (!pad) return 0;
  if (ext.width == 1) return (4 - n % 4) % 4;
  if (ext.width == 2) return n % 2 ? 2 : 0;
  return 0;
}

// The inverse of from_memory; it expects a value that fits M, as boundary_values provides.
template <class M>
M to_memory(const Value &v) {
  if constexpr (std::is_floating_point_v<M>) {
    return static_cast<M>(v.floating);
  } else {
    return static_cast<M>(v.integer);
  }
}

// --- checks of one member ---------------------------------------------------

template <class M>
using Reader = int (*)(const void **, std::int64_t, M *);
template <class M>
using Writer = int (*)(void **, std::int64_t, const M *);

// Nonzero, so a padding byte that was never cleared differs from 0. As it marks untouched memory,
// the guard checks can spot stray writes.
constexpr unsigned char kFill = 0xA5;

// Encodes boundary values with the model, lets the reader convert them, then compares status,
// cursor and elements with what convert predicts.
template <class M>
void check_reader(const std::string &name, Reader<M> fn, const TypeInfo &ext, const TypeInfo &mem, bool pad) {
  const std::vector<Value> values = boundary_values(ext);
  for (std::int64_t n : kCounts) {
    // Moving the start through the list puts every value at every index of the run. An
    // out-of-range element thus occurs first, in the middle and last, and the status must remember
    // it wherever it stands.
    for (std::size_t start = 0; start < values.size(); ++start) {
      const std::int64_t used = n * ext.width + padding(ext, n, pad);
      // Any padding in the input keeps the 0xA5 fill instead of zeros, so a reader has to skip it
      // without depending on its content.
      std::vector<unsigned char> buffer(static_cast<std::size_t>(used) + 8, kFill);
      std::vector<Expected> expected;
      for (std::int64_t i = 0; i < n; ++i) {
        const Value &x = values[(start + i) % values.size()];
        auto bytes = encode(ext, x);
        std::memcpy(buffer.data() + i * ext.width, bytes.data(), bytes.size());
        expected.push_back(convert(x, ext, mem, Direction::read));
      }
      // One element more than requested acts as a guard behind the output.
      std::vector<M> memory(static_cast<std::size_t>(n) + 1);
      std::memset(memory.data(), kFill, memory.size() * sizeof(M));
      const void *cursor = buffer.data();
      // An empty run passes a null pointer, so the routine must not touch memory when n is 0.
      const int status = fn(&cursor, n, n == 0 ? nullptr : memory.data());

      bool flagged = false;
      for (const auto &e : expected) flagged = flagged || e.flagged;
      const std::string where = name + " n=" + std::to_string(n) + " start=" + std::to_string(start);
      ASSERT_EQ(status, flagged ? -60 : 0) << where;
      ASSERT_EQ(static_cast<const unsigned char *>(cursor) - buffer.data(), used) << where;
      for (std::int64_t i = 0; i < n; ++i) {
        // No single result is prescribed here, but the element has already counted towards the
        // status above.
        if (!expected[i].stored) continue;
        const Value got = from_memory(memory[i]);
        ASSERT_TRUE(same_value(got, *expected[i].stored))
            << where << " element " << i << ": got " << describe(got) << ", want " << describe(*expected[i].stored);
      }
      unsigned char beyond[sizeof(M)];
      // The guard is compared byte by byte, because reading the fill pattern as a floating value
      // would say less about which bytes changed.
      std::memcpy(beyond, &memory[n], sizeof(M));
      for (unsigned char b : beyond) ASSERT_EQ(b, kFill) << where << ": wrote past n elements";
    }
  }
}

// Mirror image of check_reader: memory values go in, and the bytes written are compared with the
// model's encoding.
template <class M>
void check_writer(const std::string &name, Writer<M> fn, const TypeInfo &ext, const TypeInfo &mem, bool pad) {
  const std::vector<Value> values = boundary_values(mem);
  for (std::int64_t n : kCounts) {
    for (std::size_t start = 0; start < values.size(); ++start) {
      std::vector<M> memory;
      std::vector<Expected> expected;
      for (std::int64_t i = 0; i < n; ++i) {
        const Value &x = values[(start + i) % values.size()];
        memory.push_back(to_memory<M>(x));
        // The prediction starts from the element as it sits in memory, not from the list entry, so
        // any change made by storing it in M is part of the model's input.
        expected.push_back(convert(from_memory(memory.back()), mem, ext, Direction::write));
      }
      const std::int64_t data = n * ext.width;
      const std::int64_t used = data + padding(ext, n, pad);
      // Eight fill bytes follow the expected end, padding included, to catch a writer that runs
      // on.
      std::vector<unsigned char> buffer(static_cast<std::size_t>(used) + 8, kFill);
      void *cursor = buffer.data();
      const int status = fn(&cursor, n, n == 0 ? nullptr : memory.data());

      bool flagged = false;
      for (const auto &e : expected) flagged = flagged || e.flagged;
      const std::string where = name + " n=" + std::to_string(n) + " start=" + std::to_string(start);
      ASSERT_EQ(status, flagged ? -60 : 0) << where;
      ASSERT_EQ(static_cast<unsigned char *>(cursor) - buffer.data(), used) << where;
      for (std::int64_t i = 0; i < n; ++i) {
        if (!expected[i].stored) continue;
        const auto want = encode(ext, *expected[i].stored);
        // Decoded only for the failure message. The comparison itself is on raw bytes, which makes
        // it stricter than same_value: a NaN must also match in sign and payload.
        const Value got = decode(ext, buffer.data() + i * ext.width);
        ASSERT_EQ(0, std::memcmp(buffer.data() + i * ext.width, want.data(), want.size()))
            << where << " element " << i << ": got " << describe(got) << ", want "
            << describe(*expected[i].stored);
      }
      // Padding must be written as zeros, not merely skipped by the cursor.
      for (std::int64_t k = data; k < used; ++k) ASSERT_EQ(buffer[k], 0) << where << ": padding byte " << k;
      for (std::size_t k = static_cast<std::size_t>(used); k < buffer.size(); ++k)
        ASSERT_EQ(buffer[k], kFill) << where << ": wrote past the run";
    }
  }
}

// --- the member table ---------------------------------------------------------

struct Member {
  // Selects the test instance that runs this entry; the two long_long members are filed under int.
  std::string external;
  std::string name;
  std::function<void()> check;
};

// Applies X to each of the eleven memory types, passing the suffix used in the routine name and
// the C++ type separately because they can differ, as with int64 and long long.
#define MEMORY_TYPES(X, op, ext, pad)                                                                  \
  X(op, ext, schar, signed char, pad)                                                                  \
  X(op, ext, uchar, unsigned char, pad)                                                                \
  X(op, ext, short, short, pad)                                                                        \
  X(op, ext, ushort, unsigned short, pad)                                                              \
  X(op, ext, int, int, pad)                                                                            \
  X(op, ext, uint, unsigned int, pad)                                                                  \
  X(op, ext, long, long, pad)                                                                          \
  X(op, ext, float, float, pad)                                                                        \
  X(op, ext, double, double, pad)                                                                      \
  X(op, ext, int64, long long, pad)                                                                    \
  X(op, ext, uint64, unsigned long long, pad)

// Builds one table entry ending in a comma, so expansions can follow each other in the
// initializer. With getn, schar and int it names vrnx_getn_schar_int and checks it with M = int.
// The lambda postpones the check until the test runs.
#define READER(op, ext, mem, ctype, pad)                                                                \
  {#ext, "vrnx_" #op "_" #ext "_" #mem, [] {                                                          \
     check_reader<ctype>("vrnx_" #op "_" #ext "_" #mem, vrnx_##op##_##ext##_##mem, external(#ext),    \
                         memory_info<ctype>(#mem), pad);                                              \
   }},
#define WRITER(op, ext, mem, ctype, pad)                                                                \
  {#ext, "vrnx_" #op "_" #ext "_" #mem, [] {                                                          \
     check_writer<ctype>("vrnx_" #op "_" #ext "_" #mem, vrnx_##op##_##ext##_##mem, external(#ext),    \
                         memory_info<ctype>(#mem), pad);                                              \
   }},
// Gives 4 x 11 = 44 entries per external type. The pad flag must agree with the prefix, or the
// model would predict the wrong cursor position.
#define PADDED(ext)                                                                                     \
  MEMORY_TYPES(READER, getn, ext, false)                                                               \
  MEMORY_TYPES(READER, pad_getn, ext, true)                                                            \
  MEMORY_TYPES(WRITER, putn, ext, false) MEMORY_TYPES(WRITER, pad_putn, ext, true)
// Gives 2 x 11 = 22 entries, for external types whose elements already fill whole four-byte units.
#define UNPADDED(ext) MEMORY_TYPES(READER, getn, ext, false) MEMORY_TYPES(WRITER, putn, ext, false)

// The table is built on the first call and shared by all later ones.
const std::vector<Member> &members() {
  static const std::vector<Member> table = {
      PADDED(schar) PADDED(uchar) PADDED(short) PADDED(ushort) UNPADDED(int) UNPADDED(uint) UNPADDED(float)
          UNPADDED(double) UNPADDED(int64) UNPADDED(uint64)
      // The external type "long" is the 4-byte int.
      {"int", "vrnx_getn_long_long",
       [] { check_reader<long>("vrnx_getn_long_long", vrnx_getn_long_long, external("int"),
                               memory_info<long>("long"), false); }},
      {"int", "vrnx_putn_long_long",
       [] { check_writer<long>("vrnx_putn_long_long", vrnx_putn_long_long, external("int"),
                               memory_info<long>("long"), false); }},
  };
  return table;
}

// The parameter is the name of an external type, so each type is reported as a test of its own.
class EveryMember : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryMember, MatchesModel) {
  int checked = 0;
  for (const auto &m : members()) {
    if (m.external != GetParam()) continue;
    SCOPED_TRACE(m.name);
    m.check();
    ++checked;
    // A failed ASSERT inside a check returns only from that helper, so the loop must stop itself.
    // Otherwise one broken routine would be followed by the checks of all the others.
    if (HasFatalFailure()) return;
  }
  // The smallest group has 22 members. This catches a parameter whose spelling matches no entry,
  // which would otherwise pass without checking anything.
  EXPECT_GE(checked, 22);
}

// The list must name each external type used in the table, because members of an unlisted type
// would not be run. The last argument makes the type name the test's suffix.
INSTANTIATE_TEST_SUITE_P(ByExternalType, EveryMember,
                         ::testing::Values("schar", "uchar", "short", "ushort", "int", "uint", "float", "double",
                                           "int64", "uint64"),
                         [](const auto &info) { return info.param; });

// Four padded types with 44 members, six unpadded ones with 22 and the two long_long entries make
// 176 + 132 + 2 = 310. Adding or dropping a type means updating this sum.
TEST(MemberTable, HasEveryMember) { EXPECT_EQ(members().size(), 4u * 44 + 6u * 22 + 2); }

}  // namespace
