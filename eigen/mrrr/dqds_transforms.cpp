// One dqds transform (shifted) and one dqd transform (unshifted, guarded
// against underflow) on the ping-pong qd array; the last two steps are
// unrolled so that DMIN1/DMIN2 (minimum without the last one or two d's) and
// DN, DNM1, DNM2 come out for the shift strategy.
#include <algorithm>
#include <cmath>

#include "one_based.h"
#include "velor.h"

using velor::one_based;

extern "C" void xdlasq5_(const int* i0, const int* n0, double* z, const int* pp,
                         const double* tau, double* dmin, double* dmin1, double* dmin2,
                         double* dn, double* dnm1, double* dnm2, const int* ieee) {
  if (*n0 - *i0 - 1 <= 0) return;
  auto Z = one_based(z);
  const int p = *pp;
  const double t = *tau;
  int j4 = 4 * *i0 + p - 3;
  double emin = Z(j4 + 4);
  double d = Z(j4) - t;
  *dmin = d;
  *dmin1 = -Z(j4);
  // Offsets of the read (q, e, next q) and written (qq, ee) words for this pass.
  const int wq = p == 0 ? -2 : -3, re = p == 0 ? -1 : 0, nq = p == 0 ? 1 : 2, we = p == 0 ? 0 : -1;
  if (*ieee) {
    for (j4 = 4 * *i0; j4 <= 4 * (*n0 - 3); j4 += 4) {
      Z(j4 + wq) = d + Z(j4 + re);
      const double ratio = Z(j4 + nq) / Z(j4 + wq);
      d = d * ratio - t;
      *dmin = std::min(*dmin, d);
      Z(j4 + we) = Z(j4 + re) * ratio;
      emin = std::min(Z(j4 + we), emin);
    }
  } else {
    for (j4 = 4 * *i0; j4 <= 4 * (*n0 - 3); j4 += 4) {
      Z(j4 + wq) = d + Z(j4 + re);
      if (d < 0.0) return;
      Z(j4 + we) = Z(j4 + nq) * (Z(j4 + re) / Z(j4 + wq));
      d = Z(j4 + nq) * (d / Z(j4 + wq)) - t;
      *dmin = std::min(*dmin, d);
      emin = std::min(emin, Z(j4 + we));
    }
  }
  // Unrolled last two steps.
  *dnm2 = d;
  *dmin2 = *dmin;
  j4 = 4 * (*n0 - 2) - p;
  int j4p2 = j4 + 2 * p - 1;
  Z(j4 - 2) = *dnm2 + Z(j4p2);
  if (!*ieee && *dnm2 < 0.0) return;
  Z(j4) = Z(j4p2 + 2) * (Z(j4p2) / Z(j4 - 2));
  *dnm1 = Z(j4p2 + 2) * (*dnm2 / Z(j4 - 2)) - t;
  *dmin = std::min(*dmin, *dnm1);
  *dmin1 = *dmin;
  j4 += 4;
  j4p2 = j4 + 2 * p - 1;
  Z(j4 - 2) = *dnm1 + Z(j4p2);
  if (!*ieee && *dnm1 < 0.0) return;
  Z(j4) = Z(j4p2 + 2) * (Z(j4p2) / Z(j4 - 2));
  *dn = Z(j4p2 + 2) * (*dnm1 / Z(j4 - 2)) - t;
  *dmin = std::min(*dmin, *dn);
  Z(j4 + 2) = *dn;
  Z(4 * *n0 - p) = emin;
}

extern "C" void xdlasq6_(const int* i0, const int* n0, double* z, const int* pp, double* dmin,
                         double* dmin1, double* dmin2, double* dn, double* dnm1, double* dnm2) {
  if (*n0 - *i0 - 1 <= 0) return;
  auto Z = one_based(z);
  const double safmin = xdlamch_("Safe minimum", 12);
  const int p = *pp;
  int j4 = 4 * *i0 + p - 3;
  double emin = Z(j4 + 4);
  double d = Z(j4);
  *dmin = d;
  // One guarded step: new q = d + e; new e and next d without under/overflow.
  auto step = [&](double& dcur, double& newq, double olde, double nextq, double& newe) {
    newq = dcur + olde;
    if (newq == 0.0) {
      newe = 0.0;
      dcur = nextq;
      *dmin = dcur;
      emin = 0.0;
    } else if (safmin * nextq < newq && safmin * newq < nextq) {
      const double ratio = nextq / newq;
      newe = olde * ratio;
      dcur *= ratio;
    } else {
      newe = nextq * (olde / newq);
      dcur = nextq * (dcur / newq);
    }
  };
  const int wq = p == 0 ? -2 : -3, re = p == 0 ? -1 : 0, nq = p == 0 ? 1 : 2, we = p == 0 ? 0 : -1;
  for (j4 = 4 * *i0; j4 <= 4 * (*n0 - 3); j4 += 4) {
    step(d, Z(j4 + wq), Z(j4 + re), Z(j4 + nq), Z(j4 + we));
    *dmin = std::min(*dmin, d);
    emin = std::min(emin, Z(j4 + we));
  }
  *dnm2 = d;
  *dmin2 = *dmin;
  j4 = 4 * (*n0 - 2) - p;
  int j4p2 = j4 + 2 * p - 1;
  double dd = *dnm2;
  step(dd, Z(j4 - 2), Z(j4p2), Z(j4p2 + 2), Z(j4));
  *dnm1 = dd;
  *dmin = std::min(*dmin, *dnm1);
  *dmin1 = *dmin;
  j4 += 4;
  j4p2 = j4 + 2 * p - 1;
  step(dd, Z(j4 - 2), Z(j4p2), Z(j4p2 + 2), Z(j4));
  *dn = dd;
  *dmin = std::min(*dmin, *dn);
  Z(j4 + 2) = *dn;
  Z(4 * *n0 - p) = emin;
}
