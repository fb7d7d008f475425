// Misuse of the application interface's brackets and forms, and failing
// file operations: each runs in its
// own process and must end it with the fatal report and a non-zero status.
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
FILE *start_helper(const std::string &what) { return crv_test::start_child(CRV_API_ABORT_HELPER, what); }
Outcome finish(FILE *pipe) { return crv_test::finish_child(pipe); }

struct Case {
  const char *what, *message;
  int line;
  const char *source = "CRV_API";
};

TEST(CrvApiAbort, MisuseEndsTheProcess) {
  const Case cases[] = {
      {"begin_twice", "API already active", 36},
      {"end_inactive", "API not active", 84},
      {"end_open", "Cannot end API without closing all objects", 88},
      {"open_twice", "object already open", 155},
      {"close_closed", "object not open", 185},
      {"vector_to_global_stride", "API_axpy_vector_to_global: stride != 1 not implemented", 250},
      {"global_to_vector_stride", "API_axpy_global_to_vector: stride != 1 not implemented", 288},
      {"matrix_to_global_type", "Illegal target object type", 585},
      {"global_to_matrix_type", "Illegal target object type", 789},
      {"file_create", nullptr, 36, "CRV_File"},
      {"file_open", "Cannot open file /nonexistent_crv_dir/a.dat", 55, "CRV_File"},
      {"file_close", "Trouble closing file", 68, "CRV_File"},
      {"file_unlink", "Trouble unlinking file /nonexistent_crv_dir/b.dat", 81, "CRV_File"},
      {"read_seek", "error seeking in file before reading", 97, "CRV_File"},
      {"write_short", "error writing file", 122, "CRV_File"},
      {"ooc_copy_type", "OOC copy not supported for objtype", 60, "CRV_OOC_Copy"},
  };
  const std::string long_path =
      "Cannot open file /nonexistent_crv_dir/" + std::string(3000, 'x');
  // The helpers start together: their launch times overlap.
  std::vector<FILE *> pipes;
  for (const Case &c : cases) pipes.push_back(start_helper(c.what));
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Case &c = cases[k];
    const std::string expected = "aborting!!!\n  0: Corvane fatal error " +
                                 (c.message ? std::string(c.message) : long_path) + ".\n in " +
                                 c.source + " line " + std::to_string(c.line) + "\n";
    Outcome outcome = finish(pipes[k]);
    // A launcher that failed to start says nothing about the library: once more.
    if (outcome.output.find("Corvane") == std::string::npos) outcome = finish(start_helper(c.what));
    EXPECT_NE(outcome.status, 0) << c.what;
    EXPECT_NE(outcome.output.find(expected), std::string::npos)
        << c.what << " printed:\n" << outcome.output;
    EXPECT_EQ(outcome.output.find("not aborted"), std::string::npos) << c.what;
  }
}

}  // namespace
