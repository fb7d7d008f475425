// Splits T into unreduced blocks and gives every block with wanted
// eigenvalues a root representation T_block - sigma*I = L*D*L^T with little
// element growth, plus eigenvalue approximations of that representation
// (dqds when most of the block's eigenvalues are wanted, else bisection).
#include <algorithm>
#include <cmath>

#include "one_based.h"
#include "root_representation_steps.h"
#include "velor.h"

using velor::one_based;
namespace root_steps = velor::root_steps;

namespace velor::root_steps {

namespace {
// Up to six factorizations are tried. Rejections one to four step sigma outward, the fifth jumps
// past the block's Gerschgorin bound, and a sixth makes block_root return 2.
constexpr int kMaxTry = 6;
constexpr double kMaxGrowth = 64.0;
constexpr double kHundred = 100.0;
constexpr double kFourth = 0.25;
constexpr double kPert = 8.0;
}  // namespace

// One pass, with eold carrying |E(i-1)| so that each radius is the sum of the two neighbouring
// off-diagonals. E(n) must be zeroed first, or the last row would pick up a stray term. For D =
// (2, 2) and E(1) = 1 both rows give [1, 3].
Bounds gerschgorin(int n, const double* d, double* e, double* gers, double safmin, double& pivmin) {
  auto D = one_based(d);
  auto E = one_based(e);
  auto GERS = one_based(gers);
  E(n) = 0.0;
  double gl = D(1), gu = D(1), emax = 0.0, eold = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double eabs = std::fabs(E(i));
    emax = std::max(emax, eabs);
    const double tmp = eabs + eold;
    GERS(2 * i - 1) = D(i) - tmp;
    gl = std::min(gl, GERS(2 * i - 1));
    GERS(2 * i) = D(i) + tmp;
    gu = std::max(gu, GERS(2 * i));
    eold = eabs;
  }
  // The floor of 1 keeps pivmin at SAFMIN or above when the off-diagonals are tiny or zero.
  pivmin = safmin * std::max(1.0, emax * emax);
  return {gl, gu};
}

// Candidates are built in WORK: pivots in 1..in, multipliers from in+1, reciprocal pivots from
// 2*in+1. D and E are written only after acceptance, since each retry has to start from the
// original T entries.
int block_root(int n, int ibegin, int iend, double* d, double* e, const double* e2,
               const double* gers, double pivmin, const Wanted& wanted, double* work,
               BlockRoot& root) {
  auto D = one_based(d);
  auto E = one_based(e);
  auto E2 = one_based(e2);
  auto GERS = one_based(gers);
  auto WORK = one_based(work);
  // The wanted approximations of the bisection path, 1..mb.
  auto W = one_based(wanted.w);
  auto WERR = one_based(wanted.werr);
  auto WGAP = one_based(wanted.wgap);
  const bool all = wanted.path == Path::kAll;
  const bool usedqd = wanted.path != Path::kBisection;
  const int in = iend - ibegin + 1;
  const int mb = wanted.count, indl = wanted.first, indu = wanted.last;
  const double vl = wanted.vl, vu = wanted.vu;
  const double eps = xdlamch_("P", 1);
  // A coarse tolerance is enough here, because the extremal eigenvalues only place the shift and
  // the probe points.
  const double rtl = std::sqrt(eps);

  double bgl = D(ibegin), bgu = D(ibegin);
  for (int i = ibegin; i <= iend; ++i) {
    bgl = std::min(GERS(2 * i - 1), bgl);
    bgu = std::max(GERS(2 * i), bgu);
  }
  double spdiam = bgu - bgl;

  // Extremal eigenvalue estimates of the block.
  double isleft, isrght;
  if (usedqd) {
    double tmp, tmp1;
    int iinfo = 0;
    const int one = 1;
    // The same search runs twice, for eigenvalue 1 and for eigenvalue `in`. tmp is the
    // approximation and tmp1 its error bound.
    xdlarrk_(&in, &one, &bgl, &bgu, D.at(ibegin), E2.at(ibegin), &pivmin, &rtl, &tmp, &tmp1,
             &iinfo);
    if (iinfo != 0) return -1;
    // The estimate is pushed outward by its error and a rounding margin, then clamped to the
    // Gerschgorin bound, which no eigenvalue can pass.
    isleft = std::max(bgl, tmp - tmp1 - kHundred * eps * std::fabs(tmp - tmp1));
    xdlarrk_(&in, &in, &bgl, &bgu, D.at(ibegin), E2.at(ibegin), &pivmin, &rtl, &tmp, &tmp1,
             &iinfo);
    if (iinfo != 0) return -1;
    isrght = std::min(bgu, tmp + tmp1 + kHundred * eps * std::fabs(tmp + tmp1));
    // On the dqds paths this tighter width replaces the Gerschgorin width, and so also scales the
    // probe points, the retreat step and the growth limit. The bisection path keeps the
    // Gerschgorin width.
    spdiam = isrght - isleft;
  } else {
    isleft = std::max(bgl, W(1) - WERR(1) - kHundred * eps * std::fabs(W(1) - WERR(1)));
    isrght = std::min(bgu, W(mb) + WERR(mb) + kHundred * eps * std::fabs(W(mb) + WERR(mb)));
  }

  // Probe points at the quarter and three-quarter points.
  double s1, s2;
  if (usedqd) {
    s1 = isleft + kFourth * spdiam;
    s2 = isrght - kFourth * spdiam;
  } else {
    // Only the part of the block's range that overlaps (vl, vu] matters here, so the probes sit at
    // the quarter points of that overlap.
    const double tmp = std::min(isrght, vu) - std::max(isleft, vl);
    s1 = std::max(isleft, vl) + kFourth * tmp;
    s2 = std::min(isrght, vu) - kFourth * tmp;
  }
  int cnt = 0, cnt1 = 0, cnt2 = 0;
  if (mb > 1) {
    int iinfo = 0;
    // cnt1 and cnt2 receive the numbers of eigenvalues up to s1 and up to s2. With a single wanted
    // eigenvalue they stay 0 and are not consulted.
    xdlarrc_("T", &in, &s1, &s2, D.at(ibegin), E.at(ibegin), &pivmin, &cnt, &cnt1, &cnt2, &iinfo,
             1);
  }

  // Shift to the end with more wanted eigenvalues nearby.
  double sigma, sgndef;
  if (mb == 1) {
    sigma = bgl;
    sgndef = 1.0;
  } else if (cnt1 - indl >= indu - cnt2) {
    // Left end. With indl = 1, indu = 10, cnt1 = 4 and cnt2 = 8 the test compares 4 - 1 = 3 with
    // 10 - 8 = 2, so the left end wins; a tie goes left too.
    sgndef = 1.0;
    if (all) sigma = std::max(isleft, bgl);
    else if (usedqd) sigma = isleft;
    else sigma = std::max(isleft, vl);
  } else {
    sgndef = -1.0;
    if (all) sigma = std::min(isrght, bgu);
    else if (usedqd) sigma = isrght;
    else sigma = std::min(isrght, vu);
  }

  // Retreat step when a representation is rejected.
  double tau;
  // The dqds paths start with a step near rounding level, to stay close to the spectrum's end. The
  // bisection path steps by half a typical gap, but at least by the error of the end eigenvalue:
  // approximations 1, 2, 3 with zero errors and gaps of 1 give tau = 0.5.
  if (usedqd) {
    tau = spdiam * eps * n + 2.0 * pivmin;
  } else if (mb > 1) {
    const double clwdth = W(mb) + WERR(mb) - W(1) - WERR(1);
    const double avgap = std::fabs(clwdth / (mb - 1));
    if (sgndef == 1.0) tau = std::max(0.5 * std::max(WGAP(1), avgap), WERR(1));
    else tau = std::max(0.5 * std::max(WGAP(mb - 1), avgap), WERR(mb));
  } else {
    tau = WERR(1);
  }

  // Factor T_block - sigma*I, retreating until the growth is acceptable.
  bool accepted = false;
  for (int idum = 1; idum <= kMaxTry; ++idum) {
    double dpivot = D(ibegin) - sigma;
    WORK(1) = dpivot;
    double dmax = std::fabs(WORK(1));
    // The dqds paths need a definite matrix, because xdlarre_ later passes on absolute values of
    // the pivots. Every pivot must therefore have the sign of sgndef; the bisection path accepts
    // mixed signs.
    bool sign_ok = !(usedqd && sgndef * dpivot < 0.0);
    for (int j = 1; j <= in - 1; ++j) {
      const int i = ibegin + j - 1;
      WORK(2 * in + j) = 1.0 / WORK(j);
      const double lj = E(i) * WORK(2 * in + j);
      WORK(in + j) = lj;
      dpivot = (D(i + 1) - sigma) - lj * E(i);
      WORK(j + 1) = dpivot;
      // std::max(dmax, NaN) would return dmax and lose the NaN, so it is assigned explicitly. Once
      // there it stays, since comparisons with NaN are false.
      dmax = std::isnan(dpivot) ? dpivot : std::max(dmax, std::fabs(dpivot));
      if (usedqd && sgndef * dpivot < 0.0) sign_ok = false;
    }
    // NaN growth (a zero pivot) is a rejection too.
    if (std::isnan(dmax)) sign_ok = false;
    if (dmax <= kMaxGrowth * spdiam && sign_ok) {
      accepted = true;
      break;
    }
    // Every retreat moves sigma by at least a few ulps: when an extremal
    // eigenvalue coincides with its Gerschgorin bound (e.g. a 2x2 block with
    // equal diagonal), steps of SPDIAM*EPS*N alone can round to no move.
    if (idum == kMaxTry - 1) {
      if (sgndef == 1.0)
        sigma = bgl - 2.0 * spdiam * eps * n - 4.0 * pivmin - 4.0 * eps * std::fabs(bgl);
      else
        sigma = bgu + 2.0 * spdiam * eps * n + 4.0 * pivmin + 4.0 * eps * std::fabs(bgu);
    } else {
      // Subtracting sgndef * step moves sigma away from the spectrum: left for +1, right for -1.
      // While tau exceeds the ulp floor, doubling puts the attempts at 1, 3, 7 and 15 times the
      // first tau from the start.
      sigma -= sgndef * std::max(tau, 2.0 * eps * std::fabs(sigma));
      tau *= 2.0;
    }
  }
  if (!accepted) return 2;

  // Store the representation in place.
  E(iend) = sigma;
  for (int j = 1; j <= in; ++j) D(ibegin + j - 1) = WORK(j);
  for (int j = 1; j <= in - 1; ++j) E(ibegin + j - 1) = WORK(in + j);

  if (mb > 1) {
    // Small random perturbation: breaks up tight clusters that would
    // otherwise defeat the relative-gap tests; reproducible per block.
    int iseed[4] = {1, 1, 1, 1};
    // Distribution 2 is uniform on (-1, 1). The draws, in for D and in - 1 for L, overwrite the
    // factors in WORK, so this must follow the copy into D and E.
    const int count = 2 * in - 1, idist = 2;
    xdlarnv_(&idist, iseed, &count, work);
    for (int i = 1; i <= in - 1; ++i) {
      D(ibegin + i - 1) *= 1.0 + eps * kPert * WORK(i);
      E(ibegin + i - 1) *= 1.0 + eps * kPert * WORK(in + i);
    }
    D(iend) *= 1.0 + eps * 4.0 * WORK(in);
  }

  root = {sigma, sgndef, isleft, isrght, spdiam};
  return 0;
}

}  // namespace velor::root_steps

namespace {
// The comparison is strict: in a block of 10, 5 wanted eigenvalues go to bisection and 6 to dqds.
constexpr double kDqdsFraction = 0.5;
}  // namespace

// On return W holds eigenvalues of the shifted blocks, so an eigenvalue of T is W plus the sigma
// in its block's last E entry. If a block fails, the routine returns at once with *m counting the
// blocks finished before it.
extern "C" void xdlarre_(const char* range, const int* n_in, double* vl, double* vu,
                         const int* il, const int* iu, double* d, double* e, double* e2,
                         const double* rtol1, const double* rtol2, const double* spltol,
                         int* nsplit, int* isplit, int* m, double* w, double* werr, double* wgap,
                         int* iblock, int* indexw, double* gers, double* pivmin, double* work,
                         int* iwork, int* info, size_t) {
  auto D = one_based(d);
  auto E = one_based(e);
  auto ISPLIT = one_based(isplit);
  auto W = one_based(w);
  auto WERR = one_based(werr);
  auto WGAP = one_based(wgap);
  auto IBLOCK = one_based(iblock);
  auto INDEXW = one_based(indexw);
  auto GERS = one_based(gers);
  auto WORK = one_based(work);
  const int n = *n_in;

  *info = 0;
  const bool all = xlsame_(range, "A", 1, 1);
  const bool value = xlsame_(range, "V", 1, 1);
  const bool index = xlsame_(range, "I", 1, 1);
  *m = 0;
  if (n <= 0) return;
  const double safmin = xdlamch_("S", 1);
  const double eps = xdlamch_("P", 1);
  const double bsrtol = std::sqrt(eps);

  if (n == 1) {
    if (all || (value && D(1) > *vl && D(1) <= *vu) || (index && *il == 1 && *iu == 1)) {
      *m = 1;
      W(1) = D(1);
      WERR(1) = 0.0;
      WGAP(1) = 0.0;
      IBLOCK(1) = 1;
      INDEXW(1) = 1;
      GERS(1) = D(1);
      GERS(2) = D(1);
    }
    E(1) = 0.0;
    return;
  }

  for (int i = 1; i <= n; ++i) {
    WERR(i) = 0.0;
    WGAP(i) = 0.0;
  }
  const root_steps::Bounds bounds = root_steps::gerschgorin(n, d, e, gers, safmin, *pivmin);
  const double gl = bounds.lo, gu = bounds.hi;
  double spdiam = gu - gl;

  int iinfo = 0;
  // Negligible off-diagonals are set to zero and the last row of each resulting block goes into
  // ISPLIT.
  xdlarra_(n_in, d, e, e2, spltol, &spdiam, nsplit, isplit, &iinfo);

  int mm = 0;
  if (all) {
    *vl = gl;
    *vu = gu;
  } else {
    // Order "B" groups the approximations by block, which the per-block scan below relies on. vl
    // and vu are passed again as outputs, so later gaps use the interval returned here.
    xdlarrd_(range, "B", n_in, vl, vu, il, iu, gers, &bsrtol, d, e, e2, pivmin, nsplit, isplit,
             &mm, w, werr, vl, vu, iblock, indexw, work, iwork, &iinfo, 1, 1);
    if (iinfo != 0) {
      *info = -1;
      return;
    }
    for (int i = mm + 1; i <= n; ++i) {
      W(i) = 0.0;
      WERR(i) = 0.0;
      IBLOCK(i) = 0;
      INDEXW(i) = 0;
    }
  }

  // wbegin equals *m + 1 at the start of every block, so final results replace the approximations
  // in the same positions.
  int ibegin = 1, wbegin = 1;
  for (int jblk = 1; jblk <= *nsplit; ++jblk) {
    const int iend = ISPLIT(jblk);
    const int in = iend - ibegin + 1;

    if (in == 1) {
      if (all || (value && D(ibegin) > *vl && D(ibegin) <= *vu) ||
          (index && wbegin <= mm && IBLOCK(wbegin) == jblk)) {
        ++*m;
        W(*m) = D(ibegin);
        WERR(*m) = 0.0;
        WGAP(*m) = 0.0;
        IBLOCK(*m) = jblk;
        INDEXW(*m) = 1;
        ++wbegin;
      }
      E(iend) = 0.0;
      ibegin = iend + 1;
      continue;
    }

    E(iend) = 0.0;
    root_steps::Wanted wanted;
    // The path stays kAll and the pointers stay null; block_root reads w, werr, wgap, vl and vu
    // only on the bisection path.
    if (all) {
      wanted.count = in;
      wanted.last = in;
    } else {
      int mb = 0;
      for (int i = wbegin; i <= mm && IBLOCK(i) == jblk; ++i) ++mb;
      if (mb == 0) {
        // No wanted eigenvalue: T's entries stay, shift 0.
        ibegin = iend + 1;
        continue;
      }
      const int wend = wbegin + mb - 1;
      // These gaps must be set before block_root runs, because its retreat step reads the first
      // and last inner gap.
      for (int i = wbegin; i <= wend - 1; ++i)
        WGAP(i) = std::max(0.0, (W(i + 1) - WERR(i + 1)) - (W(i) + WERR(i)));
      WGAP(wend) = std::max(0.0, *vu - (W(wend) + WERR(wend)));
      wanted.path = mb > kDqdsFraction * in ? root_steps::Path::kDqds : root_steps::Path::kBisection;
      wanted.count = mb;
      wanted.first = INDEXW(wbegin);
      wanted.last = INDEXW(wend);
      wanted.vl = *vl;
      wanted.vu = *vu;
      wanted.w = W.at(wbegin);
      wanted.werr = WERR.at(wbegin);
      wanted.wgap = WGAP.at(wbegin);
    }
    const bool usedqd = wanted.path != root_steps::Path::kBisection;
    const int mb = wanted.count, indl = wanted.first, indu = wanted.last;
    const int wend = wbegin + mb - 1;

    root_steps::BlockRoot root;
    const int status =
        root_steps::block_root(n, ibegin, iend, d, e, e2, gers, *pivmin, wanted, work, root);
    if (status != 0) {
      *info = status;
      return;
    }
    const double sigma = root.sigma, sgndef = root.sgndef;
    spdiam = root.spdiam;

    if (!usedqd) {
      // Bisection path: shift the approximations and refine them on L*D*L^T.
      for (int j = wbegin; j <= wend; ++j) {
        W(j) -= sigma;
        // The larger error bound covers the rounding of the subtraction just made.
        WERR(j) += std::fabs(W(j)) * eps;
      }
      // xdlarrb_ works on D and D*L*L. The products are stored at the block's own rows, and its
      // scratch space starts at 2n+1, clear of them.
      for (int i = ibegin; i <= iend - 1; ++i) WORK(i) = D(i) * E(i) * E(i);
      // The offset maps an in-block index to its array position: with indl = 4 it is 3, so
      // eigenvalue 4 is entry 1 of W.at(wbegin).
      const int offset = indl - 1;
      xdlarrb_(&in, D.at(ibegin), WORK.at(ibegin), &indl, &indu, rtol1, rtol2, &offset,
               W.at(wbegin), WGAP.at(wbegin), WERR.at(wbegin), WORK.at(2 * n + 1), iwork, pivmin,
               &spdiam, &in, &iinfo);
      if (iinfo != 0) {
        *info = -4;
        return;
      }
      // vu is on T's scale while W is now relative to sigma, hence the shift.
      WGAP(wend) = std::max(0.0, (*vu - sigma) - (W(wend) + WERR(wend)));
      for (int i = indl; i <= indu; ++i) {
        ++*m;
        IBLOCK(*m) = jblk;
        INDEXW(*m) = i;
      }
    } else {
      // dqds path on the definite representation.
      const double rtol = std::log(static_cast<double>(in)) * 4.0 * eps;
      // Builds the interleaved qd array q1, e1, q2, e2, ... with q = |D| and e = L*L*|D|. Taking
      // |D| negates a negative definite block: D = -4, L = 0.5 gives q = 4, e = 1.
      for (int i = 1; i <= in - 1; ++i) {
        const int j = ibegin + i - 1;
        WORK(2 * i - 1) = std::fabs(D(j));
        WORK(2 * i) = E(j) * E(j) * WORK(2 * i - 1);
      }
      WORK(2 * in - 1) = std::fabs(D(iend));
      WORK(2 * in) = 0.0;
      // The eigenvalues come back in WORK(1..in) in decreasing order.
      xdlasq2_(&in, work, &iinfo);
      if (iinfo != 0) {
        *info = -5;
        return;
      }
      for (int i = 1; i <= in; ++i) {
        if (WORK(i) < 0.0) {
          *info = -6;
          return;
        }
      }
      if (sgndef > 0.0) {
        // Reading from the back gives increasing order: for in = 5, eigenvalue 1 is WORK(5).
        for (int i = indl; i <= indu; ++i) {
          ++*m;
          W(*m) = WORK(in - i + 1);
          IBLOCK(*m) = jblk;
          INDEXW(*m) = i;
        }
      } else {
        // Undoing the negation also reverses the order, so no index flip is needed: 9, 4, 1
        // becomes -9, -4, -1.
        for (int i = indl; i <= indu; ++i) {
          ++*m;
          W(*m) = -WORK(i);
          IBLOCK(*m) = jblk;
          INDEXW(*m) = i;
        }
      }
      // dqds returns no error bounds, so a relative one of 4*ln(in)*eps is assigned, about 18 eps
      // for in = 100.
      for (int i = *m - mb + 1; i <= *m; ++i) WERR(i) = rtol * std::fabs(W(i));
      for (int i = *m - mb + 1; i <= *m - 1; ++i)
        WGAP(i) = std::max(0.0, (W(i + 1) - WERR(i + 1)) - (W(i) + WERR(i)));
      WGAP(*m) = std::max(0.0, (*vu - sigma) - (W(*m) + WERR(*m)));
    }
    ibegin = iend + 1;
    wbegin = wend + 1;
  }
}
