// Packing between multivectors and projected multivectors, checked through a
// real exchange in both directions, and the local-part copies, checked by
// summing them over all processes.
#include <corvane.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "crv_test_support.hpp"

namespace {

using crv_test::Desc;
using crv_test::GridScope;
using crv_test::Kind;
using crv_test::ObjScope;
using crv_test::TemplateScope;

// Value of element (i, j) of every object here (exact in double).
double f(int i, int j) { return i * 1000.0 + j + 1; }

// Writes f (or its transpose) into every local element of obj.
void fill(CRV_Obj obj, CRV_Template t, const Desc &d, bool transposed = false) {
  // The model lists the global rows and columns this process owns, and element() finds the storage
  // of a global pair, so the loops run over global indices.
  const auto model = crv_test::model_of(t);
  const auto rows = model.local_rows(d, t->myrow, t->mycol);
  const auto cols = model.local_cols(d, t->myrow, t->mycol);
  for (int j : cols)
    for (int i : rows)
      *crv_test::element<double>(obj, rows, cols, i, j) = transposed ? f(j, i) : f(i, j);
}

// Local elements of obj that differ from f (or its transpose).
int mismatches(CRV_Obj obj, CRV_Template t, const Desc &d, bool transposed = false) {
  // Counting gives one failure per process instead of one per element. A process that owns nothing
  // returns 0 and passes.
  const auto model = crv_test::model_of(t);
  const auto rows = model.local_rows(d, t->myrow, t->mycol);
  const auto cols = model.local_cols(d, t->myrow, t->mycol);
  int bad = 0;
  for (int j : cols)
    for (int i : rows)
      if (*crv_test::element<double>(obj, rows, cols, i, j) != (transposed ? f(j, i) : f(i, j))) ++bad;
  return bad;
}

// length and align are in elements: the object covers template indices align to align + length -
// 1. vectors is its other dimension.
struct PackCase {
  int nb, length, vectors, align;
};
// The cases cover a last block of one element (37 = 9 * 4 + 1), a start inside a block (align 5
// with nb 4), a length that fits in one block and leaves other processes empty, and a single
// vector.
const PackCase kPackCases[] = {{4, 37, 3, 0}, {4, 30, 2, 5}, {3, 2, 4, 0}, {64, 150, 1, 7}};

// Start of each segment when segments lie back to back: counts {3, 0, 2} give {0, 3, 3}. counts
// must not be empty, since the sum stops one before its end.
std::vector<int> prefix(const std::vector<int> &counts) {
  std::vector<int> displs(counts.size(), 0);
  std::partial_sum(counts.begin(), counts.end() - 1, displs.begin() + 1);
  return displs;
}

// Projection onto a row <-> multivector, exchanged inside each process column.
TEST(CrvPack, RowProjectionExchangeBothWays) {
  for (const auto &shape : crv_test::grid_shapes()) {
    GridScope grid(shape);
    for (const PackCase &c : kPackCases) {
      SCOPED_TRACE(crv_test::grid_name(shape) + " length " + std::to_string(c.length));
      TemplateScope t(c.nb);
      CRV_Template tp = t.get();
      const int nprows = tp->nprows, P = tp->nprows * tp->npcols;
      // pmv: vectors x length, columns spread like matrix columns; mv: length x vectors.
      Desc pd{Kind::PmvRow, c.vectors, c.length, 0, c.align};
      Desc md{Kind::Mvector, c.length, c.vectors, c.align, 0};
      ObjScope pmv, back, mv;
      ASSERT_EQ(crv_test::create(pd, MPI_DOUBLE, tp, pmv.addr()), 0);
      ASSERT_EQ(crv_test::create(pd, MPI_DOUBLE, tp, back.addr()), 0);
      ASSERT_EQ(crv_test::create(md, MPI_DOUBLE, tp, mv.addr()), 0);
      fill(pmv.get(), tp, pd);
      // Elements for each process row of this column, in the sequential model.
      std::vector<int> counts(nprows, 0);
      // Blocks go round the processes down each process column first: block b belongs to process b
      // % P, in column b % P / nprows and row b % nprows. For length 37, nb 4 and 3 vectors on a 2
      // x 2 grid, column 0 holds blocks 0, 4, 8 in row 0 and 1, 5, 9 in row 1, so counts are {36,
      // 27}, displs {0, 36} and total 63.
      for (int g = c.align; g < c.align + c.length; ++g)
        if ((g / c.nb) % P / nprows == tp->mycol) counts[(g / c.nb) % nprows] += c.vectors;
      const std::vector<int> displs = prefix(counts);
      const int total = std::accumulate(counts.begin(), counts.end(), 0);

      // The extra element keeps the buffer non-empty when total is 0. f never yields -7, so a slot
      // the packing skips shows up as a mismatch after the exchange.
      std::vector<double> send(total + 1, -7.0), recv;
      // The cast is needed because the parameter is a plain int pointer. displs must come back
      // unchanged, as the exchanges below use it again.
      ASSERT_EQ(CRV_Pack_from_pmv_onto_row_to_mv(pmv.get(), send.data(), nullptr,
                                                 const_cast<int *>(displs.data()), mv.get()), 0);
      // Every process row holds the same pmv columns: take the segment from row 0.
      int ll = 0;
      CRV_Obj_local_length(mv.get(), &ll);
      // Each process row sends this one the same ll * vectors elements, which must equal the
      // counts entry the sender computed for this row, or the exchange is inconsistent.
      std::vector<int> recv_counts(nprows, ll * c.vectors);
      recv.assign(static_cast<std::size_t>(ll) * c.vectors * nprows + 1, 0.0);
      const std::vector<int> recv_displs = prefix(recv_counts);
      // counts is indexed by process row, so ranks in comm_col have to follow the row numbers.
      MPI_Alltoallv(send.data(), counts.data(), displs.data(), MPI_DOUBLE, recv.data(),
                    recv_counts.data(), recv_displs.data(), MPI_DOUBLE, tp->comm_col);
      ASSERT_EQ(CRV_Unpack_from_pmv_onto_row_to_mv(mv.get(), recv.data(), nullptr), 0);
      // Row g of mv is column g of pmv, so the transposed values are expected: mv(5, 2) holds f(2,
      // 5) = 2006.
      EXPECT_EQ(mismatches(mv.get(), tp, md, true), 0) << "pmv -> mv";

      // And back: every process row receives each partner's transposed part.
      std::vector<double> mine(static_cast<std::size_t>(ll) * c.vectors + 1, 0.0);
      ASSERT_EQ(CRV_Pack_from_mv_to_pmv_onto_row(mv.get(), mine.data(), nullptr), 0);
      std::vector<double> gathered(total + 1, 0.0);
      // The counts and displacements that described the sends now describe what arrives: each row
      // contributes its own part and all rows receive the whole set.
      MPI_Allgatherv(mine.data(), ll * c.vectors, MPI_DOUBLE, gathered.data(), counts.data(),
                     displs.data(), MPI_DOUBLE, tp->comm_col);
      // back was never filled, so a match can come only from the exchanged data, not from the
      // values in pmv.
      ASSERT_EQ(CRV_Unpack_from_mv_to_pmv_onto_row(back.get(), gathered.data(), nullptr,
                                                   const_cast<int *>(displs.data()), mv.get()), 0);
      EXPECT_EQ(mismatches(back.get(), tp, pd), 0) << "mv -> pmv";
    }
  }
}

// Projection onto a column <-> multivector, exchanged inside each process row.
TEST(CrvPack, ColumnProjectionExchangeBothWays) {
  for (const auto &shape : crv_test::grid_shapes()) {
    GridScope grid(shape);
    for (const PackCase &c : kPackCases) {
      SCOPED_TRACE(crv_test::grid_name(shape) + " length " + std::to_string(c.length));
      TemplateScope t(c.nb);
      CRV_Template tp = t.get();
      const int nprows = tp->nprows, npcols = tp->npcols, P = nprows * npcols;
      // Both objects are length x vectors here, so unlike the row projection nothing is
      // transposed.
      Desc pd{Kind::PmvCol, c.length, c.vectors, c.align, 0};
      Desc md{Kind::Mvector, c.length, c.vectors, c.align, 0};
      ObjScope pmv, back, mv;
      ASSERT_EQ(crv_test::create(pd, MPI_DOUBLE, tp, pmv.addr()), 0);
      ASSERT_EQ(crv_test::create(pd, MPI_DOUBLE, tp, back.addr()), 0);
      ASSERT_EQ(crv_test::create(md, MPI_DOUBLE, tp, mv.addr()), 0);
      fill(pmv.get(), tp, pd);
      std::vector<int> counts(npcols, 0);
      // The roles swap: the process row is fixed and elements are counted per process column. For
      // length 37, nb 4 and 3 vectors on a 2 x 2 grid, row 0 holds blocks 0, 4, 8 for column 0 and
      // 2, 6 for column 1, giving counts {36, 24} and displs {0, 36}.
      for (int g = c.align; g < c.align + c.length; ++g)
        if ((g / c.nb) % nprows == tp->myrow) counts[(g / c.nb) % P / nprows] += c.vectors;
      const std::vector<int> displs = prefix(counts);
      const int total = std::accumulate(counts.begin(), counts.end(), 0);

      std::vector<double> send(total + 1, -7.0);
      ASSERT_EQ(CRV_Pack_from_pmv_onto_col_to_mv(pmv.get(), send.data(), counts.data(),
                                                 const_cast<int *>(displs.data()), mv.get()), 0);
      int ll = 0;
      CRV_Obj_local_length(mv.get(), &ll);
      std::vector<int> recv_counts(npcols, ll * c.vectors);
      const std::vector<int> recv_displs = prefix(recv_counts);
      std::vector<double> recv(static_cast<std::size_t>(ll) * c.vectors * npcols + 1, 0.0);
      MPI_Alltoallv(send.data(), counts.data(), displs.data(), MPI_DOUBLE, recv.data(),
                    recv_counts.data(), recv_displs.data(), MPI_DOUBLE, tp->comm_row);
      // Each segment is the receiver's local part as it is stored.
      if (ll > 0) {
        ASSERT_EQ(CRV_Obj_set_local_contents(CRV_NO_TRANS, ll, c.vectors, recv.data(), ll, 1,
                                             mv.get()), 0);
      }
      EXPECT_EQ(mismatches(mv.get(), tp, md), 0) << "pmv -> mv";

      std::vector<double> mine(static_cast<std::size_t>(ll) * c.vectors + 1, 0.0);
      int m = 0, n = 0;
      if (ll > 0) CRV_Obj_get_local_contents(mv.get(), CRV_NO_TRANS, &m, &n, mine.data(), ll, 1);
      std::vector<double> gathered(total + 1, 0.0);
      // This stays outside the ll check because the call is collective: a process with no rows
      // must still join, with a count of 0.
      MPI_Allgatherv(mine.data(), ll * c.vectors, MPI_DOUBLE, gathered.data(), counts.data(),
                     displs.data(), MPI_DOUBLE, tp->comm_row);
      ASSERT_EQ(CRV_Unpack_from_mv_to_pmv_onto_col(back.get(), gathered.data(), counts.data(),
                                                   const_cast<int *>(displs.data()), mv.get()), 0);
      EXPECT_EQ(mismatches(back.get(), tp, pd), 0) << "mv -> pmv";
    }
  }
}

// The local parts copied into duplicated multiscalars sum to the whole object;
// a multiscalar copied back fills exactly the matrix's own elements.
TEST(CrvLocalPartCopy, SumOverProcessesGivesTheWholeObject) {
  struct Case {
    Kind kind;
    int nb, length, width, align_row, align_col;
  };
  const Case cases[] = {{Kind::Mvector, 4, 37, 3, 0, 0}, {Kind::Mvector, 64, 20, 2, 3, 0},
                        {Kind::Matrix, 4, 37, 29, 0, 0}, {Kind::Matrix, 3, 10, 41, 2, 5}};
  for (const auto &shape : crv_test::grid_shapes()) {
    GridScope grid(shape);
    for (const Case &c : cases) {
      SCOPED_TRACE(crv_test::grid_name(shape) + " length " + std::to_string(c.length));
      TemplateScope t(c.nb);
      CRV_Template tp = t.get();
      Desc d{c.kind, c.length, c.width, c.align_row, c.align_col};
      // The multiscalar has the full global size on each process, so it can hold any process's
      // part at its global position.
      Desc sd{Kind::Mscalar, c.length, c.width};
      ObjScope obj, local, sum, again;
      ASSERT_EQ(crv_test::create(d, MPI_DOUBLE, tp, obj.addr()), 0);
      ASSERT_EQ(crv_test::create(sd, MPI_DOUBLE, tp, local.addr()), 0);
      ASSERT_EQ(crv_test::create(sd, MPI_DOUBLE, tp, sum.addr()), 0);
      fill(obj.get(), tp, d);
      double stale = 99.0;
      CRV_Obj_set(local.get(), MPI_DOUBLE, &stale);  // must be cleared first
      if (c.kind == Kind::Mvector) CRV_Copy_local_part_from_mv_to_msc(obj.get(), local.get());
      else CRV_Copy_local_part_from_matrix_to_msc(obj.get(), local.get());
      // Each element has one owner, so the sum is right only if the other processes contribute 0.
      // On four processes, leaving the 99 in place would turn element (0, 0) from 1 into 1 + 3 *
      // 99 = 298.
      ASSERT_EQ(CRV_Reduce(local.get(), MPI_SUM, sum.get()), 0);
      EXPECT_EQ(mismatches(sum.get(), tp, sd), 0);
      // Only the matrix has a copy back from a multiscalar in this test.
      if (c.kind != Kind::Matrix) continue;
      ASSERT_EQ(crv_test::create(d, MPI_DOUBLE, tp, again.addr()), 0);
      // No element has the value 99 at these widths, so one that the copy back misses is counted.
      CRV_Obj_set(again.get(), MPI_DOUBLE, &stale);
      CRV_Copy_local_part_from_msc_to_matrix(sum.get(), again.get());
      EXPECT_EQ(mismatches(again.get(), tp, d), 0);
    }
  }
}

}  // namespace
