// Eigenvalues and rotated eigenvector rows of a symmetric tridiagonal matrix
// by implicitly shifted QL/QR sweeps (d and s twins from one template).
//
// The sweep follows the classical implicit QL/QR algorithm and keeps its math
// names: D, E diagonal and off-diagonal, L/LEND the active ends of a block,
// P, G, R, C, S, F, B the shift and rotation quantities.
#include <qrx.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "lapack_calls.hpp"

namespace qrx {
namespace {

template <class Real> struct SteqrName;
template <> struct SteqrName<double> { static constexpr const char *value = "DSTEQR"; };
template <> struct SteqrName<float> { static constexpr const char *value = "SSTEQR"; };

template <class Real>
void steqr(const char *compz, int m, int n, Real *d, Real *e, Real *z, int ldz, Real *work,
           int *info) {
  using L = Lapack<Real>;
  *info = 0;
  int icompz = -1;
  if (same_letter(compz, "N"))
    icompz = 0;
  else if (same_letter(compz, "V"))
    icompz = 1;

  // Error numbers count the arguments of the square variant (without M).
  if (icompz < 0)
    *info = -1;
  else if (n < 0)
    *info = -2;
  else if (ldz < 0 || (icompz > 0 && ldz < std::max(1, m)))
    *info = -6;
  if (*info != 0) {
    const int arg = -*info;
    xerbla_(SteqrName<Real>::value, &arg, 6);
    return;
  }
  if (n <= 1) return;

  const bool vectors = icompz > 0;
  const bool rotate_z = vectors && m > 0;

  const Real zero = 0, one = 1, two = 2, three = 3;
  const Real eps = L::lamch('E');
  const Real eps2 = eps * eps;
  const Real safmin = L::lamch('S');
  const Real safmax = one / safmin;
  const Real ssfmax = std::sqrt(safmax) / three;
  const Real ssfmin = std::sqrt(safmin) / eps2;

  // 1-based views matching the algorithm's indices.
  auto D = [d](int i) -> Real & { return d[i - 1]; };
  auto E = [e](int i) -> Real & { return e[i - 1]; };
  auto cosines = [work](int i) { return work + (i - 1); };
  auto sines = [work, n](int i) { return work + (n - 2 + i); };
  auto zcol = [z, ldz](int j) { return z + static_cast<std::ptrdiff_t>(j - 1) * ldz; };

  // 64-bit so that 30*N cannot overflow for any int N.
  const long long nmaxit = 30LL * n;
  long long jtot = 0;

  int l1 = 1;
  while (l1 <= n) {
    // Split off the next unreduced block L..LEND.
    if (l1 > 1) E(l1 - 1) = zero;
    int block_end = n;
    for (int k = l1; k <= n - 1; ++k) {
      const Real tst = std::abs(E(k));
      if (tst == zero) {
        block_end = k;
        break;
      }
      if (tst <= (std::sqrt(std::abs(D(k))) * std::sqrt(std::abs(D(k + 1)))) * eps) {
        E(k) = zero;
        block_end = k;
        break;
      }
    }
    int l = l1;
    const int lsv = l;
    int lend = block_end;
    const int lendsv = lend;
    l1 = block_end + 1;
    if (lend == l) continue;

    // Keep the block inside the window where the sweep cannot over- or underflow.
    const int block_n = lend - l + 1;
    const Real anorm = L::lanst('I', block_n, &D(l), &E(l));
    int iscale = 0;
    if (anorm == zero) continue;
    if (anorm > ssfmax) {
      iscale = 1;
      L::lascl(anorm, ssfmax, block_n, &D(l));
      L::lascl(anorm, ssfmax, block_n - 1, &E(l));
    } else if (anorm < ssfmin) {
      iscale = 2;
      L::lascl(anorm, ssfmin, block_n, &D(l));
      L::lascl(anorm, ssfmin, block_n - 1, &E(l));
    }

    // Chase from the end with the larger diagonal entry.
    if (std::abs(D(lend)) < std::abs(D(l))) {
      lend = lsv;
      l = lendsv;
    }

    if (lend > l) {
      // QL iteration: eigenvalues converge at the top of the block.
      for (;;) {
        int mm = lend;
        for (int k = l; k <= lend - 1; ++k) {
          const Real tst = std::abs(E(k)) * std::abs(E(k));
          if (tst <= (eps2 * std::abs(D(k))) * std::abs(D(k + 1)) + safmin) {
            mm = k;
            break;
          }
        }
        if (mm < lend) E(mm) = zero;
        Real p = D(l);
        if (mm == l) {
          ++l;
          if (l <= lend) continue;
          break;
        }
        if (mm == l + 1) {
          Real rt1, rt2;
          if (vectors) {
            Real c, s;
            L::laev2(D(l), E(l), D(l + 1), rt1, rt2, c, s);
            *cosines(l) = c;
            *sines(l) = s;
            if (rotate_z) L::lasr('R', 'B', m, 2, cosines(l), sines(l), zcol(l), ldz);
          } else {
            L::lae2(D(l), E(l), D(l + 1), rt1, rt2);
          }
          D(l) = rt1;
          D(l + 1) = rt2;
          E(l) = zero;
          l += 2;
          if (l <= lend) continue;
          break;
        }
        if (jtot == nmaxit) break;
        ++jtot;

        // Wilkinson shift from the leading 2x2, then one implicit sweep upwards.
        Real g = (D(l + 1) - p) / (two * E(l));
        Real r = L::lapy2(g, one);
        g = D(mm) - p + (E(l) / (g + std::copysign(r, g)));
        Real s = one, c = one;
        p = zero;
        for (int i = mm - 1; i >= l; --i) {
          const Real f = s * E(i);
          const Real b = c * E(i);
          L::lartg(g, f, c, s, r);
          if (i != mm - 1) E(i + 1) = r;
          g = D(i + 1) - p;
          r = (D(i) - g) * s + two * c * b;
          p = s * r;
          D(i + 1) = g + p;
          g = c * r - b;
          if (vectors) {
            *cosines(i) = c;
            *sines(i) = -s;
          }
        }
        if (rotate_z) L::lasr('R', 'B', m, mm - l + 1, cosines(l), sines(l), zcol(l), ldz);
        D(l) -= p;
        E(l) = g;
      }
    } else {
      // QR iteration: eigenvalues converge at the bottom of the block.
      for (;;) {
        int mm = lend;
        for (int k = l; k >= lend + 1; --k) {
          const Real tst = std::abs(E(k - 1)) * std::abs(E(k - 1));
          if (tst <= (eps2 * std::abs(D(k))) * std::abs(D(k - 1)) + safmin) {
            mm = k;
            break;
          }
        }
        if (mm > lend) E(mm - 1) = zero;
        Real p = D(l);
        if (mm == l) {
          --l;
          if (l >= lend) continue;
          break;
        }
        if (mm == l - 1) {
          Real rt1, rt2;
          if (vectors) {
            Real c, s;
            L::laev2(D(l - 1), E(l - 1), D(l), rt1, rt2, c, s);
            *cosines(mm) = c;
            *sines(mm) = s;
            if (rotate_z) L::lasr('R', 'F', m, 2, cosines(mm), sines(mm), zcol(l - 1), ldz);
          } else {
            L::lae2(D(l - 1), E(l - 1), D(l), rt1, rt2);
          }
          D(l - 1) = rt1;
          D(l) = rt2;
          E(l - 1) = zero;
          l -= 2;
          if (l >= lend) continue;
          break;
        }
        if (jtot == nmaxit) break;
        ++jtot;

        // Wilkinson shift from the trailing 2x2, then one implicit sweep downwards.
        Real g = (D(l - 1) - p) / (two * E(l - 1));
        Real r = L::lapy2(g, one);
        g = D(mm) - p + (E(l - 1) / (g + std::copysign(r, g)));
        Real s = one, c = one;
        p = zero;
        for (int i = mm; i <= l - 1; ++i) {
          const Real f = s * E(i);
          const Real b = c * E(i);
          L::lartg(g, f, c, s, r);
          if (i != mm) E(i - 1) = r;
          g = D(i) - p;
          r = (D(i + 1) - g) * s + two * c * b;
          p = s * r;
          D(i) = g + p;
          g = c * r - b;
          if (vectors) {
            *cosines(i) = c;
            *sines(i) = s;
          }
        }
        if (rotate_z) L::lasr('R', 'F', m, l - mm + 1, cosines(mm), sines(mm), zcol(mm), ldz);
        D(l) -= p;
        E(l - 1) = g;
      }
    }

    if (iscale == 1) {
      L::lascl(ssfmax, anorm, lendsv - lsv + 1, &D(lsv));
      L::lascl(ssfmax, anorm, lendsv - lsv, &E(lsv));
    } else if (iscale == 2) {
      L::lascl(ssfmin, anorm, lendsv - lsv + 1, &D(lsv));
      L::lascl(ssfmin, anorm, lendsv - lsv, &E(lsv));
    }

    if (jtot >= nmaxit) {
      const int unconverged =
          static_cast<int>(std::count_if(e, e + (n - 1), [zero](Real x) { return x != zero; }));
      // The limit can be reached by the very sweep that finished the last
      // unreduced block; then nothing failed and the result is still sorted.
      if (unconverged > 0) {
        *info = unconverged;
        return;
      }
    }
  }

  if (!vectors) {
    L::sort_increasing(n, d);
    return;
  }
  // Selection sort: one column exchange per eigenvalue; ties keep their order.
  for (int i = 1; i <= n - 1; ++i) {
    int k = i;
    Real p = D(i);
    for (int j = i + 1; j <= n; ++j) {
      if (D(j) < p) {
        k = j;
        p = D(j);
      }
    }
    if (k != i) {
      D(k) = D(i);
      D(i) = p;
      if (m >= 1) L::swap(m, zcol(i), 1, zcol(k), 1);
    }
  }
}

}  // namespace
}  // namespace qrx

extern "C" void dsteqr_x_(const char *compz, const int *m, const int *n, double *d, double *e,
                          double *z, const int *ldz, double *work, int *info, size_t) {
  qrx::steqr<double>(compz, *m, *n, d, e, z, *ldz, work, info);
}

extern "C" void ssteqr_x_(const char *compz, const int *m, const int *n, float *d, float *e,
                          float *z, const int *ldz, float *work, int *info, size_t) {
  qrx::steqr<float>(compz, *m, *n, d, e, z, *ldz, work, info);
}
