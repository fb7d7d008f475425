// Eigenvalues of T in a value or index range by bisection, block by block,
// through LAPACK's bisection kernel dlaebz_.
#include <algorithm>
#include <cmath>

#include "one_based.h"
#include "velor.h"

// Computes approximate eigenvalues of a symmetric tridiagonal matrix that is already split into
// diagonal blocks. An index range is first turned into a value interval (wl, wu] by bisection on
// the whole matrix; the other ranges set wl and wu directly. Each block then gets two kernel
// calls, one to count and one to refine, and appends its results to w, werr, iblock and indexw.
// Surplus values at the ends of an index range are dropped last, before the optional sort. The
// kernel calls share work and iwork, so counts must be read before the next call overwrites them.
extern "C" void dlaebz_(const int* ijob, const int* nitmax, const int* n, const int* mmax,
                        const int* minp, const int* nbmin, const double* abstol,
                        const double* reltol, const double* pivmin, const double* d,
                        const double* e, const double* e2, int* nval, double* ab, double* c,
                        int* mout, int* nab, double* work, int* iwork, int* info);

using velor::one_based;

namespace {
enum Range { kAll = 1, kValue = 2, kIndex = 3 };
}

extern "C" void xdlarrd_(const char* range, const char* order, const int* n_in, const double* vl,
                         const double* vu, const int* il, const int* iu, const double* gers,
                         const double* reltol, const double* d, const double* e,
                         const double* e2, const double* pivmin, const int* nsplit,
                         const int* isplit, int* m, double* w, double* werr, double* wl_out,
                         double* wu_out, int* iblock, int* indexw, double* work, int* iwork,
                         int* info, size_t, size_t) {
  auto D = one_based(d);
  auto GERS = one_based(gers);
  auto ISPLIT = one_based(isplit);
  auto W = one_based(w);
  auto WERR = one_based(werr);
  auto IBLOCK = one_based(iblock);
  auto INDEXW = one_based(indexw);
  auto WORK = one_based(work);
  auto IWORK = one_based(iwork);
  const int n = *n_in;

  *info = 0;
  int irange = 0;
  if (xlsame_(range, "A", 1, 1)) irange = kAll;
  else if (xlsame_(range, "V", 1, 1)) irange = kValue;
  else if (xlsame_(range, "I", 1, 1)) irange = kIndex;
  // The first failing check sets the code. With n == 0 an index range passes only as il = 1, iu =
  // 0.
  if (irange == 0) *info = -1;
  else if (!(xlsame_(order, "B", 1, 1) || xlsame_(order, "E", 1, 1))) *info = -2;
  else if (n < 0) *info = -3;
  else if (irange == kValue && *vl >= *vu) *info = -5;
  else if (irange == kIndex && (*il < 1 || *il > std::max(1, n))) *info = -6;
  else if (irange == kIndex && (*iu < std::min(n, *il) || *iu > n)) *info = -7;
  if (*info != 0) return;

  *m = 0;
  if (n == 0) return;
  if (irange == kIndex && *il == 1 && *iu == n) irange = kAll;
  const double eps = xdlamch_("P", 1);
  const double uflow = xdlamch_("U", 1);

  if (n == 1) {
    // The value range is half open: vl itself is excluded and vu included.
    if (irange == kAll || (irange == kValue && *vl < D(1) && *vu >= D(1)) ||
        (irange == kIndex && *il == 1 && *iu == 1)) {
      *m = 1;
      W(1) = D(1);
      WERR(1) = 0.0;
      IBLOCK(1) = 1;
      INDEXW(1) = 1;
    }
    return;
  }

  const int ispec1 = 1, minus1 = -1;
  int nb = xilaenv_(&ispec1, "DSTEBZ", " ", &n, &minus1, &minus1, &minus1, 6, 1);
  if (nb <= 1) nb = 0;

  double gl = D(1), gu = D(1);
  for (int i = 1; i <= n; ++i) {
    gl = std::min(gl, GERS(2 * i - 1));
    gu = std::max(gu, GERS(2 * i));
  }
  const double tnorm = std::max(std::fabs(gl), std::fabs(gu));
  // Widened by a roundoff allowance that grows with n, so that an eigenvalue on the Gerschgorin
  // edge is not lost.
  gl = gl - 2.0 * tnorm * eps * n - 4.0 * *pivmin;
  gu = gu + 2.0 * tnorm * eps * n + 4.0 * *pivmin;
  const double rtoli = *reltol;
  const double atoli = 4.0 * uflow + 4.0 * *pivmin;

  double wl = 0, wu = 0, wlu = 0, wul = 0;
  int nwl = 0, nwu = 0;
  if (irange == kIndex) {
    const int itmax =
        velor::bisection_steps(tnorm, *pivmin);
    // Two search intervals, both starting as [gl, gu], stored by columns: lower ends in n+1 and
    // n+2, upper ends in n+3 and n+4. The targets are the counts il-1 and iu; for il = 3, iu = 5
    // the kernel looks for points with 2 and 5 eigenvalues below.
    WORK(n + 1) = gl;
    WORK(n + 2) = gl;
    WORK(n + 3) = gu;
    WORK(n + 4) = gu;
    WORK(n + 5) = gl;
    WORK(n + 6) = gu;
    IWORK(1) = -1;
    IWORK(2) = -1;
    IWORK(3) = n + 1;
    IWORK(4) = n + 1;
    IWORK(5) = *il - 1;
    IWORK(6) = *iu;
    const int ijob = 3, two = 2;
    int iout = 0, iinfo = 0;
    dlaebz_(&ijob, &itmax, &n, &two, &two, &nb, &atoli, &rtoli, pivmin, d, e, e2, IWORK.at(5),
            WORK.at(n + 1), WORK.at(n + 5), &iout, iwork, w, iblock, &iinfo);
    if (iinfo != 0) {
      *info = iinfo;
      return;
    }
    // The kernel may swap the two intervals as they converge, and the targets move with them. The
    // slot holding iu tells which interval is the upper one.
    if (IWORK(6) == *iu) {
      wl = WORK(n + 1);
      wlu = WORK(n + 3);
      nwl = IWORK(1);
      wu = WORK(n + 4);
      wul = WORK(n + 2);
      nwu = IWORK(4);
    } else {
      wl = WORK(n + 2);
      wlu = WORK(n + 4);
      nwl = IWORK(2);
      wu = WORK(n + 3);
      wul = WORK(n + 1);
      nwu = IWORK(3);
    }
    if (nwl < 0 || nwl >= n || nwu < 1 || nwu > n) {
      *info = 4;
      return;
    }
  } else if (irange == kValue) {
    wl = *vl;
    wu = *vu;
  } else {
    wl = gl;
    wu = gu;
  }

  // Bisection block by block.
  *m = 0;
  int iend = 0;
  // The counts start again here and become sums over the blocks, which the discard step compares
  // with il and iu.
  nwl = 0;
  nwu = 0;
  for (int jblk = 1; jblk <= *nsplit; ++jblk) {
    const int ibegin = iend + 1;
    iend = ISPLIT(jblk);
    const int in = iend - ibegin + 1;
    if (in == 1) {
      // The pivmin shift is the same in the counts and in the acceptance test, so a value is
      // stored exactly when it adds to nwu but not to nwl.
      if (wl >= D(ibegin) - *pivmin) ++nwl;
      if (wu >= D(ibegin) - *pivmin) ++nwu;
      if (irange == kAll || (wl < D(ibegin) - *pivmin && wu >= D(ibegin) - *pivmin)) {
        ++*m;
        W(*m) = D(ibegin);
        WERR(*m) = 0.0;
        IBLOCK(*m) = jblk;
        INDEXW(*m) = 1;
      }
      continue;
    }
    double bgl = D(ibegin), bgu = D(ibegin);
    for (int j = ibegin; j <= iend; ++j) {
      bgl = std::min(bgl, GERS(2 * j - 1));
      bgu = std::max(bgu, GERS(2 * j));
    }
    const double widen = 2.0 * tnorm * eps * in + 2.0 * *pivmin;
    bgl -= widen;
    bgu += widen;
    if (irange != kAll) {
      // The whole block lies below the range: its eigenvalues count at both ends, but none is
      // stored.
      if (bgu < wl) {
        nwl += in;
        nwu += in;
        continue;
      }
      bgl = std::max(bgl, wl);
      bgu = std::min(bgu, wu);
      // A block entirely above wu ends here and adds to neither count.
      if (bgl >= bgu) continue;
    }
    WORK(n + 1) = bgl;
    WORK(n + in + 1) = bgu;
    const int ijob1 = 1, ijob2 = 2, zero = 0, one = 1;
    int im = 0, iinfo = 0, idumma = 0;
    // Counts only, with no bisection steps. The unused tails of w and iblock serve as scratch,
    // which leaves entries 1..m intact.
    dlaebz_(&ijob1, &zero, &in, &in, &one, &nb, &atoli, &rtoli, pivmin, D.at(ibegin),
            e + (ibegin - 1), e2 + (ibegin - 1), &idumma, WORK.at(n + 1), WORK.at(n + 2 * in + 1),
            &im, iwork, W.at(*m + 1), IBLOCK.at(*m + 1), &iinfo);
    if (iinfo != 0) {
      *info = iinfo;
      return;
    }
    nwl += IWORK(1);
    nwu += IWORK(in + 1);
    // Maps an eigenvalue's number within the block to its output slot. With m = 4 and counts 2 and
    // 5 at the ends, iwoff is 2, so local eigenvalues 3..5 go to slots 5..7.
    const int iwoff = *m - IWORK(1);
    const int itmax =
        velor::bisection_steps(bgu - bgl, *pivmin);
    int iout = 0;
    dlaebz_(&ijob2, &itmax, &in, &in, &one, &nb, &atoli, &rtoli, pivmin, D.at(ibegin),
            e + (ibegin - 1), e2 + (ibegin - 1), &idumma, WORK.at(n + 1), WORK.at(n + 2 * in + 1),
            &iout, iwork, W.at(*m + 1), IBLOCK.at(*m + 1), &iinfo);
    if (iinfo != 0) {
      *info = iinfo;
      return;
    }
    for (int j = 1; j <= iout; ++j) {
      const double a = WORK(j + n), b = WORK(j + in + n);
      const int ib = jblk;
      const int je_lo = IWORK(j) + 1 + iwoff, je_hi = IWORK(j + in) + iwoff;
      // Eigenvalues that share a final interval all get its midpoint, with half its width as the
      // error.
      for (int je = je_lo; je <= je_hi; ++je) {
        W(je) = 0.5 * (a + b);
        WERR(je) = 0.5 * std::fabs(a - b);
        INDEXW(je) = je - iwoff;
        IBLOCK(je) = ib;
      }
    }
    *m += im;
  }

  auto copy_entry = [&](int from, int to) {
    W(to) = W(from);
    WERR(to) = WERR(from);
    IBLOCK(to) = IBLOCK(from);
    INDEXW(to) = INDEXW(from);
  };

  bool toofew = false;
  if (irange == kIndex) {
    // Surplus at each end: il = 3, iu = 5 with nwl = 1, nwu = 6 gives one to drop at either side,
    // leaving three of five.
    int idiscl = *il - 1 - nwl;
    int idiscu = nwu - *iu;
    if (idiscl > 0) {
      int im = 0;
      for (int je = 1; je <= *m; ++je) {
        // Only values up to wlu can be surplus here, since the lower cut was located no more
        // closely than (wl, wlu].
        if (W(je) <= wlu && idiscl > 0) {
          --idiscl;
        } else {
          ++im;
          copy_entry(je, im);
        }
      }
      *m = im;
    }
    if (idiscu > 0) {
      int im = *m + 1;
      // Scans downwards and packs survivors against the end, so no unread entry is overwritten;
      // they are then moved to the front.
      for (int je = *m; je >= 1; --je) {
        if (W(je) >= wul && idiscu > 0) {
          --idiscu;
        } else {
          --im;
          copy_entry(je, im);
        }
      }
      int jee = 0;
      for (int je = im; je <= *m; ++je) copy_entry(je, ++jee);
      *m = *m - im + 1;
    }
    if (idiscl > 0 || idiscu > 0) {
      // Degenerate clusters straddle the index bounds: drop the smallest
      // (resp. largest) ones by value.
      if (idiscl > 0) {
        double wkill = wu;
        for (int jdisc = 1; jdisc <= idiscl; ++jdisc) {
          int iw = 0;
          for (int je = 1; je <= *m; ++je) {
            // Block numbers start at 1, so 0 can mark a dropped entry. The iw == 0 test takes the
            // first live entry whatever wkill holds.
            if (IBLOCK(je) != 0 && (W(je) < wkill || iw == 0)) {
              iw = je;
              wkill = W(je);
            }
          }
          if (iw > 0) IBLOCK(iw) = 0;
        }
      }
      if (idiscu > 0) {
        double wkill = wl;
        for (int jdisc = 1; jdisc <= idiscu; ++jdisc) {
          int iw = 0;
          for (int je = 1; je <= *m; ++je) {
            if (IBLOCK(je) != 0 && (W(je) >= wkill || iw == 0)) {
              iw = je;
              wkill = W(je);
            }
          }
          if (iw > 0) IBLOCK(iw) = 0;
        }
      }
      int im = 0;
      for (int je = 1; je <= *m; ++je) {
        if (IBLOCK(je) != 0) copy_entry(je, ++im);
      }
      *m = im;
    }
    // A negative surplus means the blocks yielded fewer eigenvalues than the index range needs.
    // The results are still returned, with info = 2.
    if (idiscl < 0 || idiscu < 0) toofew = true;
  }
  if ((irange == kAll && *m != n) || (irange == kIndex && *m != *iu - *il + 1)) toofew = true;

  // Slots within one block already follow the local numbering, so only several blocks need merging
  // by value.
  if (xlsame_(order, "E", 1, 1) && *nsplit > 1) {
    for (int je = 1; je <= *m - 1; ++je) {
      int ie = 0;
      double tmp = W(je);
      for (int j = je + 1; j <= *m; ++j) {
        if (W(j) < tmp) {
          ie = j;
          tmp = W(j);
        }
      }
      if (ie != 0) {
        // All four arrays move together, so each value keeps its error, block and local index.
        std::swap(W(ie), W(je));
        std::swap(WERR(ie), WERR(je));
        std::swap(IBLOCK(ie), IBLOCK(je));
        std::swap(INDEXW(ie), INDEXW(je));
      }
    }
  }
  *wl_out = wl;
  *wu_out = wu;
  *info = toofew ? 2 : 0;
}
