// MPI layer of the parallel eigensolver: the communicator only names this
// process and the process count; every process computes its share from the
// same data, so no eigenpair travels.
// C interface of MPI only (no C++ bindings to link).
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include "velor_parallel_mpi.h"

extern "C" int velor_stemr_parallel_mpi(char range, int n, const double* d, const double* e,
                                        double vl, double vu, int il, int iu, int nthreads,
                                        MPI_Comm comm, int* m, int* nz, int* myfirst, double* w,
                                        double* z, int ldz, int nzc, int* isuppz) {
  int rank = 0, nranks = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &nranks);
  const int status = velor_stemr_parallel(range, n, d, e, vl, vu, il, iu, nthreads, rank, nranks,
                                          m, nz, myfirst, w, z, ldz, nzc, isuppz);
  // Every process reports the same outcome: an argument error anywhere first.
  int lowest = 0, highest = 0;
  MPI_Allreduce(&status, &lowest, 1, MPI_INT, MPI_MIN, comm);
  if (lowest < 0) return lowest;
  MPI_Allreduce(&status, &highest, 1, MPI_INT, MPI_MAX, comm);
  return highest;
}
