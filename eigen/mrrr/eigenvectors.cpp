// Eigenvectors by the MRRR representation tree: breadth first per block;
// singletons get their vector from a twisted factorization (with Rayleigh
// quotient or bisection refinement), clusters get a child representation
// closer to them and are handled one level deeper.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "one_based.h"
#include "twisted_batch.h"
#include "velor.h"

using velor::one_based;
using velor::OneBasedMatrix;

namespace {
// Rounds allowed before bisection is forced. The vector computed after bisection is accepted
// whatever its residual, so this also bounds the loop.
constexpr int kMaxRefinements = 10;
}

// On entry each block's eigenvalues are relative to the shift in L at the block's last row; on
// return those of the treated blocks are absolute. During the work WORK(i) is relative to the
// current representation while W(i) is absolute, and the two must be kept in step. D and L are
// overwritten by cluster representations. INFO is written only on failure, so the caller must zero
// it first.
extern "C" void xdlarrv_(const int* n_in, const double* vl, const double*, double* d, double* l,
                         const double* pivmin, const int* isplit, const int* m_in,
                         const int* dol_in, const int* dou_in, const double* minrgp,
                         double* rtol1, double* rtol2, double* w, double* werr, double* wgap,
                         const int* iblock, const int* indexw, const double* gers, double* z,
                         const int* ldz, int* isuppz, double* work, int* iwork, int* info) {
  const int n = *n_in, m = *m_in, dol = *dol_in, dou = *dou_in;
  if (n <= 0 || m <= 0) return;
  auto D = one_based(d);
  auto L = one_based(l);
  auto ISPLIT = one_based(isplit);
  auto W = one_based(w);
  auto WERR = one_based(werr);
  auto WGAP = one_based(wgap);
  auto IBLOCK = one_based(iblock);
  auto INDEXW = one_based(indexw);
  auto GERS = one_based(gers);
  auto ISUPPZ = one_based(isuppz);
  auto WORK = one_based(work);
  auto IWORK = one_based(iwork);
  OneBasedMatrix Z{z, *ldz};

  // Work layout (see the data model): eigenvalues of the current
  // representation, D*L, D*L^2, scratch; twist indices, two cluster lists.
  const int indld = n + 1, indlld = 2 * n + 1, indwrk = 3 * n + 1;
  // Each cluster list holds (first, last) pairs. Clusters queued for a deeper level have at least
  // two members, so a block of n rows yields at most n/2 of them and n integers are enough.
  const int iindr = 0, iindc1 = n, iindc2 = 2 * n, iindwk = 3 * n + 1;
  std::fill(work, work + 12 * static_cast<long>(n), 0.0);
  std::fill(iwork, iwork + 7 * static_cast<long>(n), 0);

  // Takes in one more column on either side where there is one, because clusters that cross or
  // miss an end of the range may keep their representation there.
  const int zusedl = dol > 1 ? dol - 1 : 1;
  const int zusedu = dou < m ? dou + 1 : m;
  const int zusedw = zusedu - zusedl + 1;
  const double zero = 0.0;
  xdlaset_("Full", &n, &zusedw, &zero, &zero, Z.at(1, zusedl), ldz, 4);

  const double eps = xdlamch_("Precision", 9);
  const double rqtol = 2.0 * eps;
  const bool full_range = dol == 1 && dou == m;
  if (!full_range) {
    // Eigenvalues outside the range are not refined later: bisection must
    // be fully accurate.
    *rtol1 = 4.0 * eps;
    *rtol2 = 4.0 * eps;
  }
  // Column that stores the representation of a cluster starting at `first`.
  auto storage_column = [&](int first) {
    // A representation takes two columns, the one returned and the next. A cluster has at least
    // two eigenvalues, so with the full range both are its own. With dol = 4, a cluster starting
    // at 2 goes to columns 3 and 4.
    if (full_range) return first;
    if (first < dol) return dol - 1;
    if (first > dou) return dou;
    return first;
  };

  // Twisted factorizations of neighbouring singletons, computed together
  // (see twisted_batch.h): their first ones, and the next ones at the shifts
  // and twist indices those are expected to lead to.
  velor::TwistedBatch first_calls, next_calls;
  const int lanes = velor::TwistedBatch::width();
  std::vector<double> batch_lambda(lanes);
  std::vector<int> batch_index(lanes), batch_twist(lanes);

  int ibegin = 1, wbegin = 1;
  for (int jblk = 1; jblk <= IBLOCK(m); ++jblk) {
    const int iend = ISPLIT(jblk);
    double sigma = L(iend);
    int wend = wbegin - 1;
    while (wend < m && IBLOCK(wend + 1) == jblk) ++wend;
    if (wend < wbegin) {
      ibegin = iend + 1;
      continue;
    }
    if (wend < dol || wbegin > dou) {
      ibegin = iend + 1;
      wbegin = wend + 1;
      continue;
    }
    // The smallest and largest Gerschgorin bounds enclose the block's spectrum; their distance is
    // the scale handed to the bisection and to xdlarrf_.
    double gl = GERS(2 * ibegin - 1), gu = GERS(2 * ibegin);
    for (int i = ibegin + 1; i <= iend; ++i) {
      gl = std::min(GERS(2 * i - 1), gl);
      gu = std::max(GERS(2 * i), gu);
    }
    double spdiam = gu - gl;
    const int oldien = ibegin - 1;
    const int in = iend - ibegin + 1;
    const int im = wend - wbegin + 1;

    // A 1 by 1 block has a unit vector, and the rest of the column is already zero from xdlaset_.
    if (ibegin == iend) {
      Z(ibegin, wbegin) = 1.0;
      ISUPPZ(2 * wbegin - 1) = ibegin;
      ISUPPZ(2 * wbegin) = ibegin;
      W(wbegin) += sigma;
      WORK(wbegin) = W(wbegin);
      ibegin = iend + 1;
      ++wbegin;
      continue;
    }

    for (int i = wbegin; i <= wend; ++i) {
      // With sigma = 5 and a stored 0.25, WORK keeps 0.25 and W becomes 5.25. The small number
      // carries the relative accuracy, so the iterations use WORK.
      WORK(i) = W(i);
      W(i) += sigma;
    }
    // Residual tolerance relative to the gap: for a block of 100 rows it is 4 * 4.6 * eps, about
    // 4e-15.
    const double tol = 4.0 * std::log(static_cast<double>(in)) * eps;

    // Parity flips before its first use, so the first pass reads the list filled here, with the
    // whole block as one cluster.
    int ndepth = 0, parity = 1, nclus = 1;
    IWORK(iindc1 + 1) = 1;
    IWORK(iindc1 + 2) = im;
    int idone = 0;
    while (idone < im) {
      if (ndepth > m) {
        *info = -2;
        return;
      }
      const int oldncl = nclus;
      nclus = 0;
      parity = 1 - parity;
      const int oldcls = parity == 0 ? iindc1 : iindc2;
      const int newcls = parity == 0 ? iindc2 : iindc1;

      for (int i = 1; i <= oldncl; ++i) {
        const int oldfst = IWORK(oldcls + 2 * i - 1);
        const int oldlst = IWORK(oldcls + 2 * i);
        // Batched factorizations belong to one D and L, so they are stale as soon as another
        // cluster's representation is loaded.
        first_calls.clear();
        next_calls.clear();
        if (ndepth > 0) {
          // Fetch the cluster's representation and free its storage columns.
          const int j = storage_column(wbegin + oldfst - 1);
          // D comes from the first column and L from the second, whose last row is not needed by L
          // and holds the shift instead.
          for (int k = ibegin; k <= iend; ++k) D(k) = Z(k, j);
          for (int k = ibegin; k <= iend - 1; ++k) L(k) = Z(k, j + 1);
          sigma = Z(iend, j + 1);
          for (int k = ibegin; k <= iend; ++k) {
            // These columns receive vectors later, and entries outside a vector's support need not
            // be written then, so leftovers would remain in the result.
            Z(k, j) = 0.0;
            Z(k, j + 1) = 0.0;
          }
        }
        for (int j = ibegin; j <= iend - 1; ++j) {
          const double dl = D(j) * L(j);
          WORK(indld - 1 + j) = dl;
          WORK(indlld - 1 + j) = dl * L(j);
        }
        if (ndepth > 0) {
          // Refine the cluster's eigenvalues in its own representation.
          const int p = INDEXW(wbegin - 1 + oldfst);
          const int q = INDEXW(wbegin - 1 + oldlst);
          const int offset = INDEXW(wbegin) - 1;
          int iinfo = 0;
          xdlarrb_(&in, D.at(ibegin), WORK.at(indlld + ibegin - 1), &p, &q, rtol1, rtol2, &offset,
                   WORK.at(wbegin), WGAP.at(wbegin), WERR.at(wbegin), WORK.at(indwrk),
                   IWORK.at(iindwk), pivmin, &spdiam, &in, &iinfo);
          if (iinfo != 0) {
            *info = -1;
            return;
          }
          // Only let the gaps at the cluster's outer edges grow.
          if (oldfst > 1) {
            // The gap runs between the edges of the error intervals: 1.0 with error 0.1 and 1.5
            // with error 0.05 give 1.45 - 1.1 = 0.35.
            const int a = wbegin + oldfst - 2, b = a + 1;
            WGAP(a) = std::max(WGAP(a), W(b) - WERR(b) - W(a) - WERR(a));
          }
          if (wbegin + oldlst - 1 < wend) {
            const int a = wbegin + oldlst - 1, b = a + 1;
            WGAP(a) = std::max(WGAP(a), W(b) - WERR(b) - W(a) - WERR(a));
          }
          for (int j = oldfst; j <= oldlst; ++j) W(wbegin + j - 1) = WORK(wbegin + j - 1) + sigma;
        }

        // Split the cluster into children by relative gaps.
        auto child_ends_at = [&](int j) {
          // With minrgp = 1e-3 and a value of 0.5, a gap of 5e-4 or more to the right ends the
          // child. Closeness is measured against the shifted value, so a shift near a cluster
          // raises its relative gaps.
          return j == oldlst || WGAP(wbegin + j - 1) >= *minrgp * std::fabs(WORK(wbegin + j - 1));
        };
        // Factors the singleton at `first` together with the next singletons
        // of this cluster. Nothing the walk does before reaching them changes
        // their eigenvalue approximations or where the children split.
        auto factor_ahead = [&](int first) {
          int count = 0;
          for (int fst = first, j = first; j <= oldlst && count < lanes; ++j) {
            // Walks the children ahead by the same split test as the main loop, passing over
            // clusters and singletons outside the range; fst must move on at every child end.
            if (!child_ends_at(j)) continue;
            const int windex = wbegin + fst - 1;
            if (j == fst && windex >= dol && windex <= dou) {
              batch_index[count] = windex;
              batch_lambda[count] = WORK(windex);
              batch_twist[count] = 0;
              ++count;
            }
            fst = j + 1;
          }
          if (count > 1) {
            first_calls.factor(in, D.at(ibegin), L.at(ibegin), WORK.at(indld + ibegin - 1),
                               WORK.at(indlld + ibegin - 1), batch_lambda.data(),
                               batch_twist.data(), batch_index.data(), count);
          }
        };
        // The gap of singleton `windex` (at position k of the block) and the
        // support cut-off of its vector.
        auto singleton_gap = [&](int windex) {
          const int k = windex - wbegin + 1;
          const double left = WORK(windex) - WERR(windex);
          const double right = WORK(windex) + WERR(windex);
          const double edge = eps * std::max(std::fabs(left), std::fabs(right));
          // At an end of the block there is no neighbour, so a tiny value, eps times the
          // interval's size, takes the place of the gap. That makes the convergence test strict
          // there, and the support cut-off becomes zero.
          const double lgap = k == 1 ? edge : WGAP(std::max(windex - 1, 1));
          const double rgap = k == im ? edge : WGAP(windex);
          const double gap = std::min(lgap, rgap);
          return std::pair{gap, (k == 1 || k == im) ? 0.0 : gap * eps};
        };
        // A singleton needs a further factorization: with guesses for the
        // singletons still waiting in first_calls (see twisted_batch.h).
        auto factor_next = [&](int windex, double lambda, int twist) {
          velor::factor_with_guesses(
              first_calls, next_calls, in, D.at(ibegin), L.at(ibegin),
              WORK.at(indld + ibegin - 1), WORK.at(indlld + ibegin - 1), *pivmin, windex, lambda,
              twist, [&](int waiting) { return singleton_gap(waiting).second; },
              WORK.at(indwrk + 4 * n), WORK.at(indwrk));
        };
        int newfst = oldfst;
        for (int j = oldfst; j <= oldlst; ++j) {
          if (!child_ends_at(j)) continue;
          const int newlst = j;
          const int newsiz = newlst - newfst + 1;
          const int newftt = storage_column(wbegin + newfst - 1);

          if (newsiz > 1) {
            // The first child of a block has no left neighbour; the distance to VL, cut off at
            // zero, takes its place.
            const double lgap = newfst == 1
                                    ? std::max(0.0, W(wbegin) - WERR(wbegin) - *vl)
                                    : WGAP(wbegin + newfst - 2);
            const double rgap = WGAP(wbegin + newlst - 1);
            // Refine the outer eigenvalues so that the cluster bounds are tight.
            // A pair (the common case) is refined in one call: both intervals
            // share the counting sweeps, which cuts the sweeps by about 40 %.
            const int offset = INDEXW(wbegin) - 1;
            const int pfirst = INDEXW(wbegin - 1 + newfst), plast = INDEXW(wbegin - 1 + newlst);
            const bool pair = plast == pfirst + 1;
            // Larger clusters need two calls: indices 4 to 7 refine 4 and then 7, while 4 to 5 go
            // in one call.
            for (int k = 1; k <= (pair ? 1 : 2); ++k) {
              const int p = k == 1 ? pfirst : plast;
              const int q = pair ? plast : p;
              int iinfo = 0;
              xdlarrb_(&in, D.at(ibegin), WORK.at(indlld + ibegin - 1), &p, &q, &rqtol, &rqtol,
                       &offset, WORK.at(wbegin), WGAP.at(wbegin), WERR.at(wbegin),
                       WORK.at(indwrk), IWORK.at(iindwk), pivmin, &spdiam, &in, &iinfo);
            }
            if (wbegin + newlst - 1 < dol || wbegin + newfst - 1 > dou) {
              // Counting the skipped members as done lets the level loop reach im and end.
              idone += newsiz;
              newfst = j + 1;
              continue;
            }
            double tau = 0.0;
            int iinfo = 0;
            xdlarrf_(&in, D.at(ibegin), L.at(ibegin), WORK.at(indld + ibegin - 1), &newfst,
                     &newlst, WORK.at(wbegin), WGAP.at(wbegin), WERR.at(wbegin), &spdiam, &lgap,
                     &rgap, pivmin, &tau, Z.at(ibegin, newftt), Z.at(ibegin, newftt + 1),
                     WORK.at(indwrk), &iinfo);
            if (iinfo != 0) {
              *info = -2;
              return;
            }
            ++nclus;
            IWORK(newcls + 2 * nclus - 1) = newfst;
            IWORK(newcls + 2 * nclus) = newlst;
            // The child's total shift goes into the last row of its L column, where the next level
            // reads it back. With sigma = 5 and tau = 0.25 that is 5.25.
            Z(iend, newftt + 1) = sigma + tau;
            for (int k = newfst; k <= newlst; ++k) {
              const int kk = wbegin + k - 1;
              // Subtracting tau rounds, so the error bound grows by a term for the value before
              // and one for the value after: 1.0 shifted by 0.75 adds 3 eps + 4 * 0.25 eps = 4
              // eps. W needs no change, since the child's shift gains what WORK loses.
              double fudge = 3.0 * eps * std::fabs(WORK(kk));
              WORK(kk) -= tau;
              fudge += 4.0 * eps * std::fabs(WORK(kk));
              WERR(kk) += fudge;
            }
            newfst = j + 1;
            continue;
          }

          // Singleton.
          const int k = newfst;
          const int windex = wbegin + k - 1;
          const int windmn = std::max(windex - 1, 1);
          const int windpl = std::min(windex + 1, m);
          double lambda = WORK(windex);
          // Both counters advance before the early exit below, which would otherwise leave the
          // eigenvalue uncounted and start the next child too early.
          ++idone;
          newfst = j + 1;
          if (windex < dol || windex > dou) {
            W(windex) = lambda + sigma;
            continue;
          }
          double left = WORK(windex) - WERR(windex);
          double right = WORK(windex) + WERR(windex);
          const int indeig = INDEXW(windex);
          const auto [gap, gaptol] = singleton_gap(windex);
          int isupmn = in, isupmx = 1;
          const double savgap = WGAP(windex);
          // While iterating, WGAP holds the smaller of the two gaps, which the bisection call
          // receives too; savgap brings the right-hand gap back at the end.
          WGAP(windex) = gap;
          bool usedbs = false, usedrq = false, needbs = false;
          int iter = 0;
          double bstres = 0.0, bstw = 0.0;
          int negcnt = 0;
          double ztz = 0, mingma = 0, nrminv = 0, resid = 0, rqcorr = 0;
          const int one = 1;
          if (first_calls.holds(windex, lambda, 0) < 0) factor_ahead(k);
          auto twisted = [&](bool wantnc) {
            // Either route fills the same outputs: the vector before normalization, its support,
            // the residual and the correction. The negative count is not requested after
            // bisection, because it serves only to steer Rayleigh-quotient steps.
            const auto [batch, lane] = velor::find_lane(first_calls, next_calls, windex, lambda,
                                                        IWORK(iindr + windex), factor_next);
            if (batch != nullptr) {
              batch->complete(lane, D.at(ibegin), L.at(ibegin), WORK.at(indld + ibegin - 1),
                              WORK.at(indlld + ibegin - 1), *pivmin, gaptol, Z.at(ibegin, windex),
                              wantnc, &negcnt, &ztz, &mingma, IWORK.at(iindr + windex),
                              ISUPPZ.at(2 * windex - 1), &nrminv, &resid, &rqcorr,
                              WORK.at(indwrk));
              return;
            }
            const int want = wantnc ? 1 : 0;
            xdlar1v_(&in, &one, &in, &lambda, D.at(ibegin), L.at(ibegin),
                     WORK.at(indld + ibegin - 1), WORK.at(indlld + ibegin - 1), pivmin, &gaptol,
                     Z.at(ibegin, windex), &want, &negcnt, &ztz, &mingma, IWORK.at(iindr + windex),
                     ISUPPZ.at(2 * windex - 1), &nrminv, &resid, &rqcorr, WORK.at(indwrk));
          };
          for (;;) {
            if (needbs) {
              usedbs = true;
              const int twist = IWORK(iindr + windex);
              const int offset = INDEXW(wbegin) - 1;
              const double bs_rtol1 = 0.0, bs_rtol2 = 2.0 * eps;
              int iinfo = 0;
              xdlarrb_(&in, D.at(ibegin), WORK.at(indlld + ibegin - 1), &indeig, &indeig,
                       &bs_rtol1, &bs_rtol2, &offset, WORK.at(wbegin), WGAP.at(wbegin),
                       WERR.at(wbegin), WORK.at(indwrk), IWORK.at(iindwk), pivmin, &spdiam,
                       &twist, &iinfo);
              if (iinfo != 0) {
                *info = -3;
                return;
              }
              lambda = WORK(windex);
              IWORK(iindr + windex) = 0;  // fresh twist-index search
            }
            twisted(!usedbs);
            if (iter == 0 || resid < bstres) {
              bstres = resid;
              bstw = lambda;
            }
            // Collects the union of the supports over the rounds, so that rows touched only by an
            // earlier round can be cleared.
            isupmn = std::min(isupmn, ISUPPZ(2 * windex - 1));
            isupmx = std::max(isupmx, ISUPPZ(2 * windex));
            ++iter;
            // The iteration ends when the residual is small against the gap, when the correction
            // would move lambda by no more than 2 eps relative, or after bisection. With lambda =
            // 1, a correction of 3e-16 no longer counts.
            if (resid > tol * gap && std::fabs(rqcorr) > rqtol * std::fabs(lambda) && !usedbs) {
              // Not converged: Rayleigh-quotient correction if it stays inside
              // the bracket and points the right way, else bisection.
              const double sgndef = indeig <= negcnt ? -1.0 : 1.0;
              // negcnt eigenvalues lie below lambda. If indeig is 3 and negcnt is 3, the wanted
              // one is to the left, so only a correction of zero or less is taken.
              if (rqcorr * sgndef >= 0.0 && lambda + rqcorr <= right && lambda + rqcorr >= left) {
                usedrq = true;
                // The old lambda becomes a bracket end. WORK and WERR then describe the bracket as
                // midpoint and half-width, which is what a later bisection starts from.
                if (sgndef == 1.0) left = lambda;
                else right = lambda;
                WORK(windex) = 0.5 * (right + left);
                lambda += rqcorr;
                WERR(windex) = 0.5 * (right - left);
              } else {
                needbs = true;
              }
              if (right - left < rqtol * std::fabs(lambda)) {
                usedbs = true;  // one final vector at bisection accuracy
                continue;
              }
              if (iter < kMaxRefinements) continue;
              if (iter == kMaxRefinements) {
                needbs = true;
                continue;
              }
              *info = 5;
              return;
            }
            // Converged; a second step improves the error angle when the
            // best residual came from an earlier Rayleigh-quotient step.
            if (usedrq && usedbs && bstres <= resid) {
              // Z holds the vector of the last shift, so going back to the better one means
              // factoring again.
              lambda = bstw;
              twisted(!usedbs);
            }
            WORK(windex) = lambda;
            break;
          }

          // Support in rows of T; clear what the iteration's support shrank from.
          ISUPPZ(2 * windex - 1) += oldien;
          // Block rows become matrix rows: for a block starting at row 11, a support of 2 to 5
          // becomes 12 to 15.
          ISUPPZ(2 * windex) += oldien;
          const int zfrom = ISUPPZ(2 * windex - 1), zto = ISUPPZ(2 * windex);
          isupmn += oldien;
          isupmx += oldien;
          for (int ii = isupmn; ii < zfrom; ++ii) Z(ii, windex) = 0.0;
          for (int ii = zto + 1; ii <= isupmx; ++ii) Z(ii, windex) = 0.0;
          for (int ii = zfrom; ii <= zto; ++ii) Z(ii, windex) *= nrminv;

          W(windex) = lambda + sigma;
          // Let the neighbouring gaps grow only.
          if (k > 1) {
            WGAP(windmn) = std::max(WGAP(windmn), W(windex) - WERR(windex) - W(windmn) - WERR(windmn));
          }
          if (windex < wend) {
            // Grows from savgap, not from the temporary value in WGAP. The last eigenvalue of a
            // block has no neighbour to measure against and just gets savgap back.
            WGAP(windex) = std::max(savgap, W(windpl) - WERR(windpl) - W(windex) - WERR(windex));
          } else {
            WGAP(windex) = savgap;
          }
        }
      }
      ++ndepth;
    }
    ibegin = iend + 1;
    wbegin = wend + 1;
  }
}
