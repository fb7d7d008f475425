// Unsupported cases of the Householder routines, each run in its own process
// under mpiexec: the exact message and a non-zero exit status.
#include <gtest/gtest.h>

#include <string>

#include "crv_child_run.hpp"

namespace {

TEST(CrvHouseAborts, UnsupportedCasesPrintAndFail) {
  struct Case {
    const char *what;
    int ranks;
    const char *expected;
  };
  // Each expected text is searched for inside the captured output, so other text may surround it,
  // but the position quoted in a fatal error message is part of the match.
  const Case cases[] = {
      {"form_q_trans", 1, " not yet implemented\n"},
      {"form_q_trans", 2, " not yet implemented\n"},
      {"solve_mv_left_trans", 1, "CRV_Q_solve_mv: left, trans not yet implemented\n"},
      {"solve_mv_left_conj", 1, "CRV_Q_solve_mv: illegal value for trans\n"},
      {"solve_mv_right_notrans", 1, "CRV_Q_solve_mv: right, notrans not yet implemented\n"},
      {"solve_mv_right_trans", 1, "CRV_Q_solve_mv: right, trans not yet implemented\n"},
      {"solve_mv_right_bad_trans", 1, "CRV_Q_solve_mv: illegal value for trans\n"},
      {"solve_mv_top", 1, "CRV_Q_solve_mv: illegal value for side\n"},
      {"apply_wy_trans_top", 1,
       "Corvane fatal error CRV_Apply_W_Y_transform: Invalid side specification.\n"
       " in CRV_Apply_W_Y line 46\n"},
      {"apply_wy_notrans_top", 1,
       "Corvane fatal error CRV_Apply_W_Y_transform: Invalid side specification.\n"
       " in CRV_Apply_W_Y line 61\n"},
      {"apply_wy_conj", 1,
       "Corvane fatal error CRV_Apply_W_Y_transform: Invalid transpose specification.\n"
       " in CRV_Apply_W_Y line 66\n"},
      {"solve_matrix_right", 1,
       "Corvane fatal error Case not yet implemented.\n in CRV_Q_solve_matrix line 24\n"},
      {"solve_matrix_conj", 1,
       "Corvane fatal error Case not yet implemented.\n in CRV_Q_solve_matrix line 21\n"},
  };
  for (const Case &c : cases) {
    // A refused case ends its whole process, so the call is made in a child and the test program
    // survives to run the next one.
    auto run = [&] { return crv_test::run_child(CRV_HOUSE_ABORT_HELPER, c.what, "", c.ranks); };
    crv_test::ChildOutcome outcome = run();
    // Only empty output earns a second run, and only one; if that is empty too, the search for the
    // message fails.
    if (outcome.output.empty()) outcome = run();  // launcher hiccup
    // A non-zero status alone could also come from a failed launch, so the message must be found
    // as well. The helper prints "not aborted" when the call returns or the name is unknown.
    EXPECT_NE(outcome.status, 0) << c.what;
    EXPECT_NE(outcome.output.find(c.expected), std::string::npos) << c.what << ":\n"
                                                                  << outcome.output;
    EXPECT_EQ(outcome.output.find("not aborted"), std::string::npos) << c.what;
  }
  // With no reflector there is no block to refuse: the call returns.
  const crv_test::ChildOutcome none =
      crv_test::run_child(CRV_HOUSE_ABORT_HELPER, "form_q_trans_no_reflectors");
  // The name must be a key in the helper's map, since an unknown one skips the call and ends the
  // same way.
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.output, "not aborted\n");
}

}  // namespace
