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
// amount of order d(n)^2 e(n-1)/q(n-1)^3 only. The coupling to the rows
// further up changes A by a relative amount of the order of A itself, so a
// margin of 10*A^2 keeps the shift below lambda_min while the convergence
// stays nearly quadratic (a margin of order sqrt(A) cost one transform more
// per eigenvalue on matrices without deflation). When such a shift has just
// failed, A misjudged the eigenvalue (a close neighbour, typically), and the
// next one keeps the margin 0.1*sqrt(A).
//  * when the smallest d lies inside the block (localised eigenvectors, the
//    usual case on random matrices), d(m) = qq(m) - e(m) is the twist pivot
//    gamma(m) of the current matrix at its row m, and gamma(m)/|z|^2 with the
//    twisted vector z (z(m) = 1) is the Newton / Rayleigh-quotient estimate
//    of the smallest eigenvalue. z decays away from m, so a window of rows
//    around m gives it at a cost independent of the block size. The estimate
//    lies slightly above the eigenvalue; a margin kept in G shrinks
//    quadratically while the estimates keep succeeding.
// Otherwise a damped fraction of DMIN is used. Overshoots are repaired by the
// failure handling of the caller.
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
  kTwisted = -8,         // interior minimum: twisted-vector estimate
};

// The failure handling of the caller subtracts 11 (late) or 12 (early).
constexpr int kTwistedLateFailure = kTwisted - 11;
constexpr int kTwistedEarlyFailure = kTwisted - 12;

constexpr double kFirstFraction = 0.25;
constexpr double kMaxTailRatio = 0.75;
constexpr int kMaxTailTerms = 64;
constexpr double kMargin = 10.0;
constexpr double kMarginAfterFailure = 0.1;
constexpr int kWindow = 64;  // rows on each side of the twist
constexpr double kLocateSlack = 1e-3;  // relative slack when matching DMIN
constexpr double kFirstTwistMargin = 0.01;
constexpr double kMinTwistMargin = 1e-10;
constexpr double kTwistMarginAfterFailure = 0.1;

// Row m of the smallest d of the last transform, inside I0..N0-1, or 0 when
// it cannot be located. The pair just written holds qq = d + e with the e
// still in the pair read, so qq - e gives every d to within a rounding of qq.
int interior_minimum(velor::OneBased<const double> Z, int i0, int n0, int pp, double dmin) {
  // d - dmin <= slack * qq + kLocateSlack * dmin, rearranged to one product
  // and one difference per row.
  const double keep = 1.0 - 2.0 * std::numeric_limits<double>::epsilon();
  const double threshold = dmin * (1.0 + kLocateSlack);
  auto excess = [&](int k) { return Z(4 * k - 3 + pp) * keep - Z(4 * k - 1 + (1 - pp)); };
  // Branch-free minimum over a few rows at a time; the match is rare until found.
  constexpr int kChunk = 8;
  int k = i0;
  for (; k + kChunk <= n0; k += kChunk) {
    double lowest = excess(k);
    for (int j = 1; j < kChunk; ++j) lowest = std::min(lowest, excess(k + j));
    if (lowest <= threshold) break;
  }
  for (; k < n0; ++k)
    if (excess(k) <= threshold) return k;
  return 0;
}

// Newton estimate gamma(t)/|z|^2 of the smallest eigenvalue of the current qd
// array from the rows within kWindow of row m; t is the row of the smallest
// twist pivot in the window. The window is treated as a block of its own.
double twisted_estimate(velor::OneBased<const double> Z, int i0, int n0, int pp, int m) {
  const int top = std::max(i0, m - kWindow), bottom = std::min(n0, m + kWindow);
  auto q = [&](int k) { return Z(4 * k - 3 + pp); };
  auto e = [&](int k) { return Z(4 * k - 1 + pp); };
  // Differential bottom-up pivots: s(k) = q(k) * s(k+1) / (s(k+1) + e(k)).
  double pivots[2 * kWindow + 1];
  auto s = [&](int k) -> double& { return pivots[k - top]; };
  s(bottom) = q(bottom);
  int twist = bottom;
  for (int k = bottom - 1; k >= top; --k) {
    s(k) = q(k) * (s(k + 1) / (s(k + 1) + e(k)));
    if (s(k) <= s(twist)) twist = k;
  }
  const double tiny = 0.5 * std::numeric_limits<double>::epsilon();
  double norm2 = 1.0, term = 1.0;
  for (int k = twist - 1; k >= top && term > tiny * norm2; --k) {
    term *= e(k) / q(k);
    norm2 += term;
  }
  term = 1.0;
  for (int k = twist; k < bottom && term > tiny * norm2; ++k) {
    const double r = s(k + 1) + e(k);
    term *= (e(k) / r) * (q(k) / r);
    norm2 += term;
  }
  return s(twist) / norm2;
}

}  // namespace

extern "C" void xdlasq4_(const int* i0, const int* n0, const double* z, const int* pp,
                         const int* n0in, const double* dmin, const double* dmin1,
                         const double* dmin2, const double* dn, const double* dn1,
                         const double* dn2, double* tau, int* ttype, double* g) {
  const int previous_type = *ttype;
  // DMIN = -0 marks a reversal or the start of a block: the d values say
  // nothing about the new bottom. DMIN = +0 is left by a transform whose last
  // d converged to zero; once that eigenvalue has deflated, the d values of
  // the rows above still describe the block.
  const bool d_values_valid =
      *dmin > 0.0 || (*dmin == 0.0 && !std::signbit(*dmin) && *n0 < *n0in);
  if (!d_values_valid) {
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
      const bool failed =
          previous_type <= kBottomBound - 11 && previous_type >= kBottomAfterTwo - 12;
      const double margin = failed ? kMarginAfterFailure * std::sqrt(tail) : kMargin * tail * tail;
      *tau = dlast / (1.0 + tail + margin);
      *ttype = type;
      *g = kFirstFraction;
      return;
    }
  }
  // The smallest d lies inside the block (or at the bottom with a spread-out
  // eigenvector). DMIN > 0 on entry means that the block was not reversed
  // since the last transform, so the pair it read is intact.
  if (*n0 - *i0 > 2) {
    const int m = dlast == dmin_block ? *n0 : interior_minimum(Z, *i0, *n0, p, dmin_block);
    const double estimate = m > 0 ? twisted_estimate(Z, *i0, *n0, p, m) : 0.0;
    if (estimate > 0.0 && estimate < dmin_block) {
      double margin = kFirstTwistMargin;
      if (previous_type == kTwisted) margin = std::clamp(4.0 * *g * *g, kMinTwistMargin, kFirstTwistMargin);
      else if (previous_type == kTwistedLateFailure || previous_type == kTwistedEarlyFailure)
        margin = kTwistMarginAfterFailure;
      *tau = estimate * (1.0 - margin);
      *ttype = kTwisted;
      *g = margin;
      return;
    }
  }
  // Not located: a fraction of DMIN that grows while this case repeats.
  if (*ttype == kFraction) *g += (1.0 - *g) / 3.0;
  else *g = kFirstFraction;
  *tau = *g * dmin_block;
  *ttype = kFraction;
}
