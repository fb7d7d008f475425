// The byte-order routines reverse each value whatever the alignment and
// length, covering the vector body and its scalar tail.
#include "vrni.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Odd offsets keep source and destination unaligned, while the counts include empty runs and
// lengths just below, at and above 16.
TEST(ByteOrder, BulkSwapsReverseEveryValueAtAnyOffset) {
  using Swap = void (*)(void *, const void *, int64_t);
  const struct {
    Swap swap;
    int width;
  } routines[] = {{vrni_swapn2b, 2}, {vrni_swapn4b, 4}, {vrni_swapn8b, 8}};
  for (const auto &r : routines) {
    for (int64_t n : {0, 1, 3, 15, 16, 17, 64, 131}) {
      for (int offset : {0, 1, 3}) {
        // The destination has at least five spare bytes after the run even at offset 3, so a store
        // past the end lands on 0xEE and is caught below.
        std::vector<unsigned char> src(n * r.width + 4), dst(n * r.width + 8, 0xEE);
        // Stepping by 7 modulo 256 repeats only after 256 bytes, so the bytes within one value all
        // differ and a misplaced byte cannot go unnoticed.
        for (std::size_t k = 0; k < src.size(); ++k) src[k] = static_cast<unsigned char>(k * 7 + 1);
        r.swap(dst.data() + offset, src.data() + 1, n);
        for (int64_t i = 0; i < n; ++i)
          for (int b = 0; b < r.width; ++b)
            ASSERT_EQ(dst[offset + i * r.width + b], src[1 + i * r.width + (r.width - 1 - b)])
                << "width " << r.width << " n " << n << " offset " << offset;
        for (int64_t k = 0; k < static_cast<int64_t>(dst.size()); ++k) {
          if (k < offset || k >= offset + n * r.width) {
            ASSERT_EQ(dst[k], 0xEE) << "wrote outside the run";
          }
        }
      }
    }
  }
}

TEST(ByteOrder, SingleSwaps) {
  const unsigned char four[4] = {1, 2, 3, 4}, eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  unsigned char out[9] = {};
  // Nine bytes of output let an eight-byte result start at index 1.
  vrni_swap4b(out + 1, four);
  EXPECT_EQ(std::vector<unsigned char>(out + 1, out + 5), (std::vector<unsigned char>{4, 3, 2, 1}));
  vrni_swap8b(out + 1, eight);
  EXPECT_EQ(std::vector<unsigned char>(out + 1, out + 9), (std::vector<unsigned char>{8, 7, 6, 5, 4, 3, 2, 1}));
}

}  // namespace
