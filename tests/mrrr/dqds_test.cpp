// dqds (xdlasq2_ and its transforms), the tuning query and the sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "velor.h"

namespace {

using mrrr_test::kEps;

// Positive definite L*D*L^T data: pivots and L entries.
struct Ldl {
  std::vector<double> d, l;
};

// Number of eigenvalues of L*D*L^T below sigma by the differential
// stationary qd transform, which is relatively accurate for definite data.
int count_below(const Ldl& f, double sigma) {
  const int n = static_cast<int>(f.d.size());
  int neg = 0;
  double s = -sigma;
  for (int i = 0; i < n; ++i) {
    double dplus = f.d[i] + s;
    if (dplus == 0.0) dplus = -std::numeric_limits<double>::min();
    if (dplus < 0.0) ++neg;
    if (i + 1 < n) s = s * (f.l[i] * f.d[i] / dplus) * f.l[i] - sigma;
  }
  return neg;
}

// Eigenvalues (ascending) by bisection to full relative precision.
std::vector<double> reference(const Ldl& f) {
  const int n = static_cast<int>(f.d.size());
  double hi = 0.0;
  for (int i = 0; i < n; ++i) {
    const double dl = i + 1 < n ? f.d[i] * f.l[i] : 0.0;
    const double above = i > 0 ? f.d[i - 1] * f.l[i - 1] * f.l[i - 1] : 0.0;
    hi = std::max(hi, f.d[i] + above + std::fabs(dl) + (i > 0 ? std::fabs(f.d[i - 1] * f.l[i - 1]) : 0.0));
  }
  std::vector<double> w(n);
  for (int k = 0; k < n; ++k) {
    double a = 0.0, b = 2.0 * hi;
    while (true) {
      const double mid = a > 0.0 ? std::sqrt(a) * std::sqrt(b) : 0.5 * b;  // geometric once positive
      const double m = (mid <= a || mid >= b) ? 0.5 * (a + b) : mid;
      if (m <= a || m >= b || (b - a) <= 0.25 * kEps * a) break;
      if (count_below(f, m) > k) b = m;
      else a = m;
      if (a == 0.0 && b < std::numeric_limits<double>::min()) break;
    }
    w[k] = 0.5 * (a + b);
  }
  return w;
}

std::vector<double> qd_array(const Ldl& f) {
  const int n = static_cast<int>(f.d.size());
  std::vector<double> z(4 * n + 8, 0.0);
  for (int i = 0; i < n; ++i) {
    z[2 * i] = f.d[i];
    if (i + 1 < n) z[2 * i + 1] = f.l[i] * f.l[i] * f.d[i];
  }
  return z;
}

Ldl random_ldl(int n, double spread_decades, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  Ldl f{std::vector<double>(n), std::vector<double>(n, 0.0)};
  for (int i = 0; i < n; ++i) f.d[i] = std::pow(10.0, spread_decades * 0.5 * uni(gen));
  for (int i = 0; i + 1 < n; ++i) f.l[i] = 2.0 * uni(gen);
  return f;
}

// dqds on the qd array of f: eigenvalues in decreasing order, then the
// statistics (Z(2N+1) ... Z(2N+5)).
std::vector<double> run_dqds(const Ldl& f, int& info) {
  const int n = static_cast<int>(f.d.size());
  std::vector<double> z = qd_array(f);
  xdlasq2_(&n, z.data(), &info);
  return z;
}

// Largest relative error of the decreasing eigenvalues in z against the
// ascending reference.
double worst_relative_error(const std::vector<double>& z, const std::vector<double>& ref) {
  const int n = static_cast<int>(ref.size());
  double worst = 0.0;
  for (int k = 0; k < n; ++k) worst = std::max(worst, std::fabs(z[n - 1 - k] - ref[k]) / ref[k]);
  return worst;
}

TEST(MrrrDqds, RelativeAccuracyOnDefiniteData) {
  struct Case {
    int n;
    double decades;
  };
  for (const Case c : {Case{3, 0}, Case{10, 4}, Case{50, 0}, Case{100, 8}, Case{200, 16}, Case{300, 30}}) {
    for (unsigned seed : {1u, 2u}) {
      SCOPED_TRACE("n=" + std::to_string(c.n) + " decades=" + std::to_string(c.decades));
      const Ldl f = random_ldl(c.n, c.decades, seed);
      int info = -99;
      const std::vector<double> z = run_dqds(f, info);
      ASSERT_EQ(info, 0);
      const double worst = worst_relative_error(z, reference(f));
      for (int k = 1; k < c.n; ++k) {
        EXPECT_GE(z[c.n - 1 - k], z[c.n - k]);
      }
      // Rounding in the data perturbs each eigenvalue relatively by a few eps,
      // accumulating like sqrt(n) in practice (both here and in the reference).
      EXPECT_LE(worst, (8.0 + 2.0 * std::sqrt(double(c.n))) * kEps)
          << "worst relative error " << worst / kEps << " eps";
      EXPECT_GE(z[2 * c.n + 2], 2.0);  // transforms counted from 2
    }
  }
}

// L*D*L^T = T - sigma*I of a tridiagonal matrix, sigma below its Gershgorin
// interval so that the factorization is definite.
Ldl shifted_ldl(const mrrr_test::Tridiagonal& t) {
  const int n = t.n();
  double low = t.d[0];
  for (int i = 0; i < n; ++i)
    low = std::min(low, t.d[i] - (i > 0 ? std::fabs(t.e[i - 1]) : 0.0) - (i + 1 < n ? std::fabs(t.e[i]) : 0.0));
  const double sigma = low - 1e-3 * std::max(1.0, std::fabs(low));
  Ldl f{std::vector<double>(n), std::vector<double>(n, 0.0)};
  f.d[0] = t.d[0] - sigma;
  for (int i = 0; i + 1 < n; ++i) {
    f.l[i] = t.e[i] / f.d[i];
    f.d[i + 1] = t.d[i + 1] - sigma - f.l[i] * t.e[i];
  }
  return f;
}

// The shift strategy decides the number of transforms: random matrices
// (localised eigenvectors, the smallest eigenvalue found inside the block)
// and glued Wilkinson matrices (close pairs) must converge in a few transforms
// per eigenvalue with few failed shifts, and keep full relative accuracy.
// Without deflation (Legendre) the bottom converges nearly quadratically: a
// margin of first order in the coupling costs one transform more per
// eigenvalue (4.3 here instead of 3.8).
TEST(MrrrDqds, FewTransformsPerEigenvalue) {
  using mrrr_test::Family;
  struct Case {
    Family family;
    int n;
    double max_transforms_per_eigenvalue, max_failure_percent;
  };
  for (const Case c : {Case{Family::kRandom, 400, 7.5, 9.0}, Case{Family::kRandom, 150, 7.5, 9.0},
                       Case{Family::kGluedWilkinsonSqrtEps, 420, 4.6, 15.0},
                       Case{Family::kLegendre, 300, 4.0, 2.0},
                       // Close pairs: a bottom shift that failed must not be
                       // followed by another as bold (7.9 per eigenvalue then).
                       Case{Family::kWilkinson, 50, 5.5, 20.0}}) {
    SCOPED_TRACE(mrrr_test::family_name(c.family) + " n=" + std::to_string(c.n));
    const Ldl f = shifted_ldl(mrrr_test::make_matrix(c.family, c.n));
    int info = -99;
    const std::vector<double> z = run_dqds(f, info);
    ASSERT_EQ(info, 0);
    const double worst = worst_relative_error(z, reference(f));
    EXPECT_LE(worst, (8.0 + 2.0 * std::sqrt(double(c.n))) * kEps) << worst / kEps << " eps";
    EXPECT_LE(z[2 * c.n + 2] / c.n, c.max_transforms_per_eigenvalue);
    EXPECT_LE(z[2 * c.n + 4], c.max_failure_percent);
  }
}

TEST(MrrrDqds, SmallOrdersAndDegenerateData) {
  {  // N = 1 leaves the value in place.
    int n = 1, info = -99;
    std::vector<double> z = {3.5, 0, 0, 0};
    xdlasq2_(&n, z.data(), &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(z[0], 3.5);
  }
  {  // N = 2: decreasing pair, trace and sum.
    int n = 2, info = -99;
    std::vector<double> z = {1.0, 0.5, 4.0, 0, 0, 0, 0, 0};
    xdlasq2_(&n, z.data(), &info);
    EXPECT_EQ(info, 0);
    // [[1, sqrt(0.5)], [sqrt(0.5), 4.5]]: det 4, trace 5.5.
    const double big = 0.5 * (5.5 + std::sqrt(5.5 * 5.5 - 16.0)), small = 4.0 / big;
    EXPECT_NEAR(z[0], big, 4 * kEps * big);
    EXPECT_NEAR(z[1], small, 4 * kEps * small);
    EXPECT_DOUBLE_EQ(z[4], 5.5);
    EXPECT_DOUBLE_EQ(z[5], z[0] + z[1]);
  }
  {  // No coupling: sorted q's, sum in Z(2N-1).
    int n = 5, info = -99;
    std::vector<double> z(4 * n + 8, 0.0);
    const double q[] = {2.0, 7.0, 1.0, 5.0, 3.0};
    for (int i = 0; i < n; ++i) z[2 * i] = q[i];
    xdlasq2_(&n, z.data(), &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(std::vector<double>(z.begin(), z.begin() + n), (std::vector<double>{7, 5, 3, 2, 1}));
    EXPECT_EQ(z[2 * n - 2], 18.0);
  }
  {  // All zero.
    int n = 6, info = -99;
    std::vector<double> z(4 * n + 8, 0.0);
    xdlasq2_(&n, z.data(), &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(z[2 * n - 2], 0.0);
  }
}

TEST(MrrrDqds, ReversedDataGivesTheSameEigenvalues) {
  // Last q much larger than the first: the array is reversed internally.
  const int n = 40;
  Ldl f = random_ldl(n, 2, 9);
  f.d[0] = 1e-3;
  f.d[n - 1] = 50.0;
  std::vector<double> z = qd_array(f), mirror(4 * n + 8, 0.0);
  for (int i = 0; i < n; ++i) mirror[2 * i] = z[2 * (n - 1 - i)];
  for (int i = 0; i + 1 < n; ++i) mirror[2 * i + 1] = z[2 * (n - 2 - i) + 1];
  int info1 = -1, info2 = -1;
  xdlasq2_(&n, z.data(), &info1);
  xdlasq2_(&n, mirror.data(), &info2);
  ASSERT_EQ(info1, 0);
  ASSERT_EQ(info2, 0);
  for (int k = 0; k < n; ++k) EXPECT_NEAR(z[k], mirror[k], 8 * kEps * z[k]);
}

TEST(MrrrDqds, GuardedTransformMatchesIeeeTransform) {
  const int n = 30;
  const Ldl f = random_ldl(n, 3, 4);
  std::vector<double> base(4 * n + 8, 0.0);
  for (int i = 0; i < n; ++i) {  // four-word layout, ping pair filled
    base[4 * i] = f.d[i];
    if (i + 1 < n) base[4 * i + 2] = f.l[i] * f.l[i] * f.d[i];
  }
  const double tau = 0.5 * reference(f)[0];
  const int i0 = 1, n0 = n, pp = 0;
  double out[2][6];
  std::vector<double> z[2] = {base, base};
  for (int ieee = 0; ieee < 2; ++ieee) {
    double* o = out[ieee];
    xdlasq5_(&i0, &n0, z[ieee].data(), &pp, &tau, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5], &ieee);
  }
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[0][k], out[1][k], 64 * kEps * std::fabs(out[1][k]));
  for (int i = 0; i < 4 * n; ++i) EXPECT_NEAR(z[0][i], z[1][i], 64 * kEps * std::fabs(z[1][i]));
  EXPECT_GT(out[1][0], 0.0);  // a shift below the smallest eigenvalue succeeds
}

struct ErrorCase {
  int n;
  std::vector<double> z;
  int info;
  int reported_arg;
};

TEST(MrrrDqds, ArgumentErrorsAreReported) {
  const ErrorCase cases[] = {
      {-1, {0, 0, 0, 0}, -1, 1},
      {1, {-1, 0, 0, 0}, -201, 2},
      {2, {1, -0.5, 1, 0, 0, 0, 0, 0}, -2, 2},
      {2, {1, 0.5, -1, 0, 0, 0, 0, 0}, -2, 2},
      {3, {1, 1, -2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -203, 2},
      {3, {1, 1, 2, -1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -204, 2},
      {3, {1, 1, 2, 1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -205, 2},
  };
  for (const ErrorCase& c : cases) {
    std::vector<double> z = c.z;
    int info = 0;
    testing::internal::CaptureStdout();
    xdlasq2_(&c.n, z.data(), &info);
    const std::string msg = testing::internal::GetCapturedStdout();
    EXPECT_EQ(info, c.info);
    EXPECT_NE(msg.find("XDLASQ2"), std::string::npos) << msg;
    EXPECT_NE(msg.find("number " + std::to_string(c.reported_arg)), std::string::npos) << msg;
  }
}

TEST(MrrrTuningQuery, TableAnswers) {
  struct Case {
    int ispec;
    const char* name;
    int n1, n2;
    int expected;
  };
  const Case cases[] = {
      {1, "dgetrf", 1, 1, 64}, {1, "DGETRF", 1, 1, 64}, {1, "dGETRF", 1, 1, 64},
      {1, "Dgetrf", 1, 1, 1},  {1, "XGETRF", 1, 1, 1},  {3, "ssytrd", 1, 1, 32},
      {3, "csytrd", 1, 1, 0},  {6, "DGESVD", 10, 7, 11}, {17, "DGETRF", 1, 1, -1},
      {0, "DGETRF", 1, 1, -1}, {1, "DSTEBZ", 1, 1, 1},  {2, "DSYTRF", 1, 1, 8},
      {1, "DORMQR", 1, 1, 32}, {3, "DORGQR", 1, 1, 128}, {1, "ZHETRD", 1, 1, 32},
      {1, "DGBTRF", 1, 1, 1},  {10, "XDLASQ2", 1, 1, 1}, {11, "XDLASQ2", 1, 1, 1},
  };
  for (const Case& c : cases) {
    const int n3 = -1, n4 = -1;
    EXPECT_EQ(xilaenv_(&c.ispec, c.name, " ", &c.n1, &c.n2, &n3, &n4, std::strlen(c.name), 1),
              c.expected)
        << c.ispec << " " << c.name;
  }
}

TEST(MrrrSort, BothDirectionsPathsAndErrors) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> uni(-5, 5);
  for (int n : {0, 1, 2, 21, 22, 100, 1000}) {
    std::vector<double> v(n);
    for (double& x : v) x = std::round(uni(gen) * 4) / 4;  // ties included
    for (const char* id : {"I", "d"}) {
      std::vector<double> s = v;
      int info = -9;
      xdlasrt_(id, &n, s.data(), &info, 1);
      EXPECT_EQ(info, 0);
      std::vector<double> expect = v;
      if (*id == 'I') std::sort(expect.begin(), expect.end());
      else std::sort(expect.begin(), expect.end(), std::greater<>());
      EXPECT_EQ(s, expect) << "n=" << n << " id=" << id;
    }
  }
  for (int n : {21, 22}) {  // insertion path, then the partition path
    std::vector<double> same(n, 1.25);
    int info = -9;
    xdlasrt_("I", &n, same.data(), &info, 1);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(same, std::vector<double>(n, 1.25));
  }
  std::vector<double> untouched = {3, 1, 2};
  const std::vector<double> copy = untouched;
  int n = 3, info = 0;
  testing::internal::CaptureStdout();
  xdlasrt_("X", &n, untouched.data(), &info, 1);
  std::string msg = testing::internal::GetCapturedStdout();
  EXPECT_EQ(info, -1);
  EXPECT_NE(msg.find("XDLASRT"), std::string::npos);
  EXPECT_EQ(untouched, copy);
  n = -1;
  testing::internal::CaptureStdout();
  xdlasrt_("D", &n, untouched.data(), &info, 1);
  msg = testing::internal::GetCapturedStdout();
  EXPECT_EQ(info, -2);
  EXPECT_NE(msg.find("number 2"), std::string::npos);
}

}  // namespace
