// Leaks on purpose: one heap block and one MPI datatype that are never freed.
// scripts/memcheck runs it first to show that its suppressions hide only the
// MPI runtime's own allocations, not leaks made by a program's code.
#include <mpi.h>

#include <cstdlib>

namespace {
void *volatile lost_block = nullptr;
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  lost_block = std::malloc(96);
  lost_block = nullptr;
  MPI_Datatype never_freed = MPI_DATATYPE_NULL;
  MPI_Type_vector(4, 2, 8, MPI_DOUBLE, &never_freed);
  MPI_Type_commit(&never_freed);
  MPI_Finalize();
  return 0;
}
