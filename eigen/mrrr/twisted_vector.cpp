// Eigenvector of L*D*L^T for one eigenvalue approximation from the twisted
// factorization with the smallest |gamma| (math names: L+ / D+ of the
// stationary transform, U- / D- of the progressive transform, S and P their
// auxiliary quantities, gamma(r) the twist elements).
#include <algorithm>
#include <cmath>

#include "one_based.h"
#include "twisted_steps.h"
#include "velor.h"

using velor::one_based;

namespace velor::twisted_steps {

Twist find_twist(const Transforms& f, int r1, int r2, double eps) {
  double gamma = f.S(r1 - 1) + f.P(r1);
  const bool first_negative = gamma < 0.0;
  if (gamma == 0.0) gamma = eps * f.S(r1 - 1);
  int twist = r1;
  for (int i = r1; i <= r2 - 1; ++i) {
    double g = f.S(i) + f.P(i + 1);
    if (g == 0.0) g = eps * f.S(i);
    if (std::fabs(g) <= std::fabs(gamma)) {
      gamma = g;
      twist = i + 1;
    }
  }
  return {twist, gamma, first_negative};
}

void vector_from_twist(const Transforms& f, int b1, int bn, const Twist& tw, const double* ld,
                       double gaptol, int negatives, bool wantnc, bool bridged,
                       const TwistedResult& out) {
  auto LD = one_based(ld);
  auto Z = one_based(out.z);
  const int twist = tw.r;
  const double gamma = tw.gamma;
  *out.negcnt = wantnc ? negatives : -1;
  *out.mingma = gamma;
  *out.r = twist;

  // The vector: Z(r) = 1, then outwards, truncated where it is negligible.
  out.isuppz[0] = b1;
  out.isuppz[1] = bn;
  Z(twist) = 1.0;
  double norm2 = 1.0;
  for (int i = twist - 1; i >= b1; --i) {
    if (bridged && Z(i + 1) == 0.0) Z(i) = -(LD(i + 1) / LD(i)) * Z(i + 2);
    else Z(i) = -(f.LPLUS(i) * Z(i + 1));
    if ((std::fabs(Z(i)) + std::fabs(Z(i + 1))) * std::fabs(LD(i)) < gaptol) {
      Z(i) = 0.0;
      out.isuppz[0] = i + 1;
      break;
    }
    norm2 += Z(i) * Z(i);
  }
  for (int i = twist; i <= bn - 1; ++i) {
    if (bridged && Z(i) == 0.0) Z(i + 1) = -(LD(i - 1) / LD(i)) * Z(i - 1);
    else Z(i + 1) = -(f.UMINUS(i) * Z(i));
    if ((std::fabs(Z(i)) + std::fabs(Z(i + 1))) * std::fabs(LD(i)) < gaptol) {
      Z(i + 1) = 0.0;
      out.isuppz[1] = i;
      break;
    }
    norm2 += Z(i + 1) * Z(i + 1);
  }
  *out.ztz = norm2;
  *out.nrminv = std::sqrt(1.0 / norm2);
  *out.resid = std::fabs(gamma) * *out.nrminv;
  *out.rqcorr = gamma / norm2;
}

}  // namespace velor::twisted_steps

extern "C" void xdlar1v_(const int* n_in, const int* b1_in, const int* bn_in,
                         const double* lambda_in, const double* d, const double* l,
                         const double* ld, const double* lld, const double* pivmin_in,
                         const double* gaptol_in, double* z, const int* wantnc, int* negcnt,
                         double* ztz, double* mingma, int* r, int* isuppz, double* nrminv,
                         double* resid, double* rqcorr, double* work) {
  auto D = one_based(d);
  auto L = one_based(l);
  auto LD = one_based(ld);
  auto LLD = one_based(lld);
  const int n = *n_in, b1 = *b1_in, bn = *bn_in;
  const double lambda = *lambda_in, pivmin = *pivmin_in, gaptol = *gaptol_in;
  const double eps = xdlamch_("Precision", 9);

  int r1, r2;
  if (*r == 0) {
    r1 = b1;
    r2 = bn;
  } else {
    r1 = r2 = *r;
  }
  // Work layout: L+ at 1..N, U- at N+1..2N, S at 2N+k (k >= 0), P at 3N+k.
  auto LPLUS = one_based(work);
  auto UMINUS = one_based(work + n);
  double* s_base = work + 2 * n;  // S(k) = s_base[k], k = b1-1 .. bn-1
  double* p_base = work + 3 * n;  // P(k) = p_base[k-1], k = r1 .. bn
  auto Sk = [s_base](int k) -> double& { return s_base[k]; };
  auto P = [p_base](int k) -> double& { return p_base[k - 1]; };

  int neg1 = 0;
  Sk(b1 - 1) = (b1 == 1) ? 0.0 : LLD(b1 - 1);

  // Stationary transform L*D*L^T - lambda = L+ D+ L+^T from the top, rows
  // b1..from-1 -> to; counts negative pivots when `count` is set.
  auto stationary = [&](int from, int to, bool guarded, bool count) {
    double s = Sk(from - 1) - lambda;
    for (int i = from; i <= to; ++i) {
      double dplus = D(i) + s;
      if (guarded && std::fabs(dplus) < pivmin) dplus = -pivmin;
      LPLUS(i) = LD(i) / dplus;
      if (count && dplus < 0.0) ++neg1;
      Sk(i) = s * LPLUS(i) * L(i);
      if (guarded && LPLUS(i) == 0.0) Sk(i) = LLD(i);
      s = Sk(i) - lambda;
    }
    return s;
  };
  // Progressive transform from the bottom: P(k) for k = r1 .. bn.
  int neg2 = 0;
  auto progressive = [&](bool guarded) {
    neg2 = 0;
    P(bn) = D(bn) - lambda;
    for (int i = bn - 1; i >= r1; --i) {
      double dminus = LLD(i) + P(i + 1);
      if (guarded && std::fabs(dminus) < pivmin) dminus = -pivmin;
      const double t = D(i) / dminus;
      if (dminus < 0.0) ++neg2;
      UMINUS(i) = L(i) * t;
      P(i) = P(i + 1) * t - lambda;
      if (guarded && t == 0.0) P(i) = D(i) - lambda;
    }
  };

  // Fast path: both unguarded transforms in one loop. They are independent
  // chains of divisions, so interleaving them roughly halves the latency
  // bound; each step is exactly the step of the lambdas above. Only a NaN
  // sends a transform back to its guarded form.
  bool sawnan1 = false, sawnan2 = false;
  {
    const int top_steps = r2 - b1;   // stationary rows b1 .. r2-1
    const int bot_steps = bn - r1;   // progressive rows bn-1 .. r1
    const int both = std::min(top_steps, bot_steps);
    double st = Sk(b1 - 1) - lambda;  // S(i-1) - lambda before row i
    double pb = D(bn) - lambda;       // P(i+1) before row i
    P(bn) = pb;
    int i = b1, j = bn - 1, cnt1 = 0, cnt2 = 0;
    double s_at_r1 = (r1 == b1) ? st : 0.0;
    for (int k = 0; k < both; ++k, ++i, --j) {
      const double dplus = D(i) + st;
      if (i < r1) cnt1 += dplus < 0.0;
      LPLUS(i) = LD(i) / dplus;
      Sk(i) = st * LPLUS(i) * L(i);
      st = Sk(i) - lambda;
      if (i + 1 == r1) s_at_r1 = st;
      const double dminus = LLD(j) + pb;
      const double t = D(j) / dminus;
      cnt2 += dminus < 0.0;
      UMINUS(j) = L(j) * t;
      pb = pb * t - lambda;
      P(j) = pb;
    }
    for (; i <= r2 - 1; ++i) {
      const double dplus = D(i) + st;
      if (i < r1) cnt1 += dplus < 0.0;
      LPLUS(i) = LD(i) / dplus;
      Sk(i) = st * LPLUS(i) * L(i);
      st = Sk(i) - lambda;
      if (i + 1 == r1) s_at_r1 = st;
    }
    for (; j >= r1; --j) {
      const double dminus = LLD(j) + pb;
      const double t = D(j) / dminus;
      cnt2 += dminus < 0.0;
      UMINUS(j) = L(j) * t;
      pb = pb * t - lambda;
      P(j) = pb;
    }
    neg2 = cnt2;
    if (std::isnan(s_at_r1)) {
      neg1 = 0;
      stationary(b1, r1 - 1, true, true);
      sawnan1 = true;
      stationary(r1, r2 - 1, true, false);
    } else {
      neg1 = cnt1;
      if (std::isnan(st)) {
        stationary(r1, r2 - 1, true, false);
        sawnan1 = true;
      }
    }
    if (std::isnan(P(r1))) {
      progressive(true);
      sawnan2 = true;
    }
  }

  using namespace velor::twisted_steps;
  const Transforms f{work, work + n, s_base, p_base, 1};
  const Twist tw = find_twist(f, r1, r2, eps);
  vector_from_twist(f, b1, bn, tw, ld, gaptol, neg1 + neg2 + tw.first_negative, *wantnc != 0,
                    sawnan1 || sawnan2, {z, negcnt, ztz, mingma, r, isuppz, nrminv, resid, rqcorr});
}
