// Root representations (the sequential root stage for range 'A', without its
// dqds) and their eigenvalues by multisection, split among threads.
#include "parallel_eigenvalues.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "ldl_multisection.h"
#include "one_based.h"
#include "velor.h"

namespace velor {

namespace {
constexpr int kMaxTry = 6;
constexpr double kMaxGrowth = 64.0;
constexpr double kHundred = 100.0;
constexpr double kFourth = 0.25;
constexpr double kPert = 8.0;
}  // namespace

// The names follow the sequential root stage (xdlarre_), whose steps for
// range 'A' this repeats operation for operation: the representations must be
// bit-identical to the one-worker path's.
int root_representations(int n, double* d, double* e, double* e2, double spltol, RootStage& root) {
  auto D = one_based(d);
  auto E = one_based(e);
  root.reset(n);
  if (n <= 0) return 0;
  auto ISPLIT = one_based(root.isplit.data());
  auto GERS = one_based(root.gers.data());
  const double safmin = xdlamch_("S", 1);
  const double eps = xdlamch_("P", 1);
  const double rtl = std::sqrt(eps);

  if (n == 1) {
    ISPLIT(1) = 1;
    root.W[0] = D(1);
    root.block[0] = root.local_index[0] = 1;
    GERS(1) = GERS(2) = D(1);
    E(1) = 0.0;
    root.spectrum_right = D(1);
    root.block_lo.push_back(0.0);
    root.block_hi.push_back(0.0);
    return 0;
  }

  // Gerschgorin intervals and the minimum pivot.
  E(n) = 0.0;
  double gl = D(1), gu = D(1), emax = 0.0, eold = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double eabs = std::fabs(E(i));
    emax = std::max(emax, eabs);
    const double tmp = eabs + eold;
    GERS(2 * i - 1) = D(i) - tmp;
    gl = std::min(gl, GERS(2 * i - 1));
    GERS(2 * i) = D(i) + tmp;
    gu = std::max(gu, GERS(2 * i));
    eold = eabs;
  }
  root.pivmin = safmin * std::max(1.0, emax * emax);
  const double pivmin = root.pivmin;
  double spdiam = gu - gl;
  root.spectrum_right = gu;

  int iinfo = 0;
  xdlarra_(&n, d, e, e2, &spltol, &spdiam, &root.nsplit, root.isplit.data(), &iinfo);

  std::vector<double> work(3 * static_cast<size_t>(n));
  auto WORK = one_based(work.data());
  int ibegin = 1, wbegin = 1;
  for (int jblk = 1; jblk <= root.nsplit; ++jblk) {
    const int iend = ISPLIT(jblk);
    const int in = iend - ibegin + 1;
    for (int i = 1; i <= in; ++i) {
      root.block[wbegin + i - 2] = jblk;
      root.local_index[wbegin + i - 2] = i;
    }
    E(iend) = 0.0;
    if (in == 1) {
      root.W[wbegin - 1] = D(ibegin);
      root.block_lo.push_back(0.0);
      root.block_hi.push_back(0.0);
      ibegin = iend + 1;
      ++wbegin;
      continue;
    }

    double bgl = D(ibegin), bgu = D(ibegin);
    for (int i = ibegin; i <= iend; ++i) {
      bgl = std::min(GERS(2 * i - 1), bgl);
      bgu = std::max(GERS(2 * i), bgu);
    }

    // Extremal eigenvalue estimates of the block.
    double tmp, tmp1;
    const int one = 1;
    xdlarrk_(&in, &one, &bgl, &bgu, D.at(ibegin), e2 + (ibegin - 1), &pivmin, &rtl, &tmp, &tmp1,
             &iinfo);
    if (iinfo != 0) return -1;
    const double isleft = std::max(bgl, tmp - tmp1 - kHundred * eps * std::fabs(tmp - tmp1));
    xdlarrk_(&in, &in, &bgl, &bgu, D.at(ibegin), e2 + (ibegin - 1), &pivmin, &rtl, &tmp, &tmp1,
             &iinfo);
    if (iinfo != 0) return -1;
    const double isrght = std::min(bgu, tmp + tmp1 + kHundred * eps * std::fabs(tmp + tmp1));
    spdiam = isrght - isleft;

    // Shift to the end with more eigenvalues nearby.
    const double s1 = isleft + kFourth * spdiam, s2 = isrght - kFourth * spdiam;
    int cnt = 0, cnt1 = 0, cnt2 = 0;
    xdlarrc_("T", &in, &s1, &s2, D.at(ibegin), E.at(ibegin), &pivmin, &cnt, &cnt1, &cnt2, &iinfo,
             1);
    double sigma, sgndef;
    if (cnt1 - 1 >= in - cnt2) {
      sgndef = 1.0;
      sigma = std::max(isleft, bgl);
    } else {
      sgndef = -1.0;
      sigma = std::min(isrght, bgu);
    }
    double tau = spdiam * eps * n + 2.0 * pivmin;

    // Factor T_block - sigma*I, retreating until the representation is
    // definite with acceptable growth.
    bool accepted = false;
    for (int idum = 1; idum <= kMaxTry; ++idum) {
      double dpivot = D(ibegin) - sigma;
      WORK(1) = dpivot;
      double dmax = std::fabs(WORK(1));
      bool sign_ok = !(sgndef * dpivot < 0.0);
      for (int j = 1; j <= in - 1; ++j) {
        const int i = ibegin + j - 1;
        WORK(2 * in + j) = 1.0 / WORK(j);
        const double lj = E(i) * WORK(2 * in + j);
        WORK(in + j) = lj;
        dpivot = (D(i + 1) - sigma) - lj * E(i);
        WORK(j + 1) = dpivot;
        dmax = std::isnan(dpivot) ? dpivot : std::max(dmax, std::fabs(dpivot));
        if (sgndef * dpivot < 0.0) sign_ok = false;
      }
      if (std::isnan(dmax)) sign_ok = false;
      if (dmax <= kMaxGrowth * spdiam && sign_ok) {
        accepted = true;
        break;
      }
      if (idum == kMaxTry - 1) {
        if (sgndef == 1.0)
          sigma = bgl - 2.0 * spdiam * eps * n - 4.0 * pivmin - 4.0 * eps * std::fabs(bgl);
        else
          sigma = bgu + 2.0 * spdiam * eps * n + 4.0 * pivmin + 4.0 * eps * std::fabs(bgu);
      } else {
        sigma -= sgndef * std::max(tau, 2.0 * eps * std::fabs(sigma));
        tau *= 2.0;
      }
    }
    if (!accepted) return 2;

    // Store the representation in place, then perturb it as the sequential
    // stage does (same generator, seed reset per block).
    E(iend) = sigma;
    for (int j = 1; j <= in; ++j) D(ibegin + j - 1) = WORK(j);
    for (int j = 1; j <= in - 1; ++j) E(ibegin + j - 1) = WORK(in + j);
    int iseed[4] = {1, 1, 1, 1};
    const int count = 2 * in - 1, idist = 2;
    xdlarnv_(&idist, iseed, &count, work.data());
    for (int i = 1; i <= in - 1; ++i) {
      D(ibegin + i - 1) *= 1.0 + eps * kPert * WORK(i);
      E(ibegin + i - 1) *= 1.0 + eps * kPert * WORK(in + i);
    }
    D(iend) *= 1.0 + eps * 4.0 * WORK(in);

    root.block_lo.push_back(isleft - sigma);
    root.block_hi.push_back(isrght - sigma);
    ibegin = iend + 1;
    wbegin += in;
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
