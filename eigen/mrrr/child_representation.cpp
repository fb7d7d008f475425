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

// Stationary qd transform with shift sigma; returns the largest |pivot| and
// whether a tiny or NaN pivot occurred.
double shifted_factor(int n, const double* d, const double* l, const double* ld, double sigma,
                      double pivmin, double* dplus, double* lplus, bool& sawnan) {
  sawnan = false;
  double s = -sigma;
  dplus[0] = d[0] + s;
  if (std::fabs(dplus[0]) < pivmin) {
    dplus[0] = -pivmin;
    sawnan = true;
  }
  double growth = std::fabs(dplus[0]);
  for (int i = 0; i < n - 1; ++i) {
    lplus[i] = ld[i] / dplus[i];
    s = s * lplus[i] * l[i] - sigma;
    dplus[i + 1] = d[i + 1] + s;
    if (std::fabs(dplus[i + 1]) < pivmin) {
      dplus[i + 1] = -pivmin;
      sawnan = true;
    }
    if (std::isnan(dplus[i + 1])) sawnan = true;
    else growth = std::max(growth, std::fabs(dplus[i + 1]));
  }
  if (std::isnan(growth)) sawnan = true;
  return growth;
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
  double* rdplus = work;       // right-side pivots
  double* rlplus = work + n;   // right-side L

  for (;;) {
    ldelta = std::min(ldmax, ldelta);
    rdelta = std::min(rdmax, rdelta);

    bool sawnan1 = false, sawnan2 = false;
    const double max1 = shifted_factor(n, d, l, ld, lsigma, *pivmin, dplus, lplus, sawnan1);
    if (forcer || (max1 <= growthbound && !sawnan1)) {
      *sigma = lsigma;
      return;
    }
    const double max2 = shifted_factor(n, d, l, ld, rsigma, *pivmin, rdplus, rlplus, sawnan2);
    if (forcer || (max2 <= growthbound && !sawnan2)) {
      *sigma = rsigma;
      std::copy(rdplus, rdplus + n, dplus);
      std::copy(rlplus, rlplus + n - 1, lplus);
      return;
    }

    int indx = 0;
    if (!(sawnan1 && sawnan2)) {
      if (!sawnan1) {
        indx = 1;
        if (max1 <= smlgrowth) {
          smlgrowth = max1;
          bestshift = lsigma;
        }
      }
      if (!sawnan2) {
        if (sawnan1 || max2 <= max1) indx = 2;
        if (max2 <= smlgrowth) {
          smlgrowth = max2;
          bestshift = rsigma;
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
