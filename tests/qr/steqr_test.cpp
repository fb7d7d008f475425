// dsteqr_x_ and ssteqr_x_: eigenvalues against a bisection reference,
// residual and orthogonality of the rotated Z, the M-row variant of Z,
// block splits, failure reporting and argument errors.
#include <gtest/gtest.h>
#include <qrx.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qr_test_support.hpp"

using qrtest::Dense;
using qrtest::Tridiagonal;

namespace {

template <class Real> struct Steqr;
template <> struct Steqr<double> {
  static constexpr const char *name = "DSTEQR";
  static constexpr int underflow_exp = -1000, overflow_exp = 1000;
  static void call(const char *compz, int m, int n, double *d, double *e, double *z, int ldz,
                   double *work, int *info) {
    dsteqr_x_(compz, &m, &n, d, e, z, &ldz, work, info, 1);
  }
};
template <> struct Steqr<float> {
  static constexpr const char *name = "SSTEQR";
  static constexpr int underflow_exp = -120, overflow_exp = 120;
  static void call(const char *compz, int m, int n, float *d, float *e, float *z, int ldz,
                   float *work, int *info) {
    ssteqr_x_(compz, &m, &n, d, e, z, &ldz, work, info, 1);
  }
};

std::size_t work_size(int n) { return static_cast<std::size_t>(std::max(1, 2 * n - 2)); }

// One eigen-decomposition in precision Real of T * 2^scale, reported in the
// units of the unscaled T.
template <class Real> struct Decomposition {
  int info = 0;
  std::vector<double> w;  // eigenvalues / 2^scale
  Dense z{0, 0};          // M-by-N rotated Z, converted to double
};

template <class Real>
Decomposition<Real> decompose(const Tridiagonal &t, const char *compz, const Dense &z_in) {
  const int n = static_cast<int>(t.d.size());
  const int m = z_in.rows;
  std::vector<Real> d(t.d.size()), e(t.e.size());
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<Real>(std::ldexp(t.d[i], t.scale_exp));
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = static_cast<Real>(std::ldexp(t.e[i], t.scale_exp));
  std::vector<Real> z(z_in.a.begin(), z_in.a.end());
  const int ldz = std::max(1, m);
  if (z.empty()) z.assign(1, Real(0));
  std::vector<Real> work(work_size(n));
  Decomposition<Real> out;
  Steqr<Real>::call(compz, m, n, d.data(), e.data(), z.data(), ldz, work.data(), &out.info);
  out.w.resize(d.size());
  for (std::size_t i = 0; i < d.size(); ++i) out.w[i] = std::ldexp(double(d[i]), -t.scale_exp);
  out.z = Dense(m, n);
  for (std::size_t i = 0; i < out.z.a.size(); ++i) out.z.a[i] = z[i];
  return out;
}

Dense identity(int n) {
  Dense x(n, n);
  for (int i = 0; i < n; ++i) x(i, i) = 1.0;
  return x;
}

// The unscaled T in the precision the routine saw it (rounded to Real).
template <class Real> Tridiagonal as_seen(const Tridiagonal &t) {
  Tridiagonal r = t;
  for (double &x : r.d) x = double(static_cast<Real>(x));
  for (double &x : r.e) x = double(static_cast<Real>(x));
  return r;
}

double tridiagonal_norm(const Tridiagonal &t) {
  const std::size_t n = t.d.size();
  double norm = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    norm = std::max(norm, std::abs(t.d[i]) + (i > 0 ? std::abs(t.e[i - 1]) : 0.0) +
                              (i + 1 < n ? std::abs(t.e[i]) : 0.0));
  return norm;
}

// max_j |T z_j - w_j z_j|
double residual(const Tridiagonal &t, const Dense &z, const std::vector<double> &w) {
  const int n = static_cast<int>(t.d.size());
  double worst = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double tz = t.d[i] * z(i, j);
      if (i > 0) tz += t.e[i - 1] * z(i - 1, j);
      if (i + 1 < n) tz += t.e[i] * z(i + 1, j);
      worst = std::max(worst, std::abs(tz - w[j] * z(i, j)));
    }
  return worst;
}

template <class Real> class SteqrTest : public ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
TYPED_TEST_SUITE(SteqrTest, Precisions);

std::vector<Tridiagonal> all_families() {
  std::vector<Tridiagonal> all = qrtest::fixed_order_families();
  for (int n : {1, 2, 3, 10, 57, 160})
    for (Tridiagonal &t : qrtest::tridiagonal_families(n, 1000 + n)) all.push_back(std::move(t));
  return all;
}

// Each family and size: eigenvalues only and with Z = I (M = N); eigenvalues
// ascending and close to bisection; T Z = Z diag(w); Z orthogonal.
TYPED_TEST(SteqrTest, EigenDecompositionOfEveryFamily) {
  using Real = TypeParam;
  const double eps = std::numeric_limits<Real>::epsilon();
  for (Tridiagonal t : all_families()) {
    if (t.scale_exp != 0)
      t.scale_exp = t.scale_exp > 0 ? Steqr<Real>::overflow_exp : Steqr<Real>::underflow_exp;
    const int n = static_cast<int>(t.d.size());
    SCOPED_TRACE(t.family + " n=" + std::to_string(n));
    const Tridiagonal seen = as_seen<Real>(t);
    const std::vector<double> ref = qrtest::bisection_eigenvalues(seen.d, seen.e);
    const double tnorm = tridiagonal_norm(seen);
    qrtest::xerbla_log() = {};

    const auto values = decompose<Real>(t, "N", Dense(0, 0));
    const auto vectors = decompose<Real>(t, "V", identity(n));
    ASSERT_EQ(values.info, 0);
    ASSERT_EQ(vectors.info, 0);
    EXPECT_EQ(qrtest::xerbla_log().calls, 0);
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(values.w[k], ref[k], 4 * n * eps * tnorm) << "k=" << k;
      EXPECT_NEAR(vectors.w[k], ref[k], 4 * n * eps * tnorm) << "k=" << k;
      if (k > 0) {
        EXPECT_LE(vectors.w[k - 1], vectors.w[k]);
        EXPECT_LE(values.w[k - 1], values.w[k]);
      }
    }
    EXPECT_LE(residual(seen, vectors.z, vectors.w), 4 * n * eps * tnorm);
    EXPECT_LE(qrtest::orthogonality_error(vectors.z), 4 * n * eps);
  }
}

// Z with M rows (M < N, M > N) receives exactly A * W, where W is the
// eigenvector matrix of the M = N run; with M = 0 no entry of Z is touched.
TYPED_TEST(SteqrTest, RotationsApplyToEveryRowOfAnMRowZ) {
  using Real = TypeParam;
  const double eps = std::numeric_limits<Real>::epsilon();
  std::mt19937_64 rng(7);
  for (int n : {2, 9, 40}) {
    for (const Tridiagonal &t : qrtest::tridiagonal_families(n, 77 + n)) {
      if (t.scale_exp != 0) continue;
      const auto full = decompose<Real>(t, "V", identity(n));
      ASSERT_EQ(full.info, 0);
      for (int m : {1, n - 1, n + 3, 2 * n + 1}) {
        SCOPED_TRACE(t.family + " n=" + std::to_string(n) + " m=" + std::to_string(m));
        Dense a = qrtest::random_dense(m, n, rng);
        for (double &x : a.a) x = double(static_cast<Real>(x));
        const auto rows = decompose<Real>(t, "V", a);
        ASSERT_EQ(rows.info, 0);
        for (int k = 0; k < n; ++k) EXPECT_EQ(rows.w[k], full.w[k]);
        EXPECT_LE(qrtest::max_abs_diff(rows.z, qrtest::multiply(a, full.z)), 4 * n * eps);
      }
    }
  }

  // M = 0: eigenvalues as usual, the sentinel Z (LDZ = 1) is untouched.
  const Tridiagonal t = qrtest::tridiagonal_families(12, 5)[0];
  const int n = 12, m = 0, ldz = 1;
  std::vector<Real> d(t.d.begin(), t.d.end()), e(t.e.begin(), t.e.end());
  std::vector<Real> z(static_cast<std::size_t>(n), Real(42)), work(work_size(n));
  int info = -99;
  Steqr<Real>::call("V", m, n, d.data(), e.data(), z.data(), ldz, work.data(), &info);
  EXPECT_EQ(info, 0);
  for (Real x : z) EXPECT_EQ(x, Real(42));
  const auto values = decompose<Real>(t, "N", Dense(0, 0));
  for (int k = 0; k < n; ++k) EXPECT_NEAR(double(d[k]), values.w[k], 4 * n * eps);
}

// A zero off-diagonal entry splits T; the two blocks' eigenvalues interleave
// and must come back merged in ascending order with their vectors.
TYPED_TEST(SteqrTest, ZeroOffDiagonalSplitsIntoIndependentBlocks) {
  using Real = TypeParam;
  const double eps = std::numeric_limits<Real>::epsilon();
  Tridiagonal t{"split", {4, 1, 3, 0, 2, -1}, {1, 1, 0, 1, 1}};
  const auto top = qrtest::bisection_eigenvalues({4, 1, 3}, {1, 1});
  const auto bottom = qrtest::bisection_eigenvalues({0, 2, -1}, {1, 1});
  std::vector<double> expected(top);
  expected.insert(expected.end(), bottom.begin(), bottom.end());
  std::sort(expected.begin(), expected.end());

  const auto r = decompose<Real>(t, "V", identity(6));
  ASSERT_EQ(r.info, 0);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(r.w[k], expected[k], 20 * eps);
  for (int j = 0; j < 6; ++j) {
    // Every eigenvector lives on one block only.
    const bool upper = r.z(0, j) != 0 || r.z(1, j) != 0 || r.z(2, j) != 0;
    const bool lower = r.z(3, j) != 0 || r.z(4, j) != 0 || r.z(5, j) != 0;
    EXPECT_NE(upper, lower) << "column " << j;
  }
  EXPECT_LE(residual(t, r.z, r.w), 40 * eps);
}

// NaN entries never converge: the routine stops at its iteration limit and
// reports the unconverged off-diagonal entries instead of looping.
TYPED_TEST(SteqrTest, NonConvergenceIsReported) {
  using Real = TypeParam;
  for (const char *compz : {"N", "V"}) {
    const int n = 8;
    std::vector<Real> d(n, Real(1)), e(n - 1, Real(0.5)), z(n * n, Real(0)), work(work_size(n));
    d[3] = std::numeric_limits<Real>::quiet_NaN();
    int info = 0;
    Steqr<Real>::call(compz, n, n, d.data(), e.data(), z.data(), n, work.data(), &info);
    int nonzero = 0;
    for (Real x : e) nonzero += x != Real(0);
    EXPECT_GT(info, 0) << compz;
    EXPECT_EQ(info, nonzero) << compz;
  }
}

// Every argument error: INFO, the name and number given to xerbla_, and
// D untouched.
TYPED_TEST(SteqrTest, ArgumentErrors) {
  using Real = TypeParam;
  struct Case {
    const char *compz;
    int m, n, ldz, info;
  };
  const Case cases[] = {
      {"I", 3, 3, 3, -1},  {"x", 3, 3, 3, -1},  {"N", 3, -1, 3, -2}, {"V", 3, -1, 3, -2},
      {"N", 3, 3, -1, -6}, {"V", 5, 3, 4, -6},  {"V", 0, 3, 0, -6},  {"V", -2, 3, 0, -6},
      {"I", 3, -1, -1, -1}, {"N", 3, 3, 0, 0},  {"v", 5, 3, 5, 0},   {"n", 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.compz) + " m=" + std::to_string(c.m) + " n=" +
                 std::to_string(c.n) + " ldz=" + std::to_string(c.ldz));
    std::vector<Real> d = {3, 1, 2}, e = {1, 1}, z(15, Real(0)), work(4);
    for (int i = 0; i < 3; ++i) z[i * 5 + i] = 1;
    qrtest::xerbla_log() = {};
    int info = 99;
    Steqr<Real>::call(c.compz, c.m, c.n, d.data(), e.data(), z.data(), c.ldz, work.data(), &info);
    EXPECT_EQ(info, c.info);
    if (c.info < 0) {
      EXPECT_EQ(qrtest::xerbla_log().calls, 1);
      EXPECT_EQ(qrtest::xerbla_log().name, Steqr<Real>::name);
      EXPECT_EQ(qrtest::xerbla_log().arg, -c.info);
      EXPECT_EQ(d, (std::vector<Real>{3, 1, 2}));
    } else {
      EXPECT_EQ(qrtest::xerbla_log().calls, 0);
    }
  }
}

}  // namespace
