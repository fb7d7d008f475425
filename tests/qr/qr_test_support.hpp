// Matrix families, an independent bisection reference and dense helpers for
// the implicit-QR tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qrtest {

// Calls the routines under test made to xerbla_ (the test binary provides it).
struct XerblaLog {
  int calls = 0;
  std::string name;
  int arg = 0;
};
XerblaLog &xerbla_log();

// Symmetric tridiagonal T = tridiag(e, d, e), stored in double; the routine
// under test receives (d, e) * 2^scale_exp converted to its precision.
struct Tridiagonal {
  std::string family;
  std::vector<double> d, e;
  int scale_exp = 0;
};

inline std::vector<double> uniform(std::mt19937_64 &rng, int count, double lo = -1.0,
                                   double hi = 1.0) {
  std::uniform_real_distribution<double> dist(lo, hi);
  std::vector<double> v(static_cast<std::size_t>(std::max(count, 0)));
  for (double &x : v) x = dist(rng);
  return v;
}

// Wilkinson W_n: d = |k - (n+1)/2|, e = 1 (pairs of nearly equal eigenvalues).
inline Tridiagonal wilkinson(int n) {
  Tridiagonal t{"wilkinson", std::vector<double>(n), std::vector<double>(std::max(n - 1, 0), 1.0)};
  for (int k = 0; k < n; ++k) t.d[k] = std::abs(k + 1 - (n + 1) / 2.0);
  return t;
}

// The tridiagonal families of the eigensolver tests, n rows each (some
// families fix their own order).
inline std::vector<Tridiagonal> tridiagonal_families(int n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<Tridiagonal> out;
  const int nm1 = std::max(n - 1, 0);

  out.push_back({"random", uniform(rng, n), uniform(rng, nm1)});
  out.push_back({"one_two_one", std::vector<double>(n, 2.0), std::vector<double>(nm1, -1.0)});
  out.push_back({"constant_diagonal", std::vector<double>(n, 0.5), uniform(rng, nm1)});

  Tridiagonal clement{"clement", std::vector<double>(n, 0.0), std::vector<double>(nm1)};
  for (int k = 0; k < nm1; ++k) clement.e[k] = std::sqrt(double(k + 1) * double(n - k - 1));
  out.push_back(clement);

  Tridiagonal graded{"graded", std::vector<double>(n), std::vector<double>(nm1)};
  for (int k = 0; k < n; ++k) graded.d[k] = std::pow(10.0, n > 1 ? -20.0 + 40.0 * k / (n - 1) : 0.0);
  for (int k = 0; k < nm1; ++k) graded.e[k] = std::sqrt(graded.d[k] * graded.d[k + 1]) * 0.5;
  out.push_back(graded);

  Tridiagonal split{"zero_offdiagonals", uniform(rng, n), uniform(rng, nm1)};
  for (int k = 2; k < nm1; k += 5) split.e[k] = 0.0;
  if (nm1 > 0) split.e[nm1 - 1] = 0.0;
  out.push_back(split);

  Tridiagonal tiny = out[0], huge = out[0];
  tiny.family = "random_near_underflow";
  tiny.scale_exp = -1000;
  huge.family = "random_near_overflow";
  huge.scale_exp = 1000;
  out.push_back(tiny);
  out.push_back(huge);
  return out;
}

// Families with a fixed order: W21, a larger Wilkinson matrix and copies of
// W21 glued by small off-diagonal entries (tight clusters).
inline std::vector<Tridiagonal> fixed_order_families() {
  std::vector<Tridiagonal> out;
  out.push_back(wilkinson(21));
  out.back().family = "wilkinson21";
  out.push_back(wilkinson(101));
  out.back().family = "wilkinson101";
  for (double glue : {std::sqrt(std::numeric_limits<double>::epsilon()), 1e-8}) {
    Tridiagonal glued{glue == 1e-8 ? "glued_1e-8" : "glued_sqrt_eps", {}, {}};
    const Tridiagonal w = wilkinson(21);
    for (int block = 0; block < 5; ++block) {
      if (block > 0) glued.e.push_back(glue);
      glued.d.insert(glued.d.end(), w.d.begin(), w.d.end());
      glued.e.insert(glued.e.end(), w.e.begin(), w.e.end());
    }
    out.push_back(glued);
  }
  return out;
}

// Number of eigenvalues of tridiag(e, d, e) below x (Sturm count).
inline int sturm_count(const std::vector<double> &d, const std::vector<double> &e, double x,
                       double pivmin) {
  int count = 0;
  double q = d[0] - x;
  for (std::size_t i = 0;; ++i) {
    if (std::abs(q) < pivmin) q = -pivmin;
    if (q < 0) ++count;
    if (i + 1 == d.size()) break;
    q = (d[i + 1] - x) - e[i] * e[i] / q;
  }
  return count;
}

// All eigenvalues in ascending order by bisection, each to a few ulps.
inline std::vector<double> bisection_eigenvalues(const std::vector<double> &d,
                                                 const std::vector<double> &e) {
  const std::size_t n = d.size();
  if (n == 0) return {};
  double lo = d[0], hi = d[0], emax2 = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double radius = (i > 0 ? std::abs(e[i - 1]) : 0.0) + (i + 1 < n ? std::abs(e[i]) : 0.0);
    lo = std::min(lo, d[i] - radius);
    hi = std::max(hi, d[i] + radius);
    if (i + 1 < n) emax2 = std::max(emax2, e[i] * e[i]);
  }
  const double pivmin = std::numeric_limits<double>::min() * std::max(1.0, emax2);
  const double eps = std::numeric_limits<double>::epsilon();
  const double pad = 2 * eps * std::max(std::abs(lo), std::abs(hi)) + pivmin;
  lo -= pad;
  hi += pad;
  std::vector<double> w(n);
  for (std::size_t k = 0; k < n; ++k) {
    double a = lo, b = hi;  // count(a) <= k < count(b)
    for (int it = 0; it < 4000; ++it) {
      const double mid = 0.5 * (a + b);
      if (mid <= a || mid >= b || b - a <= 2 * eps * std::max(std::abs(a), std::abs(b))) break;
      if (sturm_count(d, e, mid, pivmin) > static_cast<int>(k))
        b = mid;
      else
        a = mid;
    }
    w[k] = 0.5 * (a + b);
    // The count cannot resolve values below the pivot guard.
    if (std::abs(w[k]) <= 2 * pivmin) w[k] = 0.0;
  }
  return w;
}

// Singular values of the bidiagonal (d, e), ascending, as the non-negative
// eigenvalues of its zero-diagonal Golub-Kahan tridiagonal.
inline std::vector<double> bisection_singular_values(const std::vector<double> &d,
                                                     const std::vector<double> &e) {
  const std::size_t n = d.size();
  std::vector<double> gk_d(2 * n, 0.0), gk_e(2 * n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    gk_e[2 * i] = d[i];
    if (i + 1 < n) gk_e[2 * i + 1] = e[i];
  }
  std::vector<double> all = bisection_eigenvalues(gk_d, gk_e);
  std::vector<double> sigma(all.begin() + static_cast<std::ptrdiff_t>(n), all.end());
  for (double &s : sigma) s = std::abs(s);
  std::sort(sigma.begin(), sigma.end());
  return sigma;
}

// Column-major dense matrix of doubles (for checks only).
struct Dense {
  int rows = 0, cols = 0;
  std::vector<double> a;
  Dense(int r, int c) : rows(r), cols(c), a(static_cast<std::size_t>(r) * c, 0.0) {}
  double &operator()(int i, int j) { return a[static_cast<std::size_t>(j) * rows + i]; }
  double operator()(int i, int j) const { return a[static_cast<std::size_t>(j) * rows + i]; }
};

inline Dense multiply(const Dense &x, const Dense &y) {
  Dense z(x.rows, y.cols);
  for (int j = 0; j < y.cols; ++j)
    for (int k = 0; k < x.cols; ++k) {
      const double ykj = y(k, j);
      if (ykj == 0.0) continue;
      for (int i = 0; i < x.rows; ++i) z(i, j) += x(i, k) * ykj;
    }
  return z;
}

inline Dense transpose(const Dense &x) {
  Dense t(x.cols, x.rows);
  for (int j = 0; j < x.cols; ++j)
    for (int i = 0; i < x.rows; ++i) t(j, i) = x(i, j);
  return t;
}

inline double max_abs_diff(const Dense &x, const Dense &y) {
  double m = 0.0;
  for (std::size_t i = 0; i < x.a.size(); ++i) m = std::max(m, std::abs(x.a[i] - y.a[i]));
  return m;
}

// max |X^T X - I|
inline double orthogonality_error(const Dense &x) {
  Dense g = multiply(transpose(x), x);
  for (int i = 0; i < g.rows; ++i) g(i, i) -= 1.0;
  double m = 0.0;
  for (double v : g.a) m = std::max(m, std::abs(v));
  return m;
}

inline Dense random_dense(int rows, int cols, std::mt19937_64 &rng) {
  Dense x(rows, cols);
  x.a = uniform(rng, rows * cols);
  return x;
}

}  // namespace qrtest
