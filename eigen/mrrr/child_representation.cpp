// New representation L+ D+ L+^T = L*D*L^T - sigma*I close to a cluster, at
// its left or right end, with little element growth (relatively robust).
#include <algorithm>
#include <cmath>

#include "one_based.h"
#include "velor.h"

using velor::one_based;

namespace {

constexpr double kGrowthFactor = 8.0;    // accepted pivot growth relative to SPDIAM
constexpr double kRefinedGrowth = 8.0;   // bound of the refined (vector-weighted) test
constexpr int kMaxBackOff = 1;           // retreats before taking the best shift seen

// Stationary qd transforms of L*D*L^T with the shifts of K sides (the left
// and the right end of a cluster, or one of them) in one loop: the chains of
// divisions are independent, so they overlap, and each computes exactly what
// a loop of its own would. Leaves, per side, the largest |pivot| and whether
// a tiny or NaN pivot occurred.
struct Side {
  double sigma;
  double* dplus;
  double* lplus;
  double growth = 0.0;
  bool sawnan = false;
};

template <int K>
void shifted_factors(int n, const double* d, const double* l, const double* ld, double pivmin,
                     Side (&side)[K]) {
  double s[K];
  for (int k = 0; k < K; ++k) {
    Side& c = side[k];
    c.sawnan = false;
    s[k] = -c.sigma;
    c.dplus[0] = d[0] + s[k];
    if (std::fabs(c.dplus[0]) < pivmin) {
      c.dplus[0] = -pivmin;
      c.sawnan = true;
    }
    c.growth = std::fabs(c.dplus[0]);
  }
  for (int i = 0; i < n - 1; ++i) {
    for (int k = 0; k < K; ++k) {
      Side& c = side[k];
      c.lplus[i] = ld[i] / c.dplus[i];
      s[k] = s[k] * c.lplus[i] * l[i] - c.sigma;
      c.dplus[i + 1] = d[i + 1] + s[k];
      if (std::fabs(c.dplus[i + 1]) < pivmin) {
        c.dplus[i + 1] = -pivmin;
        c.sawnan = true;
      }
      if (std::isnan(c.dplus[i + 1])) c.sawnan = true;
      else c.growth = std::max(c.growth, std::fabs(c.dplus[i + 1]));
    }
  }
  for (Side& c : side)
    if (std::isnan(c.growth)) c.sawnan = true;
}

}  // namespace

extern "C" void xdlarrf_(const int* n_in, const double* d, const double* l, const double* ld,
                         const int* clstrt, const int* clend, const double* w,
                         const double* wgap, const double* werr, const double* spdiam,
                         const double* clgapl, const double* clgapr, const double* pivmin,
                         double* sigma, double* dplus, double* lplus, double* work, int* info) {
  auto W = one_based(w);
  auto WGAP = one_based(wgap);
  auto WERR = one_based(werr);
  const int n = *n_in;
  const int cs = *clstrt, ce = *clend;
  *info = 0;
  const double eps = xdlamch_("Precision", 9);

  const double clwdth = std::fabs(W(ce) - W(cs)) + WERR(ce) + WERR(cs);
  const double avgap = clwdth / static_cast<double>(ce - cs);
  const double mingap = std::min(*clgapl, *clgapr);
  double lsigma = std::min(W(cs), W(ce)) - WERR(cs);
  double rsigma = std::max(W(cs), W(ce)) + WERR(ce);
  lsigma -= std::fabs(lsigma) * 4.0 * eps;
  rsigma += std::fabs(rsigma) * 4.0 * eps;
  const double ldmax = 0.25 * mingap + 2.0 * *pivmin;
  const double rdmax = ldmax;
  double ldelta = std::max(avgap, WGAP(cs)) / 2.0;
  double rdelta = std::max(avgap, WGAP(ce - 1)) / 2.0;

  double smlgrowth = 1.0 / xdlamch_("S", 1);
  const double fail2 = (n - 1) * mingap / (*spdiam * std::sqrt(eps));
  double bestshift = lsigma;
  const double growthbound = kGrowthFactor * *spdiam;
  int ktry = 0;
  bool forcer = false;
  int best_side = 0;  // 1 or 2: BESTSHIFT was factored in the last round, left or right
  double* rdplus = work;       // right-side pivots
  double* rlplus = work + n;   // right-side L

  for (;;) {
    ldelta = std::min(ldmax, ldelta);
    rdelta = std::min(rdmax, rdelta);

    if (forcer) {
      // The best shift seen was factored in the last round on one side:
      // its pivots are still at hand.
      if (best_side == 2) {
        std::copy(rdplus, rdplus + n, dplus);
        std::copy(rlplus, rlplus + n - 1, lplus);
      } else if (best_side != 1) {
        Side left[1] = {{lsigma, dplus, lplus}};
        shifted_factors(n, d, l, ld, *pivmin, left);
      }
      *sigma = lsigma;
      return;
    }
    Side sides[2] = {{lsigma, dplus, lplus}, {rsigma, rdplus, rlplus}};
    shifted_factors(n, d, l, ld, *pivmin, sides);
    const double max1 = sides[0].growth, max2 = sides[1].growth;
    const bool sawnan1 = sides[0].sawnan, sawnan2 = sides[1].sawnan;
    if (max1 <= growthbound && !sawnan1) {
      *sigma = lsigma;
      return;
    }
    if (max2 <= growthbound && !sawnan2) {
      *sigma = rsigma;
      std::copy(rdplus, rdplus + n, dplus);
      std::copy(rlplus, rlplus + n - 1, lplus);
      return;
    }

    best_side = 0;
    int indx = 0;
    if (!(sawnan1 && sawnan2)) {
      if (!sawnan1) {
        indx = 1;
        if (max1 <= smlgrowth) {
          smlgrowth = max1;
          bestshift = lsigma;
          best_side = 1;
        }
      }
      if (!sawnan2) {
        if (sawnan1 || max2 <= max1) indx = 2;
        if (max2 <= smlgrowth) {
          smlgrowth = max2;
          bestshift = rsigma;
          best_side = 2;
        }
      }
    }

    // For a very tight cluster, accept a side whose growth is harmless where
    // the wanted eigenvectors live (vector-weighted growth test).
    if (clwdth < mingap / 128.0 && std::min(max1, max2) < fail2 && !sawnan1 && !sawnan2) {
      const double* piv = indx == 1 ? dplus : rdplus;
      const double* ell = indx == 1 ? rlplus : lplus;
      double tmp = std::fabs(piv[n - 1]);
      double znm2 = 1.0, prod = 1.0, oldp = 1.0;
      for (int i = n - 2; i >= 0; --i) {
        if (prod <= eps) prod = ((piv[i + 1] * ell[i + 1]) / (piv[i] * ell[i])) * oldp;
        else prod *= std::fabs(ell[i]);
        oldp = prod;
        znm2 += prod * prod;
        tmp = std::max(tmp, std::fabs(piv[i] * prod));
      }
      const double rrr = tmp / (*spdiam * std::sqrt(znm2));
      if (rrr <= kRefinedGrowth) {
        if (indx == 1) {
          *sigma = lsigma;
          return;
        }
        *sigma = rsigma;
        std::copy(rdplus, rdplus + n, dplus);
        std::copy(rlplus, rlplus + n - 1, lplus);
        return;
      }
    }

    if (ktry < kMaxBackOff) {
      lsigma = std::max(lsigma - ldelta, lsigma - ldmax);
      rsigma = std::min(rsigma + rdelta, rsigma + rdmax);
      ldelta *= 2.0;
      rdelta *= 2.0;
      ++ktry;
    } else {
      lsigma = rsigma = bestshift;
      forcer = true;
    }
  }
}
