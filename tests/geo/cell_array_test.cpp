// The cell-array primitive against the records the workstation layer receives.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "geo_packages.h"
#include "geonum.h"
#include "test_support.h"

namespace {

// A fresh kernel with an active workstation and the identity transformation.
class CellArray : public ::testing::Test {
 protected:
  // State 3 is the one in which the cell-array call is accepted; WrongStateSendsNothing lowers it
  // to 2 and gets error 5 instead.
  void SetUp() override {
    gz_clear_log();
    gz_set_operating_state(3);
    // The first four numbers are the window's x and y ranges, the last four the ranges they map
    // to, so here world coordinates pass through unchanged.
    gz_set_transformation(0, 1, 0, 1, 0, 1, 0, 1);
  }
  void TearDown() override { gz_set_operating_state(0); }

  // Colour of cell (i, j) is 1000 * i + j, 1-based.
  static std::vector<int32_t> colours(int32_t dimx, int32_t dimy) {
    std::vector<int32_t> c(static_cast<size_t>(dimx) * dimy);
    // The first index varies fastest. With dimx 5, cell (2, 3) sits at (2 - 1) + (3 - 1) * 5 = 11
    // and holds 2003, so a swapped or shifted index shows up in the value itself.
    for (int32_t j = 1; j <= dimy; ++j)
      for (int32_t i = 1; i <= dimx; ++i) c[(i - 1) + (j - 1) * dimx] = 1000 * i + j;
    return c;
  }

  // isc and isr are the 1-based first column and row of the sub-array, dx and dy its extent. The
  // arguments are taken by value because gca_ wants an address for each of them.
  static void draw(int32_t dimx, int32_t dimy, int32_t isc, int32_t isr, int32_t dx, int32_t dy,
                   float px = 0.1f, float py = 0.2f, float qx = 0.7f, float qy = 0.9f) {
    const auto c = colours(dimx, dimy);
    gca_(&px, &py, &qx, &qy, &dimx, &dimy, &isc, &isr, &dx, &dy, c.data());
  }

  static std::vector<geo_gzirec_block> records() {
    std::vector<geo_gzirec_block> out(gz_sent_count());
    for (size_t i = 0; i < out.size(); ++i) gz_sent_record(i, &out[i]);
    return out;
  }
};

}  // namespace

TEST_F(CellArray, ChunksOf128WithTheirRecordFields) {
  struct Case {
    int32_t dx, dy;
    std::vector<int32_t> counts, flags;
  };
  // A record holds up to 128 colours, and the flag is 1 while another record follows. 43 x 3 = 129
  // spills one colour into a second record, 16 x 16 = 256 fills two exactly with no empty third,
  // and 5 x 60 = 300 splits into 128, 128 and 44.
  const Case cases[] = {{16, 8, {128}, {0}},
                        {43, 3, {128, 1}, {1, 0}},
                        {16, 16, {128, 128}, {1, 0}},
                        {5, 60, {128, 128, 44}, {1, 1, 0}},
                        {2, 3, {6}, {0}}};
  for (const Case &c : cases) {
    gz_clear_log();
    draw(c.dx, c.dy, 1, 1, c.dx, c.dy);
    const auto sent = records();
    ASSERT_EQ(sent.size(), c.counts.size()) << c.dx << "x" << c.dy;
    const auto expected_colours = colours(c.dx, c.dy);  // whole array, row by row
    // Runs on across the records without a reset, so each continuation must start at the colour
    // after the last one sent.
    size_t next = 0;
    for (size_t r = 0; r < sent.size(); ++r) {
      const geo_gzirec_block &rec = sent[r];
      EXPECT_EQ(rec.function_code, 15);
      EXPECT_EQ(rec.continuation, c.flags[r]);
      EXPECT_EQ(rec.colour_count, c.counts[r]);
      EXPECT_EQ(rec.colour_total, c.dx * c.dy);
      EXPECT_EQ(rec.int_count1, 2);
      EXPECT_EQ(rec.real_count1, 3);
      // The two dimensions and three corner points travel in the first record only; continuations
      // still announce 2 and 3 in the first counts but carry none.
      EXPECT_EQ(rec.int_count2, r == 0 ? 2 : 0);
      EXPECT_EQ(rec.real_count2, r == 0 ? 3 : 0);
      EXPECT_EQ(rec.string_count1 + rec.string_count2, 0);
      for (int32_t k = 0; k < rec.colour_count; ++k)
        EXPECT_EQ(rec.colour_data[k], expected_colours[next++]) << "record " << r;
    }
    EXPECT_EQ(next, expected_colours.size());
    EXPECT_EQ(sent[0].int_data[0], c.dx);
    EXPECT_EQ(sent[0].int_data[1], c.dy);
  }
}

TEST_F(CellArray, SubArrayRowByRowAndNormalisedCorners) {
  gz_set_transformation(0, 10, 0, 20, 0, 1, 0, 1);
  draw(5, 4, 2, 3, 3, 2, 2.0f, 4.0f, 8.0f, 10.0f);
  const auto sent = records();
  ASSERT_EQ(sent.size(), 1u);
  // Columns 2 to 4 of row 3 come first, then the same columns of row 4.
  const std::vector<int32_t> expected = {2003, 3003, 4003, 2004, 3004, 4004};
  EXPECT_EQ(std::vector<int32_t>(sent[0].colour_data, sent[0].colour_data + 6), expected);
  // The window is 10 wide and 20 high, so P = (2, 4) becomes (0.2, 0.2) and Q = (8, 10) becomes
  // (0.8, 0.5).
  const float x[3] = {0.2f, 0.8f, 0.8f}, y[3] = {0.2f, 0.5f, 0.2f};  // P, Q, R = (QX, PY)
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(sent[0].x_data[k], x[k]);
    EXPECT_FLOAT_EQ(sent[0].y_data[k], y[k]);
  }
}

TEST_F(CellArray, InvalidDimensionsGiveError91) {
  struct Case {
    int32_t dimx, dimy, isc, isr, dx, dy;
  };
  const Case cases[] = {{4, 4, 2, 1, 4, 1},   // ISC + DX - 1 = DIMX + 1
                        {4, 4, 1, 2, 1, 4},   // ISR + DY - 1 = DIMY + 1
                        {0, 4, 1, 1, 1, 1},  {4, 0, 1, 1, 1, 1},
                        {4, 4, 0, 1, 2, 2},  {4, 4, 1, 1, 0, 2},   // outside COLIA / empty
                        {4, 4, 1, 1, 2, -2}};
  for (const Case &c : cases) {
    gz_clear_log();
    // Created anew for each case, so the text compared below holds the message of this call alone.
    geotest::StdoutCapture out;
    draw(c.dimx, c.dimy, c.isc, c.isr, c.dx, c.dy);
    EXPECT_EQ(out.text(), "GKS error 91 in function 16\n");
    EXPECT_EQ(gz_sent_count(), 0u);
    EXPECT_EQ(gz_last_error(), 91);
    EXPECT_EQ(gzerrb_.error_in_progress, 0);
  }
  // The largest valid sub-array is accepted.
  gz_clear_log();
  // 2 + 3 - 1 = 4 reaches the last column and row exactly. The log was cleared just before, which
  // also resets the error count left by the loop.
  draw(4, 4, 2, 2, 3, 3);
  EXPECT_EQ(gz_sent_count(), 1u);
  EXPECT_EQ(gz_error_count(), 0u);
}

TEST_F(CellArray, WrongStateSendsNothing) {
  gz_set_operating_state(2);
  geotest::StdoutCapture out;
  draw(2, 2, 1, 1, 2, 2);
  EXPECT_EQ(out.text(), "GKS error 5 in function 16\n");
  EXPECT_EQ(gz_sent_count(), 0u);
}

TEST_F(CellArray, SenderErrorStopsTheTransfer) {
  // Makes the first record, index 0, fail with error 302.
  gz_fail_send(0, 302);
  geotest::StdoutCapture out;
  draw(20, 20, 1, 1, 20, 20);  // would need four records
  EXPECT_EQ(out.text(), "GKS error 302 in function 16\n");
  // The failed record still counts as sent. 400 colours would fill three records of 128 and one of
  // 16, and the other three must not follow.
  EXPECT_EQ(gz_sent_count(), 1u);
  EXPECT_EQ(gz_last_error(), 302);
}
