// Eigenvalue stage of the parallel driver when several threads or processes
// work: the root representations as the sequential solver builds them, then
// the eigenvalues of those representations split among the workers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velor {

// Root representations of all blocks and the arrays the eigenvector stage
// reads, laid out as after the sequential root stage with range 'A'
// (eigenvalue k of the matrix belongs to block block[k] with in-block index
// local_index[k]; positions follow the blocks).
struct RootStage {
  int n = 0, nsplit = 0;
  std::vector<int> isplit, block, local_index;
  std::vector<double> W, err, gap, gers;
  double pivmin = 0.0;
  double spectrum_right = 0.0;  // right Gerschgorin bound of T
  // Per block: interval of the representation's eigenvalues (unshifted
  // extremal estimates minus the root shift).
  std::vector<double> block_lo, block_hi;

  // Zeroed arrays for order n, one block.
  void reset(int order) {
    n = order;
    nsplit = 1;
    isplit.assign(std::max(1, n), 0);
    block.assign(n, 0);
    local_index.assign(n, 0);
    W.assign(n, 0.0);
    err.assign(n, 0.0);
    gap.assign(n, 0.0);
    gers.assign(2 * static_cast<size_t>(n), 0.0);
    block_lo.clear();
    block_hi.clear();
  }
};

// Splits T (D, E of order n; E2 the squared off-diagonal, E[n-1] workspace)
// and overwrites every block with its root representation, exactly as the
// sequential root stage does for range 'A'; eigenvalues are left to
// root_eigenvalues. Returns 0 or the sequential stage's status (2: no
// acceptable representation, -1: extremal eigenvalue search failed).
int root_representations(int n, double* D, double* E, double* E2, double spltol, RootStage& root);

// Eigenvalue positions [first, last) of the root representations, split
// among `nthreads` threads (the calling one included), to the relative error
// bound the sequential stage's dqds path assigns: err <= ln(block order) *
// 4 * eps * |W|. A position's value does not depend on the range or on the
// thread count. Returns 0, or 14 when bisection found no interval.
int root_eigenvalues(const double* D, const double* E, RootStage& root, int first, int last,
                     int nthreads);

// Right gaps of all eigenvalues, from W and err (as the sequential stage
// defines them: to the next eigenvalue of the block, to the spectrum's right
// end for the last one).
void root_gaps(const double* E, RootStage& root);

// Contiguous share [first, last) of `count` positions for worker `worker`
// of `workers`.
struct Positions {
  int first = 0, last = 0;
};
inline Positions worker_positions(int count, int workers, int worker) {
  const long long c = count;
  return {static_cast<int>(c * worker / workers), static_cast<int>(c * (worker + 1) / workers)};
}

}  // namespace velor
