// Bit packing against a bit-by-bit model of the stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geo_packages.h"
#include "geonum.h"
#include "test_support.h"

namespace {

// Reference: write the low nbits of each item MSB first into a bit vector
// whose bit 0 is the most significant bit of word 1.
std::vector<int32_t> model_pack(std::vector<int32_t> words, const std::vector<int32_t> &items,
                                int ibit, int nbits, int nskip) {
  for (size_t n = 0; n < items.size(); ++n) {
    // Item n starts n whole strides after ibit. With ibit 5, nbits 7 and nskip 3 the stride is 10,
    // so the second item starts at bit 15.
    const long start = ibit + static_cast<long>(n) * (nbits + nskip);
    for (int b = 0; b < nbits; ++b) {
      const long pos = start + b;
      // b = 0 picks the highest of the low nbits, so higher bits of the item never reach the
      // stream. Going through unsigned keeps the shift free of sign fill.
      const uint32_t bit = (static_cast<uint32_t>(items[n]) >> (nbits - 1 - b)) & 1u;
      auto &w = reinterpret_cast<uint32_t &>(words[pos / 32]);
      // Bit 0 of a word is its most significant one. Position 28 gives word 0 and mask 1 << 3.
      const uint32_t mask = 1u << (31 - pos % 32);
      // Zero bits are cleared as well as one bits set, because the words hold old contents.
      // Skipped positions are not visited and keep theirs.
      w = bit ? (w | mask) : (w & ~mask);
    }
  }
  return words;
}

}  // namespace

// Starting at bit 28, the A of 0xAB replaces the last hex digit of the first word and the B the
// first digit of the second. The surrounding 5s must survive.
TEST(Sbytes, ItemSplitAcrossWords) {
  std::vector<int32_t> words = {0x55555555, 0x55555555};
  const int32_t item = 0xAB, ibit = 28, nbits = 8, nskip = 0, iter = 1;
  sbytes_(words.data(), &item, &ibit, &nbits, &nskip, &iter);
  EXPECT_EQ(static_cast<uint32_t>(words[0]), 0x5555555Au);
  EXPECT_EQ(static_cast<uint32_t>(words[1]), 0xB5555555u);
}

TEST(Sbytes, MatchesBitModel) {
  struct Case {
    int ibit, nbits, nskip, iter;
  };
  const Case cases[] = {{0, 32, 0, 3}, {0, 3, 0, 20}, {5, 7, 3, 17}, {31, 1, 0, 40},
                        {13, 31, 2, 5}, {3, 32, 1, 4}, {60, 12, 20, 6}};
  geotest::Lcg rng(3);
  for (const Case &c : cases) {
    std::vector<int32_t> items(c.iter);
    for (auto &v : items) v = static_cast<int32_t>(rng.next() * 2147483647.0);
    // The longest case, {60, 12, 20, 6}, ends at 60 + 5 * 32 + 12 = 232 bits, well inside the 512
    // here. The spare words are compared too, so a write beyond the items shows.
    std::vector<int32_t> words(16);
    for (auto &w : words) w = static_cast<int32_t>(rng.next() * 2147483647.0);
    std::vector<int32_t> masked(items);
    // Width 32 is kept apart because shifting a 32-bit one by 32 is undefined. The masked values
    // go to the model, while sbytes_ gets the raw ones.
    for (auto &v : masked)
      v = c.nbits == 32 ? v : static_cast<int32_t>(static_cast<uint32_t>(v) & ((1u << c.nbits) - 1));
    const auto expected = model_pack(words, masked, c.ibit, c.nbits, c.nskip);
    sbytes_(words.data(), items.data(), &c.ibit, &c.nbits, &c.nskip, &c.iter);
    EXPECT_EQ(words, expected) << "ibit=" << c.ibit << " nbits=" << c.nbits;
  }
}

// Three one-bits at positions 4 to 6 make 0x0E000000; any spill from the other 29 bits of -1 would
// change a neighbour.
TEST(Sbytes, ItemsAreMaskedToTheirWidth) {
  int32_t word = 0;
  const int32_t item = -1, ibit = 4, nbits = 3, nskip = 0, iter = 1;
  sbytes_(&word, &item, &ibit, &nbits, &nskip, &iter);
  EXPECT_EQ(static_cast<uint32_t>(word), 0x0E000000u);
}

TEST(Sbytes, BadWidthOrStartStopsTheProgram) {
  struct Case {
    int32_t ibit, nbits, nskip;
    const char *message;
  };
  // In the last case the stride is 4 - 10 = -6, so the three items would start at 8, 2 and -4, the
  // third before the stream.
  const Case cases[] = {{0, 0, 0, "SBYTES--NBITS OUT OF RANGE\n"},
                        {0, 33, 0, "SBYTES--NBITS OUT OF RANGE\n"},
                        {-1, 8, 0, "SBYTES--IBIT OR NSKIP OUT OF RANGE\n"},
                        {8, 4, -10, "SBYTES--IBIT OR NSKIP OUT OF RANGE\n"}};
  for (const Case &c : cases) {
    // sbytes_ ends the process on bad arguments, so the call runs in a child whose exit code and
    // output can be examined.
    const auto result = geotest::run_in_child([&] {
      int32_t words[4] = {};
      const int32_t items[3] = {1, 2, 3}, iter = 3;
      sbytes_(words, items, &c.ibit, &c.nbits, &c.nskip, &iter);
    });
    EXPECT_EQ(result.exit_code, 1) << c.nbits;
    EXPECT_EQ(result.out, c.message);
  }
}

TEST(MachineConstants, BitsPerIntegerAndShifts) {
  const int32_t item = 5;
  EXPECT_EQ(i1mach_(&item), 32);
  struct Case {
    int32_t value, count, expected;
  };
  // Positive counts rotate left and negative counts shift right with zero fill. A count of -32
  // empties the word, which a plain C++ shift by the full width could not be relied on to do.
  const Case cases[] = {{1, 31, INT32_MIN},
                        {INT32_MIN, 1, 1},  // circular
                        {static_cast<int32_t>(0x80000010u), -4, 0x08000001},  // zero fill
                        {-1, -32, 0},
                        {0x12345678, 0, 0x12345678}};
  for (const Case &c : cases) EXPECT_EQ(ishift_(&c.value, &c.count), c.expected);

  const auto result = geotest::run_in_child([] {
    const int32_t missing = 17;
    i1mach_(&missing);
  });
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "I1MACH: no machine constant number 17\n");
}
