// dqds: all eigenvalues of a positive definite qd array (L*D*L^T data, or the
// squared singular values of a bidiagonal) to high relative accuracy. The
// driver xdlasq2_ prepares, splits and reverses the array; xdlasq3_ deflates,
// picks a shift and makes one transform. Math names (q, e, d, sigma, tau,
// PP ping-pong) follow the algorithm's usual notation.
#include <algorithm>
#include <cmath>

#include "one_based.h"
#include "velor.h"

using velor::one_based;
using velor::OneBased;

namespace {

constexpr double kCBias = 1.5;

// Eigenvalues of the 2x2 qd block (a, b, c) with a >= c, in place: a gets the
// larger, c the smaller, computed without cancellation.
void solve_2x2(double& a, double b, double& c) {
  double t = 0.5 * ((a - c) + b);
  double s = c * (b / t);
  if (s <= t) s = c * (b / (t * (1.0 + std::sqrt(1.0 + s / t))));
  else s = c * (b / (t + std::sqrt(t) * std::sqrt(t + s)));
  t = a + (s + b);
  c = c * (a / t);
  a = t;
}

// Reverses the four-word block I0..N0 end for end.
void reverse_block(OneBased<double> Z, int i0, int n0) {
  const int ipn4 = 4 * (i0 + n0);
  for (int i4 = 4 * i0; i4 <= 2 * (i0 + n0 - 1); i4 += 4) {
    std::swap(Z(i4 - 3), Z(ipn4 - i4 - 3));
    std::swap(Z(i4 - 2), Z(ipn4 - i4 - 2));
    std::swap(Z(i4 - 1), Z(ipn4 - i4 - 5));
    std::swap(Z(i4), Z(ipn4 - i4 - 4));
  }
}

}  // namespace

extern "C" void xdlasq3_(int* i0, int* n0, double* z, int* pp, double* dmin, double* sigma,
                         double* desig, double* qmax, int* nfail, int* iter, int* ndiv,
                         const int* ieee, int* ttype, double* dmin1, double* dmin2, double* dn,
                         double* dn1, double* dn2, double* g, double* tau) {
  auto Z = one_based(z);
  const int n0in = *n0;
  const double eps = xdlamch_("Precision", 9);
  const double tol = eps * 100.0, tol2 = tol * tol;

  // Deflation of converged eigenvalues at the bottom.
  for (;;) {
    if (*n0 < *i0) return;
    bool one = false, two = false;
    if (*n0 == *i0) {
      one = true;
    } else if (*n0 == *i0 + 1) {
      two = true;
    } else {
      const int nn = 4 * *n0 + *pp;
      if (Z(nn - 5) > tol2 * (*sigma + Z(nn - 3)) && Z(nn - 2 * *pp - 4) > tol2 * Z(nn - 7)) {
        if (Z(nn - 9) > tol2 * *sigma && Z(nn - 2 * *pp - 8) > tol2 * Z(nn - 11)) break;
        two = true;
      } else {
        one = true;
      }
    }
    if (one) {
      Z(4 * *n0 - 3) = Z(4 * *n0 + *pp - 3) + *sigma;
      --*n0;
      continue;
    }
    if (two) {
      const int nn = 4 * *n0 + *pp;
      if (Z(nn - 3) > Z(nn - 7)) std::swap(Z(nn - 3), Z(nn - 7));
      if (Z(nn - 5) > Z(nn - 3) * tol2) solve_2x2(Z(nn - 7), Z(nn - 5), Z(nn - 3));
      Z(4 * *n0 - 7) = Z(nn - 7) + *sigma;
      Z(4 * *n0 - 3) = Z(nn - 3) + *sigma;
      *n0 -= 2;
    }
  }

  if (*pp == 2) *pp = 0;

  // Reverse when the top is much larger than the bottom (after a failure or
  // a deflation), so that the small eigenvalues converge at the bottom.
  if (*dmin <= 0.0 || *n0 < n0in) {
    if (kCBias * Z(4 * *i0 + *pp - 3) < Z(4 * *n0 + *pp - 3)) {
      reverse_block(Z, *i0, *n0);
      const int p = *pp;
      if (*n0 - *i0 <= 4) {
        Z(4 * *n0 + p - 1) = Z(4 * *i0 + p - 1);
        Z(4 * *n0 - p) = Z(4 * *i0 - p);
      }
      *dmin2 = std::min(*dmin2, Z(4 * *n0 + p - 1));
      Z(4 * *n0 + p - 1) = std::min({Z(4 * *n0 + p - 1), Z(4 * *i0 + p - 1), Z(4 * *i0 + p + 3)});
      Z(4 * *n0 - p) = std::min({Z(4 * *n0 - p), Z(4 * *i0 - p), Z(4 * *i0 - p + 4)});
      *qmax = std::max({*qmax, Z(4 * *i0 + p - 3), Z(4 * *i0 + p + 1)});
      *dmin = -0.0;
    }
  }

  xdlasq4_(i0, n0, z, pp, &n0in, dmin, dmin1, dmin2, dn, dn1, dn2, tau, ttype, g);

  bool fallback = false;
  for (;;) {
    xdlasq5_(i0, n0, z, pp, tau, dmin, dmin1, dmin2, dn, dn1, dn2, ieee);
    *ndiv += *n0 - *i0 + 2;
    ++*iter;
    if (*dmin >= 0.0 && *dmin1 > 0.0) break;
    if (*dmin < 0.0 && *dmin1 > 0.0 && Z(4 * (*n0 - 1) - *pp) < tol * (*sigma + *dn1) &&
        std::fabs(*dn) < tol * *sigma) {
      // Convergence hidden by a negative last d.
      Z(4 * (*n0 - 1) - *pp + 2) = 0.0;
      *dmin = 0.0;
      break;
    }
    if (*dmin < 0.0) {
      ++*nfail;
      if (*ttype < -22) {
        *tau = 0.0;
      } else if (*dmin1 > 0.0) {
        *tau = (*tau + *dmin) * (1.0 - 2.0 * eps);  // late failure
        *ttype -= 11;
      } else {
        *tau *= 0.25;  // early failure
        *ttype -= 12;
      }
      continue;
    }
    if (std::isnan(*dmin)) {
      if (*tau == 0.0) {
        fallback = true;
        break;
      }
      *tau = 0.0;
      continue;
    }
    fallback = true;  // possible underflow
    break;
  }
  if (fallback) {
    xdlasq6_(i0, n0, z, pp, dmin, dmin1, dmin2, dn, dn1, dn2);
    *ndiv += *n0 - *i0 + 2;
    ++*iter;
    *tau = 0.0;
  }

  // sigma += tau with compensated summation.
  double t;
  if (*tau < *sigma) {
    *desig += *tau;
    t = *sigma + *desig;
    *desig -= t - *sigma;
  } else {
    t = *sigma + *tau;
    *desig = *sigma + (*desig - (t - *tau));
  }
  *sigma = t;
}

extern "C" void xdlasq2_(const int* n_in, double* z, int* info) {
  auto Z = one_based(z);
  *info = 0;
  const int n = *n_in;
  const double eps = xdlamch_("Precision", 9);
  const double safmin = xdlamch_("Safe minimum", 12);
  const double tol = eps * 100.0, tol2 = tol * tol;
  auto fail_arg = [info](int code, int arg) {
    *info = code;
    xxerbla_("XDLASQ2", &arg, 7);
  };

  if (n < 0) return fail_arg(-1, 1);
  if (n == 0) return;
  if (n == 1) {
    if (Z(1) < 0.0) fail_arg(-201, 2);
    return;
  }
  if (n == 2) {
    if (Z(2) < 0.0 || Z(3) < 0.0) return fail_arg(-2, 2);
    if (Z(3) > Z(1)) std::swap(Z(1), Z(3));
    Z(5) = Z(1) + Z(2) + Z(3);
    if (Z(2) > Z(3) * tol2) solve_2x2(Z(1), Z(2), Z(3));
    Z(2) = Z(3);
    Z(6) = Z(2) + Z(1);
    return;
  }

  // Check the data, sum the q's and e's.
  Z(2 * n) = 0.0;
  double emin = Z(2), qmax = 0.0, qmin = 0.0, d = 0.0, e = 0.0;
  for (int k = 1; k <= 2 * (n - 1); k += 2) {
    if (Z(k) < 0.0) return fail_arg(-(200 + k), 2);
    if (Z(k + 1) < 0.0) return fail_arg(-(200 + k + 1), 2);
    d += Z(k);
    e += Z(k + 1);
    qmax = std::max(qmax, Z(k));
    emin = std::min(emin, Z(k + 1));
  }
  if (Z(2 * n - 1) < 0.0) return fail_arg(-(200 + 2 * n - 1), 2);
  d += Z(2 * n - 1);
  qmax = std::max(qmax, Z(2 * n - 1));

  if (e == 0.0) {  // diagonal
    for (int k = 2; k <= n; ++k) Z(k) = Z(2 * k - 1);
    int iinfo;
    xdlasrt_("D", &n, z, &iinfo, 1);
    Z(2 * n - 1) = d;
    return;
  }
  const double trace = d + e;
  if (trace == 0.0) {
    Z(2 * n - 1) = 0.0;
    return;
  }

  const int one = 1, two = 2, three = 3, four = 4;
  const int ispec10 = 10, ispec11 = 11;
  int ieee = xilaenv_(&ispec10, "XDLASQ2", "N", &one, &two, &three, &four, 7, 1) == 1;
  if (ieee) ieee = xilaenv_(&ispec11, "XDLASQ2", "N", &one, &two, &three, &four, 7, 1) == 1;

  // Spread to four words per index.
  for (int k = 2 * n; k >= 2; k -= 2) {
    Z(2 * k) = 0.0;
    Z(2 * k - 1) = Z(k);
    Z(2 * k - 2) = 0.0;
    Z(2 * k - 3) = Z(k - 1);
  }
  int i0 = 1, n0 = n;

  if (kCBias * Z(4 * i0 - 3) < Z(4 * n0 - 3)) {
    const int ipn4 = 4 * (i0 + n0);
    for (int i4 = 4 * i0; i4 <= 2 * (i0 + n0 - 1); i4 += 4) {
      std::swap(Z(i4 - 3), Z(ipn4 - i4 - 3));
      std::swap(Z(i4 - 1), Z(ipn4 - i4 - 5));
    }
  }

  // Initial split checks and one dqd pass in each direction of the ping-pong.
  int pp = 0;
  for (int k = 1; k <= 2; ++k) {
    d = Z(4 * n0 + pp - 3);
    for (int i4 = 4 * (n0 - 1) + pp; i4 >= 4 * i0 + pp; i4 -= 4) {
      if (Z(i4 - 1) <= tol2 * d) {
        Z(i4 - 1) = -0.0;
        d = Z(i4 - 3);
      } else {
        d = Z(i4 - 3) * (d / (d + Z(i4 - 1)));
      }
    }
    // dqd with Li's test.
    emin = Z(4 * i0 + pp + 1);
    d = Z(4 * i0 + pp - 3);
    for (int i4 = 4 * i0 + pp; i4 <= 4 * (n0 - 1) + pp; i4 += 4) {
      Z(i4 - 2 * pp - 2) = d + Z(i4 - 1);
      if (Z(i4 - 1) <= tol2 * d) {
        Z(i4 - 1) = -0.0;
        Z(i4 - 2 * pp - 2) = d;
        Z(i4 - 2 * pp) = 0.0;
        d = Z(i4 + 1);
      } else if (safmin * Z(i4 + 1) < Z(i4 - 2 * pp - 2) && safmin * Z(i4 - 2 * pp - 2) < Z(i4 + 1)) {
        const double t = Z(i4 + 1) / Z(i4 - 2 * pp - 2);
        Z(i4 - 2 * pp) = Z(i4 - 1) * t;
        d *= t;
      } else {
        Z(i4 - 2 * pp) = Z(i4 + 1) * (Z(i4 - 1) / Z(i4 - 2 * pp - 2));
        d = Z(i4 + 1) * (d / Z(i4 - 2 * pp - 2));
      }
      emin = std::min(emin, Z(i4 - 2 * pp));
    }
    Z(4 * n0 - pp - 2) = d;
    qmax = Z(4 * i0 - pp - 2);
    for (int i4 = 4 * i0 - pp + 2; i4 <= 4 * n0 - pp - 2; i4 += 4) qmax = std::max(qmax, Z(i4));
    pp = 1 - pp;
  }

  // Carried state of the iteration.
  int ttype = 0, iter = 2, nfail = 0, ndiv = 2 * (n0 - i0);
  double dmin1 = 0, dmin2 = 0, dn = 0, dn1 = 0, dn2 = 0, g = 0, tau = 0, dmin = 0;
  double sigma = 0, desig = 0;

  bool finished = false;
  for (int iwhila = 1; iwhila <= n + 1; ++iwhila) {
    if (n0 < 1) {
      finished = true;
      break;
    }
    desig = 0.0;
    sigma = (n0 == n) ? 0.0 : -Z(4 * n0 - 1);
    if (sigma < 0.0) {
      *info = 1;
      return;
    }
    // Find the last unreduced block I0..N0.
    double emax = 0.0;
    emin = (n0 > i0) ? std::fabs(Z(4 * n0 - 5)) : 0.0;
    qmin = Z(4 * n0 - 3);
    // The scans below keep their running maximum in a register: qmax itself
    // lives in memory (xdlasq3_ gets its address), and a chain of maxima
    // through memory made them a tenth of the whole time on spread-out
    // spectra.
    double top = qmin;
    int i4;
    bool split_found = false;
    for (i4 = 4 * n0; i4 >= 8; i4 -= 4) {
      if (Z(i4 - 5) <= 0.0) {
        split_found = true;
        break;
      }
      if (qmin >= 4.0 * emax) {
        qmin = std::min(qmin, Z(i4 - 3));
        emax = std::max(emax, Z(i4 - 5));
      }
      top = std::max(top, Z(i4 - 7) + Z(i4 - 5));
      emin = std::min(emin, Z(i4 - 5));
    }
    qmax = top;
    if (!split_found) i4 = 4;
    i0 = i4 / 4;
    pp = 0;

    if (n0 - i0 > 1) {
      double dee = Z(4 * i0 - 3), deemin = dee;
      int kmin = i0;
      for (int j4 = 4 * i0 + 1; j4 <= 4 * n0 - 3; j4 += 4) {
        dee = Z(j4) * (dee / (dee + Z(j4 - 2)));
        if (dee <= deemin) {
          deemin = dee;
          kmin = (j4 + 3) / 4;
        }
      }
      if ((kmin - i0) * 2 < n0 - kmin && deemin <= 0.5 * Z(4 * n0 - 3)) {
        reverse_block(Z, i0, n0);
        pp = 2;
      }
    }

    dmin = -std::max(0.0, qmin - 2.0 * std::sqrt(qmin) * std::sqrt(emax));

    const int nbig = 30 * (n0 - i0 + 1);
    bool block_done = false;
    for (int iwhilb = 1; iwhilb <= nbig; ++iwhilb) {
      if (i0 > n0) {
        block_done = true;
        break;
      }
      xdlasq3_(&i0, &n0, z, &pp, &dmin, &sigma, &desig, &qmax, &nfail, &iter, &ndiv, &ieee,
               &ttype, &dmin1, &dmin2, &dn, &dn1, &dn2, &g, &tau);
      pp = 1 - pp;
      // Look for splits once in a while.
      if (pp == 0 && n0 - i0 >= 3) {
        if (Z(4 * n0) <= tol2 * qmax || Z(4 * n0 - 1) <= tol2 * sigma) {
          int splt = i0 - 1;
          const double split_at = tol2 * sigma;
          double block_top = Z(4 * i0 - 3);
          emin = Z(4 * i0 - 1);
          double oldemn = Z(4 * i0);
          for (int j4 = 4 * i0; j4 <= 4 * (n0 - 3); j4 += 4) {
            if (Z(j4) <= tol2 * Z(j4 - 3) || Z(j4 - 1) <= split_at) {
              Z(j4 - 1) = -sigma;
              splt = j4 / 4;
              block_top = 0.0;
              emin = Z(j4 + 3);
              oldemn = Z(j4 + 4);
            } else {
              block_top = std::max(block_top, Z(j4 + 1));
              emin = std::min(emin, Z(j4 - 1));
              oldemn = std::min(oldemn, Z(j4));
            }
          }
          qmax = block_top;
          Z(4 * n0 - 1) = emin;
          Z(4 * n0) = oldemn;
          i0 = splt + 1;
        }
      }
    }
    if (!block_done && i0 <= n0) {
      *info = 2;
      return;
    }
  }
  if (!finished) {
    *info = 3;
    return;
  }

  for (int k = 2; k <= n; ++k) Z(k) = Z(4 * k - 3);
  int iinfo;
  xdlasrt_("D", &n, z, &iinfo, 1);
  e = 0.0;
  for (int k = n; k >= 1; --k) e += Z(k);
  Z(2 * n + 1) = trace;
  Z(2 * n + 2) = e;
  Z(2 * n + 3) = static_cast<double>(iter);
  Z(2 * n + 4) = static_cast<double>(ndiv) / static_cast<double>(n) / static_cast<double>(n);
  Z(2 * n + 5) = 100.0 * nfail / static_cast<double>(iter);
}
