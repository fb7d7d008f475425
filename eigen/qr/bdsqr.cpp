// Singular value decomposition of a bidiagonal matrix by implicit QR sweeps
// with the right rotations accumulated into VT by columns (VT := VT*P).
//
// The code follows the Demmel-Kahan bidiagonal QR algorithm (zero-shift
// sweeps when a shift would spoil relative accuracy) and keeps its math names:
// LL..M the active block, IDIR the chase direction, SMINL/SMAX the block's
// estimated extreme singular values, THRESH the absolute deflation threshold.
#include <qrx.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "lapack_calls.hpp"

namespace qrx {
namespace {

// Reduces a bidiagonal matrix to its singular values in place, leaving d non-negative and
// decreasing on success. A lower matrix is first rotated to upper form; then each pass of the main
// loop finds the bottom unreduced block and either splits it, solves it as 2x2 or runs one sweep
// over it. Sweeps update d and e at once but store their rotations in work, and lasr then applies
// them in one batch: right rotations to the columns of vt, left ones to the columns of u and the
// rows of c. Signs and order are settled last, once every block has converged.
void bdsqr(const char *uplo, int n, int ncvt, int nru, int ncc, double *d, double *e, double *vt,
           int ldvt, double *u, int ldu, double *c, int ldc, double *work, int *info) {
  using L = Lapack<double>;
  *info = 0;
  const bool lower = same_letter(uplo, "L");
  if (!same_letter(uplo, "U") && !lower)
    *info = -1;
  else if (n < 0)
    *info = -2;
  else if (ncvt < 0)
    *info = -3;
  else if (nru < 0)
    *info = -4;
  else if (ncc < 0)
    *info = -5;
  else if (ldvt < std::max(1, ncvt))
    *info = -9;
  else if (ldu < std::max(1, nru))
    *info = -11;
  else if (ldc < ((ncc != 0 && n > 0) ? n : 1))
    *info = -13;
  // The code is the negated position of the first bad argument. VT has ncvt rows here, so ldvt is
  // checked against ncvt and not n.
  if (*info != 0) {
    const int arg = -*info;
    xerbla_("DBDSQR_X", &arg, 8);
    return;
  }
  if (n == 0) return;

  // 1-based views matching the algorithm's indices.
  auto D = [d](int i) -> double & { return d[i - 1]; };
  auto E = [e](int i) -> double & { return e[i - 1]; };
  auto W = [work](int i) -> double & { return work[i - 1]; };
  // The offset is widened before multiplying: column 50001 with ldvt 50000 starts at 2.5e9, beyond
  // a 32-bit int.
  auto vtcol = [vt, ldvt](int j) { return vt + static_cast<std::ptrdiff_t>(j - 1) * ldvt; };
  auto ucol = [u, ldu](int j) { return u + static_cast<std::ptrdiff_t>(j - 1) * ldu; };
  // A row of C is its first element plus stride ldc, so callers must pass ldc as the increment.
  auto crow = [c](int i) { return c + (i - 1); };

  const int one_i = 1;
  const double zero = 0.0, one = 1.0;

  if (n > 1) {
    // With no vectors to update, dlasq1_ does the whole job, sorting included, and sets info
    // itself. Lower form needs no conversion, because the transpose has the same singular values.
    // This route uses 4*n entries of work.
    if (ncvt == 0 && nru == 0 && ncc == 0) {
      dlasq1_(&n, d, e, work, info);
      return;
    }

    // Work holds four runs of n-1 entries: cosines and sines of one rotation set, then of the
    // other. For n = 5 they start at W(1), W(5), W(9) and W(13); W(n) is therefore the start of
    // the first sine run.
    const int nm1 = n - 1, nm12 = nm1 + nm1, nm13 = nm12 + nm1;

    // Lower bidiagonal: rotate it to upper form from the left; only Q changes.
    if (lower) {
      for (int i = 1; i <= n - 1; ++i) {
        double cs, sn, r;
        // Each rotation mixes rows i and i+1 to clear the subdiagonal entry, which creates a
        // superdiagonal one. With D = (3, 10) and E = 4: r = 5, cs = 0.6, sn = 0.8, giving D = (5,
        // 6) and E = 8.
        L::lartg(D(i), E(i), cs, sn, r);
        D(i) = r;
        E(i) = sn * D(i + 1);
        D(i + 1) = cs * D(i + 1);
        W(i) = cs;
        W(nm1 + i) = sn;
      }
      if (nru > 0) L::lasr('R', 'F', nru, n, &W(1), &W(n), u, ldu);
      if (ncc > 0) L::lasr('L', 'F', n, ncc, &W(1), &W(n), c, ldc);
    }

    const double eps = L::lamch('E');
    const double unfl = L::lamch('S');
    // In IEEE double eps is 2^-53, so eps^(-1/8) is about 98.7 and tol about 1.1e-14. The clamp
    // keeps the factor within 10 to 100.
    const double tolmul = std::max(10.0, std::min(100.0, std::pow(eps, -0.125)));
    const double tol = tolmul * eps;
    const double hndrth = 0.01;
    const int maxitr = 6;

    double smax = zero;
    for (int i = 1; i <= n; ++i) smax = std::max(smax, std::abs(D(i)));
    for (int i = 1; i <= n - 1; ++i) smax = std::max(smax, std::abs(E(i)));

    // Lower bound on the smallest singular value for the relative threshold.
    double sminoa = std::abs(D(1));
    // The recurrence carries mu down the diagonal. D = (2, 3), E = 1 gives mu = 3 * (2 / 3) = 2,
    // and dividing by sqrt(2) below yields 1.41, under the true smallest value of about 1.84.
    // Stopping at zero also avoids 0/0 when the next E is zero.
    if (sminoa != zero) {
      double mu = sminoa;
      for (int i = 2; i <= n; ++i) {
        mu = std::abs(D(i)) * (mu / (mu + std::abs(E(i - 1))));
        sminoa = std::min(sminoa, mu);
        if (sminoa == zero) break;
      }
    }
    sminoa /= std::sqrt(static_cast<double>(n));
    const double dn = n;
    // The second term keeps thresh positive even when sminoa is zero. The products use the double
    // dn, so n*n is not formed in int.
    const double thresh = std::max(tol * sminoa, maxitr * (dn * (dn * unfl)));

    // 64-bit so that 6*N^2 cannot overflow for large N.
    const long long maxit = static_cast<long long>(maxitr) * n * n;
    long long iter = 0;
    // The -1 values make the first block count as new, so idir is chosen before its first use.
    int oldll = -1, oldm = -1, idir = 0;
    int m = n;
    double sminl = zero;

    while (m > 1) {
      // On reaching the limit, info counts the off-diagonals still nonzero, and d is left unsorted
      // with its signs unsettled.
      if (iter > maxit) {
        *info = static_cast<int>(std::count_if(e, e + (n - 1), [](double x) { return x != 0.0; }));
        return;
      }

      // Find the top LL of the bottom unreduced block LL..M.
      smax = std::abs(D(m));
      int ll = 0;
      bool split = false;
      // Scans upwards from m for a negligible E while collecting the block's largest entry in
      // smax. If E(ll) is negligible, the block starts at ll + 1; with none, ll is reset to 0 so
      // that it starts at 1. For m = 5 and a tiny E(3), the block is 4..5.
      for (int lll = 1; lll <= m - 1; ++lll) {
        ll = m - lll;
        const double abss = std::abs(D(ll));
        const double abse = std::abs(E(ll));
        if (abse <= thresh) {
          split = true;
          break;
        }
        smax = std::max({smax, abss, abse});
      }
      if (split) {
        E(ll) = zero;
        // E(m-1) is negligible, so D(m) stands alone as a converged value and leaves the active
        // range.
        if (ll == m - 1) {
          --m;
          continue;
        }
      } else {
        ll = 0;
      }
      ++ll;

      if (ll == m - 1) {
        // 2x2 block: solved directly.
        double sigmn, sigmx, sinr, cosr, sinl, cosl;
        // The smaller value comes back first, but the larger is stored first. Either may be
        // negative; the final sign pass handles that.
        dlasv2_(&D(m - 1), &E(m - 1), &D(m), &sigmn, &sigmx, &sinr, &cosr, &sinl, &cosl);
        D(m - 1) = sigmx;
        E(m - 1) = zero;
        D(m) = sigmn;
        if (ncvt > 0) drot_(&ncvt, vtcol(m - 1), &one_i, vtcol(m), &one_i, &cosr, &sinr);
        if (nru > 0) drot_(&nru, ucol(m - 1), &one_i, ucol(m), &one_i, &cosl, &sinl);
        if (ncc > 0) drot_(&ncc, crow(m - 1), &ldc, crow(m), &ldc, &cosl, &sinl);
        m -= 2;
        continue;
      }

      // A new block is chased from its larger end towards its smaller one.
      if (ll > oldm || m < oldll) idir = std::abs(D(ll)) >= std::abs(D(m)) ? 1 : 2;

      bool deflated = false;
      if (idir == 1) {
        // Tests the end where the chase finishes, relative to D(m). After zeroing, the outer loop
        // rescans and splits there.
        if (std::abs(E(m - 1)) <= std::abs(tol) * std::abs(D(m))) {
          E(m - 1) = zero;
          continue;
        }
        double mu = std::abs(D(ll));
        sminl = mu;
        for (int lll = ll; lll <= m - 1; ++lll) {
          // Here mu plays the part it had in the sminoa recurrence, restricted to this block.
          // Entries of E inside the block all exceed thresh, so the division below cannot be 0/0.
          // The flag is needed because a continue here would only advance the inner loop.
          if (std::abs(E(lll)) <= tol * mu) {
            E(lll) = zero;
            deflated = true;
            break;
          }
          mu = std::abs(D(lll + 1)) * (mu / (mu + std::abs(E(lll))));
          sminl = std::min(sminl, mu);
        }
      } else {
        if (std::abs(E(ll)) <= std::abs(tol) * std::abs(D(ll))) {
          E(ll) = zero;
          continue;
        }
        double mu = std::abs(D(m));
        sminl = mu;
        // Mirror of the downward scan: mu starts at D(m) and moves up, so E(lll) is paired with
        // D(lll).
        for (int lll = m - 1; lll >= ll; --lll) {
          if (std::abs(E(lll)) <= tol * mu) {
            E(lll) = zero;
            deflated = true;
            break;
          }
          mu = std::abs(D(lll)) * (mu / (mu + std::abs(E(lll))));
          sminl = std::min(sminl, mu);
        }
      }
      if (deflated) continue;
      // Recorded only when a sweep follows, so the direction is kept while later blocks overlap
      // the last one swept.
      oldll = ll;
      oldm = m;

      // A shift that would ruin the relative accuracy of the smallest
      // singular value is replaced by zero.
      double shift = zero;
      // For n = 100 the shift is skipped once sminl / smax falls to about 1e-4. A zero at the
      // starting end makes sminl zero and lands here too, so the shifted sweeps never divide by a
      // zero D.
      if (!(dn * tol * (sminl / smax) <= std::max(eps, hndrth * tol))) {
        double sll, r;
        if (idir == 1) {
          sll = std::abs(D(ll));
          // The shift is the smaller singular value of the 2x2 at the end where the chase
          // finishes; r is not used.
          dlas2_(&D(m - 1), &E(m - 1), &D(m), &shift, &r);
        } else {
          sll = std::abs(D(m));
          dlas2_(&D(ll), &E(ll), &D(ll + 1), &shift, &r);
        }
        // A shift below about 1e-8 of the starting entry would vanish in rounding once squared, so
        // the zero-shift sweep is taken.
        if (sll > zero && (shift / sll) * (shift / sll) < eps) shift = zero;
      }
      // Counts rotation steps, not sweeps: a sweep over 1..10 adds 9 towards the limit of 6*n*n.
      iter += m - ll;

      const int len = m - ll + 1;
      if (shift == zero) {
        if (idir == 1) {
          // Zero-shift sweep, top to bottom.
          double cs = one, oldcs = one, sn = zero, oldsn = zero, r;
          for (int i = ll; i <= m - 1; ++i) {
            // The first rotation acts from the right and the second from the left. lartg takes its
            // inputs by value, so cs and oldcs are read before being overwritten.
            L::lartg(D(i) * cs, E(i), cs, sn, r);
            if (i > ll) E(i - 1) = oldsn * r;
            L::lartg(oldcs * r, D(i + 1) * sn, oldcs, oldsn, D(i));
            W(i - ll + 1) = cs;
            W(i - ll + 1 + nm1) = sn;
            W(i - ll + 1 + nm12) = oldcs;
            W(i - ll + 1 + nm13) = oldsn;
          }
          const double h = D(m) * cs;
          D(m) = h * oldcs;
          E(m - 1) = h * oldsn;
          if (ncvt > 0) L::lasr('R', 'F', ncvt, len, &W(1), &W(n), vtcol(ll), ldvt);
          if (nru > 0) L::lasr('R', 'F', nru, len, &W(nm12 + 1), &W(nm13 + 1), ucol(ll), ldu);
          if (ncc > 0) L::lasr('L', 'F', len, ncc, &W(nm12 + 1), &W(nm13 + 1), crow(ll), ldc);
          if (std::abs(E(m - 1)) <= thresh) E(m - 1) = zero;
        } else {
          // Zero-shift sweep, bottom to top.
          double cs = one, oldcs = one, sn = zero, oldsn = zero, r;
          for (int i = m; i >= ll + 1; --i) {
            L::lartg(D(i) * cs, E(i - 1), cs, sn, r);
            if (i < m) E(i) = oldsn * r;
            L::lartg(oldcs * r, D(i - 1) * sn, oldcs, oldsn, D(i));
            W(i - ll) = cs;
            // Going up, the planes are met as (i, i-1), while lasr works on (k, k+1), hence the
            // negated sines. The sides swap too: the first two runs now go to U and C, the last
            // two to VT.
            W(i - ll + nm1) = -sn;
            W(i - ll + nm12) = oldcs;
            W(i - ll + nm13) = -oldsn;
          }
          const double h = D(ll) * cs;
          D(ll) = h * oldcs;
          E(ll) = h * oldsn;
          if (ncvt > 0) L::lasr('R', 'B', ncvt, len, &W(nm12 + 1), &W(nm13 + 1), vtcol(ll), ldvt);
          if (nru > 0) L::lasr('R', 'B', nru, len, &W(1), &W(n), ucol(ll), ldu);
          if (ncc > 0) L::lasr('L', 'B', len, ncc, &W(1), &W(n), crow(ll), ldc);
          if (std::abs(E(ll)) <= thresh) E(ll) = zero;
        }
      } else if (idir == 1) {
        // Shifted sweep, chasing the bulge top to bottom.
        double f = (std::abs(D(ll)) - shift) * (std::copysign(one, D(ll)) + shift / D(ll));
        double g = E(ll);
        for (int i = ll; i <= m - 1; ++i) {
          double cosr, sinr, cosl, sinl, r;
          L::lartg(f, g, cosr, sinr, r);
          if (i > ll) E(i - 1) = r;
          f = cosr * D(i) + sinr * E(i);
          E(i) = cosr * E(i) - sinr * D(i);
          // g is the bulge below the diagonal. The left rotation removes it and throws a new one
          // beyond the superdiagonal, which the next right rotation clears.
          g = sinr * D(i + 1);
          D(i + 1) = cosr * D(i + 1);
          L::lartg(f, g, cosl, sinl, r);
          D(i) = r;
          f = cosl * E(i) + sinl * D(i + 1);
          D(i + 1) = cosl * D(i + 1) - sinl * E(i);
          // The last step has no next off-diagonal in the block; for m = n, E(i + 1) would lie
          // past the end of e.
          if (i < m - 1) {
            g = sinl * E(i + 1);
            E(i + 1) = cosl * E(i + 1);
          }
          W(i - ll + 1) = cosr;
          W(i - ll + 1 + nm1) = sinr;
          W(i - ll + 1 + nm12) = cosl;
          W(i - ll + 1 + nm13) = sinl;
        }
        E(m - 1) = f;
        if (ncvt > 0) L::lasr('R', 'F', ncvt, len, &W(1), &W(n), vtcol(ll), ldvt);
        if (nru > 0) L::lasr('R', 'F', nru, len, &W(nm12 + 1), &W(nm13 + 1), ucol(ll), ldu);
        if (ncc > 0) L::lasr('L', 'F', len, ncc, &W(nm12 + 1), &W(nm13 + 1), crow(ll), ldc);
        if (std::abs(E(m - 1)) <= thresh) E(m - 1) = zero;
      } else {
        // Shifted sweep, chasing the bulge bottom to top.
        double f = (std::abs(D(m)) - shift) * (std::copysign(one, D(m)) + shift / D(m));
        double g = E(m - 1);
        for (int i = m; i >= ll + 1; --i) {
          double cosr, sinr, cosl, sinl, r;
          L::lartg(f, g, cosr, sinr, r);
          if (i < m) E(i) = r;
          f = cosr * D(i) + sinr * E(i - 1);
          E(i - 1) = cosr * E(i - 1) - sinr * D(i);
          g = sinr * D(i - 1);
          D(i - 1) = cosr * D(i - 1);
          L::lartg(f, g, cosl, sinl, r);
          D(i) = r;
          f = cosl * E(i - 1) + sinl * D(i - 1);
          D(i - 1) = cosl * D(i - 1) - sinl * E(i - 1);
          // At i = ll + 1, E(i - 2) lies outside the block, and before the start of e when ll = 1.
          if (i > ll + 1) {
            g = sinl * E(i - 2);
            E(i - 2) = cosl * E(i - 2);
          }
          W(i - ll) = cosr;
          W(i - ll + nm1) = -sinr;
          W(i - ll + nm12) = cosl;
          W(i - ll + nm13) = -sinl;
        }
        E(ll) = f;
        if (std::abs(E(ll)) <= thresh) E(ll) = zero;
        if (ncvt > 0) L::lasr('R', 'B', ncvt, len, &W(nm12 + 1), &W(nm13 + 1), vtcol(ll), ldvt);
        if (nru > 0) L::lasr('R', 'B', nru, len, &W(1), &W(n), ucol(ll), ldu);
        if (ncc > 0) L::lasr('L', 'B', len, ncc, &W(1), &W(n), crow(ll), ldc);
      }
    }
  }

  // Non-negative singular values; the sign moves into the right vectors.
  const double minus_one = -1.0;
  for (int i = 1; i <= n; ++i) {
    // Negating both the value and its right vector leaves the product unchanged, so U needs no
    // update. This also runs for n = 1.
    if (D(i) < zero) {
      D(i) = -D(i);
      if (ncvt > 0) dscal_(&ncvt, &minus_one, vtcol(i), &one_i);
    }
  }

  // Decreasing order with one exchange per position; ties take the later index.
  for (int i = 1; i <= n - 1; ++i) {
    // Each pass moves the smallest remaining value to the end: (1, 3, 2) becomes (2, 3, 1), then
    // (3, 2, 1). With <=, a tie already in the last place costs no exchange.
    int isub = 1;
    double smin = D(1);
    for (int j = 2; j <= n + 1 - i; ++j) {
      if (D(j) <= smin) {
        isub = j;
        smin = D(j);
      }
    }
    const int last = n + 1 - i;
    if (isub != last) {
      D(isub) = D(last);
      D(last) = smin;
      if (ncvt > 0) L::swap(ncvt, vtcol(isub), 1, vtcol(last), 1);
      if (nru > 0) L::swap(nru, ucol(isub), 1, ucol(last), 1);
      if (ncc > 0) L::swap(ncc, crow(isub), ldc, crow(last), ldc);
    }
  }
}

}  // namespace
}  // namespace qrx

// Fortran-callable entry: scalars arrive by reference, and the trailing size_t is the hidden
// length of uplo, which is ignored.
extern "C" void dbdsqr_x_(const char *uplo, const int *n, const int *ncvt, const int *nru,
                          const int *ncc, double *d, double *e, double *vt, const int *ldvt,
                          double *u, const int *ldu, double *c, const int *ldc, double *work,
                          int *info, size_t) {
  qrx::bdsqr(uplo, *n, *ncvt, *nru, *ncc, d, e, vt, *ldvt, u, *ldu, c, *ldc, work, info);
}
