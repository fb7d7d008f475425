// Timing table (initialise, average, print) and the global display of a
// distributed object, printed by process 0 only.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "crv_test_support.hpp"

namespace {

using namespace crv_test;

int world_rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

std::string captured(const auto &action) {
  // Flushing first keeps text that is still buffered from landing in the captured string. The
  // flush after the action pushes its own output into the capture before that ends.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  action();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(CrvTimings, InitialisePrintAndAverage) {
  // The level is set to 0 first, so the 1 checked below can only come from CRV_Timings_initialize.
  CRV_Set_error_checking(0, -1, -1, -1);
  ASSERT_EQ(CRV_Timings_initialize(), 0);
  ASSERT_NE(CRV_TIMINGS, nullptr);
  EXPECT_EQ(CRV_ERROR_CHECKING, 1);
  // With all slots at zero no labelled line appears, only the total.
  EXPECT_EQ(captured([] { CRV_Timings_print(); }), "**TOTAL**   time = 0.000000\n");

  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  // 8 seconds in the gemm slot on process 0 only; the barrier slot before
  // the trsm slot in the report; an unlabelled slot counts in the total.
  if (world_rank() == 0) CRV_TIMINGS[30] = 8.0;
  // These three slots get the same value on each process, so averaging leaves them as they are.
  CRV_TIMINGS[35] = 1.0;
  CRV_TIMINGS[36] = 0.5;
  CRV_TIMINGS[31] = 0.25;
  ASSERT_EQ(CRV_Timings_average(), 0);
  const std::string report = captured([] { CRV_Timings_print(); });
  if (world_rank() == 0) {
    char expected[512];
    // Only process 0 put time in slot 30, so its average is 8 / size, or 2 seconds on four
    // processes. Slot 36 is printed before slot 35, and slot 31 has no line here, but its 0.25 is
    // part of the 1.75 added to the total.
    std::snprintf(expected, sizeof expected,
                  "Local_Gemm  time = %f\nLocal_Gemm_imb  time = %f\nLocal_Trsm  time = %f\n"
                  "**TOTAL**   time = %f\n",
                  8.0 / size, 0.5, 1.0, 8.0 / size + 1.75);
    EXPECT_EQ(report, expected);
    if (size == 4) {
      EXPECT_NE(report.find("Local_Gemm  time = 2.000000"), std::string::npos);
    }
  }
  // The table is released with plain free by the test itself. The pointer must be cleared as well,
  // because a null table is what makes the print silent and the averaging a harmless success.
  std::free(CRV_TIMINGS);
  CRV_TIMINGS = nullptr;
  EXPECT_EQ(captured([] { CRV_Timings_print(); }), "");
  EXPECT_EQ(CRV_Timings_average(), 0);
}

// With timings on, each local kernel's checking companions add its time to
// its own slot of the table and to no other labelled slot (the multiply
// scales C through the scaling kernel, which has its own slot).
TEST(CrvTimings, LocalKernelsFillTheirSlots) {
  GridScope grid(grid_shapes().front());
  ASSERT_TRUE(grid.ok());
  TemplateScope scope(8);
  CRV_Template t = scope.get();
  // Each timed call has to record more than zero seconds, so the operands must be large enough for
  // the clock to notice the work.
  const int n = 96;
  // Whole copies on every process, so every kernel has real work locally.
  auto whole = [&](MPI_Datatype type, int rows, int cols, ObjScope &obj) {
    ASSERT_EQ(CRV_Mscalar_create(type, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, rows, cols, t,
                                 obj.addr()), 0);
    // The identity gives the triangular solve a nonsingular matrix, and it makes each 1 x 1 object
    // a scalar one.
    ASSERT_EQ(CRV_Obj_set_to_identity(obj.get()), 0);
  };
  ObjScope a, b, c, za, zc, one, zone, x, k, xmax;
  whole(MPI_DOUBLE, n, n, a);
  whole(MPI_DOUBLE, n, n, b);
  whole(MPI_DOUBLE, n, n, c);
  whole(MPI_DOUBLE_COMPLEX, n, n, za);
  whole(MPI_DOUBLE_COMPLEX, n, n, zc);
  whole(MPI_DOUBLE, 1, 1, one);
  whole(MPI_DOUBLE_COMPLEX, 1, 1, zone);
  ASSERT_EQ(CRV_Mvector_create(MPI_DOUBLE, n, 1, t, 0, x.addr()), 0);
  ASSERT_EQ(CRV_Obj_set_to_one(x.get()), 0);
  whole(MPI_INT, 1, 1, k);
  whole(MPI_DOUBLE, 1, 1, xmax);

  const int L = CRV_LOWER_TRIANGULAR, N = CRV_NO_TRANS, NU = CRV_DIAG_NONUNIT, LEFT = CRV_SIDE_LEFT;
  struct Case {
    const char *kernel;
    int slot;
    std::function<int()> call;
    // The default of -1 matches no slot number, so a kernel without this entry is allowed to fill
    // its own slot only.
    int also = -1;  // a slot the kernel may fill through another kernel
  };
  // The cases share their operands. With an identity A and scalars of one, the copy, scaling and
  // triangular calls leave the values they work on unchanged, so an earlier case does not disturb
  // a later one.
  const Case cases[] = {
      {"copy", 12, [&] { return CRV_Local_copy(a.get(), b.get()); }},
      {"iamax", 14, [&] { return CRV_Local_iamax(x.get(), k.get(), xmax.get()); }},
      {"scal", 16, [&] { return CRV_Local_scal(one.get(), a.get()); }},
      {"inv_scal", 16, [&] { return CRV_Local_inv_scal(one.get(), a.get()); }},
      {"gemm", 30,
       [&] { return CRV_Local_gemm(N, N, one.get(), a.get(), b.get(), one.get(), c.get()); },
       16},
      {"herk", 31,
       [&] { return CRV_Local_herk(L, N, one.get(), za.get(), one.get(), zc.get()); }},
      {"symm", 32,
       [&] { return CRV_Local_symm(LEFT, L, one.get(), a.get(), b.get(), one.get(), c.get()); }},
      {"syrk", 33, [&] { return CRV_Local_syrk(L, N, one.get(), a.get(), one.get(), c.get()); }},
      {"trmm", 34, [&] { return CRV_Local_trmm(LEFT, L, N, NU, one.get(), a.get(), b.get()); }},
      {"trsm", 35, [&] { return CRV_Local_trsm(LEFT, L, N, NU, one.get(), a.get(), b.get()); }},
  };
  const int labelled[] = {10, 11, 12, 13, 14, 16, 20, 21, 22, 23, 24, 25, 26, 30, 31, 32, 33, 34, 35,
                          60, 61, 62, 63, 64, 44, 50, 90};
  // The order matters: initialising the timings sets the checking level to 1, as the test above
  // shows, and setting it to 0 afterwards would undo that.
  CRV_Set_error_checking(0, 0, 0, 0);
  ASSERT_EQ(CRV_Timings_initialize(), 0);
  for (const Case &c : cases) {
    // Cleared before each call, so any time found afterwards belongs to this kernel alone.
    std::fill(CRV_TIMINGS, CRV_TIMINGS + 100, 0.0);
    ASSERT_EQ(c.call(), 0) << c.kernel;
    EXPECT_GT(CRV_TIMINGS[c.slot], 0.0) << c.kernel;
    // An exact comparison with zero is right here, because a slot nobody adds to keeps the value
    // it was just filled with.
    for (int slot : labelled)
      if (slot != c.slot && slot != c.also) EXPECT_EQ(CRV_TIMINGS[slot], 0.0) << c.kernel << " wrote slot " << slot;
  }
  std::free(CRV_TIMINGS);
  CRV_TIMINGS = nullptr;
  // Puts the level back to 0, since the timing setup raised it and later tests would inherit it.
  CRV_Set_error_checking(0, 0, 0, 0);
}

TEST(CrvGlobalShow, PrintsTheWholeObjectOnProcessZero) {
  for (const GridShape &shape : grid_shapes()) {
    GridScope grid(shape);
    // Block size 1 spreads even a 2 x 3 matrix over several processes, so the display has to
    // gather it.
    TemplateScope scope(1);
    CRV_Template t = scope.get();
    ObjScope a, ints, z;
    ASSERT_EQ(CRV_Matrix_create(MPI_DOUBLE, 2, 3, t, 1, 0, a.addr()), 0);
    // Each process writes the elements it owns: a(i, j) = 1 + i + 2 j.
    const Model m = model_of(t);
    // Repeats the shape and alignment given to the create call. The two must agree, or the index
    // lists would not match the elements this process stores.
    const Desc d{Kind::Matrix, 2, 3, 1, 0};
    const auto rows = m.local_rows(d, t->myrow, t->mycol), cols = m.local_cols(d, t->myrow, t->mycol);
    for (int j : cols)
      for (int i : rows) *element<double>(a.get(), rows, cols, i, j) = 1 + i + 2 * j;
    // All processes make the call, since each holds part of the matrix, although only process 0
    // prints.
    const std::string out = captured([&] { CRV_Global_show("B_cpy ", a.get(), "%4.1lf ", " "); });
    if (world_rank() == 0) {
      // The output is the title line, one line per row, an empty line, and then the closing text
      // with a newline. The values come from the formula above, so the last entry is 1 + 1 + 2 * 2
      // = 6.
      EXPECT_EQ(out, "B_cpy \n 1.0  3.0  5.0 \n 2.0  4.0  6.0 \n\n \n") << grid_name(shape);
    } else {
      EXPECT_EQ(out, "");
    }

    ASSERT_EQ(CRV_Pmvector_create(MPI_INT, CRV_ONTO_ROW, 0, 1, 3, t, 0, 2, ints.addr()), 0);
    const int seven = 7;
    CRV_Obj_set(ints.get(), MPI_INT, &seven);
    ASSERT_EQ(CRV_Mscalar_create(MPI_COMPLEX, 0, 0, 1, 1, t, z.addr()), 0);
    const std::complex<float> value{1.5f, -2.0f};
    CRV_Obj_set(z.get(), MPI_COMPLEX, &value);
    const std::string more = captured([&] {
      CRV_Global_show("ints", ints.get(), "%d,", "end");
      CRV_Global_show("z", z.get(), "[%g]", "");
    });
    if (world_rank() == 0) {
      // A complex entry uses the format twice, first for the real part and then for the imaginary
      // part, which gives [1.5][-2]. An empty closing text still leaves its newline.
      EXPECT_EQ(more, "ints\n7,7,7,\n\nend\nz\n[1.5][-2]\n\n\n");
    }
  }
}

}  // namespace
