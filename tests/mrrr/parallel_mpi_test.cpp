// The MPI-aware parallel driver: every process computes its share, the shares
// are gathered on every process and checked against the bisection reference
// with the sequential solver's bounds.
#include <gtest/gtest.h>
#include <mpi.h>

#include <vector>

#include "parallel_support.h"
#include "velor_parallel_mpi.h"

namespace {

using namespace mrrr_test;

// Runs the driver twice on each process, first to learn how many columns its share needs and then
// to compute them, and joins the shares into one global result. Both the driver and the gathers
// are collective, so every process must call this with the same matrix, range and thread count.
Gathered gather_shares(const Tridiagonal& t, const WantedRange& s, int nthreads) {
  const int n = t.n();
  const int ldz = std::max(1, n);
  int nranks = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &nranks);
  int m = 0, columns = 0, first = 0;
  // The -1 capacity asks for the column count only, so the output arrays may be null. EXPECT is
  // used because ASSERT needs a void function.
  EXPECT_EQ(velor_stemr_parallel_mpi(s.range, n, t.d.data(), t.e.data(), s.vl, s.vu, s.il, s.iu,
                                     nthreads, MPI_COMM_WORLD, &m, &columns, &first, nullptr,
                                     nullptr, ldz, -1, nullptr),
            0);
  // A process can own no eigenvalues; keeping one column avoids empty buffers in the second call.
  columns = std::max(columns, 1);
  std::vector<double> w(columns), z(static_cast<size_t>(ldz) * columns);
  std::vector<int> isuppz(2 * columns);
  int nz = 0;
  EXPECT_EQ(velor_stemr_parallel_mpi(s.range, n, t.d.data(), t.e.data(), s.vl, s.vu, s.il, s.iu,
                                     nthreads, MPI_COMM_WORLD, &m, &nz, &first, w.data(), z.data(),
                                     ldz, columns, isuppz.data()),
            0);

  // Shares arrive in rank order, which is the global order.
  std::vector<int> counts(nranks), firsts(nranks);
  MPI_Allgather(&nz, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
  MPI_Allgather(&first, 1, MPI_INT, firsts.data(), 1, MPI_INT, MPI_COMM_WORLD);
  std::vector<int> w_counts(nranks), z_counts(nranks), s_counts(nranks);
  std::vector<int> w_displs(nranks), z_displs(nranks), s_displs(nranks);
  for (int p = 0; p < nranks; ++p) {
    // The shares must tile the global order without gaps or overlaps: counts 3, 2, 2 require
    // firsts 0, 3, 5.
    EXPECT_EQ(firsts[p], p == 0 ? 0 : firsts[p - 1] + counts[p - 1]);
    w_counts[p] = counts[p];
    w_displs[p] = firsts[p];
    // Counts and displacements are in array elements, not columns. With ldz = 12, a share of 4
    // columns starting at column 5 sends 48 doubles to offset 60.
    z_counts[p] = counts[p] * ldz;
    z_displs[p] = firsts[p] * ldz;
    s_counts[p] = 2 * counts[p];
    s_displs[p] = 2 * firsts[p];
  }
  Gathered g;
  g.m = m;
  // The driver's global count m sizes these arrays; one spare entry remains when the wanted range
  // is empty.
  g.w.assign(std::max(1, m), 0.0);
  g.z.assign(static_cast<size_t>(ldz) * std::max(1, m), 0.0);
  g.isuppz.assign(2 * std::max(1, m), 0);
  MPI_Allgatherv(w.data(), nz, MPI_DOUBLE, g.w.data(), w_counts.data(), w_displs.data(), MPI_DOUBLE,
                 MPI_COMM_WORLD);
  MPI_Allgatherv(z.data(), nz * ldz, MPI_DOUBLE, g.z.data(), z_counts.data(), z_displs.data(),
                 MPI_DOUBLE, MPI_COMM_WORLD);
  MPI_Allgatherv(isuppz.data(), 2 * nz, MPI_INT, g.isuppz.data(), s_counts.data(), s_displs.data(),
                 MPI_INT, MPI_COMM_WORLD);
  return g;
}

class ParallelMpiTest : public ::testing::TestWithParam<Family> {};

// All processes walk the same nested loops, so their collective calls pair up. A fatal assertion
// inside check_gathered returns from that helper only, which keeps a failing process in step with
// the others.
TEST_P(ParallelMpiTest, GatheredEigenpairsMeetTheSequentialBounds) {
  // Order 211 gives the glued family ten Wilkinson blocks of 21 and a last block of 1.
  for (int n : {1, 2, 12, 60, 211}) {
    const Tridiagonal t = make_matrix(GetParam(), n);
    const std::vector<double> ref = reference_eigenvalues(t);
    for (char range : {'A', 'V', 'I'}) {
      for (int nthreads : {1, 2}) {
        SCOPED_TRACE(family_name(GetParam()) + " n=" + std::to_string(n) + " range=" + range +
                     " threads=" + std::to_string(nthreads));
        const WantedRange s = wanted_range(t, ref, range);
        check_gathered(t, ref, s, gather_shares(t, s, nthreads));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    MrrrParallelMpi, ParallelMpiTest,
    ::testing::Values(Family::kRandom, Family::kGluedWilkinsonSqrtEps, Family::kClement,
                      Family::kGraded, Family::kSplits, Family::kOverflowScaled),
    [](const ::testing::TestParamInfo<Family>& info) { return family_name(info.param); });

// Ranks other than 0 pass valid arguments, yet they must return rank 0's error code too, so the
// driver has to agree on errors between processes.
TEST(MrrrParallelMpiArguments, EveryProcessReportsTheSameError) {
  const Tridiagonal t = make_matrix(Family::kRandom, 8);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  std::vector<double> w(8), z(64);
  std::vector<int> isuppz(16);
  int m = 0, nz = 0, first = 0;
  // Only rank 0 passes a leading dimension that is too small.
  const int ldz = rank == 0 ? 7 : 8;
  EXPECT_EQ(velor_stemr_parallel_mpi('A', 8, t.d.data(), t.e.data(), 0, 0, 0, 0, 1, MPI_COMM_WORLD,
                                     &m, &nz, &first, w.data(), z.data(), ldz, 8, isuppz.data()),
            -17);
}

// The eigenvalue stage is collective: a process that only asks for its
// column count must not leave the others waiting for its eigenvalues.
TEST(MrrrParallelMpiArguments, ProcessesThatDisagreeOnTheColumnQueryAllFail) {
  int rank = 0, nranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &nranks);
  // With a single process the call would be a plain column query with nobody to disagree with, so
  // the expected error could not arise.
  if (nranks == 1) GTEST_SKIP() << "needs two processes";
  const Tridiagonal t = make_matrix(Family::kRandom, 8);
  std::vector<double> w(8), z(64);
  std::vector<int> isuppz(16);
  int m = 0, nz = 0, first = 0;
  // Rank 0 asks for the column count while the rest offer 8 columns. Both sides must get -18, with
  // one thread and with two.
  for (int nthreads : {1, 2}) {
    EXPECT_EQ(velor_stemr_parallel_mpi('A', 8, t.d.data(), t.e.data(), 0, 0, 0, 0, nthreads,
                                       MPI_COMM_WORLD, &m, &nz, &first, w.data(), z.data(), 8,
                                       rank == 0 ? -1 : 8, isuppz.data()),
              -18);
  }
}

}  // namespace
