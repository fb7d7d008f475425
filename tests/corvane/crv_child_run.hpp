// Runs a test helper program in its own process under mpiexec, so that fatal
// paths can end it, and collects what it printed and its exit status.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace crv_test {

struct ChildOutcome {
  std::string output;
  int status = 0;
};

// Starts `helper what` on `ranks` processes with its standard output piped
// back; env is put in front of the command (e.g. "CRV_OMP_ROWS=-1"). A job
// still running after five minutes is killed (status 124), so a hang fails
// the test instead of stalling it.
inline FILE *start_child(const char *helper, const std::string &what, const std::string &env = "",
                         int ranks = 1) {
  setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
  setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
  setenv("OMPI_MCA_btl_vader_single_copy_mechanism", "none", 1);
  setenv("OMPI_MCA_rmaps_base_oversubscribe", "1", 1);
  // The child is an MPI program: under the sanitizers its leak report would
  // only list the MPI runtime's own allocations and turn a clean exit into a
  // failure, so leak detection is off there as for the other MPI tests.
  const std::string command = env + " ASAN_OPTIONS=detect_leaks=0 timeout 300 " + CRV_MPIEXEC + " --oversubscribe -n " +
                              std::to_string(ranks) + " " + helper + " " + what + " 2>/dev/null";
  return popen(command.c_str(), "r");
}

inline ChildOutcome finish_child(FILE *pipe) {
  ChildOutcome outcome;
  if (!pipe) return outcome;
  std::array<char, 512> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), pipe)) outcome.output += chunk.data();
  const int raw = pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
  return outcome;
}

inline ChildOutcome run_child(const char *helper, const std::string &what,
                              const std::string &env = "", int ranks = 1) {
  return finish_child(start_child(helper, what, env, ranks));
}

}  // namespace crv_test
