// Eigen-decomposition of a symmetric 2x2 matrix [[a, b], [b, c]].
#include <cmath>

#include "velor.h"

namespace {

// rt1 has the larger magnitude; computed from the half-sum and a scaled
// radius so that neither overflows nor cancels.
void eigenvalues_2x2(double a, double b, double c, double& rt1, double& rt2, double& sum_sign) {
  const double sm = a + c, df = a - c, adf = std::fabs(df), tb = b + b, ab = std::fabs(tb);
  const double acmx = std::fabs(a) > std::fabs(c) ? a : c;
  const double acmn = std::fabs(a) > std::fabs(c) ? c : a;
  double rt;
  if (adf > ab) rt = adf * std::sqrt(1.0 + (ab / adf) * (ab / adf));
  else if (adf < ab) rt = ab * std::sqrt(1.0 + (adf / ab) * (adf / ab));
  else rt = ab * std::sqrt(2.0);
  if (sm < 0.0) {
    rt1 = 0.5 * (sm - rt);
    // The smaller one from det/rt1 avoids cancellation.
    rt2 = (acmx / rt1) * acmn - (b / rt1) * b;
    sum_sign = -1;
  } else if (sm > 0.0) {
    rt1 = 0.5 * (sm + rt);
    rt2 = (acmx / rt1) * acmn - (b / rt1) * b;
    sum_sign = 1;
  } else {
    rt1 = 0.5 * rt;
    rt2 = -0.5 * rt;
    sum_sign = 1;
  }
}

}  // namespace

extern "C" void xdlae2_(const double* a, const double* b, const double* c, double* rt1,
                        double* rt2) {
  double s;
  eigenvalues_2x2(*a, *b, *c, *rt1, *rt2, s);
}

// (cs1, sn1) is the unit eigenvector of rt1; computed from the larger of the
// two candidate ratios so that it stays accurate.
extern "C" void xdlaev2_(const double* a, const double* b, const double* c, double* rt1,
                         double* rt2, double* cs1, double* sn1) {
  double sgn1;
  eigenvalues_2x2(*a, *b, *c, *rt1, *rt2, sgn1);
  const double df = *a - *c, tb = *b + *b, ab = std::fabs(tb);
  const double rt = std::fabs(*rt1 - *rt2);
  double cs, sgn2;
  if (df >= 0.0) {
    cs = df + rt;
    sgn2 = 1;
  } else {
    cs = df - rt;
    sgn2 = -1;
  }
  const double acs = std::fabs(cs);
  if (acs > ab) {
    const double ct = -tb / cs;
    *sn1 = 1.0 / std::sqrt(1.0 + ct * ct);
    *cs1 = ct * *sn1;
  } else if (ab == 0.0) {
    *cs1 = 1.0;
    *sn1 = 0.0;
  } else {
    const double tn = -cs / tb;
    *cs1 = 1.0 / std::sqrt(1.0 + tn * tn);
    *sn1 = tn * *cs1;
  }
  if (sgn1 == sgn2) {
    const double tn = *cs1;
    *cs1 = -*sn1;
    *sn1 = tn;
  }
}
