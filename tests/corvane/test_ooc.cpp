// Out-of-core files: file primitives, and copies of a matrix into and out of
// a per-process file whose layout differs from memory.
#include <corvane.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "crv_test_support.hpp"

namespace {

using crv_test::Desc;
using crv_test::GridScope;
using crv_test::Kind;
using crv_test::ObjScope;
using crv_test::TemplateScope;

// Values are whole numbers, exact in double, and differ for every (i, j) with j below 1000, so an
// element that lands in the wrong place shows: f(2, 3) is 2004 but f(3, 2) is 3003. Results are at
// least 1, so neither 0 nor -1 can pass for one.
double f(int i, int j) { return i * 1000.0 + j + 1; }

// A fresh directory per process, removed with its files at scope exit.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/crv_ooc_XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable array. When it fails,
    // path_ stays empty.
    if (mkdtemp(pattern)) path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload of remove_all reports a failed removal without throwing from the
    // destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would own the same directory, and whichever object died first would delete the other's
  // files.
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string file(const char *name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Size in bytes, or -1 when stat fails, which tells a missing file from an empty one.
long file_size(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST(CrvOoc, FilePrimitives) {
  TempDir dir;
  int fd = -1;
  // Room for n elements: one zero byte just past them.
  const std::string path = dir.file("a.dat");
  ASSERT_EQ(CRV_File_create(path.c_str(), MPI_DOUBLE, 1000, &fd), 0);
  EXPECT_EQ(file_size(path), 8001);
  ASSERT_EQ(CRV_File_close(fd), 0);
  ASSERT_EQ(CRV_File_open(path.c_str(), MPI_DOUBLE, 0, &fd), 0);

  // Bytes, then a 3 x 4 block (columns 5 doubles apart in memory, 7 in the file).
  const char text[] = "corvane";
  // Counting restarts here, so the totals checked below cover just the transfers that follow.
  CRV_File_stats_reset();
  ASSERT_EQ(CRV_Write(sizeof text, text, fd, 100), 0);
  char back[sizeof text] = {};
  ASSERT_EQ(CRV_Read(sizeof back, fd, 100, back), 0);
  EXPECT_STREQ(back, text);
  // The -1 fill marks rows 3 and 4 of the destination, which the matrix read must leave alone.
  std::vector<double> block(5 * 4), read(5 * 4, -1.0);
  for (int k = 0; k < 20; ++k) block[k] = k;
  const int s = sizeof(double);
  // The column height and both strides are in bytes: column j starts at 40j in memory and at 200 +
  // 56j in the file, and 24 bytes of it are moved.
  ASSERT_EQ(CRV_Write_matrix(3 * s, 4, reinterpret_cast<const char *>(block.data()), 5 * s, fd,
                             200, 7 * s), 0);
  ASSERT_EQ(CRV_Read_matrix(3 * s, 4, fd, 200, 7 * s, reinterpret_cast<char *>(read.data()), 5 * s),
            0);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 5; ++i) EXPECT_EQ(read[i + 5 * j], i < 3 ? block[i + 5 * j] : -1.0);
  // The middle rows of the file were never written.
  double gap = -1.0;
  // Column 0 ends at byte 224 and column 1 starts at 256, so this reads the hole between them.
  ASSERT_EQ(CRV_Read(s, fd, 200 + 3 * s, &gap), 0);
  EXPECT_EQ(gap, 0.0);
  long written = 0, got = 0;
  CRV_File_stats_get(&written, nullptr, &got, nullptr);
  // The gaps between columns are not counted: 8 + 96 = 104 bytes written, and 8 + 96 + 8 = 112
  // read, the last 8 being the gap probe.
  EXPECT_EQ(written, static_cast<long>(sizeof text) + 12 * s);
  EXPECT_EQ(got, static_cast<long>(sizeof back) + 12 * s + s);
  ASSERT_EQ(CRV_File_close(fd), 0);
  ASSERT_EQ(CRV_File_unlink(path.c_str()), 0);
  EXPECT_EQ(file_size(path), -1);
}

// In-core matrix -> file -> another in-core matrix, with the file's leading
// dimension equal to or larger than the memory one.
TEST(CrvOoc, MatrixRoundTripThroughTheFile) {
  struct Case {
    // offset counts doubles ahead of the matrix in the file; extra_ldim is the padding after each
    // local column, and 0 makes the columns contiguous.
    int nb, length, width, extra_ldim, offset;
  };
  const Case cases[] = {{4, 37, 29, 3, 16}, {4, 37, 29, 0, 0}, {64, 100, 70, 1, 8}};
  for (const auto &shape : crv_test::grid_shapes()) {
    GridScope grid(shape);
    for (const Case &c : cases) {
      SCOPED_TRACE(crv_test::grid_name(shape) + " extra ldim " + std::to_string(c.extra_ldim));
      TemplateScope t(c.nb);
      CRV_Template tp = t.get();
      TempDir dir;
      const std::string path = dir.file("part.dat");
      Desc d{Kind::Matrix, c.length, c.width};
      const auto model = crv_test::model_of(tp);
      const auto rows = model.local_rows(d, tp->myrow, tp->mycol);
      const auto cols = model.local_cols(d, tp->myrow, tp->mycol);
      const int ll = static_cast<int>(rows.size()), lw = static_cast<int>(cols.size());
      const int file_ldim = ll + c.extra_ldim;
      int fd = -1;
      ASSERT_EQ(CRV_File_create(path.c_str(), MPI_DOUBLE, c.offset + file_ldim * lw, &fd), 0);
      ObjScope a, ooc, b;
      ASSERT_EQ(crv_test::create(d, MPI_DOUBLE, tp, a.addr()), 0);
      ASSERT_EQ(crv_test::create(d, MPI_DOUBLE, tp, b.addr()), 0);
      // The file offset is passed in bytes but the leading dimension in elements.
      ASSERT_EQ(CRV_Matrix_create_ooc(MPI_DOUBLE, c.length, c.width, tp, 0, 0, fd,
                                      c.offset * 8, file_ldim, ooc.addr()), 0);
      int flag = 0, ooc_fd = -2, ldim = 0;
      void *where = nullptr;
      CRV_Obj_ooc(ooc.get(), &flag);
      CRV_Obj_local_fd(ooc.get(), &ooc_fd);
      CRV_Obj_local_ldim(ooc.get(), &ldim);
      CRV_Obj_local_buffer(ooc.get(), &where);
      EXPECT_EQ(flag, 1);
      EXPECT_EQ(ooc_fd, fd);
      // A process that owns no rows has file_ldim 0 when there is no padding, yet the object
      // reports at least 1.
      EXPECT_EQ(ldim, std::max(file_ldim, 1));
      // For an out-of-core object the buffer pointer carries the byte offset of the local part in
      // the file. It is not an address and must not be dereferenced.
      EXPECT_EQ(reinterpret_cast<std::intptr_t>(where), c.offset * 8);
      for (int j : cols)
        for (int i : rows) *crv_test::element<double>(a.get(), rows, cols, i, j) = f(i, j);

      ASSERT_EQ(CRV_OOC_Copy(a.get(), ooc.get()), 0);
      // The file holds the local part column by column, file_ldim apart.
      int bad = 0;
      for (int lj = 0; lj < lw; ++lj)
        for (int li = 0; li < ll; ++li) {
          // f never yields -1, so a read that stores nothing is counted as a mismatch.
          double v = -1;
          // With offset 16, 37 local rows and 3 of padding, element (2, 1) is at (16 + 2 + 40) * 8
          // = byte 464.
          CRV_Read(8, fd, (c.offset + li + lj * file_ldim) * 8, &v);
          if (v != f(rows[li], cols[lj])) ++bad;
        }
      EXPECT_EQ(bad, 0) << "file contents";
      ASSERT_EQ(CRV_OOC_Copy(ooc.get(), b.get()), 0);
      bad = 0;
      for (int j : cols)
        for (int i : rows)
          if (*crv_test::element<double>(b.get(), rows, cols, i, j) != f(i, j)) ++bad;
      EXPECT_EQ(bad, 0) << "back in memory";

      // A multivector is not copied to or from files: nothing changes.
      ObjScope mv;
      ASSERT_EQ(crv_test::create(Desc{Kind::Mvector, c.length, 1}, MPI_DOUBLE, tp, mv.addr()), 0);
      double seven = 7.0;
      // Filling with 7 makes an unwanted write to the file visible in the check below.
      CRV_Obj_set(mv.get(), MPI_DOUBLE, &seven);
      ASSERT_EQ(CRV_OOC_Copy(mv.get(), ooc.get()), 0);
      // Without clearing b, the values left by the earlier copy would let the check pass even if
      // nothing were read.
      CRV_Obj_set_to_zero(b.get());
      ASSERT_EQ(CRV_OOC_Copy(ooc.get(), b.get()), 0);
      bad = 0;
      for (int j : cols)
        for (int i : rows)
          if (*crv_test::element<double>(b.get(), rows, cols, i, j) != f(i, j)) ++bad;
      EXPECT_EQ(bad, 0) << "after a multivector copy";
      // The descriptor has to stay open until here, because the copies to and from ooc go through
      // it.
      ASSERT_EQ(CRV_File_close(fd), 0);
    }
  }
}

// Between two in-core objects the copy is the ordinary redistribution.
TEST(CrvOoc, InCoreCopyIsTheOrdinaryCopy) {
  for (const auto &shape : crv_test::grid_shapes()) {
    GridScope grid(shape);
    TemplateScope t(3);
    CRV_Template tp = t.get();
    // Both objects have the same global size but different distributions, so the copy has to move
    // elements between processes on larger grids.
    Desc md{Kind::Matrix, 11, 7}, vd{Kind::Mvector, 11, 7};
    ObjScope a, v;
    ASSERT_EQ(crv_test::create(md, MPI_DOUBLE, tp, a.addr()), 0);
    ASSERT_EQ(crv_test::create(vd, MPI_DOUBLE, tp, v.addr()), 0);
    const auto model = crv_test::model_of(tp);
    const auto rows = model.local_rows(md, tp->myrow, tp->mycol);
    const auto cols = model.local_cols(md, tp->myrow, tp->mycol);
    for (int j : cols)
      for (int i : rows) *crv_test::element<double>(a.get(), rows, cols, i, j) = f(i, j);
    ASSERT_EQ(CRV_OOC_Copy(a.get(), v.get()), 0);
    const auto vrows = model.local_rows(vd, tp->myrow, tp->mycol);
    const auto vcols = model.local_cols(vd, tp->myrow, tp->mycol);
    int bad = 0;
    // f depends on global indices alone, so each process can check its part of v without knowing
    // which process sent it.
    for (int j : vcols)
      for (int i : vrows)
        if (*crv_test::element<double>(v.get(), vrows, vcols, i, j) != f(i, j)) ++bad;
    EXPECT_EQ(bad, 0);
  }
}

}  // namespace
