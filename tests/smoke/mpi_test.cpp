// The MPI test harness: every rank takes part and a sum reaches every rank.
#include <gtest/gtest.h>
#include <mpi.h>

TEST(SmokeMpi, AllreduceSumsRanks) {
  int rank = 0, size = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  int sum = 0;
  MPI_Allreduce(&rank, &sum, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  EXPECT_EQ(sum, size * (size - 1) / 2);
}
