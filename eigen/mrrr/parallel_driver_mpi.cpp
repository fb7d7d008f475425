// MPI layer of the parallel eigensolver: the processes split the eigenvalues
// of the root representations and gather them (one collective), then each
// computes its share of the eigenvectors; no eigenvector travels.
// C interface of MPI only (no C++ bindings to link).
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <vector>

#include "parallel_driver.h"
#include "parallel_eigenvalues.h"
#include "velor_parallel_mpi.h"

namespace {

class MpiExchange final : public velor::ProcessExchange {
 public:
  MpiExchange(MPI_Comm comm, int rank, int nranks) : comm_(comm), rank_(rank), nranks_(nranks) {}

  int agree(int status, int n, bool query) override {
    // Lowest status and the ranges of the order and of the query flag.
    int low[3] = {status, n, query ? 1 : 0}, high[2] = {n, query ? 1 : 0};
    int low_all[3], high_all[2];
    MPI_Allreduce(low, low_all, 3, MPI_INT, MPI_MIN, comm_);
    MPI_Allreduce(high, high_all, 2, MPI_INT, MPI_MAX, comm_);
    if (low_all[0] < 0) return low_all[0];
    if (low_all[1] != high_all[0]) return -2;   // different orders
    if (low_all[2] != high_all[1]) return -18;  // some processes only ask for columns
    return 0;
  }

  int share(int status, int n, double* w, double* err) override {
    int worst = 0;
    MPI_Allreduce(&status, &worst, 1, MPI_INT, MPI_MAX, comm_);
    if (worst != 0) return worst;
    // W and err of each position travel together.
    std::vector<int> counts(nranks_), displs(nranks_);
    for (int p = 0; p < nranks_; ++p) {
      const velor::Positions pos = velor::worker_positions(n, nranks_, p);
      counts[p] = 2 * (pos.last - pos.first);
      displs[p] = 2 * pos.first;
    }
    std::vector<double> pairs(2 * static_cast<size_t>(n));
    const velor::Positions mine = velor::worker_positions(n, nranks_, rank_);
    for (int k = mine.first; k < mine.last; ++k) {
      pairs[2 * k] = w[k];
      pairs[2 * k + 1] = err[k];
    }
    MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, pairs.data(), counts.data(), displs.data(),
                   MPI_DOUBLE, comm_);
    for (int k = 0; k < n; ++k) {
      w[k] = pairs[2 * k];
      err[k] = pairs[2 * k + 1];
    }
    return 0;
  }

 private:
  MPI_Comm comm_;
  int rank_, nranks_;
};

}  // namespace

extern "C" int velor_stemr_parallel_mpi(char range, int n, const double* d, const double* e,
                                        double vl, double vu, int il, int iu, int nthreads,
                                        MPI_Comm comm, int* m, int* nz, int* myfirst, double* w,
                                        double* z, int ldz, int nzc, int* isuppz) {
  int rank = 0, nranks = 1;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &nranks);
  MpiExchange exchange(comm, rank, nranks);
  const int status = velor::stemr_parallel(range, n, d, e, vl, vu, il, iu, nthreads, rank, nranks,
                                           m, nz, myfirst, w, z, ldz, nzc, isuppz, &exchange);
  // Every process reports the same outcome: an argument error anywhere first.
  int lowest = 0, highest = 0;
  MPI_Allreduce(&status, &lowest, 1, MPI_INT, MPI_MIN, comm);
  if (lowest < 0) return lowest;
  MPI_Allreduce(&status, &highest, 1, MPI_INT, MPI_MAX, comm);
  return highest;
}
