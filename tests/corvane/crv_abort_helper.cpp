// Runs one fatal path of the library under mpiexec so that a test can check
// its output and exit status. Reaching the end is itself a failure.
#include <corvane.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  const char *what = argc > 1 ? argv[1] : "";
  CRV_Template t = nullptr;
  if (std::strcmp(what, "abort") == 0) {
    CRV_Routine_stack_push("CRV_LU");
    CRV_Routine_stack_push("CRV_LU_enter");
    CRV_Abort("something broke", 123, "CRV_Unit");
  } else if (std::strcmp(what, "no_init") == 0) {
    CRV_Temp_create(4, 0, &t);
  } else {
    CRV_Init(MPI_COMM_WORLD, 0, 0);
    if (std::strcmp(what, "zero_or_one_2") == 0) CRV_Temp_create(4, 2, &t);
    if (std::strcmp(what, "zero_or_one_neg") == 0) CRV_Temp_create(4, -1, &t);
    if (std::strcmp(what, "direction_local") == 0 || std::strcmp(what, "direction_owners") == 0) {
      CRV_Temp_create(4, 0, &t);
      int local = 0, a = 0, b = 0, c = 0, d = 0;
      if (what[10] == 'l') CRV_Temp_compute_local_length(1234, t, 0, 10, &local);
      else CRV_Temp_compute_owners_and_sizes(1234, t, 0, 10, &local, &a, &b, &c, &d);
    }
    if (std::strcmp(what, "one_rank") == 0) {
      // The last rank fails while the others wait for it in a collective
      // that can never complete: the launcher must end the whole job.
      int rank = 0, size = 1;
      MPI_Comm_rank(MPI_COMM_WORLD, &rank);
      MPI_Comm_size(MPI_COMM_WORLD, &size);
      if (rank == size - 1) CRV_Abort("rank gave up", 7, "CRV_Unit");
      MPI_Barrier(MPI_COMM_WORLD);
    }
  }
  std::printf("not aborted\n");
  CRV_Temp_free(&t);
  CRV_Finalize();
  MPI_Finalize();
  return 0;
}
