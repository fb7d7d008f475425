// The parallel driver behind velor_stemr_parallel and its MPI variant.
#pragma once

namespace velor {

// The collective steps of a run over several cooperating processes. Without
// one, the calling process computes every eigenvalue itself.
class ProcessExchange {
 public:
  virtual ~ProcessExchange() = default;
  // Every process calls this once after checking its arguments: returns the
  // lowest (first) argument error of any process, or an error when the
  // processes disagree about the order or about asking for the column count.
  virtual int agree(int status, int n, bool query) = 0;
  // Every process that passed `agree` without a query calls this once:
  // returns the largest status of all processes; when that is 0, each
  // process's positions worker_positions(n, nranks, rank) of w and err have
  // been copied to all processes.
  virtual int share(int status, int n, double* w, double* err) = 0;
};

int stemr_parallel(char range, int n, const double* d, const double* e, double vl, double vu,
                   int il, int iu, int nthreads, int rank, int nranks, int* m, int* nz,
                   int* myfirst, double* w, double* z, int ldz, int nzc, int* isuppz,
                   ProcessExchange* exchange);

}  // namespace velor
