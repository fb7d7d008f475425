// Application interface: every process adds blocks of its own buffers into
// distributed objects (different numbers of blocks per process, overlapping)
// and reads them back; checked on every rank against a sequential model.
#include <corvane.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "crv_test_support.hpp"

namespace {

using crv_test::Desc;
using crv_test::GridScope;
using crv_test::Kind;
using crv_test::ObjScope;
using crv_test::TemplateScope;

int world_rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}
int world_size() {
  int s = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &s);
  return s;
}

// A block one process adds: its place in the object and its values
// (integers, so that any order of summation is exact).
struct Contribution {
  int row, col, m, n;
  double value(int rank, int k, int i, int j) const {
    return (rank + 1) * 1000.0 + k * 100.0 + ((row + i) * 3 + (col + j)) % 97;
  }
};

// Process `rank` adds rank + 1 blocks (so the counts differ), overlapping.
std::vector<Contribution> contributions_of(int rank, int length, int width, int bm, int bn) {
  std::vector<Contribution> out;
  for (int k = 0; k <= rank; ++k) {
    const int row = (rank * 7 + k * 13) % std::max(1, length - bm + 1);
    const int col = (rank * 11 + k * 5) % std::max(1, width - bn + 1);
    out.push_back({row, col, std::min(bm, length), std::min(bn, width)});
  }
  return out;
}

// The whole object after every process's contributions (column-major).
std::vector<double> model_sum(int length, int width, int bm, int bn) {
  std::vector<double> whole(static_cast<std::size_t>(length) * width, 0.0);
  for (int r = 0; r < world_size(); ++r) {
    const auto blocks = contributions_of(r, length, width, bm, bn);
    for (int k = 0; k < static_cast<int>(blocks.size()); ++k) {
      const Contribution &c = blocks[k];
      for (int j = 0; j < c.n; ++j)
        for (int i = 0; i < c.m; ++i)
          whole[(c.row + i) + static_cast<std::size_t>(c.col + j) * length] += c.value(r, k, i, j);
    }
  }
  return whole;
}

struct FillCase {
  Kind kind;
  int nb, zero_or_one, length, width, bm, bn;
};

// Every process's local part against the model.
void expect_local_part(CRV_Obj obj, CRV_Template t, const Desc &d, const std::vector<double> &whole,
                       const char *what) {
  const auto model = crv_test::model_of(t);
  const auto rows = model.local_rows(d, t->myrow, t->mycol);
  const auto cols = model.local_cols(d, t->myrow, t->mycol);
  int bad = 0;
  for (int j : cols)
    for (int i : rows)
      if (*crv_test::element<double>(obj, rows, cols, i, j) !=
          whole[i + static_cast<std::size_t>(j) * d.length])
        ++bad;
  EXPECT_EQ(bad, 0) << what;
}

TEST(CrvApi, FillAndReadBackAddUpOverProcesses) {
  const FillCase cases[] = {
      // A 100 x 70 block with nb = 64 crosses distribution boundaries and is
      // cut into pieces of at most 32 x 32.
      {Kind::Matrix, 64, 0, 150, 130, 100, 70},
      {Kind::Matrix, 5, 1, 37, 23, 17, 9},
      {Kind::Mvector, 64, 0, 200, 40, 100, 35},
      {Kind::Mvector, 3, 1, 41, 3, 20, 2},
  };
  const int rank = world_rank();
  for (const auto &shape : crv_test::grid_shapes()) {
    GridScope grid(shape);
    ASSERT_TRUE(grid.ok());
    for (const FillCase &c : cases) {
      SCOPED_TRACE(crv_test::grid_name(shape) + " nb " + std::to_string(c.nb) + " length " +
                   std::to_string(c.length));
      TemplateScope t(c.nb, c.zero_or_one);
      ObjScope obj;
      Desc d{c.kind, c.length, c.width};
      ASSERT_EQ(crv_test::create(d, MPI_DOUBLE, t.get(), obj.addr()), 0);
      const int base = c.zero_or_one;
      double alpha = 2.0;  // accepted but never applied

      ASSERT_EQ(CRV_API_begin(), 0);
      ASSERT_EQ(CRV_Obj_API_open(obj.get()), 0);
      int mode = 0;
      CRV_Obj_API_mode(obj.get(), &mode);
      EXPECT_EQ(mode, CRV_OBJ_API_OPEN);
      const auto blocks = contributions_of(rank, c.length, c.width, c.bm, c.bn);
      for (int k = 0; k < static_cast<int>(blocks.size()); ++k) {
        const Contribution &b = blocks[k];
        const int ldim = b.m + 3;
        std::vector<double> buffer(static_cast<std::size_t>(ldim) * b.n, -1.0);
        for (int j = 0; j < b.n; ++j)
          for (int i = 0; i < b.m; ++i) buffer[i + static_cast<std::size_t>(j) * ldim] = b.value(rank, k, i, j);
        CRV_API_axpy_global_to_matrix(b.m, b.n, &alpha, obj.get(), b.row + base, b.col + base,
                                      buffer.data(), ldim);
      }
      ASSERT_EQ(CRV_Obj_API_close(obj.get()), 0);
      const std::vector<double> whole = model_sum(c.length, c.width, c.bm, c.bn);
      expect_local_part(obj.get(), t.get(), d, whole, "after filling");

      // Read the whole object back into a buffer that already holds 5.
      ASSERT_EQ(CRV_Obj_API_open(obj.get()), 0);
      const int ldim = c.length + 2;
      std::vector<double> back(static_cast<std::size_t>(ldim) * c.width, 5.0);
      CRV_API_axpy_matrix_to_global(c.length, c.width, &alpha, back.data(), ldim, obj.get(), base,
                                    base);
      ASSERT_EQ(CRV_Obj_API_close(obj.get()), 0);
      ASSERT_EQ(CRV_API_end(), 0);
      int bad = 0;
      for (int j = 0; j < c.width; ++j)
        for (int i = 0; i < c.length; ++i)
          if (back[i + static_cast<std::size_t>(j) * ldim] !=
              5.0 + whole[i + static_cast<std::size_t>(j) * c.length])
            ++bad;
      EXPECT_EQ(bad, 0);
      int state = 0;
      CRV_API_state(&state);
      EXPECT_EQ(state, CRV_API_STATE_INACTIVE);
    }
  }
}

// Own pieces land at once; others' only at the sync.
TEST(CrvApi, RemotePiecesArriveAtTheSync) {
  const int rank = world_rank();
  for (const auto &shape : crv_test::grid_shapes()) {
    GridScope grid(shape);
    TemplateScope t(4);
    ObjScope a;
    const int n = 4 * 2 * shape.nprows * shape.npcols + 3;
    Desc d{Kind::Matrix, n, n};
    ASSERT_EQ(crv_test::create(d, MPI_DOUBLE, t.get(), a.addr()), 0);
    CRV_API_begin();
    CRV_Obj_API_open(a.get());
    // Rank 0 adds ones everywhere; every process adds 10 to its own (0, 0) block element.
    std::vector<double> ones(static_cast<std::size_t>(n) * n, 1.0);
    if (rank == 0) CRV_API_axpy_global_to_matrix(n, n, nullptr, a.get(), 0, 0, ones.data(), n);
    const auto model = crv_test::model_of(t.get());
    const auto rows = model.local_rows(d, t.get()->myrow, t.get()->mycol);
    const auto cols = model.local_cols(d, t.get()->myrow, t.get()->mycol);
    if (!rows.empty() && !cols.empty()) {
      double ten = 10.0;
      CRV_API_axpy_global_to_matrix(1, 1, nullptr, a.get(), rows[0], cols[0], &ten, 1);
      const double expect_now = rank == 0 ? 11.0 : 10.0;
      EXPECT_EQ(*crv_test::element<double>(a.get(), rows, cols, rows[0], cols[0]), expect_now);
      if (rank != 0) {
        EXPECT_EQ(*crv_test::element<double>(a.get(), rows, cols, rows.back(), cols.back()),
                  rows.size() * cols.size() > 1 ? 0.0 : 10.0);
      }
    }
    CRV_Obj_API_sync(a.get());
    if (!rows.empty() && !cols.empty()) {
      EXPECT_EQ(*crv_test::element<double>(a.get(), rows, cols, rows[0], cols[0]), 11.0);
      EXPECT_EQ(*crv_test::element<double>(a.get(), rows, cols, rows.back(), cols.back()),
                rows.size() * cols.size() > 1 ? 1.0 : 11.0);
    }
    CRV_Obj_API_close(a.get());
    CRV_API_end();
  }
}

// Vector and multi-block forms: blocks listed out of order, read back the same way.
TEST(CrvApi, VectorAndMultiBlockForms) {
  const int rank = world_rank(), size = world_size();
  for (const auto &shape : crv_test::grid_shapes()) {
    GridScope grid(shape);
    TemplateScope t(3, 1);
    ObjScope v, a;
    const int n = 29;
    ASSERT_EQ(crv_test::create(Desc{Kind::Mvector, n, 1}, MPI_DOUBLE, t.get(), v.addr()), 0);
    ASSERT_EQ(crv_test::create(Desc{Kind::Matrix, n, n}, MPI_DOUBLE, t.get(), a.addr()), 0);
    CRV_API_begin();
    CRV_Obj_API_open(v.get());
    CRV_Obj_API_open(a.get());
    // Every process adds entries 1..n of x (x_i = i) as three blocks: [20, 29), [0, 5), [5, 20).
    int sizes[3] = {9, 5, 15}, disps[3] = {21, 1, 6};
    std::vector<double> x;
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < sizes[k]; ++i) x.push_back(disps[k] + i);
    CRV_API_multi_axpy_global_to_vector(3, sizes, nullptr, v.get(), disps, x.data(), 1);
    // The matrix gets 2 x 2 blocks of the outer product pattern i * 100 + j from rank 0 only.
    int row_sizes[2] = {10, 19}, row_disps[2] = {20, 1}, col_sizes[2] = {29 - 7, 7},
        col_disps[2] = {8, 1};
    std::vector<double> m(static_cast<std::size_t>(n) * n);
    for (int bj = 0, jj = 0; bj < 2; ++bj)
      for (int j = 0; j < col_sizes[bj]; ++j, ++jj)
        for (int bi = 0, ii = 0; bi < 2; ++bi)
          for (int i = 0; i < row_sizes[bi]; ++i, ++ii)
            m[ii + static_cast<std::size_t>(jj) * n] = (row_disps[bi] + i) * 100.0 + col_disps[bj] + j;
    if (rank == 0)
      CRV_API_multi_axpy_global_to_matrix(2, 2, row_sizes, col_sizes, nullptr, a.get(), row_disps,
                                          col_disps, m.data(), n);
    CRV_Obj_API_sync(nullptr);
    std::vector<double> back(n, 0.0), whole(static_cast<std::size_t>(n) * n, 0.0);
    CRV_API_axpy_vector_to_global(n, nullptr, back.data(), 1, v.get(), 1);
    CRV_API_multi_axpy_matrix_to_global(2, 2, row_sizes, col_sizes, nullptr, whole.data(), n,
                                        a.get(), row_disps, col_disps);
    CRV_Obj_API_close(a.get());
    CRV_Obj_API_close(v.get());
    CRV_API_end();
    for (int i = 0; i < n; ++i) EXPECT_EQ(back[i], static_cast<double>(size) * (i + 1)) << i;
    EXPECT_EQ(whole, m);
  }
}

}  // namespace
