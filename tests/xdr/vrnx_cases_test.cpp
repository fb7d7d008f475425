// Named cases of the conversion family: padding round trips, the range rules
// that differ between readers and writers, sticky status, and the 64-bit
// element helpers.
#include <vrnx.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct PutResult {
  int status;
  Bytes bytes;  // everything up to the cursor
};

// Runs a writer over all the values and returns its status with the bytes it claims to have
// written.
template <class M>
PutResult put(int (*fn)(void **, std::int64_t, const M *), const std::vector<M> &values) {
  // Eight bytes per value fit the widest external type, and the extra eight leave room for
  // padding. The nonzero fill makes padding that was skipped rather than zeroed show up as 0xEE.
  Bytes buffer(values.size() * 8 + 8, 0xEE);
  void *cursor = buffer.data();
  const int status = fn(&cursor, static_cast<std::int64_t>(values.size()), values.data());
  // The length comes from the cursor, so comparing bytes also checks how far the writer advanced.
  buffer.resize(static_cast<std::size_t>(static_cast<unsigned char *>(cursor) - buffer.data()));
  return {status, buffer};
}

template <class M>
struct GetResult {
  int status;
  std::vector<M> values;
  // Distance the cursor moved in bytes, counting any padding the reader skipped.
  std::ptrdiff_t advance;
};

// The caller must supply enough bytes for n external elements plus padding, since nothing here
// checks the length of the input.
template <class M>
GetResult<M> get(int (*fn)(const void **, std::int64_t, M *), const Bytes &bytes, std::int64_t n) {
  std::vector<M> values(static_cast<std::size_t>(n));
  const void *cursor = bytes.data();
  const int status = fn(&cursor, n, values.data());
  return {status, values, static_cast<const unsigned char *>(cursor) - bytes.data()};
}

constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Padding, WritersZeroFillAndReadersSkipToTheSameMark) {
  // Five one-byte elements need (4 - 5 % 4) % 4 = 3 padding bytes to reach the mark at 8.
  const auto chars = put(vrnx_pad_putn_schar_schar, std::vector<signed char>{1, 2, 3, 4, 5});
  EXPECT_EQ(chars.status, 0);
  EXPECT_EQ(chars.bytes, (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(get(vrnx_pad_getn_schar_schar, chars.bytes, 5).advance, 8);

  // Three two-byte elements take 6 bytes, and the odd count adds 2 more. The int -2 narrows to
  // 0xFFFE and must widen back with its sign.
  const auto shorts = put(vrnx_pad_putn_short_int, std::vector<int>{1, -2, 0x1234});
  EXPECT_EQ(shorts.status, 0);
  EXPECT_EQ(shorts.bytes, (Bytes{0x00, 0x01, 0xFF, 0xFE, 0x12, 0x34, 0, 0}));
  const auto back = get(vrnx_pad_getn_short_int, shorts.bytes, 3);
  EXPECT_EQ(back.advance, 8);
  EXPECT_EQ(back.values, (std::vector<int>{1, -2, 0x1234}));
}

TEST(Padding, NothingMovesForZeroOrNegativeCounts) {
  Bytes buffer(8, 0xEE);
  void *out = buffer.data();
  const void *in = buffer.data();
  // The value pointer is null, so a routine that touched an element before testing the count would
  // crash here. Both cursors carry over between rounds, so a single wrong step would still be
  // visible at the end.
  for (std::int64_t n : {0, -1, -5}) {
    EXPECT_EQ(vrnx_pad_putn_uchar_double(&out, n, nullptr), 0);
    EXPECT_EQ(vrnx_pad_getn_ushort_float(&in, n, nullptr), 0);
    EXPECT_EQ(vrnx_putn_double_int(&out, n, nullptr), 0);
  }
  EXPECT_EQ(out, buffer.data());
  EXPECT_EQ(in, buffer.data());
  EXPECT_EQ(buffer, Bytes(8, 0xEE));
}

// Each row pairs a conversion with its status, 0 or -60. NaN rows expect 0 because NaN compares
// false against both limits, and -0.5 fails for an unsigned target although it truncates to 0,
// whereas -0.0 is not below zero.
TEST(RangeRules, ReadersAndWritersDifferWhereDocumented) {
  struct Case {
    const char *what;
    int status;
    int expected;
  };
  const Bytes float_2p31 = {0x4F, 0x00, 0x00, 0x00};  // 2147483648.0f
  const Bytes float_nan = {0x7F, 0xC0, 0x00, 0x00};
  // The input for the reader row is built with the double writer, which saves spelling out the
  // bytes.
  const Bytes double_1e39 = put(vrnx_putn_double_double, std::vector<double>{1e39}).bytes;
  const Case cases[] = {
      {"external float 2^31 into int", get(vrnx_getn_float_int, float_2p31, 1).status, 0},
      {"memory float 2^31 to external int", put(vrnx_putn_int_float, std::vector<float>{2147483648.0f}).status, -60},
      {"external float 2^32 into uint", get(vrnx_getn_float_uint, Bytes{0x4F, 0x80, 0, 0}, 1).status, 0},
      {"memory float 2^32 to external uint", put(vrnx_putn_uint_float, std::vector<float>{4294967296.0f}).status,
       -60},
      {"external float NaN into schar", get(vrnx_getn_float_schar, float_nan, 1).status, 0},
      {"external float NaN into uint64", get(vrnx_getn_float_uint64, float_nan, 1).status, 0},
      {"memory float NaN to external int", put(vrnx_putn_int_float, std::vector<float>{kNanF}).status, 0},
      {"memory double 1e30 to external uint64", put(vrnx_putn_uint64_double, std::vector<double>{1e30}).status, 0},
      {"memory double -0.5 to external uint64", put(vrnx_putn_uint64_double, std::vector<double>{-0.5}).status,
       -60},
      {"memory double -0.0 to external uint", put(vrnx_putn_uint_double, std::vector<double>{-0.0}).status, 0},
      {"memory double 1e39 to external float", put(vrnx_putn_float_double, std::vector<double>{1e39}).status, -60},
      {"memory double inf to external float", put(vrnx_putn_float_double, std::vector<double>{kInf}).status, -60},
      {"external double 1e39 into float", get(vrnx_getn_double_float, double_1e39, 1).status, -60},
      {"memory double 2^63 to external int64",
       put(vrnx_putn_int64_double, std::vector<double>{9223372036854775808.0}).status, 0},
      {"memory int64 max to external float", put(vrnx_putn_float_int64, std::vector<long long>{INT64_MAX}).status,
       0},
  };
  // EXPECT rather than ASSERT lets the remaining rows report after one mismatch.
  for (const auto &c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
}

// Status -60 reports a range error but does not stop the run: later elements are still converted
// and the cursor still covers all of them.
TEST(StoredValues, OutOfRangeElementsAreStillStored) {
  // 300 is 0x12C, so its low byte 0x2C is stored.
  const auto wrapped = put(vrnx_putn_schar_int, std::vector<int>{300, 1, 2, 3});
  EXPECT_EQ(wrapped.status, -60);
  EXPECT_EQ(wrapped.bytes, (Bytes{0x2C, 1, 2, 3}));

  // The limits apply before truncation: 127.5 exceeds 127 and -128.5 is below -128, so both are
  // flagged, yet they truncate to the storable 127 and -128 (0x80). 5.9 becomes 5 without an
  // error, and one zero byte pads the three elements.
  const auto half = put(vrnx_pad_putn_schar_double, std::vector<double>{127.5, -128.5, 5.9});
  EXPECT_EQ(half.status, -60);
  EXPECT_EQ(half.bytes, (Bytes{127, 0x80, 5, 0}));

  // Bytes above 127 wrap by 256: 200 becomes -56 and 128 becomes -128. This reader has no padding,
  // so the cursor stops at 3.
  const auto uchar_into_schar = get(vrnx_getn_uchar_schar, Bytes{200, 7, 128}, 3);
  EXPECT_EQ(uchar_into_schar.status, -60);
  EXPECT_EQ(uchar_into_schar.values, (std::vector<signed char>{-56, 7, -128}));
  EXPECT_EQ(uchar_into_schar.advance, 3);

  // The upper half of uint64 converts exactly from double.
  const auto top = put(vrnx_putn_uint64_double, std::vector<double>{0x1p63 + 0x1p11, 0x1p64 - 0x1p11});
  // Doubles between 2^63 and 2^64 are 2^11 apart, so the two inputs are the neighbour just above
  // 2^63 and the largest double below 2^64. Going through a signed 64-bit conversion would not
  // yield these bytes directly.
  EXPECT_EQ(top.status, 0);
  EXPECT_EQ(top.bytes, (Bytes{0x80, 0, 0, 0, 0, 0, 0x08, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0}));
}

TEST(Int64Helpers, BigEndianAtAnyAddress) {
  unsigned char buffer[9] = {};
  const long long negative = -2;
  put_ix_int64(buffer + 1, &negative);  // deliberately misaligned
  EXPECT_EQ(Bytes(buffer + 1, buffer + 9), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
  long long signed_back = 0;
  get_ix_int64(buffer + 1, &signed_back);
  EXPECT_EQ(signed_back, -2);

  const unsigned long long pattern = 0x0102030405060708ULL;
  put_ix_uint64(buffer, &pattern);
  EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  // The same eight bytes are read both ways: 2^63 as unsigned and INT64_MIN as signed.
  const unsigned char top_bit[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
  unsigned long long unsigned_back = 0;
  get_ix_uint64(top_bit, &unsigned_back);
  EXPECT_EQ(unsigned_back, 1ULL << 63);
  get_ix_int64(top_bit, &signed_back);
  EXPECT_EQ(signed_back, INT64_MIN);
}

TEST(LongAlias, ExternalLongIsTheFourByteInt) {
  // The literal 0x80000000L is positive only where long is wider than 32 bits, which this test
  // relies on. It is one above the largest 4-byte int, so the write is flagged but its low four
  // bytes are still stored.
  const auto out = put(vrnx_putn_long_long, std::vector<long>{-1, 0x7FFFFFFFL, 0x80000000L});
  EXPECT_EQ(out.status, -60);
  EXPECT_EQ(out.bytes, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0}));
  // Reading the wrapped element back is no range error: the stored bytes are a valid 4-byte int,
  // which sign-extends to -2^31.
  const auto in = get(vrnx_getn_long_long, out.bytes, 3);
  EXPECT_EQ(in.status, 0);
  EXPECT_EQ(in.advance, 12);
  EXPECT_EQ(in.values, (std::vector<long>{-1, 0x7FFFFFFF, -0x80000000L}));
}

}  // namespace
