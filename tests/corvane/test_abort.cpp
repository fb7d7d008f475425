// Fatal aborts, each run in its own process under mpiexec: message, source,
// line, routine stack and a non-zero exit status.
#include <gtest/gtest.h>

#include "crv_child_run.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Outcome = crv_test::ChildOutcome;

// Starts one helper run; the output is read by finish().
FILE *start_helper(const std::string &what) { return crv_test::start_child(CRV_ABORT_HELPER, what); }
Outcome finish(FILE *pipe) { return crv_test::finish_child(pipe); }

struct Case {
  const char *what;
  const char *expected;
};

TEST(CrvAbort, FatalPathsPrintAndFail) {
  const Case cases[] = {
      {"abort",
       "aborting!!!\n"
       "  0: Corvane fatal error something broke.\n in CRV_Unit line 123\n"
       "  0: Stack history:\n  0: CRV_LU_enter\n  0: CRV_LU\n"},
      {"no_init",
       "aborting!!!\n"
       "  0: Corvane fatal error CRV_Init not called before CRV_Temp_create.\n in CRV_Temp line 51\n"
       "  0: Stack history:\n"},
      {"zero_or_one_2",
       "aborting!!!\n"
       "  0: Corvane fatal error Error in CRV_temp_create: zero_or_one.\n in CRV_Temp line 60\n"},
      {"zero_or_one_neg",
       "aborting!!!\n"
       "  0: Corvane fatal error Error in CRV_temp_create: zero_or_one.\n in CRV_Temp line 60\n"},
      {"direction_local",
       "  0: Corvane fatal error Illegal direction.\n in CRV_Temp_extra_routines line 177\n"},
      {"direction_owners",
       "  0: Corvane fatal error Illegal direction.\n in CRV_Temp_extra_routines line 72\n"},
  };
  for (const Case &c : cases) {
    Outcome outcome = finish(start_helper(c.what));
    // A launcher that failed to start the helper says nothing about the
    // library: try once more.
    if (outcome.output.find("Corvane") == std::string::npos)
      outcome = finish(start_helper(c.what));
    EXPECT_NE(outcome.status, 0) << c.what;
    EXPECT_NE(outcome.output.find(c.expected), std::string::npos)
        << c.what << " printed:\n" << outcome.output;
    EXPECT_EQ(outcome.output.find("not aborted"), std::string::npos) << c.what;
  }
}

// A fatal abort on one rank while the others block in a collective ends the
// whole job with a failure status (not a hang, which the launcher's time
// limit would turn into status 124).
TEST(CrvAbort, OneRankEndsTheJob) {
  const Outcome outcome = crv_test::run_child(CRV_ABORT_HELPER, "one_rank", "", 4);
  EXPECT_NE(outcome.status, 0);
  EXPECT_NE(outcome.status, 124) << "the job hung until its time limit";
  EXPECT_NE(outcome.output.find("  3: Corvane fatal error rank gave up.\n in CRV_Unit line 7\n"),
            std::string::npos)
      << outcome.output;
  EXPECT_EQ(outcome.output.find("not aborted"), std::string::npos);
}

}  // namespace
