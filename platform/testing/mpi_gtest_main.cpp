// GoogleTest main for tests run under mpiexec: every rank runs every test;
// only rank 0 prints, and a failure on any rank fails the job.
#include <gtest/gtest.h>
#include <mpi.h>

namespace {

// Silences the default printer on ranks other than 0.
void keep_output_on_rank0(int rank) {
  if (rank == 0) return;
  auto &listeners = testing::UnitTest::GetInstance()->listeners();
  delete listeners.Release(listeners.default_result_printer());
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  keep_output_on_rank0(rank);
  int local_failed = RUN_ALL_TESTS() != 0 ? 1 : 0;
  int any_failed = 0;
  MPI_Allreduce(&local_failed, &any_failed, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  if (local_failed) std::fprintf(stderr, "rank %d: tests failed\n", rank);
  MPI_Finalize();
  return any_failed;
}
