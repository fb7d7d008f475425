// The parallel driver and the threaded eigenvector stage: every process of a
// distributed run is played in turn inside this test process (the processes
// exchange no data), and the gathered eigenpairs must meet the sequential
// solver's accuracy bounds for 1, 2 and 4 threads and 1, 2 and 3 processes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "parallel_support.h"
#include "velor.h"
#include "velor_parallel.h"
#include "vlr_tasks.h"

namespace {

using namespace mrrr_test;

// Plays each rank of a parallel solve in turn and checks the gathered result. run_rank asks the
// driver for the size of its share and then solves; run_all_ranks copies every share to its global
// position, and check_gathered judges the whole. Later tests check how eigenvectors are shared
// out, which kinds of task are created, the eigenvector stage when called directly, and the error
// codes. The task tests depend on counters that outlive a call, so each one resets them, runs rank
// 0 alone and reads them before any other run.
struct RankResult {
  int status = 0, m = 0, nz = 0, myfirst = 0;
  std::vector<double> w, z;
  std::vector<int> isuppz;
};

// Calls the driver twice with the same problem. The first call passes null outputs and nzc = -1,
// and yields the number of columns this rank needs; the second passes arrays of that size. On a
// failed query the vectors stay empty, so callers must test status before reading them.
RankResult run_rank(const Tridiagonal& t, const WantedRange& s, int nthreads, int rank, int nranks) {
  const int n = t.n();
  const int ldz = std::max(1, n);
  RankResult r;
  int columns = 0;
  r.status = velor_stemr_parallel(s.range, n, t.d.data(), t.e.data(), s.vl, s.vu, s.il, s.iu,
                                  nthreads, rank, nranks, &r.m, &columns, &r.myfirst, nullptr,
                                  nullptr, ldz, -1, nullptr);
  if (r.status != 0) return r;
  // A rank may get no eigenpairs; at least one column keeps the output pointers non-null for the
  // second call.
  columns = std::max(columns, 1);
  r.w.assign(columns, 0.0);
  r.z.assign(static_cast<size_t>(ldz) * columns, -7.0);  // garbage to catch unset entries
  r.isuppz.assign(2 * columns, 0);
  r.status = velor_stemr_parallel(s.range, n, t.d.data(), t.e.data(), s.vl, s.vu, s.il, s.iu,
                                  nthreads, rank, nranks, &r.m, &r.nz, &r.myfirst, r.w.data(),
                                  r.z.data(), ldz, columns, r.isuppz.data());
  return r;
}

// Runs every rank and places its eigenpairs at their global positions.
Gathered run_all_ranks(const Tridiagonal& t, const WantedRange& s, int nthreads, int nranks) {
  const int n = t.n();
  const int ldz = std::max(1, n);
  Gathered g;
  // Running total of the shares so far. Requiring every rank's myfirst to equal it shows that the
  // shares follow one another without gap or overlap.
  int next = 0;
  for (int rank = 0; rank < nranks; ++rank) {
    const RankResult r = run_rank(t, s, nthreads, rank, nranks);
    EXPECT_EQ(r.status, 0) << "rank " << rank;
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // with EXPECT and the function leaves by hand.
    if (r.status != 0) return g;
    if (rank == 0) {
      g.m = r.m;
      g.w.assign(std::max(1, r.m), 0.0);
      g.z.assign(static_cast<size_t>(ldz) * std::max(1, r.m), 0.0);
      g.isuppz.assign(2 * std::max(1, r.m), 0);
    }
    EXPECT_EQ(r.m, g.m);
    EXPECT_EQ(r.myfirst, next) << "rank " << rank;
    // The second condition keeps the copies inside g, which was sized from rank 0's m, even if a
    // later rank reports too many eigenpairs; the checks on myfirst and next then report the
    // mismatch.
    for (int j = 0; j < r.nz && r.myfirst + j < g.m; ++j) {
      const int gj = r.myfirst + j;
      g.w[gj] = r.w[j];
      std::copy(r.z.begin() + static_cast<size_t>(j) * ldz,
                r.z.begin() + static_cast<size_t>(j) * ldz + n, g.z.begin() + static_cast<size_t>(gj) * ldz);
      g.isuppz[2 * gj] = r.isuppz[2 * j];
      g.isuppz[2 * gj + 1] = r.isuppz[2 * j + 1];
    }
    next += r.nz;
  }
  EXPECT_EQ(next, g.m) << "the processes' shares do not cover the wanted range";
  return g;
}

struct Layout {
  int nthreads, nranks;
};
// Each entry is {threads, ranks}. With three ranks and n = 1, two of the ranks have nothing to
// compute, so idle ranks are covered as well.
constexpr Layout kLayouts[] = {{1, 1}, {2, 1}, {4, 1}, {1, 2}, {2, 2}, {4, 3}, {1, 3}};

class ParallelFamilyTest : public ::testing::TestWithParam<Family> {};

TEST_P(ParallelFamilyTest, GatheredEigenpairsMeetTheSequentialBounds) {
  for (int n : {1, 2, 3, 12, 60, 211}) {
    // The matrix and its reference depend only on family and order, so they are built once and
    // shared by the 3 ranges and 7 layouts.
    const Tridiagonal t = make_matrix(GetParam(), n);
    const std::vector<double> ref = reference_eigenvalues(t);
    for (char range : {'A', 'V', 'I'}) {
      const WantedRange s = wanted_range(t, ref, range);
      for (const Layout& l : kLayouts) {
        SCOPED_TRACE(family_name(GetParam()) + " n=" + std::to_string(n) + " range=" + range +
                     " threads=" + std::to_string(l.nthreads) + " ranks=" + std::to_string(l.nranks));
        check_gathered(t, ref, s, run_all_ranks(t, s, l.nthreads, l.nranks));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    MrrrParallelFamilies, ParallelFamilyTest,
    ::testing::Values(Family::kRandom, Family::kOneTwoOne, Family::kWilkinson,
                      Family::kGluedWilkinsonSqrtEps, Family::kGluedWilkinson1e8,
                      Family::kClement, Family::kGraded, Family::kSplits,
                      Family::kConstantDiagonal, Family::kUnderflowScaled,
                      Family::kOverflowScaled, Family::kLegendre),
    [](const ::testing::TestParamInfo<Family>& info) { return family_name(info.param); });

// Larger matrices with deep representation trees.
struct LargeCase {
  Family family;
  int n;
  Layout layout;
};

class ParallelLargeTest : public ::testing::TestWithParam<LargeCase> {};

TEST_P(ParallelLargeTest, GatheredEigenpairs) {
  const LargeCase& c = GetParam();
  const Tridiagonal t = make_matrix(c.family, c.n);
  const std::vector<double> ref = reference_eigenvalues(t);
  const WantedRange s = wanted_range(t, ref, 'A');
  check_gathered(t, ref, s, run_all_ranks(t, s, c.layout.nthreads, c.layout.nranks));
}

INSTANTIATE_TEST_SUITE_P(
    MrrrParallelLarge, ParallelLargeTest,
    ::testing::Values(LargeCase{Family::kGluedWilkinson1e8, 800, {4, 3}},
                      LargeCase{Family::kGluedWilkinsonSqrtEps, 800, {2, 2}},
                      LargeCase{Family::kClement, 800, {4, 2}},
                      LargeCase{Family::kRandom, 800, {2, 3}}),
    [](const ::testing::TestParamInfo<LargeCase>& info) {
      // The layout is not part of the name, so two entries with the same family and order would
      // clash; GoogleTest needs unique names.
      return family_name(info.param.family) + "_" + std::to_string(info.param.n);
    });

// ---- Assignment of eigenvectors to processes and task creation ------------

Tridiagonal from_arrays(std::vector<double> d, std::vector<double> e) {
  // Pads e to the length of d, so callers may give n - 1 couplings or n entries. The last entry
  // couples nothing.
  Tridiagonal t;
  t.d = std::move(d);
  t.e = std::move(e);
  t.e.resize(t.d.size(), 0.0);
  return t;
}

// A block whose eigenvalues 2 and 3 (1-based) form a tight cluster.
Tridiagonal cluster_in_the_middle() {
  // The two diagonal entries 1.0, joined by 1e-7, give eigenvalues about 3e-7 apart, while the
  // nearest others are about 9 and 11 away.
  return from_arrays({-10.0, 1.0, 1.0, 10.0, 20.0}, {1e-3, 1e-7, 1e-3, 1e-3});
}

struct ShareCase {
  const char* name;
  Tridiagonal t;
  WantedRange range;
  int nthreads, nranks;
  // Indexed by rank, so it needs exactly nranks entries.
  std::vector<int> expected_nz;  // per rank
};

TEST(MrrrParallelAssignment, SharesPerRank) {
  // Eigenvalues 5 to 6 counted from 1 start at index 4 counted from 0 and number 2, hence the last
  // two fields.
  WantedRange two{'I', 0.0, 0.0, 5, 6, 4, 2};
  WantedRange all12{'A', 0.0, 0.0, 0, 0, 0, 12};
  const ShareCase cases[] = {
      {"fewer wanted than ranks", make_matrix(Family::kRandom, 12), two, 2, 3, {1, 1, 0}},
      {"uneven split", make_matrix(Family::kRandom, 12), all12, 2, 5, {3, 3, 2, 2, 2}},
      {"one rank", make_matrix(Family::kRandom, 12), all12, 4, 1, {12}},
      {"more ranks than eigenvalues", make_matrix(Family::kRandom, 12), all12, 1, 14,
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.name);
    // myfirst counts within the wanted range, not the whole spectrum: for eigenvalues 5 to 6 rank
    // 0 must report 0, not 4. In the uneven split, 12 = 5 * 2 + 2, so the first two ranks take one
    // extra and the starts are 0, 3, 6, 8, 10.
    int first = 0;
    for (int rank = 0; rank < c.nranks; ++rank) {
      const RankResult r = run_rank(c.t, c.range, c.nthreads, rank, c.nranks);
      ASSERT_EQ(r.status, 0);
      EXPECT_EQ(r.m, c.range.count);
      EXPECT_EQ(r.nz, c.expected_nz[rank]) << "rank " << rank;
      // A rank with nothing reports the positions handed to lower ranks.
      EXPECT_EQ(r.myfirst, first) << "rank " << rank;
      first += r.nz;
    }
    const std::vector<double> ref = reference_eigenvalues(c.t);
    check_gathered(c.t, ref, c.range, run_all_ranks(c.t, c.range, c.nthreads, c.nranks));
  }
}

TEST(MrrrParallelAssignment, BlocksOfOrderOneGiveUnitVectors) {
  // Diagonal matrix: every row is a block of order 1; equal entries tie.
  const Tridiagonal t = from_arrays({3.0, -1.0, 3.0, 0.5, 3.0, 2.0, -1.0}, std::vector<double>(7, 0.0));
  const WantedRange s{'A', 0.0, 0.0, 0, 0, 0, 7};
  for (const Layout& l : kLayouts) {
    const Gathered g = run_all_ranks(t, s, l.nthreads, l.nranks);
    const double expected_w[] = {-1.0, -1.0, 0.5, 2.0, 3.0, 3.0, 3.0};
    // Ties between blocks follow the block order.
    const int expected_row[] = {2, 7, 4, 6, 1, 3, 5};
    // Stops here on a wrong count, as the loop reads seven results. The comparisons are exact: the
    // eigenvalue of an order 1 block is its diagonal entry and the vector is a unit vector, so no
    // rounding is tolerated.
    ASSERT_EQ(g.m, 7);
    for (int j = 0; j < 7; ++j) {
      EXPECT_EQ(g.w[j], expected_w[j]);
      EXPECT_EQ(g.isuppz[2 * j], expected_row[j]);
      EXPECT_EQ(g.isuppz[2 * j + 1], expected_row[j]);
      for (int i = 0; i < 7; ++i) EXPECT_EQ(g.z[i + 7 * j], i + 1 == expected_row[j] ? 1.0 : 0.0);
    }
  }
}

TEST(MrrrParallelAssignment, EqualEigenvaluesInDifferentBlocks) {
  // Two identical blocks: every eigenvalue appears twice, with the same
  // in-block index; the copies may land on different processes.
  Tridiagonal t = make_matrix(Family::kRandom, 9);
  Tridiagonal twice = t;
  // Entry 8 would couple row 9 to row 10, the first row of the second copy; zero separates them.
  // This relies on make_matrix giving e as many entries as d, or the second copy's couplings would
  // be attached one row off.
  twice.e[8] = 0.0;
  twice.d.insert(twice.d.end(), t.d.begin(), t.d.end());
  twice.e.insert(twice.e.end(), t.e.begin(), t.e.end());
  const std::vector<double> ref = reference_eigenvalues(twice);
  const WantedRange s = wanted_range(twice, ref, 'A');
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE("threads=" + std::to_string(l.nthreads) + " ranks=" + std::to_string(l.nranks));
    check_gathered(twice, ref, s, run_all_ranks(twice, s, l.nthreads, l.nranks));
  }
}

TEST(MrrrParallelTasks, SingletonRunsAreCutAtTheShareOfAThread) {
  // One block of 40 well separated eigenvalues: one singleton run.
  std::vector<double> d(40);
  // Diagonal entries 1 to 40 with couplings of 0.01 keep neighbouring eigenvalues about 1 apart,
  // so no cluster forms.
  for (int i = 0; i < 40; ++i) d[i] = i + 1.0;
  const Tridiagonal t = from_arrays(d, std::vector<double>(40, 0.01));
  const WantedRange s{'A', 0.0, 0.0, 0, 0, 0, 40};
  // Tasks hold nz / nthreads eigenvalues, rounded down, and a remainder makes one more: 3 threads
  // on 40 give runs of 13, 13, 13 and 1, so 4 tasks. With 4 threads and 2 ranks, rank 0 has 20,
  // cut into 4 runs of 5.
  struct Case {
    int nthreads, nranks, expected_tasks;  // singleton tasks of rank 0: runs of nz/nthreads
  } cases[] = {{1, 1, 1}, {2, 1, 2}, {4, 1, 4}, {3, 1, 4}, {4, 2, 4}};
  for (const Case& c : cases) {
    // The counters add up over driver calls, so they are cleared before each case. run_rank makes
    // two calls, so the expected numbers also leave no room for tasks created by the size query.
    vlr::reset_task_statistics();
    const RankResult r = run_rank(t, s, c.nthreads, 0, c.nranks);
    ASSERT_EQ(r.status, 0);
    const vlr::TaskStatistics stats = vlr::task_statistics();
    EXPECT_EQ(stats.singleton_tasks, c.expected_tasks) << c.nthreads << " threads";
    EXPECT_EQ(stats.local_cluster_tasks + stats.remote_cluster_tasks, 0);
  }
  const std::vector<double> ref = reference_eigenvalues(t);
  check_gathered(t, ref, s, run_all_ranks(t, s, 3, 2));
}

TEST(MrrrParallelTasks, SharedClustersGoToTheRemoteQueue) {
  const Tridiagonal t = cluster_in_the_middle();
  const std::vector<double> ref = reference_eigenvalues(t);
  // With all 5 eigenvalues on 2 ranks the shares are 3 and 2, so rank 0 holds positions 1 to 3 and
  // the whole cluster: one local task. Asking only for 2 to 3 gives each rank one eigenvalue,
  // which cuts the cluster in two and makes it a remote task.
  struct Case {
    const char* name;
    WantedRange range;
    int nranks;
    int local, remote;  // cluster tasks created by rank 0
  } cases[] = {
      {"cluster on one rank", {'A', 0.0, 0.0, 0, 0, 0, 5}, 1, 1, 0},
      {"cluster inside rank 0's share", {'A', 0.0, 0.0, 0, 0, 0, 5}, 2, 1, 0},
      {"cluster split between two ranks", {'I', 0.0, 0.0, 2, 3, 1, 2}, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vlr::reset_task_statistics();
    ASSERT_EQ(run_rank(t, c.range, 2, 0, c.nranks).status, 0);
    const vlr::TaskStatistics stats = vlr::task_statistics();
    EXPECT_EQ(stats.local_cluster_tasks, c.local);
    EXPECT_EQ(stats.remote_cluster_tasks, c.remote);
    check_gathered(t, ref, c.range, run_all_ranks(t, c.range, 2, c.nranks));
  }
}

// The stage called directly: owners and local columns of every position, the
// outputs of each rank, and no dangling pointer left in the caller's record.
TEST(MrrrParallelStage, OwnersColumnsAndOutputs) {
  const Tridiagonal t = make_matrix(Family::kRandom, 10);
  const int n = t.n();
  int il = 2, iu = 8;  // K = 7 over 3 ranks: 3, 2, 2
  const int expected_owner[] = {-1, 0, 0, 0, 1, 1, 2, 2, -1, -1};
  const int expected_column[] = {-1, 0, 1, 2, 0, 1, 0, 1, -1, -1};
  for (int rank = 0; rank < 3; ++rank) {
    // Fresh copies for each rank, because the root stage overwrites D and E with its
    // representation of T.
    std::vector<double> D = t.d, E = t.e, E2(n), W(n), err(n), gap(n), gers(2 * n);
    // owner and column start at 99, so the -1 expected outside il..iu must really be written by
    // the stage.
    std::vector<int> isplit(n), block(n), local_index(n), owner(n, 99), column(n, 99);
    for (int j = 0; j + 1 < n; ++j) E2[j] = E[j] * E[j];
    std::vector<double> work(12 * n);
    std::vector<int> iwork(7 * n);
    double vl = 0, vu = 0, pivmin = 0;
    const double eps = xdlamch_("Precision", 9), thresh = -eps;
    const double rtol1 = std::sqrt(eps), rtol2 = 4 * eps;
    // The root stage computes all n eigenvalues; only the vector stage is limited to il..iu. That
    // is why positions exist that belong to no rank.
    int all_il = 1, all_iu = n, nsplit = 0, m = 0, info = 0;
    xdlarre_("A", &n, &vl, &vu, &all_il, &all_iu, D.data(), E.data(), E2.data(), &rtol1, &rtol2,
             &thresh, &nsplit, isplit.data(), &m, W.data(), err.data(), gap.data(), block.data(),
             local_index.data(), gers.data(), &pivmin, work.data(), iwork.data(), &info, 1);
    ASSERT_EQ(info, 0);
    ASSERT_EQ(nsplit, 1);  // positions are then in ascending order
    // Three columns are enough, the largest share of any rank here.
    std::vector<double> Z(static_cast<size_t>(n) * 3, -7.0);
    std::vector<int> support(6, 0);
    proc_info proc{rank, 3, nullptr, 2};
    tridiag tri{n, D.data(), E.data(), nsplit, isplit.data()};
    eigvals vals{n, &vl, &vu, &il, &iu, W.data(), err.data(), gap.data(), local_index.data(),
                 block.data(), owner.data(), nullptr, gers.data()};
    eigvecs vecs{n, -1, Z.data(), support.data(), column.data()};
    tolerances tol{thresh, rtol1, rtol2, pivmin};
    // Starting at -1, which is no valid result, makes an output that was left untouched fail the
    // checks below.
    int nzp = -1, myfirstp = -1;
    EXPECT_EQ(plarrv(&proc, &tri, &vals, &vecs, &tol, &nzp, &myfirstp), 0);
    EXPECT_EQ(vals.Wshifted, nullptr);
    const int expected_nz[] = {3, 2, 2}, expected_first[] = {0, 3, 5};
    EXPECT_EQ(nzp, expected_nz[rank]);
    EXPECT_EQ(vecs.nz, expected_nz[rank]);
    EXPECT_EQ(myfirstp, expected_first[rank]);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(owner[k], expected_owner[k]) << "position " << k;
      EXPECT_EQ(column[k], expected_column[k]) << "position " << k;
    }
    // Each local column is the eigenvector of its eigenvalue of T.
    const std::vector<double> ref = reference_eigenvalues(t);
    for (int k = 0; k < n; ++k) {
      if (owner[k] != rank) continue;
      const std::vector<double> zc(Z.begin() + column[k] * n, Z.begin() + (column[k] + 1) * n);
      // W must by now hold eigenvalues of T itself rather than of a shifted representation, since
      // it is compared with T's reference. The factor 200 matches what driver_test.cpp allows at
      // this order: 4.0 times its floor of 50.
      EXPECT_NEAR(W[k], ref[k], 200 * eps * one_norm(t));
      EXPECT_LE(max_residual(t, {W[k]}, zc, n, 1), 200 * eps * one_norm(t));
    }
  }
}

TEST(MrrrParallelDriver, ArgumentErrors) {
  const Tridiagonal t = make_matrix(Family::kRandom, 6);
  const double* d = t.d.data();
  const double* e = t.e.data();
  std::vector<double> w(6), z(36);
  std::vector<int> isuppz(12);
  int m = 0, nz = 0, first = 0;
  std::vector<double> d_nan = t.d, e_inf = t.e;
  d_nan[3] = std::nan("");
  // Entry 4 is the last one of e that couples two rows when n = 6.
  e_inf[4] = -HUGE_VAL;
  // The expected code is minus the position of the bad argument in the call: range is 1, d is 3,
  // ldz is 17, nzc is 18. Each row spoils one argument and leaves the others acceptable, so the
  // order in which the driver tests them does not matter.
  struct Case {
    int expected;
    char range;
    int n;
    const double *d, *e;
    double vl, vu;
    int il, iu, nthreads, rank, nranks, ldz, nzc;
  } cases[] = {
      {-1, 'X', 6, d, e, 0, 0, 0, 0, 1, 0, 1, 6, 6},
      {-2, 'A', -1, d, e, 0, 0, 0, 0, 1, 0, 1, 6, 6},
      {-3, 'A', 6, nullptr, e, 0, 0, 0, 0, 1, 0, 1, 6, 6},
      {-4, 'A', 6, d, nullptr, 0, 0, 0, 0, 1, 0, 1, 6, 6},
      {-3, 'A', 6, d_nan.data(), e, 0, 0, 0, 0, 1, 0, 1, 6, 6},
      {-4, 'I', 6, d, e_inf.data(), 0, 0, 1, 2, 1, 0, 1, 6, 6},
      {-5, 'V', 6, d, e, -HUGE_VAL, 1.0, 0, 0, 1, 0, 1, 6, 6},
      {-6, 'V', 6, d, e, 0.0, std::nan(""), 0, 0, 1, 0, 1, 6, 6},
      {-6, 'V', 6, d, e, 1.0, 1.0, 0, 0, 1, 0, 1, 6, 6},
      {-7, 'I', 6, d, e, 0, 0, 0, 3, 1, 0, 1, 6, 6},
      {-8, 'I', 6, d, e, 0, 0, 3, 7, 1, 0, 1, 6, 6},
      {-8, 'i', 6, d, e, 0, 0, 3, 2, 1, 0, 1, 6, 6},
      {-9, 'A', 6, d, e, 0, 0, 0, 0, 0, 0, 1, 6, 6},
      {-10, 'A', 6, d, e, 0, 0, 0, 0, 1, 2, 2, 6, 6},
      {-10, 'A', 6, d, e, 0, 0, 0, 0, 1, -1, 2, 6, 6},
      {-11, 'A', 6, d, e, 0, 0, 0, 0, 1, 0, 0, 6, 6},
      {-17, 'A', 6, d, e, 0, 0, 0, 0, 1, 0, 1, 5, 6},
      {-18, 'A', 6, d, e, 0, 0, 0, 0, 1, 0, 1, 6, 5},
      {-18, 'a', 6, d, e, 0, 0, 0, 0, 1, 0, 2, 6, 2},
      {0, 'a', 6, d, e, 0, 0, 0, 0, 1, 0, 2, 6, 3},
      {0, 'V', 0, nullptr, nullptr, 1.0, 1.0, 0, 0, 1, 0, 1, 1, 0},
  };
  // Three rows show the limits. Six eigenvalues on 2 ranks give rank 0 three, so nzc = 2 fails
  // with -18 and nzc = 3 succeeds. With n = 0 null arrays and vl == vu are accepted, though both
  // are errors for n = 6. Lower-case range letters work like upper-case ones.
  for (const Case& c : cases) {
    SCOPED_TRACE("expected " + std::to_string(c.expected));
    EXPECT_EQ(velor_stemr_parallel(c.range, c.n, c.d, c.e, c.vl, c.vu, c.il, c.iu, c.nthreads,
                                   c.rank, c.nranks, &m, &nz, &first, w.data(), z.data(), c.ldz,
                                   c.nzc, isuppz.data()),
              c.expected);
  }
  // The table has no column for the output pointers, so a null m, argument 12, gets its own call.
  EXPECT_EQ(velor_stemr_parallel('A', 6, d, e, 0, 0, 0, 0, 1, 0, 1, nullptr, &nz, &first, w.data(),
                                 z.data(), 6, 6, isuppz.data()),
            -12);
  // An empty value range: nothing wanted anywhere.
  EXPECT_EQ(velor_stemr_parallel('V', 6, d, e, 100.0, 200.0, 0, 0, 2, 1, 2, &m, &nz, &first,
                                 w.data(), z.data(), 6, 0, isuppz.data()),
            0);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(nz, 0);
}

}  // namespace
