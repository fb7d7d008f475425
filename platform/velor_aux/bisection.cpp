// Bisection refinement of eigenvalue intervals: xdlarrb_ works on a
// representation L*D*L^T (counts by twisted factorization), xdlarrj_ on T itself.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "ldl_multisection.h"
#include "one_based.h"
#include "vector_lanes.h"
#include "velor.h"

namespace {

using velor::one_based;

// Number of eigenvalues of L*D*L^T below sigma, from the twisted
// factorization at index r (r = n: plain top-down stationary transform).
// The fast sweep has no guards; only when it produced a NaN (a zero pivot
// followed by infinity arithmetic) is it redone with tiny pivots replaced by
// -pivmin and an infinite quotient by its limit 1.
template <bool kGuarded>
int count_ldl_sweep(int n, const double* d, const double* lld, double sigma, double pivmin, int r,
                    bool& saw_nan, double& gamma_out) {
  int neg = 0;
  double t = -sigma;
  for (int j = 0; j < r - 1; ++j) {
    double dplus = d[j] + t;
    if constexpr (kGuarded) {
      if (std::fabs(dplus) < pivmin) dplus = -pivmin;
    }
    neg += dplus < 0.0;
    double q = t / dplus;
    if constexpr (kGuarded) {
      if (std::isnan(q)) q = 1.0;
    }
    t = q * lld[j] - sigma;
  }
  double p = d[n - 1] - sigma;
  for (int j = n - 2; j >= r - 1; --j) {
    double dminus = lld[j] + p;
    if constexpr (kGuarded) {
      if (std::fabs(dminus) < pivmin) dminus = -pivmin;
    }
    neg += dminus < 0.0;
    double q = p / dminus;
    if constexpr (kGuarded) {
      if (std::isnan(q)) q = 1.0;
    }
    p = q * d[j] - sigma;
  }
  const double gamma = (t + sigma) + p;
  saw_nan = std::isnan(gamma);
  gamma_out = kGuarded ? std::numeric_limits<double>::quiet_NaN() : gamma;
  if (gamma < 0.0 || (kGuarded && saw_nan)) ++neg;
  return neg;
}

// Count below sigma; `gamma` receives the twist pivot gamma_r(sigma) of the
// sweep, or NaN when the sweep needed the guards (the pivot is then no
// smooth function of sigma).
int count_ldl(int n, const double* d, const double* lld, double sigma, double pivmin, int r,
              double& gamma) {
  bool saw_nan = false;
  const int neg = count_ldl_sweep<false>(n, d, lld, sigma, pivmin, r, saw_nan, gamma);
  if (!saw_nan) return neg;
  return count_ldl_sweep<true>(n, d, lld, sigma, pivmin, r, saw_nan, gamma);
}

int count_ldl(int n, const double* d, const double* lld, double sigma, double pivmin, int r) {
  double gamma = 0.0;
  return count_ldl(n, d, lld, sigma, pivmin, r, gamma);
}

// Counts at K shifts in one sweep: the divisions of independent sequences
// overlap in the pipeline, which a single sequence cannot do. The lanes are
// kept in vectors of W doubles so that each packed division serves W shifts
// (scalar code issues one division per shift). Every lane computes exactly
// what count_ldl does, whatever the vector width.
template <int K, int W>
[[gnu::always_inline]] inline void count_ldl_lanes_body(int n, const double* d, const double* lld,
                                                        const double* sigma, double pivmin, int r,
                                                        int* neg_out, double* gamma_out) {
  static_assert(K % W == 0);
  typedef double Vec __attribute__((vector_size(8 * W)));
  typedef long long Mask __attribute__((vector_size(8 * W)));
  constexpr int V = K / W;
  Vec sig[V], t[V], p[V];
  Mask neg[V];
  for (int v = 0; v < V; ++v) {
    for (int lane = 0; lane < W; ++lane) sig[v][lane] = sigma[W * v + lane];
    t[v] = -sig[v];
    neg[v] = Mask{};
  }
  for (int j = 0; j < r - 1; ++j) {
    const double dj = d[j], lj = lld[j];
    for (int v = 0; v < V; ++v) {
      const Vec dplus = dj + t[v];
      neg[v] -= dplus < 0.0;  // a true comparison is -1 in each lane
      t[v] = (t[v] / dplus) * lj - sig[v];
    }
  }
  for (int v = 0; v < V; ++v) p[v] = d[n - 1] - sig[v];
  for (int j = n - 2; j >= r - 1; --j) {
    const double dj = d[j], lj = lld[j];
    for (int v = 0; v < V; ++v) {
      const Vec dminus = lj + p[v];
      neg[v] -= dminus < 0.0;
      p[v] = (p[v] / dminus) * dj - sig[v];
    }
  }
  for (int k = 0; k < K; ++k) {
    const int v = k / W, lane = k % W;
    const double gamma = (t[v][lane] + sig[v][lane]) + p[v][lane];
    if (std::isnan(gamma)) {
      neg_out[k] = count_ldl(n, d, lld, sigma[k], pivmin, r, gamma_out[k]);
    } else {
      neg_out[k] = static_cast<int>(neg[v][lane]) + (gamma < 0.0);
      gamma_out[k] = gamma;
    }
  }
}

// Two-wide vectors: the baseline instruction set.
template <int K>
void count_ldl_lanes(int n, const double* d, const double* lld, const double* sigma,
                     double pivmin, int r, int* neg_out, double* gamma_out) {
  count_ldl_lanes_body<K, 2>(n, d, lld, sigma, pivmin, r, neg_out, gamma_out);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Wider vectors where the processor has them. The chains of divisions are
// latency bound: a packed division of four costs about as much as one of
// two, and with eight-wide vectors sixty-four shifts (eight independent
// vectors) take about the time of sixteen. Every lane must round as above:
// the eight-wide instruction set has fused multiply-adds, so contraction is
// switched off for those kernels.
constexpr int kQuad = 16, kOctet = 32, kWidest = 64;
[[gnu::target("avx")]] void count_ldl_lanes_quad(int n, const double* d, const double* lld,
                                                 const double* sigma, double pivmin, int r,
                                                 int* neg_out, double* gamma_out) {
  count_ldl_lanes_body<kQuad, 4>(n, d, lld, sigma, pivmin, r, neg_out, gamma_out);
}
[[gnu::target("avx512f"), VELOR_NO_CONTRACTION]] void count_ldl_lanes_octet(
    int n, const double* d, const double* lld, const double* sigma, double pivmin, int r,
    int* neg_out, double* gamma_out) {
  count_ldl_lanes_body<kOctet, 8>(n, d, lld, sigma, pivmin, r, neg_out, gamma_out);
}
[[gnu::target("avx512f"), VELOR_NO_CONTRACTION]] void count_ldl_lanes_widest(
    int n, const double* d, const double* lld, const double* sigma, double pivmin, int r,
    int* neg_out, double* gamma_out) {
  count_ldl_lanes_body<kWidest, 8>(n, d, lld, sigma, pivmin, r, neg_out, gamma_out);
}
// The widest sweep the processor runs at about the cost of one of eight
// shifts: 64 with eight-wide vectors, 16 with four-wide ones, else 8.
int lanes_available() {
  const int width = velor::vector_doubles();
  return width == 8 ? kWidest : width == 4 ? kQuad : 8;
}
#else
constexpr int kQuad = 16, kOctet = 32, kWidest = 64;
void count_ldl_lanes_quad(int n, const double* d, const double* lld, const double* sigma,
                          double pivmin, int r, int* neg_out, double* gamma_out) {
  count_ldl_lanes<kQuad>(n, d, lld, sigma, pivmin, r, neg_out, gamma_out);
}
void count_ldl_lanes_octet(int n, const double* d, const double* lld, const double* sigma,
                           double pivmin, int r, int* neg_out, double* gamma_out) {
  count_ldl_lanes<kOctet>(n, d, lld, sigma, pivmin, r, neg_out, gamma_out);
}
void count_ldl_lanes_widest(int n, const double* d, const double* lld, const double* sigma,
                            double pivmin, int r, int* neg_out, double* gamma_out) {
  count_ldl_lanes<kWidest>(n, d, lld, sigma, pivmin, r, neg_out, gamma_out);
}
int lanes_available() { return 8; }
#endif

// Counts at any number of shifts: as many per sweep as lanes_available()
// allows (64, 32, 16, 8 or 4 lanes), padding the last group with repeats of
// its final shift. The grouping does not change any count. `use(k, count,
// gamma)` receives the twist pivot of each sweep as well (see count_ldl).
template <class Shift, class Use>
void count_ldl_many(int n, const double* d, const double* lld, double pivmin, int r, int how_many,
                    Shift shift, Use use) {
  constexpr int kWide = 8, kNarrow = 4;
  const int most = lanes_available();
  for (int base = 0; base < how_many;) {
    const int left = how_many - base;
    if (left == 1) {
      double gamma = 0.0;
      const int neg = count_ldl(n, d, lld, shift(base), pivmin, r, gamma);
      use(base, neg, gamma);
      ++base;
      continue;
    }
    double sig[kWidest], gamma[kWidest];
    int neg[kWidest];
    int width = kNarrow;
    if (most >= kWidest && left > kOctet) width = kWidest;
    else if (most >= kWidest && left > kQuad) width = kOctet;
    else if (most >= kQuad && left > kWide) width = kQuad;
    else if (left >= kWide - 1) width = kWide;
    const int used = std::min(width, left);
    for (int k = 0; k < width; ++k) sig[k] = shift(base + std::min(k, used - 1));
    switch (width) {
      case kWidest: count_ldl_lanes_widest(n, d, lld, sig, pivmin, r, neg, gamma); break;
      case kOctet: count_ldl_lanes_octet(n, d, lld, sig, pivmin, r, neg, gamma); break;
      case kQuad: count_ldl_lanes_quad(n, d, lld, sig, pivmin, r, neg, gamma); break;
      case kWide: count_ldl_lanes<kWide>(n, d, lld, sig, pivmin, r, neg, gamma); break;
      default: count_ldl_lanes<kNarrow>(n, d, lld, sig, pivmin, r, neg, gamma); break;
    }
    for (int k = 0; k < used; ++k) use(base + k, neg[k], gamma[k]);
    base += used;
  }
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

// Widens [left, right] with doubling steps until eigenvalues first..last
// (1-based) lie inside for the given counting function: count(left) <
// first and count(right) >= last. False when that takes too many steps.
template <class Count>
bool widen_to_bracket(int first, int last, double& left, double& right, double pivmin,
                      int maxitr, Count count) {
  double back = std::max(right - left, 2.0 * pivmin) * 0.5;
  if (back <= 0.0 || std::isnan(back)) back = 2.0 * pivmin;
  for (int k = 0; count(left) > first - 1; ++k) {
    if (k > 4 * maxitr) return false;
    left -= back;
    back *= 2.0;
  }
  back = std::max(right - left, 2.0 * pivmin) * 0.5;
  for (int k = 0; count(right) < last; ++k) {
    if (k > 4 * maxitr) return false;
    right += back;
    back *= 2.0;
  }
  return true;
}

// Widens [left, right] until it brackets eigenvalue `index` (1-based) for the
// given counting function, then bisects until `done(left, right)` holds.
// Returns false when the interval could not be made to bracket or bisection
// ran out of steps without the interval collapsing.
template <class Count, class Done>
bool bracket_and_bisect(int index, double& left, double& right, double pivmin, int maxitr,
                        Count count, Done done) {
  if (!widen_to_bracket(index, index, left, right, pivmin, maxitr, count)) return false;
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
  return velor::bisection_steps(spdiam, pivmin) + 60;
}

}  // namespace

// W, WERR, WGAP are indexed from IFIRST - OFFSET: eigenvalue i sits at i - OFFSET.
// All intervals are bracketed and refined together, several counts per sweep.
// An interval that holds only its own eigenvalue lambda_i is narrowed by a
// safeguarded interpolation step. Every counting sweep yields the twist pivot
// gamma_r(sigma) for free, and f = 1/gamma_r = sum_k z_k(r)^2 / (lambda_k -
// sigma) has its only pole between lambda_(i-1) and lambda_(i+1) at lambda_i.
// Three points there fit f = a / (lambda - sigma) + b (two: b = 0), whose
// pole is the next estimate: exact when the rest of the sum is constant, and
// converging superlinearly where halving gains one bit per count. Counts
// straddle each estimate so that both ends move; an estimate outside the
// interval, or a step that does not halve it, is followed by a halving step.
// The model fits where z_i(r) is not small against the rest of the sum: at a
// twist index chosen for the eigenvector (singletons) it takes over at once;
// at the bottom row (clusters) it often does only once the interval is narrow.
extern "C" void xdlarrb_(const int* n, const double* d, const double* lld, const int* ifirst,
                         const int* ilast, const double* rtol1, const double* rtol2,
                         const int* offset, double* w, double* wgap, double* werr, double*,
                         int*, const double* pivmin, const double* spdiam, const int* twist,
                         int* info) {
  *info = 0;
  const int nn = *n;
  if (nn <= 0 || *ilast < *ifirst) return;
  auto W = one_based(w);
  auto WERR = one_based(werr);
  auto WGAP = one_based(wgap);
  int r = *twist;
  if (r < 1 || r > nn) r = nn;
  const int maxitr = max_bisection_steps(*spdiam, *pivmin);
  const double pmin = *pivmin;
  constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

  struct Interval {
    int index;  // eigenvalue number
    double left, right, gap, step;
    int count_left = -1, count_right = -1;  // counts at the ends (-1: not known)
    double last_estimate = kUnknown;  // previous interpolated estimate
    bool interpolating = false;       // this round probes around an estimate
    bool halve_next = false;          // the last interpolation step did not halve
    // The latest points (sigma, 1/gamma_r) strictly between lambda_(i-1) and
    // lambda_(i+1), newest first.
    int points = 0;
    double at[3] = {}, f[3] = {};
    void remember(double sigma, int count, double gamma) {
      if (count != index - 1 && count != index) return;
      if (!(gamma != 0.0) || !std::isfinite(gamma)) return;
      for (int k = 0; k < points; ++k)
        if (at[k] == sigma) return;
      for (int k = 2; k > 0; --k) {
        at[k] = at[k - 1];
        f[k] = f[k - 1];
      }
      at[0] = sigma;
      f[0] = 1.0 / gamma;
      points = std::min(points + 1, 3);
    }
    // Pole of a / (lambda - sigma) + b through the three points, or of
    // a / (lambda - sigma) through two (NaN when they do not determine one).
    double pole() const {
      if (points < 2) return kUnknown;
      if (points == 2) return at[0] - (at[1] - at[0]) / (f[0] / f[1] - 1.0);
      const double ratio = ((f[0] - f[1]) * (at[1] - at[2])) / ((f[1] - f[2]) * (at[0] - at[1]));
      return (ratio * at[0] - at[2]) / (ratio - 1.0);
    }
  };
  std::vector<Interval> iv;
  iv.reserve(*ilast - *ifirst + 1);
  for (int i = *ifirst; i <= *ilast; ++i) {
    const int ii = i - *offset;
    const double rgap = WGAP(ii);
    const double lgap = ii > 1 ? std::max(0.0, WGAP(ii - 1)) : rgap;
    iv.push_back({i, W(ii) - WERR(ii), W(ii) + WERR(ii), std::min(lgap, rgap), 0.0});
  }
  // Width below which an interval is converged (strictly below, see converged).
  auto target_width = [&](const Interval& v) {
    const double mag = std::max(std::fabs(v.left), std::fabs(v.right));
    return std::max({*rtol1 * v.gap, *rtol2 * mag, 2.0 * pmin});
  };
  auto converged = [&](const Interval& v) {
    const double width = v.right - v.left;
    const double mag = std::max(std::fabs(v.left), std::fabs(v.right));
    return width < *rtol1 * v.gap || width < *rtol2 * mag || width <= 2.0 * pmin;
  };

  // Widen every interval until it brackets its eigenvalue; both ends of all
  // intervals are checked in the same sweeps. When the intervals are few,
  // the first sweep also counts at interior points (spare lanes of a sweep
  // cost little), which narrow every interval whose ends hold. Sixteen
  // points per sweep with four-wide vectors, eight without: more only pay
  // where many intervals share the sweeps (they do, see count_ldl_many),
  // not as more points per interval.
  const int points_per_sweep = lanes_available() >= kQuad ? kQuad : 8;
  struct Check {
    int interval;
    int side;  // -1: left end, +1: right end, 0: interior point
    double at;
  };
  struct Bracket {
    double at;
    int count;  // -1: nothing found (this sweep) or not known
  };
  const int intervals = static_cast<int>(iv.size());
  const int interior =
      2 * intervals < points_per_sweep ? (points_per_sweep - 2 * intervals) / intervals : 0;
  std::vector<Check> pending, still_pending;
  for (int k = 0; k < intervals; ++k) {
    Interval& v = iv[k];
    v.step = std::max(v.right - v.left, 2.0 * pmin) * 0.5;
    if (!(v.step > 0.0)) v.step = 2.0 * pmin;
    pending.push_back({k, -1, v.left});
    pending.push_back({k, 1, v.right});
    for (int j = 1; j <= interior; ++j) {
      const double at = v.left + (v.right - v.left) * (static_cast<double>(j) / (interior + 1));
      if (at > v.left && at < v.right) pending.push_back({k, 0, at});
    }
  }
  // Per interval: the ends that hold, and the narrowest bracket including
  // interior points.
  std::vector<Bracket> left_end(intervals), right_end(intervals), low(intervals), high(intervals);
  for (int round = 0; !pending.empty(); ++round) {
    if (round > 4 * maxitr) {
      *info = 1;
      return;
    }
    for (const Check& c : pending) {
      left_end[c.interval] = right_end[c.interval] = low[c.interval] = high[c.interval] = {0.0, -1};
    }
    count_ldl_many(
        nn, d, lld, pmin, r, static_cast<int>(pending.size()), [&](int k) { return pending[k].at; },
        [&](int k, int neg, double gamma) {
          const Check& c = pending[k];
          Interval& v = iv[c.interval];
          v.remember(c.at, neg, gamma);
          const bool below = neg <= v.index - 1;  // eigenvalue index lies above c.at
          if (c.side < 0 && below) left_end[c.interval] = {c.at, neg};
          if (c.side > 0 && !below) right_end[c.interval] = {c.at, neg};
          if (c.side < 0 && !below) return;
          if (c.side > 0 && below) return;
          Bracket& b = below ? low[c.interval] : high[c.interval];
          if (b.count < 0 || (below ? c.at > b.at : c.at < b.at)) b = {c.at, neg};
        });
    still_pending.clear();
    for (const Check& c : pending) {
      if (c.side == 0) continue;
      const int k = c.interval;
      Interval& v = iv[k];
      Bracket found = c.side < 0 ? low[k] : high[k];
      // Rounding may make counts non-monotone; then only the end counts.
      if (low[k].count >= 0 && high[k].count >= 0 && !(low[k].at < high[k].at))
        found = c.side < 0 ? left_end[k] : right_end[k];
      if (found.count < 0) {
        (c.side < 0 ? v.left : v.right) += c.side * v.step;
        v.step *= 2.0;
        still_pending.push_back({k, c.side, c.side < 0 ? v.left : v.right});
      } else if (c.side < 0) {
        v.left = found.at;
        v.count_left = found.count;
      } else {
        v.right = found.at;
        v.count_right = found.count;
      }
    }
    pending.swap(still_pending);
  }

  // Refine all unconverged intervals together. With few intervals each one
  // that is not isolated gets several interior points per sweep
  // (multisection), so that the sweeps stay full.
  std::vector<int> active;
  for (int k = 0; k < static_cast<int>(iv.size()); ++k)
    if (!converged(iv[k])) active.push_back(k);
  struct Probe {
    int interval;
    double at;
  };
  std::vector<Probe> probes;
  // The new ends of each interval (count -1: not known).
  std::vector<Bracket> new_left(iv.size()), new_right(iv.size());
  std::vector<int> still;
  auto take = [&](const Probe& pr, int neg, double gamma) {
    iv[pr.interval].remember(pr.at, neg, gamma);
    if (neg >= iv[pr.interval].index) {
      if (pr.at < new_right[pr.interval].at) new_right[pr.interval] = {pr.at, neg};
    } else if (pr.at > new_left[pr.interval].at) {
      new_left[pr.interval] = {pr.at, neg};
    }
  };
  for (int round = 0; !active.empty(); ++round) {
    if (round > 2 * maxitr) {
      *info = 1;
      return;
    }
    const int per = std::max(1, points_per_sweep / static_cast<int>(active.size()));
    probes.clear();
    for (int k : active) {
      Interval& v = iv[k];
      new_left[k] = {v.left, v.count_left};
      new_right[k] = {v.right, v.count_right};
      const bool isolated = v.count_left == v.index - 1 && v.count_right == v.index;
      const double estimate = isolated && !v.halve_next ? v.pole() : kUnknown;
      const double width = v.right - v.left;
      v.interpolating = false;
      if (estimate > v.left && estimate < v.right) {
        // Pairs at distances delta, 8 delta, 64 delta, ... where the sweep
        // has room, in case the estimate is worse than the last step suggests;
        // the first estimate is trusted to width / 16 at the widest pair.
        const int pairs = std::max(1, per / 2);
        double delta = 0.45 * target_width(v);
        if (!std::isnan(v.last_estimate))
          delta = std::max(delta, std::fabs(estimate - v.last_estimate));
        else
          delta = std::max(delta, width / 16.0 / std::pow(8.0, pairs - 1));
        v.last_estimate = estimate;
        const size_t before = probes.size();
        for (int pair = 0; pair < pairs; ++pair, delta *= 8.0) {
          const double below = estimate - delta, above = estimate + delta;
          if (below > v.left && below < v.right) probes.push_back({k, below});
          if (above > v.left && above < v.right) probes.push_back({k, above});
        }
        v.interpolating = probes.size() > before;
        if (v.interpolating) continue;
      }
      v.halve_next = false;
      for (int j = 1; j <= per; ++j) {
        const double at = v.left + width * (static_cast<double>(j) / (per + 1));
        if (at > v.left && at < v.right) probes.push_back({k, at});
      }
    }
    count_ldl_many(
        nn, d, lld, pmin, r, static_cast<int>(probes.size()), [&](int k) { return probes[k].at; },
        [&](int k, int neg, double gamma) { take(probes[k], neg, gamma); });
    still.clear();
    for (int k : active) {
      Interval& v = iv[k];
      const double old_width = v.right - v.left;
      // Rounding may make counts non-monotone; keep a valid interval.
      if (new_left[k].at < new_right[k].at) {
        v.left = new_left[k].at;
        v.count_left = new_left[k].count;
      } else {
        v.left = std::min(v.left, new_right[k].at);
        v.count_left = -1;
      }
      v.right = new_right[k].at;
      v.count_right = new_right[k].count;
      if (v.interpolating && v.right - v.left > 0.5 * old_width) {
        v.halve_next = true;
        v.last_estimate = kUnknown;
      }
      const double next = 0.5 * (v.left + v.right);
      // Stop when converged or when no representable point is left inside.
      if (!converged(v) && next > v.left && next < v.right) still.push_back(k);
    }
    active.swap(still);
  }

  for (const Interval& v : iv) {
    const int ii = v.index - *offset;
    W(ii) = 0.5 * (v.left + v.right);
    WERR(ii) = 0.5 * (v.right - v.left);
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

namespace velor {

bool ldl_multisection(int n, const double* d, const double* lld, int ifirst, int ilast,
                      double lo, double hi, double rtol, double pivmin, double* w, double* werr) {
  if (n <= 0 || ilast < ifirst) return true;
  const int maxitr = max_bisection_steps(hi - lo, pivmin);
  auto count = [&](double sigma) { return count_ldl(n, d, lld, sigma, pivmin, n); };
  // The grid's root interval: the same for every caller of the representation.
  if (!widen_to_bracket(1, n, lo, hi, pivmin, maxitr, count)) return false;

  // A cell of the grid with the eigenvalues whose counts lead into it.
  struct Cell {
    double left, right;
    int first, last;
  };
  auto settled = [&](const Cell& c) {
    const double width = c.right - c.left;
    const double mid = 0.5 * (c.left + c.right);
    return width < rtol * std::max(std::fabs(c.left), std::fabs(c.right)) ||
           width <= 2.0 * pivmin || !(mid > c.left && mid < c.right);
  };
  auto settle = [&](const Cell& c) {
    for (int i = c.first; i <= c.last; ++i) {
      w[i - ifirst] = 0.5 * (c.left + c.right);
      werr[i - ifirst] = 0.5 * (c.right - c.left);
    }
  };

  // Each sweep counts at the midpoints of the next `levels` generations of
  // every open cell (a full sweep holds sixteen shifts). Which cells a sweep
  // looks ahead into does not change the cells reached: the descent below
  // stops at the first settled cell, as one level per sweep would.
  constexpr int kShiftsPerSweep = 16;
  std::vector<Cell> open{{lo, hi, ifirst, ilast}}, next;
  std::vector<double> points;
  std::vector<int> counts;
  std::vector<std::pair<double, double>> span;
  struct Node {
    Cell cell;
    int heap;
  };
  std::vector<Node> stack;
  for (int round = 0; !open.empty(); ++round) {
    if (round > maxitr) return false;
    int levels = 1;
    while (levels < 4 &&
           static_cast<int>(open.size()) * ((2 << levels) - 1) <= kShiftsPerSweep)
      ++levels;
    // Midpoints of the subtree of every cell, in heap order (node k has
    // children 2k+1 and 2k+2).
    const int per_cell = (1 << levels) - 1;
    points.assign(open.size() * per_cell, 0.0);
    for (size_t c = 0; c < open.size(); ++c) {
      double* p = points.data() + c * per_cell;
      span.resize(per_cell);
      span[0] = {open[c].left, open[c].right};
      for (int k = 0; k < per_cell; ++k) {
        const double mid = 0.5 * (span[k].first + span[k].second);
        p[k] = mid;
        if (2 * k + 2 < per_cell) {
          span[2 * k + 1] = {span[k].first, mid};
          span[2 * k + 2] = {mid, span[k].second};
        }
      }
    }
    counts.assign(points.size(), 0);
    count_ldl_many(n, d, lld, pivmin, n, static_cast<int>(points.size()),
                   [&](int k) { return points[k]; },
                   [&](int k, int neg, double) { counts[k] = neg; });

    next.clear();
    for (size_t c = 0; c < open.size(); ++c) {
      const int* cnt = counts.data() + c * per_cell;
      // Descend through the counted generations.
      stack.assign(1, Node{open[c], 0});
      while (!stack.empty()) {
        const Node node = stack.back();
        stack.pop_back();
        if (settled(node.cell)) {
          settle(node.cell);
          continue;
        }
        if (node.heap >= per_cell) {
          next.push_back(node.cell);
          continue;
        }
        // Eigenvalue i lies left of the midpoint when count(mid) >= i.
        const double mid = 0.5 * (node.cell.left + node.cell.right);
        const int below = cnt[node.heap];
        const Cell left{node.cell.left, mid, node.cell.first, std::min(node.cell.last, below)};
        const Cell right{mid, node.cell.right, std::max(node.cell.first, below + 1),
                         node.cell.last};
        if (left.first <= left.last) stack.push_back({left, 2 * node.heap + 1});
        if (right.first <= right.last) stack.push_back({right, 2 * node.heap + 2});
      }
    }
    open.swap(next);
  }
  return true;
}

}  // namespace velor
