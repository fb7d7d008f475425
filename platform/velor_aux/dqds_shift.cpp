// Shift selection for the dqds iteration.
//
// Theory used (qd array q, e of B^T*B with B upper bidiagonal, sqrt(q) on the
// diagonal, sqrt(e) above it):
//  * every d of a transform bounds the smallest eigenvalue from above, so a
//    shift above DMIN always fails;
//  * 1/d(n) = sum_i v_i(n)^2 / lambda_i, hence lambda_min ~ v_1(n)^2 * d(n)
//    once the bottom has (nearly) converged;
//  * the eigenvector of lambda_min near lambda = d(n) follows from the
//    bottom-up recurrence v(k)^2 = e(k)/(q(k) - lambda) * v(k+1)^2, so
//    1/v(n)^2 ~ 1 + A with A = sum_j prod_{k=j}^{n-1} e(k)/(q(k) - d(n)).
// For the trailing 2x2 part d(n)/(1 + A) lies below lambda_min by a relative
// amount of order d(n)^2 e(n-1)/q(n-1)^3 only, which gives fast local
// convergence; a margin of 0.1*sqrt(A) covers the coupling to the rows
// further up. Elsewhere a damped fraction of DMIN is used. Overshoots are
// repaired by the failure handling of the caller.
#include <algorithm>
#include <cmath>
#include <limits>

#include "one_based.h"
#include "velor.h"

namespace {

enum ShiftType : int {
  kFromFailure = -1,     // DMIN <= 0: minus DMIN is a lower bound already
  kBottomBound = -2,     // bound from the converging bottom, no deflation
  kBottomAfterOne = -3,  // same, after one eigenvalue deflated
  kBottomAfterTwo = -4,  // same, after two deflated
  kFraction = -6,        // damped fraction of DMIN
  kStale = -7,           // too many deflations: the d values are stale
};

constexpr double kFirstFraction = 0.25;
constexpr double kMaxTailRatio = 0.75;
constexpr int kMaxTailTerms = 64;
constexpr double kMargin = 0.1;

}  // namespace

extern "C" void xdlasq4_(const int* i0, const int* n0, const double* z, const int* pp,
                         const int* n0in, const double* dmin, const double* dmin1,
                         const double* dmin2, const double* dn, const double* dn1,
                         const double* dn2, double* tau, int* ttype, double* g) {
  if (*dmin <= 0.0) {
    *tau = -*dmin;
    *ttype = kFromFailure;
    return;
  }
  auto Z = velor::one_based(z);
  const int deflated = *n0in - *n0;
  double dlast, dmin_block;
  int type;
  switch (deflated) {
    case 0: dlast = *dn; dmin_block = *dmin; type = kBottomBound; break;
    case 1: dlast = *dn1; dmin_block = *dmin1; type = kBottomAfterOne; break;
    case 2: dlast = *dn2; dmin_block = *dmin2; type = kBottomAfterTwo; break;
    default:
      *tau = 0.0;
      *ttype = kStale;
      return;
  }
  if (!(dmin_block > 0.0)) {
    *tau = 0.0;
    *ttype = kStale;
    return;
  }
  const int p = *pp;
  if (dlast == dmin_block && *n0 > *i0) {
    // Tail sum A of the approximate eigenvector, from the bottom up.
    double term = 1.0, tail = 0.0;
    int k = *n0 - 1, used = 0;
    bool reliable = true;
    for (; k >= *i0; --k, ++used) {
      const double q = Z(4 * k - 3 + p) - dlast, e = Z(4 * k - 1 + p);
      if (!(q > 0.0)) {
        reliable = false;
        break;
      }
      term *= e / q;
      tail += term;
      if (tail > kMaxTailRatio) {
        reliable = false;
        break;
      }
      if (term <= 0.5 * std::numeric_limits<double>::epsilon() * tail) break;
      if (used == kMaxTailTerms) {
        // Assume the remaining terms do not grow.
        tail += term * (k - *i0);
        reliable = tail <= kMaxTailRatio;
        break;
      }
    }
    if (reliable) {
      *tau = dlast / (1.0 + tail + kMargin * std::sqrt(tail));
      *ttype = type;
      *g = kFirstFraction;
      return;
    }
  }
  // The smallest eigenvalue is not (yet) isolated at the bottom: a fraction
  // of DMIN that grows while this case repeats.
  if (*ttype == kFraction) *g += (1.0 - *g) / 3.0;
  else *g = kFirstFraction;
  *tau = *g * dmin_block;
  *ttype = kFraction;
}
