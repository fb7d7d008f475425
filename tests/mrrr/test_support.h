// Matrix families, an independent bisection reference and the accuracy
// measures shared by the eigensolver tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace mrrr_test {

// The gap between 1.0 and the next double, 2^-52 or about 2.2e-16.
constexpr double kEps = std::numeric_limits<double>::epsilon();

// Symmetric matrix with diagonal d; e[i] couples rows i and i+1.
struct Tridiagonal {
  std::vector<double> d, e;  // e has n entries, e[n-1] unused
  int n() const { return static_cast<int>(d.size()); }
};

enum class Family {
  kRandom,
  kOneTwoOne,
  kWilkinson,
  kGluedWilkinsonSqrtEps,
  kGluedWilkinson1e8,
  kClement,
  kGraded,
  kSplits,
  kConstantDiagonal,
  kUnderflowScaled,
  kOverflowScaled,
  kLegendre,
};

// The result becomes part of GoogleTest parameter names, so each name must be unique and use only
// letters, digits and underscores.
inline std::string family_name(Family f) {
  switch (f) {
    case Family::kRandom: return "random";
    case Family::kOneTwoOne: return "one_two_one";
    case Family::kWilkinson: return "wilkinson";
    case Family::kGluedWilkinsonSqrtEps: return "glued_wilkinson_sqrteps";
    case Family::kGluedWilkinson1e8: return "glued_wilkinson_1e8";
    case Family::kClement: return "clement";
    case Family::kGraded: return "graded";
    case Family::kSplits: return "splits";
    case Family::kConstantDiagonal: return "constant_diagonal";
    case Family::kUnderflowScaled: return "underflow_scaled";
    case Family::kOverflowScaled: return "overflow_scaled";
    case Family::kLegendre: return "legendre";
  }
  return "?";
}

// Wilkinson matrix W(m) of odd or even order: d_i = |(m-1)/2 - i|, e = 1.
inline void append_wilkinson(Tridiagonal& t, int m, double glue) {
  // The previous block's unused last slot becomes the coupling to this block, so glue has no
  // effect on the first block.
  if (!t.d.empty()) t.e.back() = glue;
  for (int i = 0; i < m; ++i) {
    // For m = 21 this runs 10, 9, ..., 0, ..., 10; for m = 4 it is 1.5, 0.5, 0.5, 1.5.
    t.d.push_back(std::fabs(0.5 * (m - 1) - i));
    t.e.push_back(1.0);
  }
  t.e.back() = 0.0;
}

// Builds the order-n matrix of a family. The generator is seeded from seed and n alone, so
// separate processes running the same build get the same matrix without communicating.
inline Tridiagonal make_matrix(Family f, int n, unsigned seed = 7) {
  Tridiagonal t;
  std::mt19937_64 gen(seed + 1000003u * static_cast<unsigned>(n));
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  auto fill_random = [&]() {
    t.d.resize(n);
    t.e.assign(n, 0.0);
    for (int i = 0; i < n; ++i) t.d[i] = uni(gen);
    for (int i = 0; i + 1 < n; ++i) t.e[i] = uni(gen);
  };
  switch (f) {
    case Family::kRandom:
      fill_random();
      break;
    case Family::kOneTwoOne:
      t.d.assign(n, 2.0);
      t.e.assign(n, -1.0);
      break;
    case Family::kWilkinson:
      append_wilkinson(t, n, 0.0);
      break;
    case Family::kGluedWilkinsonSqrtEps:
    case Family::kGluedWilkinson1e8: {
      const double glue = f == Family::kGluedWilkinson1e8 ? 1e-8 : std::sqrt(kEps);
      int left = n;
      while (left > 0) {
        // Order 60 splits into blocks of 21, 21 and 18.
        const int m = std::min(21, left);
        append_wilkinson(t, m, glue);
        left -= m;
      }
      break;
    }
    case Family::kClement:
      t.d.assign(n, 0.0);
      t.e.assign(n, 0.0);
      // This matrix has the known eigenvalues n-1, n-3, ..., -(n-1).
      for (int i = 0; i + 1 < n; ++i) t.e[i] = std::sqrt(double(i + 1) * double(n - i - 1));
      break;
    case Family::kGraded:
      t.d.resize(n);
      t.e.assign(n, 0.0);
      for (int i = 0; i < n; ++i) {
        // The exponent rises evenly from -20 to 20; order 1 is handled apart because n - 1 would
        // be a zero divisor.
        const double x = n == 1 ? 0.0 : -20.0 + 40.0 * i / (n - 1);
        t.d[i] = std::pow(10.0, x) * (1.0 + 0.5 * uni(gen));
      }
      for (int i = 0; i + 1 < n; ++i) t.e[i] = 0.5 * std::sqrt(std::fabs(t.d[i] * t.d[i + 1])) * uni(gen);
      break;
    case Family::kSplits:
      fill_random();
      // Zero couplings at i = 0, 3, 10, 11, 17, 22 and so on cut the matrix into independent
      // blocks of uneven size.
      for (int i = 0; i + 1 < n; ++i)
        if (i % 7 == 3 || i % 11 == 0) t.e[i] = 0.0;
      break;
    case Family::kConstantDiagonal:
      t.d.assign(n, 0.75);
      t.e.assign(n, 0.0);
      // Blocks of five rows with couplings below 1e-3 put all eigenvalues within 2e-3 of 0.75, a
      // tight cluster.
      for (int i = 0; i + 1 < n; ++i) t.e[i] = (i % 5 == 4) ? 0.0 : 1e-3 * uni(gen);
      break;
    case Family::kUnderflowScaled:
    case Family::kOverflowScaled: {
      fill_random();
      const double s = f == Family::kUnderflowScaled ? 1e-300 : 1e300;
      for (double& x : t.d) x *= s;
      for (double& x : t.e) x *= s;
      break;
    }
    case Family::kLegendre:
      t.d.assign(n, 0.0);
      t.e.assign(n, 0.0);
      // Jacobi matrix of the Legendre polynomials; its eigenvalues are the Gauss-Legendre nodes,
      // inside (-1, 1).
      for (int k = 1; k < n; ++k) t.e[k - 1] = k / std::sqrt((2.0 * k - 1) * (2.0 * k + 1));
      break;
  }
  if (t.e.size() < static_cast<size_t>(n)) t.e.resize(n, 0.0);
  // Some families fill the unused last slot, such as the -1 of kOneTwoOne; clearing it gives every
  // family the same layout.
  if (n > 0) t.e[n - 1] = 0.0;
  return t;
}

inline double max_abs_entry(const Tridiagonal& t) {
  double r = 0.0;
  for (int i = 0; i < t.n(); ++i) {
    r = std::max(r, std::fabs(t.d[i]));
    if (i + 1 < t.n()) r = std::max(r, std::fabs(t.e[i]));
  }
  return r;
}

// Power of two close to 1/|T|, so that scaling is exact.
inline double exact_normaliser(const Tridiagonal& t) {
  const double a = max_abs_entry(t);
  // A zero matrix has no usable exponent, so it stays unscaled.
  if (a == 0.0) return 1.0;
  // For a largest entry of 6, ilogb gives 2 and the factor is 1/4, which brings that entry to 1.5.
  // In general it lands in [1, 2).
  return std::ldexp(1.0, -std::ilogb(a));
}

// Number of eigenvalues of an already normalised T strictly below x; tiny
// pivots are nudged to a negative value.
inline int sturm_count_normalised(const Tridiagonal& u, double x) {
  // About 1e-292. Normalised couplings have squares below 4, so dividing by a pivot of at least
  // this size cannot overflow.
  const double tiny = std::numeric_limits<double>::min() / kEps;
  int count = 0;
  double p = 1.0;
  for (int i = 0; i < u.n(); ++i) {
    // These are the pivots of the LDL^T factorisation of T - xI; by Sylvester's law of inertia, as
    // many are negative as there are eigenvalues below x.
    p = (u.d[i] - x) - (i > 0 ? u.e[i - 1] * u.e[i - 1] / p : 0.0);
    if (std::fabs(p) < tiny) p = -tiny;
    if (p < 0.0) ++count;
  }
  return count;
}

inline Tridiagonal normalised(const Tridiagonal& t) {
  const double s = exact_normaliser(t);
  Tridiagonal u = t;
  for (double& x : u.d) x *= s;
  for (double& x : u.e) x *= s;
  return u;
}

// Number of eigenvalues of T strictly below x (Sturm count on the exactly
// normalised matrix).
inline int sturm_count(const Tridiagonal& t, double x) {
  // The shift takes the same factor as the matrix, so the count is unchanged.
  return sturm_count_normalised(normalised(t), x * exact_normaliser(t));
}

// All eigenvalues by bisection on the Sturm count, ascending.
inline std::vector<double> reference_eigenvalues(const Tridiagonal& t) {
  const int n = t.n();
  std::vector<double> w(n);
  if (n == 0) return w;
  const double s = exact_normaliser(t);
  const Tridiagonal u = normalised(t);
  double lo = 0.0, hi = 0.0;
  for (int i = 0; i < n; ++i) {
    // Gershgorin radius of row i: every eigenvalue lies within such a distance of some diagonal
    // entry.
    const double r = (i > 0 ? std::fabs(u.e[i - 1]) : 0.0) + (i + 1 < n ? std::fabs(u.e[i]) : 0.0);
    lo = std::min(lo, u.d[i] - r);
    hi = std::max(hi, u.d[i] + r);
  }
  // The margin keeps the extreme eigenvalues strictly inside, so the count is 0 at lo and n at hi.
  lo -= 1e-3;
  hi += 1e-3;
  // Each index is bisected from the full interval, so a multiple eigenvalue is simply found once
  // per copy.
  for (int k = 0; k < n; ++k) {
    double a = lo, b = hi;  // count(a) <= k < count(b)
    for (int it = 0; it < 200; ++it) {
      const double mid = 0.5 * (a + b);
      // The midpoint meets an endpoint once a and b are neighbouring doubles, and no further
      // halving is possible.
      if (mid <= a || mid >= b) break;
      if (sturm_count_normalised(u, mid) > k) b = mid;
      else a = mid;
    }
    w[k] = 0.5 * (a + b) / s;
  }
  return w;
}

// max_j ||T z_j - w_j z_j||, computed on the normalised matrix and scaled back.
inline double max_residual(const Tridiagonal& t, const std::vector<double>& w,
                           const std::vector<double>& z, int ldz, int m) {
  const int n = t.n();
  const double s = exact_normaliser(t);
  double worst = 0.0;
  for (int j = 0; j < m; ++j) {
    const double* zj = z.data() + static_cast<size_t>(j) * ldz;
    double r2 = 0.0;
    for (int i = 0; i < n; ++i) {
      // Both terms are scaled before subtracting, since entries near 1e300 would overflow when
      // squared below.
      double v = (t.d[i] * s - w[j] * s) * zj[i];
      if (i > 0) v += t.e[i - 1] * s * zj[i - 1];
      if (i + 1 < n) v += t.e[i] * s * zj[i + 1];
      r2 += v * v;
    }
    worst = std::max(worst, std::sqrt(r2) / s);
  }
  return worst;
}

// max |Z^T Z - I| over the m columns.
double max_orthogonality_error(const std::vector<double>& z, int n, int ldz, int m);

}  // namespace mrrr_test
