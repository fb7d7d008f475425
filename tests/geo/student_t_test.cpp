// Student t wrappers and the distribution routine behind them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geo_packages.h"
#include "geonum.h"
#include "test_support.h"

// Expected values can be recomputed by hand: for df = 1 the probability is 0.5 + atan(t)/pi, so t
// = 1 gives 0.75, and for df = 2 it is 0.5 + t / (2 sqrt(2 + t*t)), so t = 2 gives the sqrt(6)
// term.
TEST(StudentT, ProbabilitiesMatchClosedFormsAndTables) {
  struct Case {
    double t, df, p;
  };
  // df = 1 and 2 have closed forms; the others are table entries (ten digits).
  const std::vector<Case> cases = {
      {1.0, 1.0, 0.75},
      {-1.0, 1.0, 0.25},
      {2.0, 2.0, 0.5 + 2.0 / (2.0 * std::sqrt(6.0))},
      {0.0, 7.0, 0.5},
      {2.228138851986, 10.0, 0.975},
      {2.015048372669, 5.0, 0.95},
      {-2.749995653567, 30.0, 0.005},
  };
  const int32_t n = static_cast<int32_t>(cases.size());
  // No case expects 0.3, so an element the wrapper skipped would fail the comparison.
  std::vector<double> p(n, 0.3), t, df;
  for (const Case &c : cases) {
    t.push_back(c.t);
    df.push_back(c.df);
  }
  int32_t ier = -7;
  dcdfcdftp_(&n, p.data(), t.data(), df.data(), &ier);
  EXPECT_EQ(ier, 0);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(p[i], cases[i].p, 1e-9) << "case " << i;
}

// Feeds the quantiles from dcdfcdftt_ back through dcdfcdftp_ with the same df, so the two
// wrappers must invert each other from the far lower tail to the far upper one.
TEST(StudentT, QuantilesRoundTrip) {
  std::vector<double> p = {1e-12, 0.01, 0.3, 0.5, 0.9, 0.975, 1 - 1e-9};
  std::vector<double> df = {3, 1, 2.5, 40, 12, 10, 1e6};
  const int32_t n = static_cast<int32_t>(p.size());
  std::vector<double> t(n, 0.0), back(n, 0.0);
  int32_t ier = -7;
  dcdfcdftt_(&n, p.data(), t.data(), df.data(), &ier);
  EXPECT_EQ(ier, 0);
  EXPECT_NEAR(t[5], 2.228138851986, 1e-10);
  EXPECT_EQ(t[3], 0.0);
  dcdfcdftp_(&n, back.data(), t.data(), df.data(), &ier);
  EXPECT_EQ(ier, 0);
  // The ratio makes the tolerance relative; an absolute 1e-9 would accept 0 for p = 1e-12.
  for (int i = 0; i < n; ++i) EXPECT_NEAR(back[i] / p[i], 1.0, 1e-9) << "p=" << p[i];
}

TEST(StudentT, FailingElementsAreReportedAndTheRestProcessed) {
  // The bad df sits in the middle, so the elements on both sides show that the loop carries on.
  // ier keeps only the last element's status, which leaves the printed line as the sole trace of
  // the failure.
  std::vector<double> p(3, 0.0), t = {1.0, 1.0, 1.0}, df = {1.0, -4.0, 1.0};
  const int32_t n = 3;
  int32_t ier = 0;
  geotest::StdoutCapture out;
  dcdfcdftp_(&n, p.data(), t.data(), df.data(), &ier);
  EXPECT_EQ(out.text(), "CDFT_T: bad input parameter, IER=-5\n");
  EXPECT_EQ(ier, 0);  // the last element succeeded
  EXPECT_DOUBLE_EQ(p[0], 0.75);
  EXPECT_DOUBLE_EQ(p[2], 0.75);

  // Probabilities 0 and 1 have no finite quantile: the search bounds answer.
  std::vector<double> pq = {1.0, 0.5, 0.0}, tq(3, 9.0), dfq(3, 4.0);
  // out.text() has already put standard output back, so this second capture starts clean. The
  // messages follow element order, and ier ends as 1 because the lower bound case comes last.
  geotest::StdoutCapture out2;
  dcdfcdftt_(&n, pq.data(), tq.data(), dfq.data(), &ier);
  EXPECT_EQ(out2.text(), "CDFT_T: upper bound error\nCDFT_T: lower bound error\n");
  EXPECT_EQ(ier, 1);
  EXPECT_EQ(tq[0], 1e100);
  EXPECT_EQ(tq[1], 0.0);
  EXPECT_EQ(tq[2], -1e100);
}

TEST(StudentT, NothingHappensForEmptyArrays) {
  for (int32_t n : {0, -3}) {
    // df = -1 would print a message and change ier if even one element were processed.
    double p = 0.4, t = 1.0, df = -1.0;
    int32_t ier = 17;
    geotest::StdoutCapture out;
    dcdfcdftp_(&n, &p, &t, &df, &ier);
    dcdfcdftt_(&n, &p, &t, &df, &ier);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(ier, 17);
    EXPECT_EQ(p, 0.4);
  }
}

TEST(StudentT, ErrorMessagesPerStatus) {
  struct Case {
    int32_t ier;
    const char *text;
  };
  const Case cases[] = {
      {-2, "NAME: bad input parameter, IER=-2\n"}, {1, "NAME: lower bound error\n"},
      {2, "NAME: upper bound error\n"},            {3, "NAME: P+Q .ne. 1\n"},
      {0, ""},                                     {4, ""},
  };
  for (const Case &c : cases) {
    geotest::StdoutCapture out;
    dcdfterr_("NAME", &c.ier, 4);
    EXPECT_EQ(out.text(), c.text) << "ier=" << c.ier;
  }
}

TEST(Cdft, StatusesOfTheDistributionRoutine) {
  struct Case {
    int32_t which;
    double p, q, t, df;
    int32_t status;
    double bound;
  };
  // A rejected input returns the limit it broke in bound: which = 0 gives 1, which = 4 gives 3. In
  // the last two rows no df fits: t = 0.1 never reaches 0.99, and a positive t never falls to 0.4,
  // so the search stops at its upper or lower end.
  const Case cases[] = {
      {0, 0.5, 0.5, 0, 1, -1, 1.0},    {4, 0.5, 0.5, 0, 1, -1, 3.0},
      {2, 1.5, -0.5, 0, 1, -2, 1.0},   {2, 0.5, -0.1, 0, 1, -3, 0.0},
      {1, 0.0, 0.0, 1, 0, -5, 0.0},    {2, 0.3, 0.3, 0, 1, 3, 1.0},
      {3, 0.99, 0.01, 0.1, 0, 2, 1e10}, {3, 0.4, 0.6, 5.0, 0, 1, 1e-100},
  };
  for (const Case &c : cases) {
    // The routine takes pointers and writes its answer through them, so each case works on copies.
    double p = c.p, q = c.q, t = c.t, df = c.df, bound = -999;
    int32_t status = 99;
    cdft_(&c.which, &p, &q, &t, &df, &status, &bound);
    EXPECT_EQ(status, c.status) << "which=" << c.which << " p=" << c.p;
    EXPECT_EQ(bound, c.bound) << "which=" << c.which << " p=" << c.p;
  }
  // Degrees of freedom recovered from a probability.
  const int32_t which = 3;
  double p = 0.975, q = 0.025, t = 2.228138851986, df = 0, bound = 0;
  int32_t status = 99;
  cdft_(&which, &p, &q, &t, &df, &status, &bound);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(df, 10.0, 1e-6);
}
