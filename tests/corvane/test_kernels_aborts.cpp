// Fatal paths of the kernels, each run in its own process under mpiexec:
// message, source, line and a non-zero exit status.
#include <gtest/gtest.h>

#include "crv_child_run.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Outcome = crv_test::ChildOutcome;

// Starts the helper program once for each table row and checks that the child dies with the
// expected text. A row's name must equal a key in the helper's map, because an unmatched name
// prints "not aborted" and exits with 0. The environment string reaches the child through
// run_helper and run_child, and the returned outcome carries the exit status and the output.
Outcome run_helper(const std::string &what, const std::string &env = "") {
  return crv_test::run_child(CRV_KERNELS_ABORT_HELPER, what, env);
}

TEST(CrvKernelAborts, FatalPathsPrintAndFail) {
  struct Case {
    const char *what, *env, *expected;
  };
  // The last row sets both grid sizes to -2: their product is 4, equal to the thread count, so a
  // test of the product alone would accept it.
  const Case cases[] = {
      {"dot_float", "", "fatal error datatype not yet supported.\n in CRV_Local_BLAS1 line 501\n"},
      {"inv_scal_zero", "", "fatal error complex divide by 0.\n in CRV_seq_lu line 168\n"},
      {"symv_complex", "", "fatal error CRV_csymv not yet implemented.\n in CRV_Local_BLAS2 line 242\n"},
      {"hemv_double", "", "fatal error CRV_dhemv not yet implemented.\n in CRV_Local_BLAS2 line 341\n"},
      {"iamax_int", "", "fatal error datatype not yet implemented.\n in CRV_Iamax line 283\n"},
      {"elementwise_dims", "",
       "fatal error CRV_Elementwise_mult: column dimensions must all match.\n in CRV_Elementwise_mult line 54\n"},
      {"elementwise_int", "",
       "fatal error CRV_Elementwise_mult: datatype not yet supported .\n in CRV_Elementwise_mult line 118\n"},
      {"diagonal_right_mvector", "",
       "can only multiply by diagonal from right for multivector.\n in CRV_Multiply_by_diagonal line 35\n"},
      {"lu_pivots_mscalar", "",
       "fatal error Invalid objtype for pivots. \nNote: in R2.0 pivots must be declared as a multivector "
       "of size n x 1,\nNOT a mscalar of size 1 x n.\n in CRV_LU_enter_exit line 71\n"},
      {"omp_grid", "OMP_NUM_THREADS=4 CRV_OMP_ROWS=2", "CRV_OMP_gemm: Error: Rows and cols don't match!!\n"},
      {"omp_grid", "OMP_NUM_THREADS=4 CRV_OMP_ROWS=-2 CRV_OMP_COLS=-2",
       "CRV_OMP_gemm: Error: Rows and cols don't match!!\n"},
  };
  for (const Case &c : cases) {
    Outcome outcome = run_helper(c.what, c.env);
    // Only an empty output is retried; a child that printed the wrong text keeps its first
    // outcome, so a real mismatch is not hidden.
    if (outcome.output.empty()) outcome = run_helper(c.what, c.env);  // launcher hiccup
    EXPECT_NE(outcome.status, 0) << c.what;
    // A substring search tolerates text around the message, but the reported source name and line
    // number must match exactly.
    EXPECT_NE(outcome.output.find(c.expected), std::string::npos) << c.what << ":\n" << outcome.output;
    EXPECT_EQ(outcome.output.find("not aborted"), std::string::npos) << c.what;
  }
}

}  // namespace
