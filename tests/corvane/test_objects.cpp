// The object layer on every process grid of the run: creation and queries
// against the distribution model, views and splits from every side, split
// sizes, local contents, fills, and the allocator balance.
#include <numeric>
#include <vector>

#include "crv_test_support.hpp"

namespace {

using namespace crv_test;

// Encodes the position in the value, for example 403 for row 4 and column 3. Values are distinct
// as long as j stays below 100, so an element taken from the wrong place shows up.
double pattern(int i, int j) { return 100.0 * i + j; }

// Fills every local element of obj (described by d) with pattern(i, j).
void fill_pattern(CRV_Obj obj, const Desc &d, CRV_Template t) {
  // The model lists which rows and columns of the object this process holds. The indices count
  // from the object's own first element, not from the template's.
  const Model m = model_of(t);
  const auto rows = m.local_rows(d, t->myrow, t->mycol), cols = m.local_cols(d, t->myrow, t->mycol);
  int ll = 0, lw = 0;
  CRV_Obj_local_length(obj, &ll);
  CRV_Obj_local_width(obj, &lw);
  // A process that holds nothing has no element to write. The product is formed in long so that it
  // cannot overflow int.
  if (static_cast<long>(ll) * lw == 0) return;
  for (int j : cols)
    for (int i : rows) *element<double>(obj, rows, cols, i, j) = pattern(i, j);
}

// Number of local elements of obj (described by d) that differ from
// expected(i, j); a local shape other than the model's counts as one.
template <class F>
int mismatches(CRV_Obj obj, const Desc &d, CRV_Template t, F expected) {
  const Model m = model_of(t);
  const auto rows = m.local_rows(d, t->myrow, t->mycol), cols = m.local_cols(d, t->myrow, t->mycol);
  int ll = 0, lw = 0;
  CRV_Obj_local_length(obj, &ll);
  CRV_Obj_local_width(obj, &lw);
  // Where the model gives this process nothing, a shape such as 0 x 5 is as good as 0 x 0; only
  // the number of elements has to be zero.
  if (rows.empty() || cols.empty()) return static_cast<long>(ll) * lw == 0 ? 0 : 1;
  // The shape is compared before any element is read, because the loops below take their positions
  // from the model and would otherwise index a buffer of another size.
  if (ll != static_cast<int>(rows.size()) || lw != static_cast<int>(cols.size())) return 1;
  int bad = 0;
  for (int j : cols)
    for (int i : rows) bad += *element<double>(obj, rows, cols, i, j) != expected(i, j);
  // The count covers this process alone and is not summed over the grid, so each process reports
  // its own mismatches.
  return bad;
}

TEST(CrvObjects, CreationAndQueriesFollowTheDistribution) {
  for (const GridShape &shape : grid_shapes()) {
    GridScope grid(shape);
    TemplateScope scope(3, 1);
    CRV_Template t = scope.get();
    // Taken after the grid and the template are set up, so the comparison at the end of the pass
    // covers just the objects, which ObjScope releases case by case.
    const long balance = CRV_Total_size_malloced();
    struct Case {
      Desc d;
      int objtype, project_onto, orientation;
    };
    const int last_row = shape.nprows - 1, last_col = shape.npcols - 1;
    // Vectors and multiscalars appear both duplicated and owned by the last process row or column.
    // On a grid with a single row or column that last index is simply 0. The final case is a
    // matrix without rows.
    const Case cases[] = {
        {{Kind::Matrix, 17, 11, 4, 7}, CRV_MATRIX, 0, CRV_ONTO_COL},
        {{Kind::Mvector, 23, 3, 5, 0}, CRV_MVECTOR, 0, CRV_ONTO_COL},
        {{Kind::PmvCol, 13, 4, 2, 9, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS}, CRV_PMVECTOR,
         CRV_ONTO_COL, CRV_ONTO_COL},
        {{Kind::PmvCol, 13, 4, 2, 9, CRV_OWNER_ALL_ROWS, last_col}, CRV_PMVECTOR, CRV_ONTO_COL,
         CRV_ONTO_COL},
        {{Kind::PmvRow, 4, 19, 1, 3, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, true}, CRV_PMVECTOR,
         CRV_ONTO_ROW, CRV_ONTO_ROW},
        {{Kind::PmvRow, 4, 19, 1, 3, last_row, CRV_OWNER_ALL_COLS, true}, CRV_PMVECTOR,
         CRV_ONTO_ROW, CRV_ONTO_ROW},
        {{Kind::Mscalar, 3, 2, 0, 0, last_row, last_col}, CRV_MSCALAR, 0, CRV_ONTO_COL},
        {{Kind::Mscalar, 3, 2, 0, 0, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS}, CRV_MSCALAR, 0,
         CRV_ONTO_COL},
        {{Kind::Matrix, 0, 5, 2, 2}, CRV_MATRIX, 0, CRV_ONTO_COL},
    };
    for (const Case &c : cases) {
      ObjScope obj;
      ASSERT_EQ(create(c.d, MPI_DOUBLE, t, obj.addr()), 0);
      const Model m = model_of(t);
      const auto rows = m.local_rows(c.d, t->myrow, t->mycol);
      const auto cols = m.local_cols(c.d, t->myrow, t->mycol);
      // onto and ooc start at -1 because 0 is an answer the checks expect; a query that wrote
      // nothing would otherwise pass.
      int objtype = 0, length = 0, width = 0, ll = 0, lw = 0, ldim = 0, stride = 0, onto = -1,
          orientation = 0, align = -1, ooc = -1;
      MPI_Datatype type = MPI_DATATYPE_NULL;
      CRV_Template back = nullptr;
      CRV_Obj_objtype(obj.get(), &objtype);
      CRV_Obj_datatype(obj.get(), &type);
      CRV_Obj_global_length(obj.get(), &length);
      CRV_Obj_global_width(obj.get(), &width);
      CRV_Obj_local_length(obj.get(), &ll);
      CRV_Obj_local_width(obj.get(), &lw);
      CRV_Obj_local_ldim(obj.get(), &ldim);
      CRV_Obj_local_stride(obj.get(), &stride);
      CRV_Obj_project_onto(obj.get(), &onto);
      CRV_Obj_get_orientation(obj.get(), &orientation);
      // A single alignment is reported, the one along the object's orientation. The matrix with
      // row alignment 4 gives 4 + 1 = 5, and the 4 x 19 row vector with column alignment 3 gives 3
      // + 1 = 4.
      CRV_Obj_global_align(obj.get(), &align);
      CRV_Obj_template(obj.get(), &back);
      CRV_Obj_ooc(obj.get(), &ooc);
      EXPECT_EQ(objtype, c.objtype);
      EXPECT_EQ(type, MPI_DOUBLE);
      EXPECT_EQ(length, c.d.length);
      EXPECT_EQ(width, c.d.width);
      EXPECT_EQ(onto, c.project_onto);
      EXPECT_EQ(orientation, c.orientation);
      EXPECT_EQ(back, t);
      EXPECT_EQ(ooc, 0);
      EXPECT_EQ(stride, 1);
      // The vectors' first element, in the template's base (1 here).
      EXPECT_EQ(align, (c.orientation == CRV_ONTO_ROW ? c.d.align_col : c.d.align_row) + 1);
      // Exact extents are compared only where the process holds elements; elsewhere one extent may
      // be non-zero as long as the product is zero.
      if (!rows.empty() && !cols.empty()) {
        EXPECT_EQ(ll, static_cast<int>(rows.size())) << grid_name(shape);
        EXPECT_EQ(lw, static_cast<int>(cols.size()));
        // The leading dimension may exceed the local length, so only the lower bound is checked.
        EXPECT_GE(ldim, ll);
      } else {
        EXPECT_EQ(static_cast<long>(ll) * lw, 0);
      }
      EXPECT_EQ(CRV_Valid_object(obj.get()), 1);
    }
    EXPECT_EQ(CRV_Total_size_malloced(), balance);
  }
}

TEST(CrvObjects, BadCreationsWarnAndLeaveTheHandle) {
  GridScope grid(grid_shapes().back());
  TemplateScope scope(2);
  CRV_Template t = scope.get();
  // All the failing calls share this handle, so one check at the end shows that none of them wrote
  // to it.
  CRV_Obj obj = nullptr;
  struct Case {
    const char *what;
    int rc;
  };
  // Capturing has to start before the array below, since the calls run inside its initializers.
  // Their return codes are stored and checked once the output has been collected.
  testing::internal::CaptureStdout();
  // Some cases are wrong only in combination or by one step: a vector projected onto a column is
  // refused an owner of all rows, and t->nprows is one past the last process row.
  const Case cases[] = {
      {"datatype", CRV_Matrix_create(MPI_CHAR, 2, 2, t, 0, 0, &obj)},
      {"negative length", CRV_Matrix_create(MPI_DOUBLE, -1, 2, t, 0, 0, &obj)},
      {"negative align", CRV_Mvector_create(MPI_DOUBLE, 2, 2, t, -3, &obj)},
      {"null template", CRV_Mvector_create(MPI_DOUBLE, 2, 2, nullptr, 0, &obj)},
      {"projection", CRV_Pmvector_create(MPI_DOUBLE, 93, 0, 2, 2, t, 0, 0, &obj)},
      {"pmv owner", CRV_Pmvector_create(MPI_DOUBLE, CRV_ONTO_COL, CRV_OWNER_ALL_ROWS, 2, 2, t, 0, 0, &obj)},
      {"msc owner", CRV_Mscalar_create(MPI_DOUBLE, t->nprows, 0, 1, 1, t, &obj)},
      {"null handle", CRV_Mscalar_create(MPI_DOUBLE, 0, 0, 1, 1, t, nullptr)},
      {"split side", CRV_Obj_split_size(nullptr, CRV_SIDE_TOP, nullptr, nullptr)},
  };
  const std::string out = testing::internal::GetCapturedStdout();
  for (const Case &c : cases) EXPECT_NE(c.rc, 0) << c.what;
  EXPECT_EQ(obj, nullptr);
  EXPECT_NE(out.find("Corvane warning CRV_Matrix_create: invalid datatype."), std::string::npos);
  EXPECT_NE(out.find("Corvane warning CRV_Pmvector_create: invalid owner."), std::string::npos);
}

TEST(CrvObjects, HandlesReleaseWhatTheyHeld) {
  GridScope grid(grid_shapes().front());
  TemplateScope scope(2);
  // The baseline for the whole sequence: after the overwritten handle, the split into its own
  // handle and the frees, the total must return to this value.
  const long balance = CRV_Total_size_malloced();
  CRV_Obj obj = nullptr, view = nullptr;
  ASSERT_EQ(CRV_Matrix_create(MPI_DOUBLE, 8, 8, scope.get(), 0, 0, &obj), 0);
  ASSERT_EQ(CRV_Obj_view_all(obj, &view), 0);
  // Writing into a handle releases the old object; the view keeps the storage.
  ASSERT_EQ(CRV_Matrix_create(MPI_DOUBLE, 2, 2, scope.get(), 0, 0, &obj), 0);
  // Keeps the old pointer so that the view the handle held before the split can still be asked
  // about. The split must finish reading its input before it replaces it, as input and output are
  // the same handle.
  CRV_Obj stale = view;
  ASSERT_EQ(CRV_Obj_horz_split_2(view, 3, nullptr, &view), 0);  // splits into its own handle
  EXPECT_EQ(CRV_Valid_object(stale), 0);
  int length = 0;
  CRV_Obj_global_length(view, &length);
  // The 8 rows are split after row 3 and the upper part is dropped through the null argument, so 8
  // - 3 = 5 rows remain.
  EXPECT_EQ(length, 5);
  CRV_Obj_free(&view);
  CRV_Obj_free(&obj);
  // Freed twice on purpose: a second free through the same handle has to be harmless and leave the
  // balance alone.
  CRV_Obj_free(&obj);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(CRV_Total_size_malloced(), balance);
}

TEST(CrvObjects, ViewsAndSplitsFromEverySide) {
  for (const GridShape &shape : grid_shapes()) {
    GridScope grid(shape);
    TemplateScope scope(2, 1);
    CRV_Template t = scope.get();
    const long balance = CRV_Total_size_malloced();
    for (Kind kind : {Kind::Matrix, Kind::Mvector, Kind::PmvCol, Kind::PmvRow, Kind::Mscalar}) {
      // The row and column alignments differ and neither is a multiple of the block size 2, so
      // splits start inside blocks. Multivectors and multiscalars get a column alignment of 0.
      Desc d{kind, 13, 9, 3, kind == Kind::Mvector || kind == Kind::Mscalar ? 0 : 5};
      ObjScope whole;
      ASSERT_EQ(create(d, MPI_DOUBLE, t, whole.addr()), 0);
      fill_pattern(whole.get(), d, t);
      // (m, n) split points and the offset of each quadrant in the whole.
      struct Split {
        int m, n, top, left;
      };
      // A negative point counts from the far end: -4 of 13 rows puts the cut after row 9, and -3
      // of 9 columns after column 6. The last two splits give empty quadrants, with a cut at 0 or
      // at the full extent.
      const Split splits[] = {{4, 3, 4, 3}, {-4, -3, 9, 6}, {0, 9, 0, 9}, {13, 0, 13, 0}};
      for (const Split &s : splits) {
        // Declared inside the loop so that the four views are released before the next split.
        ObjScope tl, tr, bl, br;
        ASSERT_EQ(CRV_Obj_split_4(whole.get(), s.m, s.n, tl.addr(), tr.addr(), bl.addr(), br.addr()), 0);
        struct Part {
          CRV_Obj obj;
          int row_off, col_off, length, width;
        };
        const Part parts[] = {{tl.get(), 0, 0, s.top, s.left},
                              {tr.get(), 0, s.left, s.top, 9 - s.left},
                              {bl.get(), s.top, 0, 13 - s.top, s.left},
                              {br.get(), s.top, s.left, 13 - s.top, 9 - s.left}};
        for (const Part &p : parts) {
          // A quadrant is described as the whole with a new size and moved alignments. For the
          // bottom right part of the (-4, -3) split that is 4 x 3, aligned at row 3 + 9 = 12 and
          // column 5 + 6 = 11.
          Desc pd = d;
          pd.length = p.length;
          pd.width = p.width;
          pd.align_row += p.row_off;
          pd.align_col += p.col_off;
          // Starts at -1 because empty quadrants have a true extent of 0.
          int length = -1, width = -1;
          CRV_Obj_global_length(p.obj, &length);
          CRV_Obj_global_width(p.obj, &width);
          EXPECT_EQ(length, p.length);
          EXPECT_EQ(width, p.width);
          // Indices count within the quadrant, so the offsets are added before the pattern is
          // formed. The first element of the bottom right part of the (-4, -3) split must be 906.
          EXPECT_EQ(mismatches(p.obj, pd, t, [&](int i, int j) {
                      return pattern(i + p.row_off, j + p.col_off);
                    }),
                    0)
              << grid_name(shape) << " kind " << static_cast<int>(kind) << " split " << s.m << ","
              << s.n;
        }
      }
      // A view at displacements in the template's base (1), then grown back.
      ObjScope view;
      // The displacements are the offsets 6 and 2 plus the base 1, so the view covers rows 6 to 10
      // and columns 2 to 5, counted from zero.
      ASSERT_EQ(CRV_Obj_view(whole.get(), 5, 4, 1 + 6, 1 + 2, view.addr()), 0);
      Desc vd = d;
      vd.length = 5;
      vd.width = 4;
      vd.align_row += 6;
      vd.align_col += 2;
      EXPECT_EQ(mismatches(view.get(), vd, t, [](int i, int j) { return pattern(i + 6, j + 2); }), 0);
      // The shifts apply to the top, left, right and bottom edges in that order: 5 + 6 + 2 = 13
      // rows and 4 + 2 + 3 = 9 columns. A view may thus grow beyond its own bounds, up to those of
      // the object it was taken from.
      ASSERT_EQ(CRV_Obj_view_shift(view.get(), -6, -2, 3, 2), 0);  // all of the whole
      EXPECT_EQ(mismatches(view.get(), d, t, [](int i, int j) { return pattern(i, j); }), 0);
      ObjScope top, bottom, left, right;
      // The cut at -2 leaves the last two rows in the bottom part, while the cut at 0 below makes
      // the left part empty.
      ASSERT_EQ(CRV_Obj_horz_split_2(whole.get(), -2, top.addr(), bottom.addr()), 0);
      ASSERT_EQ(CRV_Obj_vert_split_2(whole.get(), 0, left.addr(), right.addr()), 0);
      int length = 0, width = -1;
      CRV_Obj_global_length(bottom.get(), &length);
      CRV_Obj_global_width(left.get(), &width);
      EXPECT_EQ(length, 2);
      EXPECT_EQ(width, 0);
      testing::internal::CaptureStdout();
      // The view covers the whole object by now, so moving its top edge up one more row must be
      // refused. The next two calls ask for a cut at 14 of 13 rows and for a row displacement of
      // 0, which lies before the base.
      EXPECT_NE(CRV_Obj_view_shift(view.get(), -1, 0, 0, 0), 0);
      EXPECT_NE(CRV_Obj_split_4(whole.get(), 14, 0, nullptr, nullptr, nullptr, nullptr), 0);
      EXPECT_NE(CRV_Obj_view(whole.get(), 5, 4, 0, 1, view.addr()), 0);  // base is 1
      EXPECT_NE(testing::internal::GetCapturedStdout().find("outside"), std::string::npos);
    }
    // Checked once all five kinds are done, when the views and the objects under them have been
    // released.
    EXPECT_EQ(CRV_Total_size_malloced(), balance);
  }
}

TEST(CrvObjects, SplitSizeGivesBlockExtentAndOwner) {
  for (const GridShape &shape : grid_shapes()) {
    GridScope grid(shape);
    TemplateScope scope(4);
    CRV_Template t = scope.get();
    const int P = shape.nprows * shape.npcols;
    ObjScope a, x, s, p;
    ASSERT_EQ(CRV_Matrix_create(MPI_DOUBLE, 10, 30, t, 5, 6, a.addr()), 0);
    ASSERT_EQ(CRV_Mvector_create(MPI_DOUBLE, 10, 2, t, 13, x.addr()), 0);
    ASSERT_EQ(CRV_Mscalar_create(MPI_DOUBLE, CRV_OWNER_ALL_ROWS, 0, 3, 2, t, s.addr()), 0);
    ASSERT_EQ(CRV_Pmvector_create(MPI_DOUBLE, CRV_ONTO_ROW, 0, 2, 7, t, 0, 9, p.addr()), 0);
    struct Case {
      CRV_Obj obj;
      int side, size, owner;
    };
    // A process column holds nprows consecutive blocks of four columns, so its index comes from
    // dividing by this width. With two process rows, column 35 belongs to 35 / 8 = 4, taken modulo
    // the number of process columns.
    const int col_block = 4 * shape.nprows;
    // A size is the distance from the object's edge to the nearest block boundary. Row 5 lies in
    // block 4..7, leaving rows 5 to 7, so 3; columns 6 and 7 give 2; the vector starting at 13 has
    // 13 to 15, so 3. Directions that are not distributed, such as the width of the multivector or
    // both sides of the multiscalar, return their full extent.
    const Case cases[] = {
        {a.get(), CRV_SIDE_TOP, 3, (5 / 4) % shape.nprows},
        {a.get(), CRV_SIDE_BOTTOM, 3, (14 / 4) % shape.nprows},  // rows 12..14
        {a.get(), CRV_SIDE_LEFT, 2, (6 / col_block) % shape.npcols},
        {a.get(), CRV_SIDE_RIGHT, 4, (35 / col_block) % shape.npcols},
        {x.get(), CRV_SIDE_TOP, 3, (13 / 4) % P},
        {x.get(), CRV_SIDE_BOTTOM, 3, (22 / 4) % P},
        {x.get(), CRV_SIDE_LEFT, 2, CRV_OWNER_ALL_COLS},
        {s.get(), CRV_SIDE_TOP, 3, CRV_OWNER_ALL_ROWS},
        {s.get(), CRV_SIDE_RIGHT, 2, 0},
        {p.get(), CRV_SIDE_TOP, 2, 0},
        {p.get(), CRV_SIDE_LEFT, 3, (9 / col_block) % shape.npcols},
    };
    for (const Case &c : cases) {
      int size = -1, owner = -99;
      ASSERT_EQ(CRV_Obj_split_size(c.obj, c.side, &size, &owner), 0);
      EXPECT_EQ(size, c.size) << grid_name(shape) << " side " << c.side;
      EXPECT_EQ(owner, c.owner) << grid_name(shape) << " side " << c.side;
    }
    // Walking a matrix by split sizes visits blocks that each one process owns.
    ObjScope rest;
    // Each pass cuts the leftmost block off and puts the remainder back into the same handle. The
    // sizes are 2 and then seven times 4, 30 in all, and the size 0 of the empty remainder ends
    // the loop.
    CRV_Obj_view_all(a.get(), rest.addr());
    int walked = 0;
    for (;;) {
      int size = 0, owner = 0;
      CRV_Obj_split_size(rest.get(), CRV_SIDE_LEFT, &size, &owner);
      if (size == 0) break;
      walked += size;
      CRV_Obj_vert_split_2(rest.get(), size, nullptr, rest.addr());
    }
    EXPECT_EQ(walked, 30);
    testing::internal::CaptureStdout();
    int size = 0, owner = 0;
    EXPECT_NE(CRV_Obj_split_size(a.get(), 99, &size, &owner), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("CRV_Obj_split_size: invalid side"),
              std::string::npos);
  }
}

TEST(CrvObjects, LocalContentsRoundTrip) {
  for (const GridShape &shape : grid_shapes()) {
    GridScope grid(shape);
    TemplateScope scope(2);
    CRV_Template t = scope.get();
    ObjScope a;
    Desc d{Kind::Matrix, 9, 7, 1, 3};
    ASSERT_EQ(create(d, MPI_DOUBLE_COMPLEX, t, a.addr()), 0);
    int ll = 0, lw = 0;
    CRV_Obj_local_length(a.get(), &ll);
    CRV_Obj_local_width(a.get(), &lw);
    // The extra element keeps both buffers non-empty on a process that holds no part of the
    // matrix.
    std::vector<std::complex<double>> in(static_cast<std::size_t>(ll * lw + 1)), out(in.size());
    // The imaginary part is non-zero even for k = 0, so a conjugation done on the way in but not
    // on the way out would show in every element.
    for (std::size_t k = 0; k < in.size(); ++k) in[k] = {double(k), -double(k) - 1};
    // Transposed in: the buffer holds lw x ll with leading dimension lw.
    ASSERT_EQ(CRV_Obj_set_local_contents(CRV_CONJ_TRANS, lw, ll, in.data(), std::max(lw, 1), 1,
                                         a.get()),
              0);
    // Starts at -1 since 0 is a valid answer on a process without elements. The call reports the
    // shape of the transposed buffer, so m must equal the local width and n the local length.
    int m = -1, n = -1;
    ASSERT_EQ(CRV_Obj_get_local_contents(a.get(), CRV_CONJ_TRANS, &m, &n, out.data(),
                                         std::max(lw, 1), 1),
              0);
    EXPECT_EQ(m, lw);
    EXPECT_EQ(n, ll);
    // The leading dimension equals the buffer's row count lw, so there are no gaps between columns
    // and one flat index covers everything.
    for (int k = 0; k < ll * lw; ++k) EXPECT_EQ(out[static_cast<std::size_t>(k)], in[static_cast<std::size_t>(k)]);
    // Add into the object, then out again into a zeroed buffer: twice the values.
    ASSERT_EQ(CRV_Obj_add_from_local_contents(CRV_CONJ_TRANS, lw, ll, in.data(), std::max(lw, 1), 1,
                                              a.get()),
              0);
    // The call below adds to what the buffer already holds, so the values of the earlier read have
    // to be cleared first.
    std::fill(out.begin(), out.end(), std::complex<double>{});
    ASSERT_EQ(CRV_Obj_add_to_local_contents(CRV_CONJ_TRANS, lw, ll, out.data(), std::max(lw, 1), 1,
                                            a.get()),
              0);
    // The object holds the values from the set plus those from the add, and the two conjugations
    // cancel. Small integers double exactly, so plain equality is enough.
    for (int k = 0; k < ll * lw; ++k)
      EXPECT_EQ(out[static_cast<std::size_t>(k)], 2.0 * in[static_cast<std::size_t>(k)]);
    // Needs local elements, so that the wrong arguments meet a non-empty block. The first call
    // raises the leading dimension along with the length, which leaves the shape as its only
    // error; the others pass a stride of 0 and an unknown transposition.
    if (ll * lw > 0) {
      testing::internal::CaptureStdout();
      EXPECT_NE(CRV_Obj_set_local_contents(CRV_NO_TRANS, ll + 1, lw, in.data(), ll + 1, 1, a.get()), 0);
      EXPECT_NE(CRV_Obj_set_local_contents(CRV_NO_TRANS, ll, lw, in.data(), ll, 0, a.get()), 0);
      EXPECT_NE(CRV_Obj_set_local_contents(25, ll, lw, in.data(), ll, 1, a.get()), 0);
      testing::internal::GetCapturedStdout();
    }
  }
}

TEST(CrvObjects, FillsAndConstants) {
  for (const GridShape &shape : grid_shapes()) {
    GridScope grid(shape);
    TemplateScope scope(2);
    CRV_Template t = scope.get();
    const long balance = CRV_Total_size_malloced();
    // Row and column alignments differ, so the matrix diagonal does not follow the template's
    // diagonal, and the identity below must be placed by the matrix's own indices.
    Desc d{Kind::Matrix, 7, 6, 3, 1};
    {
      ObjScope a, diag, minus_one, zero, one;
      ASSERT_EQ(create(d, MPI_DOUBLE, t, a.addr()), 0);
      CRV_Obj_set_to_identity(a.get());
      EXPECT_EQ(mismatches(a.get(), d, t, [](int i, int j) { return i == j ? 1.0 : 0.0; }), 0);
      CRV_Obj_set_to_one(a.get());
      EXPECT_EQ(mismatches(a.get(), d, t, [](int, int) { return 1.0; }), 0);
      // A float value goes into a double object, so the fill has to convert it. 2.5 is exact in
      // both types and can be compared for equality.
      const float value = 2.5f;
      CRV_Obj_set(a.get(), MPI_FLOAT, &value);
      EXPECT_EQ(mismatches(a.get(), d, t, [](int, int) { return 2.5; }), 0);
      CRV_Obj_set_to_zero(a.get());
      EXPECT_EQ(mismatches(a.get(), d, t, [](int, int) { return 0.0; }), 0);
      // The diagonal comes from a vector spread over all processes.
      ASSERT_EQ(CRV_Mvector_create(MPI_DOUBLE, 6, 1, t, 4, diag.addr()), 0);
      Desc dd{Kind::Mvector, 6, 1, 4, 0};
      // The diagonal becomes 0, 100, ..., 500. The vector is aligned at 4 and the matrix rows at
      // 3, so an entry need not start out on the process that holds its diagonal place.
      fill_pattern(diag.get(), dd, t);
      ASSERT_EQ(CRV_Obj_set_diagonal(a.get(), diag.get()), 0);
      // The zeros expected elsewhere come from the preceding zero fill, so this also shows that
      // setting the diagonal leaves the other elements alone.
      EXPECT_EQ(mismatches(a.get(), d, t, [](int i, int j) { return i == j ? pattern(i, 0) : 0.0; }), 0);
      // The outputs come in the order minus one, zero, one; the loop below pairs each handle with
      // its value.
      ASSERT_EQ(CRV_Create_constants_conf_to(a.get(), minus_one.addr(), zero.addr(), one.addr()), 0);
      for (auto [obj, v] : {std::pair{minus_one.get(), -1.0}, {zero.get(), 0.0}, {one.get(), 1.0}}) {
        void *buffer = nullptr;
        int ll = 0, lw = 0;
        CRV_Obj_local_buffer(obj, &buffer);
        CRV_Obj_local_length(obj, &ll);
        CRV_Obj_local_width(obj, &lw);
        // Every process must hold its own copy of each constant, so the local size is 1 across the
        // whole grid.
        ASSERT_EQ(ll * lw, 1);
        EXPECT_EQ(*static_cast<double *>(buffer), v);
      }
      ObjScope c;
      ASSERT_EQ(CRV_Mscalar_create(MPI_COMPLEX, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 2, t, c.addr()), 0);
      const std::complex<double> z{1.5, 2.0};
      // A double complex value is narrowed to the object's single precision; 1.5 and 2.0 survive
      // that exactly.
      CRV_Obj_set(c.get(), MPI_DOUBLE_COMPLEX, &z);
      CRV_Conjugate(c.get());
      void *buffer = nullptr;
      CRV_Obj_local_buffer(c.get(), &buffer);
      // Index 1 is the second column, so the check also shows that the fill and the conjugation go
      // past the first element.
      EXPECT_EQ(static_cast<std::complex<float> *>(buffer)[1], std::complex<float>(1.5f, -2.0f));
    }
    // Compared after the inner block has closed, when its scoped objects are gone.
    EXPECT_EQ(CRV_Total_size_malloced(), balance);
  }
}

TEST(CrvObjects, ArrayCopyCopiesABlock) {
  const double source[] = {1, 2, 3, 4, 5, 6};  // 2 x 3 with ldim 2
  double target[12] = {};
  ASSERT_EQ(crv_array_copy_new(MPI_DOUBLE, 2, 3, source, 2, target, 4), 0);
  // Target columns start at 0, 4 and 8 because of the leading dimension 4. The zeros in between
  // must survive, so the copy may not write below the two rows of a column.
  const double expected[12] = {1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(target[k], expected[k]);
  testing::internal::CaptureStdout();
  // Three rows do not fit a source with leading dimension 2, so the call must be refused.
  EXPECT_NE(crv_array_copy_new(MPI_DOUBLE, 3, 1, source, 2, target, 4), 0);
  EXPECT_NE(crv_array_copy_new(MPI_CHAR, 1, 1, source, 2, target, 4), 0);
  testing::internal::GetCapturedStdout();
}

TEST(CrvObjects, ConformalCreatorsFollowOrientation) {
  GridScope grid(grid_shapes().back());
  TemplateScope scope(2);
  CRV_Template t = scope.get();
  ObjScope a, v, pc, pr, msc;
  ASSERT_EQ(CRV_Matrix_create(MPI_DOUBLE, 7, 5, t, 3, 8, a.addr()), 0);
  // Marking the matrix by rows changes what the creators below derive from it: the multivector
  // takes the 5 columns as its length and the column alignment 8 as its own.
  CRV_Obj_set_orientation(a.get(), CRV_ONTO_ROW);
  ASSERT_EQ(CRV_Mvector_create_conf_to(a.get(), 2, v.addr()), 0);
  // Projected vectors follow the direction passed in, not the mark on the matrix. This one is 7 x
  // 4 and the row vector below 4 x 5, both with the matrix's alignments 3 and 8.
  ASSERT_EQ(CRV_Pmvector_create_conf_to(a.get(), CRV_ONTO_COL, CRV_OWNER_ALL_COLS, 4, pc.addr()), 0);
  ASSERT_EQ(CRV_Pmvector_create_conf_to(a.get(), CRV_ONTO_ROW, CRV_OWNER_ALL_ROWS, 4, pr.addr()), 0);
  ASSERT_EQ(CRV_Mscalar_create_conf_to(a.get(), CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, msc.addr()), 0);
  auto dims = [](CRV_Obj o) {
    int l = 0, w = 0, ar = 0, ac = 0, orient = 0;
    CRV_Obj_global_length(o, &l);
    CRV_Obj_global_width(o, &w);
    CRV_Obj_global_align_row(o, &ar);
    CRV_Obj_global_align_col(o, &ac);
    CRV_Obj_get_orientation(o, &orient);
    return std::array<int, 5>{l, w, ar, ac, orient};
  };
  // A multivector conformal to a row-marked matrix runs along its rows.
  EXPECT_EQ(dims(v.get())[0], 5);
  EXPECT_EQ(dims(v.get())[2], 8);
  EXPECT_EQ(dims(pc.get()), (std::array<int, 5>{7, 4, 3, 8, CRV_ONTO_COL}));
  EXPECT_EQ(dims(pr.get()), (std::array<int, 5>{4, 5, 3, 8, CRV_ONTO_ROW}));
  // A multiscalar has no direction argument, so it inherits the row orientation of the matrix.
  EXPECT_EQ(dims(msc.get())[4], CRV_ONTO_ROW);
  testing::internal::CaptureStdout();
  CRV_Print_objtype(pr.get());
  CRV_Print_objtype(msc.get());
  CRV_Print_objtype(nullptr);
  std::fflush(stdout);
  const std::string printed = testing::internal::GetCapturedStdout();
  // The two names make 8 + 7 = 15 characters. Comparing only the tail tolerates earlier output but
  // requires that the null object adds nothing to stdout after them, and the size test keeps
  // substr in range when less was printed.
  EXPECT_EQ(printed.substr(printed.size() >= 15 ? printed.size() - 15 : 0), "PMVECTORMSCALAR")
      << printed;
  EXPECT_NE(CRV_Obj_set_orientation(a.get(), 93), 0);
}

}  // namespace
