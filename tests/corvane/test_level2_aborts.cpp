// Fatal paths of the level-2 local-part engines, each run in its own process
// under mpiexec: message, source, line and a non-zero exit status.
#include <gtest/gtest.h>

#include <string>

#include "crv_child_run.hpp"

namespace {

TEST(CrvLevel2Aborts, UnsupportedCasesPrintAndFail) {
  struct Case {
    const char *what;
    int ranks;
    const char *expected;
  };
  const Case cases[] = {
      {"trmv_conj", 1,
       "Corvane fatal error case not yet implemented.\n in CRV_Trmv_perform_local_part line 232\n"},
      {"symv_off_diagonal", 1,
       "Corvane fatal error CRV_Symv_perform_local_part: only works when matrix is aligned on "
       "diagonal.\n in CRV_Symv_perform_local_part line 47\n"},
      {"symv_off_diagonal", 2,
       "Corvane fatal error CRV_Symv_perform_local_part: only works when matrix is aligned on "
       "diagonal.\n in CRV_Symv_perform_local_part line 47\n"},
  };
  for (const Case &c : cases) {
    auto run = [&] { return crv_test::run_child(CRV_LEVEL2_ABORT_HELPER, c.what, "", c.ranks); };
    crv_test::ChildOutcome outcome = run();
    if (outcome.output.empty()) outcome = run();  // launcher hiccup
    EXPECT_NE(outcome.status, 0) << c.what;
    EXPECT_NE(outcome.output.find(c.expected), std::string::npos)
        << c.what << ":\n" << outcome.output;
    EXPECT_EQ(outcome.output.find("not aborted"), std::string::npos) << c.what;
  }
}

}  // namespace
