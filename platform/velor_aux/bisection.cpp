// Bisection refinement of eigenvalue intervals: xdlarrb_ works on a
// representation L*D*L^T (counts by twisted factorization), xdlarrj_ on T itself.
#include <algorithm>
#include <cmath>

#include "one_based.h"
#include "velor.h"

namespace {

using velor::one_based;

// Number of eigenvalues of L*D*L^T below sigma, from the twisted
// factorization at index r (r = n: plain top-down stationary transform).
// Tiny pivots are replaced by -pivmin so that no division by zero occurs;
// an infinite quotient (pivot underflow) is replaced by its limit 1.
int count_ldl(int n, const double* d, const double* lld, double sigma, double pivmin, int r) {
  int neg = 0;
  double t = -sigma;
  for (int j = 0; j < r - 1; ++j) {
    double dplus = d[j] + t;
    if (std::fabs(dplus) < pivmin) dplus = -pivmin;
    if (dplus < 0.0) ++neg;
    double q = t / dplus;
    if (std::isnan(q)) q = 1.0;
    t = q * lld[j] - sigma;
  }
  double p = d[n - 1] - sigma;
  for (int j = n - 2; j >= r - 1; --j) {
    double dminus = lld[j] + p;
    if (std::fabs(dminus) < pivmin) dminus = -pivmin;
    if (dminus < 0.0) ++neg;
    double q = p / dminus;
    if (std::isnan(q)) q = 1.0;
    p = q * d[j] - sigma;
  }
  const double gamma = (t + sigma) + p;
  if (gamma < 0.0 || std::isnan(gamma)) ++neg;
  return neg;
}

// Sturm count of T - sigma (diagonal d, squared off-diagonal e2).
int count_tridiagonal(int n, const double* d, const double* e2, double sigma, double pivmin) {
  int neg = 0;
  double p = d[0] - sigma;
  if (std::fabs(p) < pivmin) p = -pivmin;
  if (p <= 0.0) ++neg;
  for (int i = 1; i < n; ++i) {
    p = d[i] - e2[i - 1] / p - sigma;
    if (std::fabs(p) < pivmin) p = -pivmin;
    if (p <= 0.0) ++neg;
  }
  return neg;
}

// Widens [left, right] until it brackets eigenvalue `index` (1-based) for the
// given counting function, then bisects until `done(left, right)` holds.
// Returns false when the interval could not be made to bracket or bisection
// ran out of steps without the interval collapsing.
template <class Count, class Done>
bool bracket_and_bisect(int index, double& left, double& right, double pivmin, int maxitr,
                        Count count, Done done) {
  double back = std::max(right - left, 2.0 * pivmin) * 0.5;
  if (back <= 0.0 || std::isnan(back)) back = 2.0 * pivmin;
  for (int k = 0; count(left) > index - 1; ++k) {
    if (k > 4 * maxitr) return false;
    left -= back;
    back *= 2.0;
  }
  back = std::max(right - left, 2.0 * pivmin) * 0.5;
  for (int k = 0; count(right) < index; ++k) {
    if (k > 4 * maxitr) return false;
    right += back;
    back *= 2.0;
  }
  for (int it = 0; !done(left, right); ++it) {
    const double mid = 0.5 * (left + right);
    if (mid <= left || mid >= right) return true;  // no representable point inside
    if (it > maxitr) return false;
    if (count(mid) >= index) right = mid;
    else left = mid;
  }
  return true;
}

int max_bisection_steps(double spdiam, double pivmin) {
  return static_cast<int>((std::log(spdiam + pivmin) - std::log(pivmin)) / std::log(2.0)) + 2 + 60;
}

}  // namespace

// W, WERR, WGAP are indexed from IFIRST - OFFSET: eigenvalue i sits at i - OFFSET.
extern "C" void xdlarrb_(const int* n, const double* d, const double* lld, const int* ifirst,
                         const int* ilast, const double* rtol1, const double* rtol2,
                         const int* offset, double* w, double* wgap, double* werr, double*,
                         int*, const double* pivmin, const double* spdiam, const int* twist,
                         int* info) {
  *info = 0;
  const int nn = *n;
  if (nn <= 0) return;
  auto W = one_based(w);
  auto WERR = one_based(werr);
  auto WGAP = one_based(wgap);
  int r = *twist;
  if (r < 1 || r > nn) r = nn;
  const int maxitr = max_bisection_steps(*spdiam, *pivmin);
  auto count = [&](double sigma) { return count_ldl(nn, d, lld, sigma, *pivmin, r); };

  for (int i = *ifirst; i <= *ilast; ++i) {
    const int ii = i - *offset;
    double left = W(ii) - WERR(ii), right = W(ii) + WERR(ii);
    const double rgap = WGAP(ii);
    const double lgap = ii > 1 ? std::max(0.0, WGAP(ii - 1)) : rgap;
    const double gap = std::min(lgap, rgap);
    auto done = [&](double lo, double hi) {
      const double width = hi - lo;
      const double mag = std::max(std::fabs(lo), std::fabs(hi));
      return width < *rtol1 * gap || width < *rtol2 * mag || width <= 2.0 * *pivmin;
    };
    if (!bracket_and_bisect(i, left, right, *pivmin, maxitr, count, done)) {
      *info = 1;
      return;
    }
    W(ii) = 0.5 * (left + right);
    WERR(ii) = 0.5 * (right - left);
  }
  for (int i = *ifirst; i < *ilast; ++i) {
    const int ii = i - *offset;
    WGAP(ii) = std::max(0.0, (W(ii + 1) - WERR(ii + 1)) - (W(ii) + WERR(ii)));
  }
}

extern "C" void xdlarrj_(const int* n, const double* d, const double* e2, const int* ifirst,
                         const int* ilast, const double* rtol, const int* offset, double* w,
                         double* werr, double*, int*, const double* pivmin,
                         const double* spdiam, int* info) {
  *info = 0;
  const int nn = *n;
  if (nn <= 0) return;
  auto W = one_based(w);
  auto WERR = one_based(werr);
  const int maxitr = max_bisection_steps(*spdiam, *pivmin);
  auto count = [&](double sigma) { return count_tridiagonal(nn, d, e2, sigma, *pivmin); };
  auto done = [&](double lo, double hi) {
    return hi - lo < *rtol * std::max(std::fabs(lo), std::fabs(hi)) || hi - lo <= 2.0 * *pivmin;
  };
  for (int i = *ifirst; i <= *ilast; ++i) {
    const int ii = i - *offset;
    double left = W(ii) - WERR(ii), right = W(ii) + WERR(ii);
    if (!bracket_and_bisect(i, left, right, *pivmin, maxitr, count, done)) {
      *info = 1;
      continue;
    }
    W(ii) = 0.5 * (left + right);
    WERR(ii) = 0.5 * (right - left);
  }
}
