// Twisted factorizations of one representation at several shifts in the
// lanes of one vector (see twisted_batch.h). Math names as in xdlar1v_.
#include <algorithm>
#include <cmath>

#include "twisted_batch.h"
#include "twisted_steps.h"
#include "vector_lanes.h"
#include "velor.h"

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

typedef double Vec2 __attribute__((vector_size(16)));
typedef double Vec4 __attribute__((vector_size(32)));
typedef double Vec8 __attribute__((vector_size(64)));
typedef long long Mask2 __attribute__((vector_size(16)));
typedef long long Mask4 __attribute__((vector_size(32)));
typedef long long Mask8 __attribute__((vector_size(64)));
constexpr long long kSignBit = static_cast<long long>(1ULL << 63);


// The fused fast transforms of xdlar1v_ and the twist index, for W shifts in
// the lanes of one vector: every lane computes exactly what the scalar code
// computes for its shift. Both transforms run over all rows in every lane; a
// lane with a fixed twist index r uses (and counts) only the rows of the
// stationary transform above r and those of the progressive one from r on,
// which are the values the scalar code computes.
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
FactorLanes factor_lanes(int width) {
  return width == 8 ? factor_lanes_8 : width == 4 ? factor_lanes_4 : factor_lanes_2;
}
#else
FactorLanes factor_lanes(int) { return factor_lanes_2; }
#endif

}  // namespace

namespace velor {

using twisted_steps::Transforms;

int TwistedBatch::width() { return vector_doubles(); }

void TwistedBatch::factor(int n, const double* d, const double* l, const double* ld,
                          const double* lld, const double* lambda, const int* twist,
                          const int* tag, int count) {
  const int w = width();
  lanes_ = 0;
  if (n <= 0 || count <= 0) return;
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
  kept_.assign(w, Kept{});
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

void TwistedBatch::complete(int k, const double* d, const double* l, const double* ld,
                            const double* lld, double pivmin, double gaptol, double* z,
                            bool wantnc, int* negcnt, double* ztz, double* mingma, int* r,
                            int* isuppz, double* nrminv, double* resid, double* rqcorr,
                            double* work) {
  const int one = 1, want = wantnc ? 1 : 0;
  if (saw_nan_[k]) {
    *r = fixed_twist_[k];
    xdlar1v_(&n_, &one, &n_, &lambda_[k], d, l, ld, lld, &pivmin, &gaptol, z, &want, negcnt,
             ztz, mingma, r, isuppz, nrminv, resid, rqcorr, work);
    return;
  }
  if (static_cast<size_t>(k) < kept_.size() && kept_[k].valid && kept_[k].gaptol == gaptol) {
    // The rows the computation writes: the support and the zero that ends it.
    const Kept& v = kept_[k];
    const int from = std::max(1, v.isuppz[0] - 1), to = std::min(n_, v.isuppz[1] + 1);
    const double* kept = kept_z_.data() + static_cast<size_t>(k) * n_;
    std::copy(kept + (from - 1), kept + to, z + (from - 1));
    *negcnt = wantnc ? negatives_[k] : -1;
    *ztz = v.ztz;
    *mingma = gamma_[k];
    *r = twist_[k];
    isuppz[0] = v.isuppz[0];
    isuppz[1] = v.isuppz[1];
    *nrminv = v.nrminv;
    *resid = v.resid;
    *rqcorr = v.rqcorr;
    return;
  }
  const Transforms f{lplus_.data() + k, uminus_.data() + k, s_.data() + k, p_.data() + k,
                     stride_};
  twisted_steps::vector_from_twist(f, 1, n_, {twist_[k], gamma_[k], false}, ld, gaptol,
                                   negatives_[k], wantnc, false,
                                   {z, negcnt, ztz, mingma, r, isuppz, nrminv, resid, rqcorr});
}

std::pair<double, int> TwistedBatch::correction(int k, const double* d, const double* l,
                                                const double* ld, const double* lld,
                                                double pivmin, double gaptol,
                                                double* scratch_z, double* work) {
  int negcnt = 0, r = 0, isuppz[2];
  double ztz, mingma, nrminv, resid, rqcorr;
  if (saw_nan_[k]) {
    complete(k, d, l, ld, lld, pivmin, gaptol, scratch_z, false, &negcnt, &ztz, &mingma, &r,
             isuppz, &nrminv, &resid, &rqcorr, work);
    return {rqcorr, r};
  }
  kept_z_.resize(static_cast<size_t>(stride_) * n_);
  kept_[k].valid = false;
  double* z = kept_z_.data() + static_cast<size_t>(k) * n_;
  complete(k, d, l, ld, lld, pivmin, gaptol, z, false, &negcnt, &ztz, &mingma, &r, isuppz,
           &nrminv, &resid, &rqcorr, work);
  kept_[k] = {gaptol, ztz, nrminv, resid, rqcorr, {isuppz[0], isuppz[1]}, true};
  return {rqcorr, r};
}

}  // namespace velor
