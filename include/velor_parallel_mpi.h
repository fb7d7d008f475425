/* velor parallel, MPI-aware driver (library velor_mpi, links MPI). */
#ifndef VELOR_PARALLEL_MPI_H
#define VELOR_PARALLEL_MPI_H

#include <mpi.h>

#include "velor_parallel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* velor_stemr_parallel with rank and process count taken from `comm`.
 * Collective: every process of comm calls it with the same matrix, range and
 * thread count; each returns its own eigenpairs. With more than one process
 * the eigenvalues are split among the processes and gathered on all of them
 * (one all-gather); eigenvectors are not exchanged. The returned status is
 * the same on every process (the most negative one, else the largest). */
int velor_stemr_parallel_mpi(char range, int n, const double* d, const double* e, double vl,
                             double vu, int il, int iu, int nthreads, MPI_Comm comm, int* m,
                             int* nz, int* myfirst, double* w, double* z, int ldz, int nzc,
                             int* isuppz);

#ifdef __cplusplus
}
#endif

#endif /* VELOR_PARALLEL_MPI_H */
