// Selected eigenvalues and eigenvectors of a real symmetric tridiagonal
// matrix by Multiple Relatively Robust Representations.
#include <algorithm>
#include <cmath>

#include "one_based.h"
#include "velor.h"

using velor::one_based;
using velor::OneBasedMatrix;

namespace {
// Handed to xdlarrv_ as the relative gap that separates neighbours: an eigenvalue of 2.0 in the
// current representation needs a gap of at least 0.002 to be split off from the next one.
constexpr double kMinRelGap = 1.0e-3;
}

// For n above 2, D and E are destroyed: they may be scaled and then hold the blocks'
// factorizations, and nothing is copied back. INFO is negative for a bad argument, 3 when the
// final sort fails, 10 plus the code of xdlarre_ or 20 plus the code of xdlarrv_ when one of those
// fails.
extern "C" void xdstemr_(const char* jobz, const char* range, const int* n_in, double* d,
                         double* e, const double* vl, const double* vu, const int* il,
                         const int* iu, int* m, double* w, double* z, const int* ldz,
                         const int* nzc, int* isuppz, int* tryrac, double* work,
                         const int* lwork, int* iwork, const int* liwork, int* info, size_t,
                         size_t) {
  const int n = *n_in;
  const bool wantz = xlsame_(jobz, "V", 1, 1);
  const bool alleig = xlsame_(range, "A", 1, 1);
  const bool valeig = xlsame_(range, "V", 1, 1);
  const bool indeig = xlsame_(range, "I", 1, 1);
  const bool lquery = *lwork == -1 || *liwork == -1;
  const bool zquery = *nzc == -1;

  const int lwmin = wantz ? 18 * n : 12 * n;
  const int liwmin = wantz ? 10 * n : 8 * n;
  double wl = 0.0, wu = 0.0;
  int iil = 0, iiu = 0;
  if (valeig) {
    wl = *vl;
    wu = *vu;
  } else if (indeig) {
    iil = *il;
    iiu = *iu;
  }

  *info = 0;
  if (!(wantz || xlsame_(jobz, "N", 1, 1))) *info = -1;
  else if (!(alleig || valeig || indeig)) *info = -2;
  else if (n < 0) *info = -3;
  else if (valeig && n > 0 && wu <= wl) *info = -7;
  else if (indeig && (iil < 1 || iil > n)) *info = -8;
  else if (indeig && (iiu < iil || iiu > n)) *info = -9;
  else if (*ldz < 1 || (wantz && *ldz < n)) *info = -13;
  else if (*lwork < lwmin && !lquery) *info = -17;
  else if (*liwork < liwmin && !lquery) *info = -19;

  const double safmin = xdlamch_("Safe minimum", 12);
  const double eps = xdlamch_("Precision", 9);
  const double smlnum = safmin / eps;
  const double bignum = 1.0 / smlnum;
  const double rmin = std::sqrt(smlnum);
  const double rmax = std::min(std::sqrt(bignum), 1.0 / std::sqrt(std::sqrt(safmin)));

  // The sizes go out before NZC is judged, so a workspace query and a column-count query can be
  // answered by the same call.
  if (*info == 0) {
    work[0] = lwmin;
    iwork[0] = liwmin;
    int nzcmin = 0;
    if (wantz && alleig) {
      nzcmin = n;
    } else if (wantz && valeig) {
      int lcnt = 0, rcnt = 0;
      // Counts the eigenvalues in (VL, VU] to learn how many columns Z needs, since a value range
      // does not tell that by itself.
      xdlarrc_("T", n_in, vl, vu, d, e, &safmin, &nzcmin, &lcnt, &rcnt, info, 1);
    } else if (wantz && indeig) {
      nzcmin = iiu - iil + 1;
    }
    if (zquery && *info == 0) z[0] = nzcmin;
    else if (!zquery && *nzc < nzcmin) *info = -14;
  }
  if (*info != 0) {
    const int arg = -*info;
    xxerbla_("XDSTEMR", &arg, 7);
    return;
  }
  if (lquery || zquery) return;

  // Non-finite entries would otherwise come back as a meaningless success:
  // report them like bad arguments (D is argument 4, E argument 5).
  for (int i = 0; i < n; ++i) {
    // Only n-1 entries of E belong to the matrix, hence the bound on i + 1; E(n) may hold anything
    // on entry.
    if (!std::isfinite(d[i])) *info = -4;
    else if (i + 1 < n && !std::isfinite(e[i]) && *info == 0) *info = -5;
    if (*info != 0) break;
  }
  if (*info != 0) {
    const int arg = -*info;
    xxerbla_("XDSTEMR", &arg, 7);
    return;
  }

  *m = 0;
  if (n == 0) return;
  auto D = one_based(d);
  auto E = one_based(e);
  auto W = one_based(w);
  auto ISUPPZ = one_based(isuppz);
  OneBasedMatrix Z{z, *ldz};

  if (n == 1) {
    // The interval is open at WL and closed at WU: D(1) = 3 is selected for (1, 3] but not for (3,
    // 5].
    if (alleig || indeig || (valeig && wl < D(1) && wu >= D(1))) {
      *m = 1;
      W(1) = D(1);
    }
    if (wantz) {
      Z(1, 1) = 1.0;
      ISUPPZ(1) = 1;
      ISUPPZ(2) = 1;
    }
    return;
  }

  if (n == 2) {
    double r1 = 0.0, r2 = 0.0, cs = 1.0, sn = 0.0;
    if (wantz) xdlaev2_(&D(1), &E(1), &D(2), &r1, &r2, &cs, &sn);
    else xdlae2_(&D(1), &E(1), &D(2), &r1, &r2);
    // r1 has the larger magnitude: order the pair ascending, each eigenvalue
    // with its vector, so that W is ascending for either sign of the trace.
    struct Pair {
      double lambda, z1, z2;
    };
    // (cs, sn) belongs to r1 and the perpendicular (-sn, cs) to r2. With D = (-2, -2) and E = 1,
    // r1 is -3 and r2 is -1, so the pair is swapped and -3 comes first.
    Pair lo{r2, -sn, cs}, hi{r1, cs, sn};
    if (lo.lambda > hi.lambda) std::swap(lo, hi);
    auto take = [&](const Pair& p, int rank) {
      if (alleig || (valeig && wl < p.lambda && wu >= p.lambda) ||
          (indeig && iil <= rank && rank <= iiu)) {
        ++*m;
        W(*m) = p.lambda;
        if (wantz) {
          Z(1, *m) = p.z1;
          Z(2, *m) = p.z2;
          // Support covers every non-zero entry of the vector.
          ISUPPZ(2 * *m - 1) = p.z1 != 0.0 ? 1 : 2;
          ISUPPZ(2 * *m) = p.z2 != 0.0 ? 2 : 1;
        }
      }
    };
    take(lo, 1);
    take(hi, 2);
    return;
  }

  // General case. Work partition (1-based starts): GERS 1, WERR 2N+1,
  // WGAP 3N+1, saved diagonal 4N+1, E^2 5N+1, scratch 6N+1.
  auto WORK = one_based(work);
  auto IWORK = one_based(iwork);
  // With vectors wanted, the scratch tails have 18N - 6N = 12N doubles and 10N - 3N = 7N integers,
  // which is exactly what xdlarrv_ clears. Moving a start means changing the minimum sizes too.
  const int indgrs = 1, inderr = 2 * n + 1, indgp = 3 * n + 1, indd = 4 * n + 1,
            inde2 = 5 * n + 1, indwrk = 6 * n + 1;
  const int iinspl = 1, iindbl = n + 1, iindw = 2 * n + 1, iiwork = 3 * n + 1;

  double scale = 1.0;
  double tnrm = xdlanst_("M", n_in, d, e, 1);
  // A zero matrix keeps scale 1, because the first test avoids dividing by a zero norm.
  if (tnrm > 0.0 && tnrm < rmin) scale = rmin / tnrm;
  else if (tnrm > rmax) scale = rmax / tnrm;
  if (scale != 1.0) {
    const int one = 1, nm1 = n - 1;
    xdscal_(n_in, &scale, d, &one);
    xdscal_(&nm1, &scale, e, &one);
    tnrm *= scale;
    if (valeig) {
      wl *= scale;
      wu *= scale;
    }
  }

  // Relative accuracy only where the matrix warrants it.
  int iinfo = 0;
  if (*tryrac) xdlarrr_(n_in, d, e, &iinfo);
  else iinfo = -1;
  double thresh;
  if (iinfo == 0) {
    thresh = eps;
  } else {
    // The negative sign passes the choice on to xdlarre_. Clearing TRYRAC reports it to the caller
    // and also turns off the refinement near the end.
    thresh = -eps;
    *tryrac = 0;
  }
  if (*tryrac) {
    const int one = 1;
    // xdlarre_ overwrites D, and the refinement below needs the matrix's own diagonal, so it is
    // kept here.
    xdcopy_(n_in, d, &one, WORK.at(indd), &one);
  }
  for (int j = 1; j <= n - 1; ++j) WORK(inde2 + j - 1) = E(j) * E(j);

  double rtol1, rtol2;
  // With vectors, xdlarrv_ refines the eigenvalues again, so about 1.5e-8 and 7.5e-11 are enough
  // here. Without them no such step follows, and both tolerances are 4 eps.
  if (wantz) {
    rtol1 = std::sqrt(eps);
    rtol2 = std::max(std::sqrt(eps) * 5.0e-3, 4.0 * eps);
  } else {
    rtol1 = 4.0 * eps;
    rtol2 = 4.0 * eps;
  }
  double pivmin = 0.0;
  int nsplit = 0;
  xdlarre_(range, n_in, &wl, &wu, &iil, &iiu, d, e, WORK.at(inde2), &rtol1, &rtol2, &thresh,
           &nsplit, IWORK.at(iinspl), m, w, WORK.at(inderr), WORK.at(indgp), IWORK.at(iindbl),
           IWORK.at(iindw), WORK.at(indgrs), &pivmin, WORK.at(indwrk), IWORK.at(iiwork), &iinfo,
           1);
  if (iinfo != 0) {
    *info = 10 + std::abs(iinfo);
    return;
  }

  if (wantz) {
    const int one = 1;
    const double minrgp = kMinRelGap;
    xdlarrv_(n_in, &wl, &wu, d, e, &pivmin, IWORK.at(iinspl), m, &one, m, &minrgp, &rtol1, &rtol2,
             w, WORK.at(inderr), WORK.at(indgp), IWORK.at(iindbl), IWORK.at(iindw),
             WORK.at(indgrs), z, ldz, isuppz, WORK.at(indwrk), IWORK.at(iiwork), &iinfo);
    if (iinfo != 0) {
      *info = 20 + std::abs(iinfo);
      return;
    }
  } else {
    // Add each block's root shift back.
    for (int j = 1; j <= *m; ++j) {
      // The last row of a block has no off-diagonal entry inside the block, so its slot in E
      // carries the shift.
      const int itmp = IWORK(iindbl + j - 1);
      W(j) += E(IWORK(iinspl + itmp - 1));
    }
  }

  if (*tryrac) {
    // Refine to high relative accuracy on the unperturbed matrix.
    int ibegin = 1, wbegin = 1;
    // Testing M first keeps the block lookup from reading the entry before the list when nothing
    // was found.
    for (int jblk = 1; *m > 0 && jblk <= IWORK(iindbl + *m - 1); ++jblk) {
      const int iend = IWORK(iinspl + jblk - 1);
      const int in = iend - ibegin + 1;
      int wend = wbegin - 1;
      while (wend < *m && IWORK(iindbl + wend) == jblk) ++wend;
      if (wend < wbegin) {
        ibegin = iend + 1;
        continue;
      }
      // Maps indices within the block to positions from wbegin: if the first wanted one is number
      // 3, offset is 2 and index 3 lands on the first entry passed.
      const int offset = IWORK(iindw + wbegin - 1) - 1;
      const int ifirst = IWORK(iindw + wbegin - 1);
      const int ilast = IWORK(iindw + wend - 1);
      const double rtol = 4.0 * eps;
      xdlarrj_(&in, WORK.at(indd + ibegin - 1), WORK.at(inde2 + ibegin - 1), &ifirst, &ilast,
               &rtol, &offset, W.at(wbegin), WORK.at(inderr + wbegin - 1), WORK.at(indwrk),
               IWORK.at(iiwork), &pivmin, &tnrm, &iinfo);
      ibegin = iend + 1;
      wbegin = wend + 1;
    }
  }

  // Eigenvectors do not change when a matrix is multiplied by a positive number, so only W is
  // scaled back.
  if (scale != 1.0) {
    const double inv = 1.0 / scale;
    const int one = 1;
    xdscal_(m, &inv, w, &one);
  }

  // Blocks interleave: sort ascending (vectors and supports follow).
  if (nsplit > 1) {
    if (!wantz) {
      xdlasrt_("I", m, w, &iinfo, 1);
      if (iinfo != 0) {
        *info = 3;
        return;
      }
    } else {
      // Selection sort makes at most one exchange per position, which matters because an exchange
      // moves two whole columns of Z. For W = (1, 4, 2, 3) two suffice: 2 with 4, then 3 with 4.
      for (int j = 1; j <= *m - 1; ++j) {
        int i = 0;
        double tmp = W(j);
        for (int jj = j + 1; jj <= *m; ++jj) {
          if (W(jj) < tmp) {
            i = jj;
            tmp = W(jj);
          }
        }
        if (i != 0) {
          W(i) = W(j);
          W(j) = tmp;
          if (wantz) {
            const int one = 1;
            xdswap_(n_in, Z.at(1, i), &one, Z.at(1, j), &one);
            std::swap(ISUPPZ(2 * i - 1), ISUPPZ(2 * j - 1));
            std::swap(ISUPPZ(2 * i), ISUPPZ(2 * j));
          }
        }
      }
    }
  }
  // The first entries were overwritten as workspace, so the sizes are stored again.
  WORK(1) = lwmin;
  IWORK(1) = liwmin;
}
