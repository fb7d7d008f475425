// Templates on every process grid of the run: accessors, and the
// distribution arithmetic against the worked examples and a brute-force count.
#include <vector>

#include "crv_test_support.hpp"

namespace {

using namespace crv_test;

TEST(CrvTemplate, AccessorsDescribeTheGrid) {
  for (const GridShape &shape : grid_shapes()) {
    GridScope grid(shape);
    ASSERT_TRUE(grid.ok());
    TemplateScope scope(5, 1);
    CRV_Template t = scope.get();
    ASSERT_NE(t, nullptr);
    // The start values differ from what a working accessor returns, so one that leaves its output
    // alone is caught: ranks start at -1 and sizes at 0.
    int nb = 0, base = 0, me = -1, myrow = -1, mycol = -1, nprows = 0, npcols = 0, size = 0;
    CRV_Temp_nb(t, &nb);
    CRV_Temp_zero_or_one(t, &base);
    // A column communicator joins the processes of one grid column. Its size is therefore the
    // number of rows, and the rank within it is the row index; the row communicator works the
    // other way round.
    CRV_Temp_comm_col_size(t, &nprows);
    CRV_Temp_comm_row_size(t, &npcols);
    CRV_Temp_comm_col_rank(t, &myrow);
    CRV_Temp_comm_row_rank(t, &mycol);
    MPI_Comm all = MPI_COMM_NULL, row = MPI_COMM_NULL, col = MPI_COMM_NULL;
    // The info calls fill the ranks and sizes a second time, so the comparisons below look at the
    // values they return.
    EXPECT_EQ(CRV_Temp_comm_all_info(t, &all, &me, &size), 0);
    EXPECT_EQ(CRV_Temp_comm_row_info(t, &row, &mycol, &npcols), 0);
    EXPECT_EQ(CRV_Temp_comm_col_info(t, &col, &myrow, &nprows), 0);
    EXPECT_EQ(nb, 5);
    EXPECT_EQ(base, 1);
    EXPECT_EQ(nprows, shape.nprows);
    EXPECT_EQ(npcols, shape.npcols);
    EXPECT_EQ(size, nprows * npcols);
    // Processes are numbered column-major over the grid.
    EXPECT_EQ(me, myrow + mycol * nprows);
    int rank_in_all = -1, row_size = 0, col_size = 0;
    MPI_Comm_rank(all, &rank_in_all);
    MPI_Comm_size(row, &row_size);
    MPI_Comm_size(col, &col_size);
    EXPECT_EQ(rank_in_all, me);
    EXPECT_EQ(row_size, npcols);
    EXPECT_EQ(col_size, nprows);
    // Everyone in my process row has my row index.
    int lowest = 0, highest = 0;
    // If the minimum and the maximum over the row both equal my own index, all members share it.
    // Both reductions are collective, so each process of the row has to reach them in the same
    // order.
    MPI_Allreduce(&myrow, &lowest, 1, MPI_INT, MPI_MIN, row);
    MPI_Allreduce(&myrow, &highest, 1, MPI_INT, MPI_MAX, row);
    EXPECT_EQ(lowest, myrow);
    EXPECT_EQ(highest, myrow);
    MPI_Comm base_comm = MPI_COMM_NULL;
    CRV_Base_comm(&base_comm);
    EXPECT_NE(base_comm, MPI_COMM_NULL);
  }
}

TEST(CrvTemplate, FreeIsIdempotentAndHonoursSharing) {
  GridScope grid(grid_shapes().front());
  // Sampled after the grid is up, so the final comparison covers only what the template calls take
  // and give back.
  const long balance = CRV_Total_size_malloced();
  CRV_Template t = nullptr;
  // Freeing a null handle and passing a null pointer are both accepted and return 0.
  EXPECT_EQ(CRV_Temp_free(&t), 0);
  EXPECT_EQ(CRV_Temp_free(nullptr), 0);
  ASSERT_EQ(CRV_Temp_create(4, 0, &t), 0);
  // A second handle is needed because freeing clears the caller's handle even when the template
  // itself is kept.
  CRV_Template shared = t;
  t->shared = 1;
  EXPECT_EQ(CRV_Temp_free(&t), 0);
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(shared->comm_row, MPI_COMM_NULL);  // still alive
  // With the mark cleared, the next free really releases the template. The free after it repeats
  // the call on the same handle and must still return 0.
  shared->shared = 0;
  CRV_Temp_free(&shared);
  EXPECT_EQ(CRV_Temp_free(&shared), 0);
  EXPECT_EQ(CRV_Total_size_malloced(), balance);
  testing::internal::CaptureStdout();
  // A block size of 0 is refused with a message on standard output, hence the capture. The handle
  // was null before the call and must still be null after it.
  EXPECT_NE(CRV_Temp_create(0, 0, &t), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("nb must be positive"), std::string::npos);
  EXPECT_EQ(t, nullptr);
}

// Holds the five results for one case, used both for what the library returns and for what the
// count expects.
struct Brute {
  int local = 0, first_size = 0, first_owner = 0, last_size = 0, last_owner = 0;
};

// Counts by walking every index.
Brute brute_force(int nb, int block, int nprocs, int rank, int align, int length) {
  Brute b;
  b.first_owner = (align / block) % nprocs;
  // Taking at least 1 for the length makes an empty range end at align itself. With align = 0 the
  // last index would otherwise be -1.
  b.last_owner = ((align + std::max(length, 1) - 1) / block) % nprocs;
  for (int g = align; g < align + length; ++g) {
    if ((g / block) % nprocs == rank) ++b.local;
    // Owners change every block indices but sizes are counted in units of nb. For nb = 2, block =
    // 4, two processes and the indices 1 to 5, the first size is 1, the last size is 2 (indices 4
    // and 5), and the last owner is 5 / 4 = 1.
    if (g / nb == align / nb) ++b.first_size;
    // A range inside one nb block gives the same number twice: nb = 3 with indices 3 and 4 has
    // first and last size 2.
    if (g / nb == (align + length - 1) / nb) ++b.last_size;
  }
  if (length == 0) b.last_owner = b.first_owner;
  return b;
}

TEST(CrvTemplate, DistributionArithmeticMatchesBruteForce) {
  for (const GridShape &shape : grid_shapes()) {
    GridScope grid(shape);
    for (int nb : {1, 2, 3}) {
      TemplateScope scope(nb);
      CRV_Template t = scope.get();
      struct Direction {
        int code, block, nprocs, rank;
        MPI_Comm comm;
      };
      // Blocks of nb go to the processes column by column, so a grid column receives nprows blocks
      // in a row before the next column starts. That is why the row direction changes owner only
      // every nb * nprows indices.
      const Direction directions[] = {
          {CRV_DIR_COMM_COL, nb, t->nprows, t->myrow, t->comm_col},
          {CRV_DIR_COMM_ROW, nb * t->nprows, t->npcols, t->mycol, t->comm_row},
          {CRV_DIR_COMM_ALL, nb, t->nprows * t->npcols, t->me, t->comm_all},
      };
      for (const Direction &d : directions) {
        // Local counts of every case, summed over the direction in one call.
        std::vector<int> locals, lengths;
        for (int align = 0; align < 14; ++align) {
          for (int length = 0; length < 30; ++length) {
            Brute got;
            int only_local = -1;
            ASSERT_EQ(CRV_Temp_compute_owners_and_sizes(d.code, t, align, length, &got.local,
                                                        &got.first_size, &got.first_owner,
                                                        &got.last_size, &got.last_owner),
                      0);
            CRV_Temp_compute_local_length(d.code, t, align, length, &only_local);
            const Brute want = brute_force(nb, d.block, d.nprocs, d.rank, align, length);
            // The text is built in a function because a streamed message is evaluated only when
            // its assertion fails, and this runs for 14 * 30 = 420 cases per direction.
            const auto where = [&] {
              return grid_name(shape) + " dir " + std::to_string(d.code) + " nb " +
                     std::to_string(nb) + " align " + std::to_string(align) + " length " +
                     std::to_string(length);
            };
            ASSERT_EQ(got.local, want.local) << where();
            ASSERT_EQ(only_local, want.local) << where();
            ASSERT_EQ(got.first_size, want.first_size) << where();
            ASSERT_EQ(got.first_owner, want.first_owner) << where();
            ASSERT_EQ(got.last_size, want.last_size) << where();
            ASSERT_EQ(got.last_owner, want.last_owner) << where();
            // Each process appends its cases in the same loop order, so equal positions in the
            // vectors belong to the same case when they are summed.
            locals.push_back(got.local);
            lengths.push_back(length);
          }
        }
        std::vector<int> totals(locals.size());
        // Each index has exactly one owner within the direction, so the local counts must add up
        // to the length. One reduction over the whole vector replaces 420 separate ones.
        MPI_Allreduce(locals.data(), totals.data(), static_cast<int>(locals.size()), MPI_INT,
                      MPI_SUM, d.comm);
        EXPECT_EQ(totals, lengths) << grid_name(shape) << " direction " << d.code;
      }
    }
  }
}

TEST(CrvTemplate, WorkedExamples) {
  for (const GridShape &shape : grid_shapes()) {
    GridScope grid(shape);
    if (shape.nprows == 3) {
      // nb 2 over three processes, indices 1 to 10.
      TemplateScope scope(2);
      int local = 0, fs = 0, fo = 0, ls = 0, lo = 0;
      CRV_Temp_compute_owners_and_sizes(CRV_DIR_COMM_COL, scope.get(), 1, 10, &local, &fs, &fo,
                                        &ls, &lo);
      // The blocks 0-1, 2-3, 4-5, 6-7, 8-9 and 10-11 go to processes 0, 1, 2, 0, 1, 2. Of the
      // indices 1 to 10, process 0 holds 1, 6 and 7, process 1 holds 2, 3, 8 and 9, and process 2
      // holds 4, 5 and 10.
      const int expected[] = {3, 4, 3};
      EXPECT_EQ(local, expected[scope.get()->myrow]);
      EXPECT_EQ(fs, 1);
      EXPECT_EQ(fo, 0);
      EXPECT_EQ(ls, 1);
      EXPECT_EQ(lo, 2);
    }
    if (shape.nprows == 2 && shape.npcols == 2) {
      // Row direction: owners in blocks of nb * nprows = 8, sizes in blocks of 4.
      TemplateScope scope(4);
      int local = 0, fs = 0, fo = 0, ls = 0, lo = 0;
      CRV_Temp_compute_owners_and_sizes(CRV_DIR_COMM_ROW, scope.get(), 5, 20, &local, &fs, &fo,
                                        &ls, &lo);
      // The indices run from 5 to 24. Column 0 owns 5-7 and 16-23, which is 3 + 8 = 11, and column
      // 1 owns 8-15 and 24, which is 8 + 1 = 9.
      EXPECT_EQ(local, scope.get()->mycol == 0 ? 11 : 9);
      EXPECT_EQ(fs, 3);
      EXPECT_EQ(fo, 0);
      EXPECT_EQ(ls, 1);
      EXPECT_EQ(lo, 1);
    }
    TemplateScope scope(3);
    int local = -1, fs = -1, fo = -1, ls = -1, lo = -1;
    // An empty range has no elements and no sizes, yet still names an owner. That owner depends on
    // the number of processes, so only the equality of first and last is checked.
    CRV_Temp_compute_owners_and_sizes(CRV_DIR_COMM_ALL, scope.get(), 7, 0, &local, &fs, &fo, &ls,
                                      &lo);
    EXPECT_EQ(local, 0);
    EXPECT_EQ(fs, 0);
    EXPECT_EQ(ls, 0);
    EXPECT_EQ(lo, fo);
  }
}

TEST(CrvInit, RejectsGridsThatDoNotFit) {
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  testing::internal::CaptureStdout();
  // This test calls CRV_Init itself and so opens no GridScope. The first grid needs one process
  // more than there are, and the second has a negative dimension.
  EXPECT_NE(CRV_Init(MPI_COMM_WORLD, size + 1, 1), 0);
  EXPECT_NE(CRV_Init(MPI_COMM_WORLD, -1, 0), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("does not match"), std::string::npos);
  MPI_Comm base = MPI_COMM_WORLD;
  CRV_Base_comm(&base);
  // The variable started as MPI_COMM_WORLD, so a null value shows that the query wrote it and that
  // the refused calls left no base communicator behind.
  EXPECT_EQ(base, MPI_COMM_NULL);
  // Two zeros leave the shape to the library. The checks below want a grid that uses all processes
  // and has no more rows than columns.
  ASSERT_EQ(CRV_Init(MPI_COMM_WORLD, 0, 0), 0);
  {
    TemplateScope scope(2);
    EXPECT_LE(scope.get()->nprows, scope.get()->npcols);
    EXPECT_EQ(scope.get()->nprows * scope.get()->npcols, size);
    testing::internal::CaptureStdout();
    // A second start while the first is active is refused. The capture only keeps its message out
    // of the test output.
    EXPECT_NE(CRV_Init(MPI_COMM_WORLD, 0, 0), 0);  // twice
    testing::internal::GetCapturedStdout();
  }
  // Runs after the inner block has closed, so the template is already gone when the library shuts
  // down.
  CRV_Finalize();
}

}  // namespace
