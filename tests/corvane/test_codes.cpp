// Codes and checks: predicates, the flags, the routine stack and the
// warning format, the comparison helper and the counting allocator.
#include <corvane.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

TEST(CrvCodes, Predicates) {
  struct Case {
    int (*predicate)(int);
    int value, expected;
  };
  // The values sit on both sides of each accepted range. Object types 12 to 14 and 16 pass while
  // 11 and 15 fail, so the check cannot be a plain interval.
  const Case cases[] = {
      {CRV_Valid_objtype, 12, 1},          {CRV_Valid_objtype, 13, 1},
      {CRV_Valid_objtype, 14, 1},          {CRV_Valid_objtype, 15, 0},
      {CRV_Valid_objtype, 16, 1},          {CRV_Valid_objtype, 11, 0},
      {CRV_Valid_side_parameter, 41, 0},   {CRV_Valid_side_parameter, 42, 0},
      {CRV_Valid_side_parameter, 43, 1},   {CRV_Valid_side_parameter, 44, 1},
      {CRV_Valid_trans_parameter, 20, 0},  {CRV_Valid_trans_parameter, 21, 1},
      {CRV_Valid_trans_parameter, 24, 1},  {CRV_Valid_trans_parameter, 25, 0},
      {CRV_Valid_uplo_parameter, 51, 1},   {CRV_Valid_uplo_parameter, 52, 1},
      {CRV_Valid_uplo_parameter, 53, 0},   {CRV_Valid_diag_parameter, 101, 1},
      {CRV_Valid_diag_parameter, 102, 1},  {CRV_Valid_diag_parameter, 103, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(c.predicate(c.value), c.expected) << c.value;
  EXPECT_EQ(CRV_Valid_datatype(MPI_INT), 1);
  EXPECT_EQ(CRV_Valid_datatype(MPI_DOUBLE_COMPLEX), 1);
  EXPECT_EQ(CRV_Valid_datatype(MPI_CHAR), 0);
  // A null template counts as valid, whereas a null object does not.
  EXPECT_EQ(CRV_Valid_template(nullptr), 1);
  EXPECT_EQ(CRV_Valid_object(nullptr), 0);
  // A pointer the object layer never handed out is not read.
  CRV_Obj_head fake{CRV_MATRIX, CRV_OBJ_API_CLOSED};
  EXPECT_EQ(CRV_Valid_object(&fake), 0);
}

TEST(CrvCodes, ErrorCheckingFlags) {
  // Starting from -5, which no flag takes, exposes an output the getter fails to write.
  int e = -5, p = -5, s = -5, r = -5;
  CRV_Get_error_checking(&e, &p, &s, &r);
  // This reads the state on entry, so tests run earlier in the same process must leave the flags
  // at 1, 1, 0, 0, as the last line here does.
  EXPECT_EQ((std::array<int, 4>{e, p, s, r}), (std::array<int, 4>{1, 1, 0, 0}));
  // A negative argument keeps the flag, 0 clears it and another positive value is stored as 1:
  // from 1, 1, 0, 0 this gives 1, 0, 1, 0.
  CRV_Set_error_checking(-1, 0, 7, -1);
  CRV_Get_error_checking(&e, &p, &s, &r);
  EXPECT_EQ((std::array<int, 4>{e, p, s, r}), (std::array<int, 4>{1, 0, 1, 0}));
  EXPECT_EQ(CRV_CHECK_PARAMETERS, 0);
  CRV_Set_error_checking(1, 1, 0, 0);
}

// GoogleTest allows one stdout capture at a time, so the action must not start another.
std::string captured(const auto &action) {
  testing::internal::CaptureStdout();
  action();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(CrvCodes, RoutineStackBeyondItsTable) {
  CRV_Routine_stack_initialize();
  // The table keeps 200 names. Pushes 200 to 249 are only counted, so the history shows 50 lines
  // of dots, then levels 199 down to 0.
  for (int k = 0; k < 250; ++k) CRV_Routine_stack_push(("CRV_Level_" + std::to_string(k)).c_str());
  std::string expected = "  0: Stack history:\n";
  for (int k = 0; k < 50; ++k) expected += "  0: ...\n";
  for (int k = 199; k >= 0; --k) expected += "  0: CRV_Level_" + std::to_string(k) + "\n";
  EXPECT_EQ(captured([] { CRV_Print_stack_history(); }), expected);
  char name[CRV_ROUTINE_NAME_SIZE];
  // Pops must match pushes even past the table: the first 50 yield the placeholder, and the 51st
  // yields CRV_Level_199.
  for (int k = 249; k >= 0; --k) {
    CRV_Routine_stack_pop(name);
    EXPECT_EQ(std::string(name), k >= 200 ? "ROUTINE_STACK_EXCEEDED" : "CRV_Level_" + std::to_string(k));
  }
  EXPECT_EQ(captured([] { CRV_Print_stack_history(); }), "  0: Stack history:\n");
}

TEST(CrvCodes, StackEdgesAreCallerErrorsNotCrashes) {
  CRV_Routine_stack_initialize();
  // The nonempty start value shows that a failed pop clears the name.
  char name[CRV_ROUTINE_NAME_SIZE] = "x";
  const std::string out = captured([&] { EXPECT_NE(CRV_Routine_stack_pop(name), 0); });
  EXPECT_NE(out.find("routine stack is empty"), std::string::npos);
  EXPECT_EQ(std::string(name), "");
  // A name longer than a slot is cut to 34 characters.
  const std::string long_name(60, 'n');
  CRV_Routine_stack_push(long_name.c_str());
  CRV_Routine_stack_pop(name);
  EXPECT_EQ(std::string(name), std::string(34, 'n'));
}

TEST(CrvCodes, WarningFormatShowsTheStack) {
  CRV_Routine_stack_initialize();
  CRV_Routine_stack_push("CRV_Gemm");
  CRV_Routine_stack_push("CRV_Gemm_enter");
  EXPECT_EQ(captured([] { CRV_Warning("A is not a matrix"); }),
            "  0: Corvane warning A is not a matrix.\n"
            "  0: Stack history:\n"
            "  0: CRV_Gemm_enter\n"
            "  0: CRV_Gemm\n");
  // Two names are still pushed here; emptying the stack keeps them out of later histories.
  CRV_Routine_stack_initialize();
}

TEST(CrvCodes, CompareLocalArrays) {
  const double a[] = {1, 2, 9, 3, 4, 9};  // 2 x 2 with ldim 3
  const double b[] = {1, 2, 3, 4};        // 2 x 2 with ldim 2
  const double c[] = {1, 2, 3, 5};
  // The 9s are padding below each column: the second column starts at a[3] but at b[2].
  EXPECT_EQ(CRV_Compare_local_arrays(2, 2, a, 3, b, 2), 1);
  // Only the last element differs, a[4] = 4 against c[3] = 5.
  EXPECT_EQ(CRV_Compare_local_arrays(2, 2, a, 3, c, 2), 0);
  EXPECT_EQ(CRV_Compare_local_arrays(0, 2, a, 3, c, 2), 1);
  // An empty extent compares equal before an element is read, so null arrays are accepted.
  EXPECT_EQ(CRV_Compare_local_arrays(2, -1, nullptr, 0, nullptr, 0), 1);
}

TEST(CrvCodes, AllocatorBalance) {
  const long start = CRV_Total_size_malloced();
  void *p = CRV_malloc(100);
  auto *q = static_cast<unsigned char *>(CRV_calloc(8, 3));
  ASSERT_TRUE(p && q);
  // Requested bytes are counted without overhead: 100 + 8 * 3 = 124.
  EXPECT_EQ(CRV_Total_size_malloced(), start + 124);
  for (int k = 0; k < 24; ++k) EXPECT_EQ(q[k], 0);
  CRV_free(p);
  CRV_free(q);
  CRV_free(nullptr);
  EXPECT_EQ(CRV_Total_size_malloced(), start);
  // The product does not fit in size_t, so the call must fail instead of allocating a wrapped
  // size.
  EXPECT_EQ(CRV_calloc(SIZE_MAX / 2, 4), nullptr);
}

}  // namespace
