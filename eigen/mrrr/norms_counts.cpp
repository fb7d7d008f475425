// Norms of a symmetric tridiagonal matrix, Sturm counts at two points, and
// one eigenvalue of T by bisection.
#include <algorithm>
#include <cmath>

#include "one_based.h"
#include "velor.h"

// For d = (1, -4) and e = (2), "M" gives 4, "O" and "I" give max(3, 6) = 6, and "F" gives sqrt(1 +
// 16 + 2 * 4) = 5. The one and infinity norms agree by symmetry; an unknown NORM yields 0.
extern "C" double xdlanst_(const char* norm, const int* n, const double* d, const double* e,
                           size_t) {
  const int nn = *n;
  if (nn <= 0) return 0.0;
  double anorm = 0.0;
  if (xlsame_(norm, "M", 1, 1)) {
    anorm = std::fabs(d[nn - 1]);
    for (int i = 0; i < nn - 1; ++i) {
      double s = std::fabs(d[i]);
      // Comparisons with NaN are false, so NaN is tested separately; once in anorm, no later
      // finite entry can replace it, and the caller sees it.
      if (anorm < s || std::isnan(s)) anorm = s;
      s = std::fabs(e[i]);
      if (anorm < s || std::isnan(s)) anorm = s;
    }
  } else if (xlsame_(norm, "O", 1, 1) || *norm == '1' || xlsame_(norm, "I", 1, 1)) {
    if (nn == 1) return std::fabs(d[0]);
    anorm = std::fabs(d[0]) + std::fabs(e[0]);
    double s = std::fabs(e[nn - 2]) + std::fabs(d[nn - 1]);
    if (anorm < s || std::isnan(s)) anorm = s;
    for (int i = 1; i < nn - 1; ++i) {
      s = std::fabs(d[i]) + std::fabs(e[i]) + std::fabs(e[i - 1]);
      if (anorm < s || std::isnan(s)) anorm = s;
    }
  } else if (xlsame_(norm, "F", 1, 1) || xlsame_(norm, "E", 1, 1)) {
    double scale = 0.0, sum = 1.0;
    const int one = 1;
    if (nn > 1) {
      const int m = nn - 1;
      xdlassq_(&m, e, &one, &scale, &sum);
      // An off-diagonal entry occurs twice in the full matrix, so the doubling must come before
      // the diagonal is added, which occurs once.
      sum *= 2.0;
    }
    xdlassq_(n, d, &one, &scale, &sum);
    anorm = scale * std::sqrt(sum);
  }
  return anorm;
}

// Eigenvalues <= VL and <= VU by counting negative pivots. A pivot that is
// exactly zero is taken as -PIVMIN, as in the bisection routines, so that a
// probe at an exact eigenvalue neither divides by zero nor miscounts the
// rest of the sequence.
extern "C" void xdlarrc_(const char* jobt, const int* n, const double* vl, const double* vu,
                         const double* d, const double* e, const double* pivmin, int* eigcnt,
                         int* lcnt, int* rcnt, int* info, size_t) {
  *info = 0;
  *lcnt = *rcnt = *eigcnt = 0;
  const int nn = *n;
  if (nn <= 0) return;
  const double floor = *pivmin > 0.0 ? *pivmin : xdlamch_("Safe minimum", 12);
  auto guard = [floor](double p) { return p == 0.0 ? -floor : p; };
  int left = 0, right = 0;
  if (xlsame_(jobt, "T", 1, 1)) {
    // For d = (2, 2), e = 1 and VU = 2 the first pivot becomes -floor and is counted, the next is
    // 1/floor and is not: one eigenvalue, 1, lies at or below 2.
    double lp = guard(d[0] - *vl), rp = guard(d[0] - *vu);
    if (lp <= 0.0) ++left;
    if (rp <= 0.0) ++right;
    for (int i = 0; i < nn - 1; ++i) {
      const double t = e[i] * e[i];
      lp = guard((d[i + 1] - *vl) - t / lp);
      rp = guard((d[i + 1] - *vu) - t / rp);
      if (lp <= 0.0) ++left;
      if (rp <= 0.0) ++right;
    }
  } else {
    // Stationary qd transform of L*D*L^T - sigma.
    double sl = -*vl, su = -*vu;
    for (int i = 0; i < nn - 1; ++i) {
      const double lp = guard(d[i] + sl), rp = guard(d[i] + su);
      if (lp <= 0.0) ++left;
      if (rp <= 0.0) ++right;
      const double t = e[i] * d[i] * e[i];
      double q = t / lp;
      // When lp is infinite or the quotient underflows, sl * q could be NaN or lose t. As sl / lp
      // tends to 1 for huge lp, the product tends to t, which is used directly.
      sl = (q == 0.0) ? t - *vl : sl * q - *vl;
      q = t / rp;
      su = (q == 0.0) ? t - *vu : su * q - *vu;
    }
    if (guard(d[nn - 1] + sl) <= 0.0) ++left;
    if (guard(d[nn - 1] + su) <= 0.0) ++right;
  }
  *lcnt = left;
  *rcnt = right;
  *eigcnt = right - left;
}

extern "C" void xdlarrk_(const int* n, const int* iw, const double* gl, const double* gu,
                         const double* d, const double* e2, const double* pivmin,
                         const double* reltol, double* w, double* werr, int* info) {
  const int nn = *n;
  if (nn <= 0) {
    *info = 0;
    return;
  }
  const double eps = xdlamch_("P", 1);
  const double tnorm = std::max(std::fabs(*gl), std::fabs(*gu));
  const double atoli = 4.0 * *pivmin;
  const int itmax =
      velor::bisection_steps(tnorm, *pivmin);
  // The bounds are widened a little so that rounding in them or in the counts does not shut out
  // the wanted eigenvalue.
  double left = *gl - 2.0 * tnorm * eps * nn - 4.0 * *pivmin;
  double right = *gu + 2.0 * tnorm * eps * nn + 4.0 * *pivmin;
  *info = -1;
  for (int it = 0;; ++it) {
    // The absolute floor lets the search end for an eigenvalue near zero, where a relative
    // tolerance shrinks along with the interval. If the steps run out, INFO stays -1 and the
    // midpoint is still returned.
    const double tol = std::max({atoli, *pivmin, *reltol * std::max(std::fabs(right), std::fabs(left))});
    if (std::fabs(right - left) < tol) {
      *info = 0;
      break;
    }
    if (it > itmax) break;
    const double mid = 0.5 * (left + right);
    int negcnt = 0;
    double p = d[0] - mid;
    if (std::fabs(p) < *pivmin) p = -*pivmin;
    if (p <= 0.0) ++negcnt;
    for (int i = 1; i < nn; ++i) {
      p = d[i] - e2[i - 1] / p - mid;
      if (std::fabs(p) < *pivmin) p = -*pivmin;
      if (p <= 0.0) ++negcnt;
    }
    // Keeps fewer than IW eigenvalues counted at left and at least IW at right: with IW = 2 and
    // three counted, right moves to mid.
    if (negcnt >= *iw) right = mid;
    else left = mid;
  }
  *w = 0.5 * (left + right);
  *werr = 0.5 * std::fabs(right - left);
}
