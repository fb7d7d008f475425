// Root representations (the sequential root stage for range 'A', without its
// dqds) and their eigenvalues by multisection, split among threads.
#include "parallel_eigenvalues.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "ldl_multisection.h"
#include "one_based.h"
#include "root_representation_steps.h"
#include "velor.h"

namespace velor {

// For range 'A' the sequential root stage (xdlarre_) runs the same steps up
// to its dqds; the representations must be bit-identical to the one-worker
// path's, so the steps are shared, not repeated.
int root_representations(int n, double* d, double* e, double* e2, double spltol, RootStage& root) {
  auto D = one_based(d);
  auto E = one_based(e);
  root.reset(n);
  if (n <= 0) return 0;

  if (n == 1) {
    root.isplit[0] = 1;
    root.W[0] = D(1);
    root.block[0] = root.local_index[0] = 1;
    root.gers[0] = root.gers[1] = D(1);
    E(1) = 0.0;
    root.spectrum_right = D(1);
    root.block_lo.push_back(0.0);
    root.block_hi.push_back(0.0);
    return 0;
  }

  const root_steps::Bounds bounds =
      root_steps::gerschgorin(n, d, e, root.gers.data(), xdlamch_("S", 1), root.pivmin);
  double spdiam = bounds.hi - bounds.lo;
  root.spectrum_right = bounds.hi;

  int iinfo = 0;
  xdlarra_(&n, d, e, e2, &spltol, &spdiam, &root.nsplit, root.isplit.data(), &iinfo);

  std::vector<double> work(3 * static_cast<size_t>(n));
  int ibegin = 1;
  for (int b = 0; b < root.nsplit; ++b) {
    const int iend = root.isplit[b];
    const int in = iend - ibegin + 1;
    // Positions follow the rows: block b holds positions ibegin-1 .. iend-1.
    for (int i = 1; i <= in; ++i) {
      root.block[ibegin + i - 2] = b + 1;
      root.local_index[ibegin + i - 2] = i;
    }
    E(iend) = 0.0;
    if (in == 1) {
      root.W[ibegin - 1] = D(ibegin);
      root.block_lo.push_back(0.0);
      root.block_hi.push_back(0.0);
      ibegin = iend + 1;
      continue;
    }

    root_steps::Wanted every;
    every.count = every.last = in;
    root_steps::BlockRoot block;
    const int status = root_steps::block_root(n, ibegin, iend, d, e, e2, root.gers.data(),
                                              root.pivmin, every, work.data(), block);
    if (status != 0) return status;
    root.block_lo.push_back(block.isleft - block.sigma);
    root.block_hi.push_back(block.isrght - block.sigma);
    ibegin = iend + 1;
  }
  return 0;
}

int root_eigenvalues(const double* D, const double* E, RootStage& root, int first, int last,
                     int nthreads) {
  if (last <= first) return 0;
  // Full accuracy costs less in total than coarser bounds: the eigenvector
  // stage then accepts its first twisted factorization instead of refining.
  const double eps = xdlamch_("P", 1);
  // lld = D*L^2 of every row but a block's last (which holds the shift).
  std::vector<double> lld(root.n, 0.0);
  for (int i = 0; i < root.n; ++i) lld[i] = D[i] * E[i] * E[i];
  std::vector<int> block_start(root.nsplit + 1, 0);
  for (int b = 0; b < root.nsplit; ++b) block_start[b + 1] = root.isplit[b];

  // Positions [from, to) block by block; order-1 blocks keep W = D.
  auto work = [&](int from, int to) {
    for (int b = 0; b < root.nsplit && from < to; ++b) {
      const int lo = std::max(from, block_start[b]), hi = std::min(to, block_start[b + 1]);
      const int in = block_start[b + 1] - block_start[b];
      if (lo >= hi || in == 1) continue;
      const int row = block_start[b];
      const double rtol = std::log(static_cast<double>(in)) * 4.0 * eps;
      if (!ldl_multisection(in, D + row, lld.data() + row, lo - row + 1, hi - row,
                            root.block_lo[b], root.block_hi[b], rtol, root.pivmin,
                            root.W.data() + lo, root.err.data() + lo))
        return 14;
    }
    return 0;
  };

  const int count = last - first;
  const int threads = std::max(1, std::min(nthreads, count));
  std::vector<int> status(threads, 0);
  auto share = [&](int t) {
    const Positions p = worker_positions(count, threads, t);
    status[t] = work(first + p.first, first + p.last);
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(threads - 1);
    int started = 1;
    try {
      for (; started < threads; ++started) helpers.emplace_back(share, started);
    } catch (const std::system_error&) {
      // No more threads to be had: the calling thread takes the rest.
    }
    share(0);
    for (int t = started; t < threads; ++t) share(t);
  }
  for (const int s : status)
    if (s != 0) return s;
  return 0;
}

void root_gaps(const double* E, RootStage& root) {
  int row = 0;
  for (int b = 0; b < root.nsplit; ++b) {
    const int end = root.isplit[b];
    if (end - row == 1) {
      root.gap[row] = 0.0;
      row = end;
      continue;
    }
    for (int k = row; k < end - 1; ++k)
      root.gap[k] = std::max(0.0, (root.W[k + 1] - root.err[k + 1]) - (root.W[k] + root.err[k]));
    const double sigma = E[end - 1];
    root.gap[end - 1] =
        std::max(0.0, (root.spectrum_right - sigma) - (root.W[end - 1] + root.err[end - 1]));
    row = end;
  }
}

}  // namespace velor
