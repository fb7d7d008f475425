// Unsupported triangles of the reductions end the process with the message,
// source and line and a non-zero exit status, with and without the entry
// checks (whose own test of the triangle comes first for the bidiagonal
// reduction).
#include <gtest/gtest.h>

#include "crv_child_run.hpp"

#include <string>

namespace {

TEST(CrvReductionAborts, UnsupportedTriangles) {
  struct Case {
    const char *what, *expected;
  };
  const Case cases[] = {
      {"tri_red_upper",
       "fatal error only uplo == CRV_LOWER_TRIANGULAR currently supported.\n in CRV_Tri_red line 49\n"},
      {"tri_red_upper_checked",
       "fatal error only uplo == CRV_LOWER_TRIANGULAR currently supported.\n in CRV_Tri_red line 49\n"},
      {"bi_red_lower",
       "fatal error CRV_LOWER_TRIANGULAR not yet supported.\n in CRV_Bi_red_simple line 146\n"},
      {"bi_red_lower_checked",
       "fatal error Only reduction to upper bidiagonal currently supported.\n in "
       "CRV_Bi_red_enter_exit line 49\n"},
  };
  for (const Case &c : cases) {
    crv_test::ChildOutcome outcome = crv_test::run_child(CRV_REDUCTION_ABORT_HELPER, c.what);
    if (outcome.output.empty())  // launcher hiccup
      outcome = crv_test::run_child(CRV_REDUCTION_ABORT_HELPER, c.what);
    EXPECT_NE(outcome.status, 0) << c.what;
    EXPECT_NE(outcome.output.find(c.expected), std::string::npos) << c.what << ":\n" << outcome.output;
    EXPECT_EQ(outcome.output.find("not aborted"), std::string::npos) << c.what;
  }
}

}  // namespace
