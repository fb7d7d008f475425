// The parallel driver's eigenvalue stage: the root representations must be
// those of the sequential root stage bit for bit, the eigenvalues must agree
// with its dqds values within both error bounds, and the value of each
// eigenvalue must not depend on how the positions are split among workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "parallel_eigenvalues.h"
#include "test_support.h"
#include "velor.h"

namespace {

using namespace mrrr_test;

// T prepared as the driver prepares it for the root stage.
struct Prepared {
  int n = 0;
  std::vector<double> D, E, E2;
  double thresh = 0.0;
};

Prepared prepare(const Tridiagonal& t) {
  Prepared p;
  p.n = t.n();
  p.D = t.d;
  p.E.assign(std::max(1, p.n), 0.0);
  std::copy(t.e.begin(), t.e.begin() + std::max(0, p.n - 1), p.E.begin());
  int relative = 1;
  xdlarrr_(&p.n, p.D.data(), p.E.data(), &relative);
  p.thresh = relative == 0 ? kEps : -kEps;
  p.E2.assign(std::max(1, p.n), 0.0);
  for (int j = 0; j + 1 < p.n; ++j) p.E2[j] = p.E[j] * p.E[j];
  return p;
}

struct Sequential {
  std::vector<double> D, E, W, err, gap, gers;
  std::vector<int> isplit, block, local_index;
  int nsplit = 1;
  double pivmin = 0.0;
};

Sequential sequential_root_stage(Prepared p) {
  const int n = p.n;
  Sequential s;
  s.W.assign(n, 0.0);
  s.err.assign(n, 0.0);
  s.gers.assign(2 * n, 0.0);
  s.isplit.assign(n, 0);
  s.block.assign(n, 0);
  s.local_index.assign(n, 0);
  s.gap.assign(n, 0.0);
  std::vector<double> work(12 * n);
  std::vector<int> iwork(7 * n);
  const double rtol1 = std::sqrt(kEps), rtol2 = std::max(std::sqrt(kEps) * 5.0e-3, 4.0 * kEps);
  double lo = 0.0, hi = 0.0;
  int il = 1, iu = n, m = 0, info = 0;
  s.isplit[0] = n;
  xdlarre_("A", &n, &lo, &hi, &il, &iu, p.D.data(), p.E.data(), p.E2.data(), &rtol1, &rtol2,
           &p.thresh, &s.nsplit, s.isplit.data(), &m, s.W.data(), s.err.data(), s.gap.data(),
           s.block.data(), s.local_index.data(), s.gers.data(), &s.pivmin, work.data(),
           iwork.data(), &info, 1);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(m, n);
  s.D = p.D;
  s.E = p.E;
  return s;
}

struct RootCase {
  Family family;
  int n;
};

const RootCase kRootCases[] = {
    {Family::kRandom, 97},           {Family::kGluedWilkinsonSqrtEps, 63},
    {Family::kGluedWilkinson1e8, 84}, {Family::kSplits, 40},
    {Family::kGraded, 30},           {Family::kConstantDiagonal, 25},
    {Family::kClement, 50},          {Family::kRandom, 1},
    {Family::kRandom, 2}};

std::string case_name(const RootCase& c) { return family_name(c.family) + " n=" + std::to_string(c.n); }

TEST(MrrrParallelEigenvalues, RepresentationsAreTheSequentialOnesAndValuesAgreeWithDqds) {
  for (const RootCase& c : kRootCases) {
    SCOPED_TRACE(case_name(c));
    const Tridiagonal t = make_matrix(c.family, c.n);
    const Sequential seq = sequential_root_stage(prepare(t));
    Prepared p = prepare(t);
    velor::RootStage root;
    ASSERT_EQ(velor::root_representations(p.n, p.D.data(), p.E.data(), p.E2.data(), p.thresh, root),
              0);
    EXPECT_EQ(p.D, seq.D);
    EXPECT_EQ(p.E, seq.E);  // L entries and every block's root shift
    ASSERT_EQ(root.nsplit, seq.nsplit);
    EXPECT_EQ(std::vector<int>(root.isplit.begin(), root.isplit.begin() + root.nsplit),
              std::vector<int>(seq.isplit.begin(), seq.isplit.begin() + seq.nsplit));
    EXPECT_EQ(root.gers, seq.gers);
    EXPECT_EQ(root.pivmin, seq.pivmin);
    EXPECT_EQ(root.block, seq.block);
    EXPECT_EQ(root.local_index, seq.local_index);

    ASSERT_EQ(velor::root_eigenvalues(p.D.data(), p.E.data(), root, 0, p.n, 2), 0);
    velor::root_gaps(p.E.data(), root);
    auto tight = [&](int k) {
      return 8.0 * std::log(std::max(2, p.n)) * kEps * std::fabs(seq.W[k]) + 4.0 * seq.pivmin;
    };
    for (int k = 0; k < p.n; ++k) {
      // Both intervals hold the eigenvalue; each bound is dqds-tight.
      EXPECT_LE(root.err[k], tight(k)) << "position " << k;
      EXPECT_LE(std::fabs(root.W[k] - seq.W[k]), root.err[k] + seq.err[k] + tight(k))
          << "position " << k;
      // The same right gaps, up to the intervals' widths.
      double slack = 2.0 * (root.err[k] + seq.err[k] + tight(k));
      if (k + 1 < p.n) slack += 2.0 * (root.err[k + 1] + seq.err[k + 1] + tight(k + 1));
      EXPECT_NEAR(root.gap[k], seq.gap[k], slack) << "position " << k;
    }
  }
}

// Positions split among `workers` processes of `threads` threads each, every
// process on its own copy of the representations; returns W and err in order.
std::vector<double> split_run(const Prepared& prepared, const std::vector<int>& bounds,
                              int threads) {
  std::vector<double> out(2 * prepared.n);
  for (size_t b = 0; b + 1 < bounds.size(); ++b) {
    Prepared p = prepared;
    velor::RootStage root;
    EXPECT_EQ(velor::root_representations(p.n, p.D.data(), p.E.data(), p.E2.data(), p.thresh, root),
              0);
    EXPECT_EQ(velor::root_eigenvalues(p.D.data(), p.E.data(), root, bounds[b], bounds[b + 1],
                                      threads),
              0);
    for (int k = bounds[b]; k < bounds[b + 1]; ++k) {
      out[2 * k] = root.W[k];
      out[2 * k + 1] = root.err[k];
    }
  }
  return out;
}

TEST(MrrrParallelEigenvalues, ValuesDoNotDependOnTheSplitAmongWorkers) {
  for (const RootCase& c : kRootCases) {
    SCOPED_TRACE(case_name(c));
    const Tridiagonal t = make_matrix(c.family, c.n);
    const Prepared p = prepare(t);
    const int n = p.n;
    const std::vector<double> whole = split_run(p, {0, n}, 1);

    // Boundaries where a split is most likely to go wrong: inside a group of
    // eigenvalues that share one interval (a cluster bisection cannot part)
    // and on both sides of a block of order 1.
    std::vector<int> awkward{0};
    int shared_intervals = 0;
    for (int k = 1; k < n; ++k) {
      const bool same_interval = whole[2 * k] == whole[2 * k - 2];
      const bool order_one = t.e[k - 1] == 0.0 && (k + 1 == n || t.e[k] == 0.0);
      shared_intervals += same_interval;
      if (same_interval || order_one) awkward.push_back(k);
      if (order_one && k + 1 < n) awkward.push_back(k + 1);
    }
    awkward.push_back(n);
    awkward.erase(std::unique(awkward.begin(), awkward.end()), awkward.end());
    if (c.family == Family::kGluedWilkinson1e8) {
      EXPECT_GT(shared_intervals, 0);
    }
    if (c.family == Family::kSplits) {
      EXPECT_GT(awkward.size(), 2u);
    }

    std::vector<std::vector<int>> layouts{awkward};
    for (int workers : {2, 3, 7, n + 3}) {  // the last: more workers than eigenvalues
      std::vector<int> bounds;
      for (int w = 0; w < workers; ++w) bounds.push_back(velor::worker_positions(n, workers, w).first);
      bounds.push_back(n);
      layouts.push_back(bounds);
    }
    for (const auto& bounds : layouts) {
      for (int threads : {1, 3}) {
        const std::vector<double> split = split_run(p, bounds, threads);
        for (int k = 0; k < n; ++k) {
          ASSERT_EQ(split[2 * k], whole[2 * k]) << "W at " << k << ", threads " << threads;
          ASSERT_EQ(split[2 * k + 1], whole[2 * k + 1]) << "err at " << k;
        }
      }
    }
  }
}

}  // namespace
