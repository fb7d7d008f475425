// Eigenvector of L*D*L^T for one eigenvalue approximation from the twisted
// factorization with the smallest |gamma| (math names: L+ / D+ of the
// stationary transform, U- / D- of the progressive transform, S and P their
// auxiliary quantities, gamma(r) the twist elements).
#include <algorithm>
#include <cmath>

#include "one_based.h"
#include "vector_lanes.h"
#include "twisted_batch.h"
#include "velor.h"

using velor::one_based;

namespace {

// The transforms' results as the twist search and the vector read them:
// L+(i), U-(i), S(k) and P(k) with one-based rows, `stride` apart (1 for one
// factorization, the number of lanes for interleaved ones).
struct Transforms {
  const double* lplus;  // L+(i) at lplus[(i - 1) * stride]
  const double* uminus;
  const double* s;  // S(k) at s[k * stride], k >= B1 - 1
  const double* p;  // P(k) at p[(k - 1) * stride]
  long stride;
  double LPLUS(int i) const { return lplus[(i - 1) * stride]; }
  double UMINUS(int i) const { return uminus[(i - 1) * stride]; }
  double S(int k) const { return s[k * stride]; }
  double P(int k) const { return p[(k - 1) * stride]; }
};

// Where xdlar1v_ returns its results.
struct TwistedResult {
  double* z;
  int* negcnt;
  double* ztz;
  double* mingma;
  int* r;
  int* isuppz;
  double* nrminv;
  double* resid;
  double* rqcorr;
};

// The twist index with the smallest |gamma(k)| = |S(k-1) + P(k)| in r1..r2,
// the later index on ties, and gamma there.
struct Twist {
  int r;
  double gamma;
  bool first_negative;  // gamma(r1) < 0: one more negative pivot
};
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

// The vector from the twist index outwards, truncated where it is
// negligible, and the outputs of xdlar1v_. `negatives`: the negative pivots
// of the twisted factorization. `bridged`: a transform needed its guarded
// form, so a zero entry of the vector is bridged from its neighbours.
void twisted_vector(const Transforms& f, int b1, int bn, const Twist& tw, const double* ld,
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

}  // namespace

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

  const Transforms f{work, work + n, s_base, p_base, 1};
  const Twist tw = find_twist(f, r1, r2, eps);
  twisted_vector(f, b1, bn, tw, ld, gaptol, neg1 + neg2 + tw.first_negative, *wantnc != 0,
                 sawnan1 || sawnan2, {z, negcnt, ztz, mingma, r, isuppz, nrminv, resid, rqcorr});
}

namespace {

// Per lane: in, the twist index (0: search all rows); out, the count of
// negative pivots, the twist index and gamma there, and whether a transform
// ended in NaN (then the lane is computed afresh).
struct LaneStatus {
  const int* fixed_twist;
  int* negatives;
  int* twist;
  double* gamma;
  char* saw_nan;
};

// The fused fast transforms of xdlar1v_ and the twist index, for W shifts in
// the lanes of one vector: every lane computes exactly what the scalar code
// computes for its shift. Both transforms run over all rows in every lane; a
// lane with a fixed twist index r uses (and counts) only the rows of the
// stationary transform above r and those of the progressive one from r on,
// which are the values the scalar code computes.
typedef double Vec2 __attribute__((vector_size(16)));
typedef double Vec4 __attribute__((vector_size(32)));
typedef double Vec8 __attribute__((vector_size(64)));
typedef long long Mask2 __attribute__((vector_size(16)));
typedef long long Mask4 __attribute__((vector_size(32)));
typedef long long Mask8 __attribute__((vector_size(64)));
constexpr long long kSignBit = static_cast<long long>(1ULL << 63);

template <int W, class Vec, class Mask>
[[gnu::always_inline]] inline void factor_lanes_body(int n, const double* d, const double* l,
                                                     const double* ld, const double* lld,
                                                     const double* lambda, double* lplus,
                                                     double* uminus, double* s, double* p,
                                                     double eps, LaneStatus status) {
  static_assert(sizeof(Vec) == 8 * W && sizeof(Mask) == 8 * W);
  Vec lam;
  for (int k = 0; k < W; ++k) lam[k] = lambda[k];
  const Vec zero = Vec{} + 0.0;
  Vec st = zero - lam;  // S(i-1) - lambda before row i, S(0) = 0
  Vec pb = d[n - 1] - lam;  // P(i+1) before row i
  __builtin_memcpy(s, &zero, sizeof zero);
  __builtin_memcpy(p + static_cast<long>(n - 1) * W, &pb, sizeof pb);
  // Step i takes row i of the stationary and row j = n - i of the
  // progressive transform. A lane counts the negative pivots of stationary
  // rows i < r1 (steps i <= r1 - 1) and of progressive rows j >= r1 (steps
  // i <= n - r1), r1 = 1 when searching. The steps run in segments within
  // which every lane counts all or none of each transform's rows.
  int r1[W], ends[2 * W + 1];
  int segments = 0;
  for (int k = 0; k < W; ++k) {
    r1[k] = status.fixed_twist[k] == 0 ? 1 : status.fixed_twist[k];
    ends[segments++] = r1[k] - 1;
    ends[segments++] = n - r1[k];
  }
  ends[segments++] = n - 1;
  std::sort(ends, ends + segments);
  Mask neg = Mask{};
  for (int seg = 0, i = 1; seg < segments; ++seg) {
    const int end = std::min(ends[seg], n - 1);
    Mask neg_top = Mask{}, neg_bottom = Mask{};
    for (; i <= end; ++i) {
      const int j = n - i;
      const Vec dplus = d[i - 1] + st;
      neg_top -= dplus < 0.0;  // a true comparison is -1 in each lane
      const Vec lp = ld[i - 1] / dplus;
      const Vec si = st * lp * l[i - 1];
      __builtin_memcpy(lplus + static_cast<long>(i - 1) * W, &lp, sizeof lp);
      __builtin_memcpy(s + static_cast<long>(i) * W, &si, sizeof si);
      st = si - lam;
      const Vec dminus = lld[j - 1] + pb;
      neg_bottom -= dminus < 0.0;
      const Vec t = d[j - 1] / dminus;
      const Vec um = l[j - 1] * t;
      pb = pb * t - lam;
      __builtin_memcpy(uminus + static_cast<long>(j - 1) * W, &um, sizeof um);
      __builtin_memcpy(p + static_cast<long>(j - 1) * W, &pb, sizeof pb);
    }
    for (int k = 0; k < W; ++k) {
      if (end <= r1[k] - 1) neg[k] += neg_top[k];
      if (end <= n - r1[k]) neg[k] += neg_bottom[k];
    }
  }
  // Twist search as find_twist, on lane-interleaved S and P.
  const Vec eps_v = zero + eps;
  Vec gamma = zero + pb;  // S(0) + P(1)
  gamma = gamma == 0.0 ? eps_v * zero : gamma;
  Mask twist = Mask{} + 1;
  for (int i = 1; i <= n - 1; ++i) {
    Vec si, pi;
    __builtin_memcpy(&si, s + static_cast<long>(i) * W, sizeof si);
    __builtin_memcpy(&pi, p + static_cast<long>(i) * W, sizeof pi);  // P(i+1)
    Vec g = si + pi;
    g = g == 0.0 ? eps_v * si : g;
    // |g| <= |gamma|, the magnitudes taken by clearing the sign bits.
    const Vec g_abs = reinterpret_cast<Vec>(reinterpret_cast<Mask>(g) & ~kSignBit);
    const Vec gamma_abs = reinterpret_cast<Vec>(reinterpret_cast<Mask>(gamma) & ~kSignBit);
    const Mask better = g_abs <= gamma_abs;
    gamma = better ? g : gamma;
    twist = better ? Mask{} + (i + 1) : twist;
  }
  for (int k = 0; k < W; ++k) {
    const int r = status.fixed_twist[k];
    const double* s_lane = s + k;
    const double* p_lane = p + k;
    if (r == 0) {
      status.twist[k] = static_cast<int>(twist[k]);
      status.gamma[k] = gamma[k];
      status.negatives[k] = static_cast<int>(neg[k]) + (pb[k] < 0.0);
      status.saw_nan[k] = std::isnan(st[k]) || std::isnan(pb[k]) || std::isnan(lam[k]);
    } else {
      // As find_twist over r..r; the transforms' checks for NaN at r.
      const double s_above = s_lane[static_cast<long>(r - 1) * W];
      const double p_at = p_lane[static_cast<long>(r - 1) * W];
      double g = s_above + p_at;
      status.negatives[k] = static_cast<int>(neg[k]) + (g < 0.0);
      if (g == 0.0) g = eps * s_above;
      status.twist[k] = r;
      status.gamma[k] = g;
      status.saw_nan[k] = std::isnan(s_above - lam[k]) || std::isnan(p_at);
    }
  }
}

using FactorLanes = void (*)(int, const double*, const double*, const double*, const double*,
                             const double*, double*, double*, double*, double*, double,
                             LaneStatus);

void factor_lanes_2(int n, const double* d, const double* l, const double* ld, const double* lld,
                    const double* lambda, double* lplus, double* uminus, double* s, double* p,
                    double eps, LaneStatus status) {
  factor_lanes_body<2, Vec2, Mask2>(n, d, l, ld, lld, lambda, lplus, uminus, s, p, eps, status);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The eight-wide instruction set has fused multiply-adds: contraction is
// switched off so that every lane rounds as the scalar transforms do.
[[gnu::target("avx")]] void factor_lanes_4(int n, const double* d, const double* l,
                                           const double* ld, const double* lld,
                                           const double* lambda, double* lplus, double* uminus,
                                           double* s, double* p, double eps, LaneStatus status) {
  factor_lanes_body<4, Vec4, Mask4>(n, d, l, ld, lld, lambda, lplus, uminus, s, p, eps, status);
}
[[gnu::target("avx512f"), VELOR_NO_CONTRACTION]] void factor_lanes_8(
    int n, const double* d, const double* l, const double* ld, const double* lld,
    const double* lambda, double* lplus, double* uminus, double* s, double* p, double eps,
    LaneStatus status) {
  factor_lanes_body<8, Vec8, Mask8>(n, d, l, ld, lld, lambda, lplus, uminus, s, p, eps, status);
}
int widest_lanes() {
  static const int lanes = __builtin_cpu_supports("avx512f") ? 8
                           : __builtin_cpu_supports("avx")   ? 4
                                                             : 2;
  return lanes;
}
FactorLanes factor_lanes(int width) {
  return width == 8 ? factor_lanes_8 : width == 4 ? factor_lanes_4 : factor_lanes_2;
}
#else
int widest_lanes() { return 2; }
FactorLanes factor_lanes(int) { return factor_lanes_2; }
#endif

}  // namespace

namespace velor {

int TwistedBatch::width() { return widest_lanes(); }

void TwistedBatch::factor(int n, const double* d, const double* l, const double* ld,
                          const double* lld, const double* lambda, const int* twist,
                          const int* tag, int count) {
  const int w = width();
  n_ = n;
  lanes_ = std::min(count, w);
  stride_ = w;
  lambda_.assign(w, 0.0);
  tag_.assign(w, -1);
  fixed_twist_.assign(w, 0);
  for (int k = 0; k < w; ++k) {
    // Spare lanes repeat the last shift.
    lambda_[k] = lambda[std::min(k, lanes_ - 1)];
    fixed_twist_[k] = std::clamp(twist[std::min(k, lanes_ - 1)], 0, n);
    if (k < lanes_) tag_[k] = tag[k];
  }
  negatives_.assign(w, 0);
  saw_nan_.assign(w, 0);
  const size_t size = static_cast<size_t>(n) * w;
  lplus_.resize(size);
  uminus_.resize(size);
  s_.resize(size);
  p_.resize(size);
  twist_.assign(w, 0);
  gamma_.assign(w, 0.0);
  factor_lanes(w)(n, d, l, ld, lld, lambda_.data(), lplus_.data(), uminus_.data(), s_.data(),
                  p_.data(), xdlamch_("Precision", 9),
                  {fixed_twist_.data(), negatives_.data(), twist_.data(), gamma_.data(),
                   saw_nan_.data()});
}

int TwistedBatch::holds(int tag, double lambda, int twist) const {
  for (int k = 0; k < lanes_; ++k)
    if (tag_[k] == tag && lambda_[k] == lambda && fixed_twist_[k] == twist) return k;
  return -1;
}

void TwistedBatch::vector(int k, const double* d, const double* l, const double* ld,
                          const double* lld, double pivmin, double gaptol, double* z,
                          bool wantnc, int* negcnt, double* ztz, double* mingma, int* r,
                          int* isuppz, double* nrminv, double* resid, double* rqcorr,
                          double* work) const {
  const int one = 1, want = wantnc ? 1 : 0;
  if (saw_nan_[k]) {
    *r = fixed_twist_[k];
    xdlar1v_(&n_, &one, &n_, &lambda_[k], d, l, ld, lld, &pivmin, &gaptol, z, &want, negcnt,
             ztz, mingma, r, isuppz, nrminv, resid, rqcorr, work);
    return;
  }
  const Transforms f{lplus_.data() + k, uminus_.data() + k, s_.data() + k, p_.data() + k,
                     stride_};
  twisted_vector(f, 1, n_, {twist_[k], gamma_[k], false}, ld, gaptol, negatives_[k], wantnc,
                 false, {z, negcnt, ztz, mingma, r, isuppz, nrminv, resid, rqcorr});
}

}  // namespace velor
