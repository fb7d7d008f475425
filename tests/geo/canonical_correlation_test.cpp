// Canonical correlation and its kernels against independent computations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geo_packages.h"
#include "geonum.h"
#include "test_support.h"

using geotest::Lcg;
using geotest::Matrix;

namespace {

// Product of a (n by k) and b (k by m), all stored by columns, so element (i, j) of a matrix with
// n rows is at i + j * n.
Matrix matmul(const Matrix &a, const Matrix &b, int n, int k, int m) {
  Matrix c(static_cast<std::size_t>(n) * m, 0.0);
  for (int j = 0; j < m; ++j)
    for (int l = 0; l < k; ++l)
      for (int i = 0; i < n; ++i) c[i + j * n] += a[i + l * n] * b[l + j * k];
  return c;
}

// Upper triangle by columns, with element (i, j), i <= j, at i + j * (j + 1) / 2. For n = 4 the
// diagonal is at 0, 2, 5 and 9.
Matrix pack(const Matrix &full, int n) {
  Matrix p;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) p.push_back(full[i + j * n]);
  return p;
}

// Only the upper half is drawn, and each value is mirrored to keep the matrix exactly symmetric.
// Adding the boost to the diagonal shifts every eigenvalue up by that amount.
Matrix random_symmetric(Lcg &rng, int n, double diagonal_boost) {
  Matrix a(static_cast<std::size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) a[i + j * n] = a[j + i * n] = rng.next();
  for (int i = 0; i < n; ++i) a[i + i * n] += diagonal_boost;
  return a;
}

// Pearson correlation matrix of the columns of data (rows x cols), computed plainly.
Matrix correlation(const Matrix &data, int rows, int cols) {
  Matrix r(static_cast<std::size_t>(cols) * cols);
  std::vector<double> mean(cols, 0.0), sd(cols, 0.0);
  for (int j = 0; j < cols; ++j) {
    for (int i = 0; i < rows; ++i) mean[j] += data[i + j * rows] / rows;
    for (int i = 0; i < rows; ++i) sd[j] += std::pow(data[i + j * rows] - mean[j], 2);
    // The root of the plain sum of squares, not divided by the row count, since the same factor is
    // left out of the cross products and cancels. A constant column would give 0 / 0, so callers
    // must pass columns that vary.
    sd[j] = std::sqrt(sd[j]);
  }
  for (int a = 0; a < cols; ++a)
    for (int b = 0; b < cols; ++b) {
      double s = 0.0;
      for (int i = 0; i < rows; ++i)
        s += (data[i + a * rows] - mean[a]) * (data[i + b * rows] - mean[b]);
      r[a + b * cols] = s / (sd[a] * sd[b]);
    }
  return r;
}

// Correlated left and right sets: right variables mix the left ones with noise.
struct Sample {
  int nobs, mp, mq;
  Matrix left, right;
};

Sample make_sample(int nobs, int mp, int mq, std::uint64_t seed) {
  Lcg rng(seed);
  Sample s{nobs, mp, mq, Matrix(static_cast<std::size_t>(nobs) * mp),
           Matrix(static_cast<std::size_t>(nobs) * mq)};
  for (auto &v : s.left) v = rng.next();
  for (int j = 0; j < mq; ++j)
    for (int i = 0; i < nobs; ++i) {
      double v = 0.8 * rng.next();
      // For three left variables the weights are 0.3, 0.7, 1.1 in the first right column and 0.35,
      // 0.55, 0.15 in the second. They are not proportional, so the two columns depend on
      // different mixtures of the left set, and the independent term above keeps the dependence
      // from being exact.
      for (int l = 0; l < mp; ++l) v += (0.3 + 0.4 * ((j + l) % 3)) / (1 + j) * s.left[i + l * nobs];
      s.right[i + j * nobs] = v;
    }
  return s;
}

struct CanonicalResult {
  std::vector<int32_t> ndf;
  std::vector<double> canr, roots, wlam, chisq, coefr, coefl;
  // Starts at a value no test expects, so a routine that never sets the code is noticed.
  int32_t ier = -99;
};

CanonicalResult run_dcancorxy(const Sample &s) {
  // m counts all variables, k is the room for each coefficient array, and lrr is the packed length
  // of an m by m symmetric matrix. Three left and two right variables give 5, 6 and 15.
  const int32_t m = s.mp + s.mq, k = s.mp * s.mq, lrr = m * (m + 1) / 2, unused = 0;
  CanonicalResult r;
  r.ndf.assign(s.mq, -1);
  r.canr.assign(s.mq, -1);
  r.roots.assign(s.mq, -1);
  r.wlam.assign(s.mq, -1);
  r.chisq.assign(s.mq, -1);
  r.coefr.assign(k, -1);
  r.coefl.assign(k, -1);
  Matrix rr(lrr), work_data(static_cast<std::size_t>(s.nobs) * m), work(10 * m * m);
  // The right set comes before the left one, in the sizes as well as in the data. Swapping only
  // one of the pairs would describe the arrays wrongly.
  dcancorxy_(&s.nobs, &s.mq, &s.mp, &m, &unused, &unused, &k, s.right.data(), s.left.data(),
             r.ndf.data(), r.canr.data(), r.roots.data(), r.wlam.data(), r.chisq.data(),
             r.coefr.data(), r.coefl.data(), rr.data(), work_data.data(), work.data(), &lrr,
             &r.ier);
  return r;
}

}  // namespace

TEST(Dminvx, InvertsWithPivotingAndReturnsDeterminant) {
  Lcg rng(7);
  for (int n : {1, 2, 3, 5, 8}) {
    Matrix a(static_cast<std::size_t>(n) * n);
    for (auto &v : a) v = rng.next();
    // With order 1 a zero here would make the matrix singular, so that size keeps its random
    // value.
    if (n > 1) a[0] = 0.0;  // forces an exchange at the first step
    // dminvx_ overwrites its input with the inverse, so the product and the reference determinant
    // need a copy.
    const Matrix original = a;
    std::vector<double> l(n), mw(n);
    double d = 0.0;
    dminvx_(a.data(), &n, &d, l.data(), mw.data());
    // The comparison includes the sign, so each row or column exchange has to be accounted for in
    // d.
    EXPECT_NEAR(d, geotest::determinant(original, n), 1e-12) << "n=" << n;
    const Matrix product = matmul(original, a, n, n, n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        EXPECT_NEAR(product[i + j * n], i == j ? 1.0 : 0.0, 1e-12) << "n=" << n;
  }
}

TEST(Dminvx, ZeroPivotGivesZeroDeterminant) {
  const int n = 2;
  // The first matrix has no usable pivot at all. In the second, one row is twice the other, and
  // elimination leaves exactly zero, for example 4 - 2 * 2 / 1, so the exact comparison holds.
  // Starting d at 7 shows that it is written.
  for (Matrix a : {Matrix{0, 0, 0, 0}, Matrix{1, 2, 2, 4}}) {
    std::vector<double> l(n), mw(n);
    double d = 7.0;
    dminvx_(a.data(), &n, &d, l.data(), mw.data());
    EXPECT_EQ(d, 0.0);
  }
}

TEST(Deigenx, DiagonalMatrixIsOnlySorted) {
  const int n = 4, mv = 0;
  // The diagonal is 1, 5, -2, 3. With nothing off the diagonal no rotation is needed, so the
  // sorted values 5, 3, 1, -2 can be compared exactly.
  Matrix packed = pack({1, 0, 0, 0, 0, 5, 0, 0, 0, 0, -2, 0, 0, 0, 0, 3}, n);
  Matrix r(n * n);
  deigenx_(packed.data(), r.data(), &n, &mv);
  EXPECT_EQ(packed[0], 5.0);
  EXPECT_EQ(packed[2], 3.0);
  EXPECT_EQ(packed[5], 1.0);
  EXPECT_EQ(packed[9], -2.0);
  // Columns of R are exact unit vectors picking the original positions 2, 4, 1, 3.
  const int origin[n] = {1, 3, 0, 2};
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) EXPECT_EQ(r[i + j * n], i == origin[j] ? 1.0 : 0.0);
}

TEST(Deigenx, EigenpairsOfSymmetricMatrices) {
  Lcg rng(11);
  for (int n : {2, 3, 6, 10}) {
    const Matrix a = random_symmetric(rng, n, 0.0);
    Matrix packed = pack(a, n), r(static_cast<std::size_t>(n) * n);
    const int mv = 0;
    deigenx_(packed.data(), r.data(), &n, &mv);
    for (int j = 0; j < n; ++j) {
      // deigenx_ leaves the eigenvalues on the packed diagonal, in the order of the columns of R.
      const double lambda = packed[j + j * (j + 1) / 2];
      if (j > 0) {
        EXPECT_GE(packed[(j - 1) + (j - 1) * j / 2], lambda);
      }
      for (int i = 0; i < n; ++i) {
        double av = 0.0;
        // Uses the full matrix a, since the packed copy has been overwritten. Testing A * r =
        // lambda * r does not depend on the sign chosen for a vector.
        for (int k = 0; k < n; ++k) av += a[i + k * n] * r[k + j * n];
        EXPECT_NEAR(av, lambda * r[i + j * n], 1e-9) << "n=" << n;
      }
    }
    // Eigenvalues only: same values, R untouched.
    Matrix packed2 = pack(a, n), r2(static_cast<std::size_t>(n) * n, 42.0);
    // A value of 1 for the last argument asks for eigenvalues alone. The fill of 42 then reveals
    // any write to R.
    const int values_only = 1;
    deigenx_(packed2.data(), r2.data(), &n, &values_only);
    for (int j = 0; j < n; ++j)
      EXPECT_NEAR(packed2[j + j * (j + 1) / 2], packed[j + j * (j + 1) / 2], 1e-9);
    EXPECT_TRUE(std::all_of(r2.begin(), r2.end(), [](double v) { return v == 42.0; }));
  }
}

TEST(Dnrootx, SolvesGeneralisedSymmetricProblem) {
  Lcg rng(5);
  const int m = 4;
  // A boost of 4 raises all eigenvalues of b by 4, keeping it away from singular, while a may be
  // indefinite.
  const Matrix a = random_symmetric(rng, m, 0.0), b = random_symmetric(rng, m, 4.0);
  Matrix aw = a, bw = b, xl(m), x(m * m);
  dnrootx_(&m, aw.data(), bw.data(), xl.data(), x.data());
  for (int j = 0; j < m; ++j) {
    if (j > 0) {
      EXPECT_GE(xl[j - 1], xl[j]);
    }
    double norm = 0.0;
    for (int i = 0; i < m; ++i) {
      double ax = 0.0, bx = 0.0;
      for (int k = 0; k < m; ++k) {
        ax += a[i + k * m] * x[k + j * m];
        bx += b[i + k * m] * x[k + j * m];
      }
      // Each pair must satisfy A * x = lambda * B * x. The norm tested afterwards is the ordinary
      // one, so the columns have unit length without B entering.
      EXPECT_NEAR(ax, xl[j] * bx, 1e-10);
      norm += x[i + j * m] * x[i + j * m];
    }
    EXPECT_NEAR(norm, 1.0, 1e-12);
  }
}

TEST(Dcancorxy, MatchesIndependentCanonicalAnalysis) {
  const Sample s = make_sample(60, 3, 2, 2024);
  const CanonicalResult r = run_dcancorxy(s);
  ASSERT_EQ(r.ier, 0);

  // Reference: eigenvalues of R22^-1 R21 R11^-1 R12 from a plain correlation matrix.
  const int p = s.mp, q = s.mq, m = p + q;
  // Left columns go first, so indices below p belong to the left set and the rest to the right
  // one. The block split below relies on this.
  Matrix data(s.left);
  data.insert(data.end(), s.right.begin(), s.right.end());
  const Matrix corr = correlation(data, s.nobs, m);
  Matrix r11(p * p), r12(p * q), r21(q * p), r22(q * q);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i) {
      const double v = corr[i + j * m];
      if (i < p && j < p) r11[i + j * p] = v;
      else if (i < p) r12[i + (j - p) * p] = v;
      else if (j < p) r21[(i - p) + j * q] = v;
      else r22[(i - p) + (j - p) * q] = v;
    }
  // Solving with R11 and later with R22 avoids forming an inverse: s_mat is R11^-1 R12, t is R21
  // times that, and w is R22^-1 t.
  const Matrix s_mat = geotest::solve(r11, r12, p, q);
  const Matrix t = matmul(r21, s_mat, q, p, q);
  const Matrix w = geotest::solve(r22, t, q, q);
  // The eigenvalues of a 2 by 2 matrix follow from its trace and determinant as tr / 2 plus or
  // minus the root of tr^2 / 4 - det. This fits only two right variables, so a larger q would need
  // another reference. The larger root goes first, as in the routine's output.
  const double tr = w[0] + w[3], det = w[0] * w[3] - w[1] * w[2];
  const double disc = std::sqrt(tr * tr / 4 - det);
  const double expected[2] = {tr / 2 + disc, tr / 2 - disc};

  for (int i = 0; i < q; ++i) {
    EXPECT_NEAR(r.roots[i], expected[i], 1e-10);
    EXPECT_NEAR(r.canr[i], std::sqrt(expected[i]), 1e-10);
    double lambda = 1.0;
    // Entry i multiplies the terms for root i and all later ones, testing what remains once the
    // first i roots are removed.
    for (int j = i; j < q; ++j) lambda *= 1.0 - r.roots[j];
    EXPECT_NEAR(r.wlam[i], lambda, 1e-14);
    // The factor is 60 - 0.5 * 6 = 57 for this sample, and the degrees of freedom below are 3 * 2
    // = 6 and then 2 * 1 = 2.
    EXPECT_NEAR(r.chisq[i], -(s.nobs - 0.5 * (p + q + 1)) * std::log(lambda), 1e-10);
    EXPECT_EQ(r.ndf[i], (p - i) * (q - i));
  }
  // The last product has a single factor, so it can be compared exactly.
  EXPECT_EQ(r.wlam[q - 1], 1.0 - r.roots[q - 1]);
  EXPECT_LE(r.wlam[0], r.wlam[1]);

  // The coefficients define variates whose correlation is the canonical one.
  for (int i = 0; i < q; ++i) {
    // Variate i has p left coefficients and q right ones, so the two arrays are stepped through
    // with different strides.
    const double *a = &r.coefl[i * p], *b = &r.coefr[i * q];
    double ab = 0, aa = 0, bb = 0;
    for (int x = 0; x < p; ++x)
      for (int y = 0; y < q; ++y) ab += a[x] * r12[x + y * p] * b[y];
    for (int x = 0; x < p; ++x)
      for (int y = 0; y < p; ++y) aa += a[x] * r11[x + y * p] * a[y];
    for (int x = 0; x < q; ++x)
      for (int y = 0; y < q; ++y) bb += b[x] * r22[x + y * q] * b[y];
    // Dividing by both variances removes the scale of the coefficients, and the absolute value
    // removes the sign, which is arbitrary for each vector.
    EXPECT_NEAR(std::fabs(ab) / std::sqrt(aa * bb), r.canr[i], 1e-10);
  }
}

TEST(Dcancorxy, SingleRightVariableGivesSquaredMultipleCorrelation) {
  const Sample s = make_sample(40, 3, 1, 99);
  const CanonicalResult r = run_dcancorxy(s);
  ASSERT_EQ(r.ier, 0);
  // R^2 of the least-squares regression of the right variable on the left set.
  const int p = s.mp, cols = p + 1;
  Matrix design(static_cast<std::size_t>(s.nobs) * cols);
  for (int i = 0; i < s.nobs; ++i) {
    // The column of ones gives the regression an intercept. Correlations are taken about the
    // means, so without it the two results would not agree.
    design[i] = 1.0;
    for (int j = 0; j < p; ++j) design[i + (j + 1) * s.nobs] = s.left[i + j * s.nobs];
  }
  Matrix normal(cols * cols, 0.0), rhs(cols, 0.0);
  for (int a = 0; a < cols; ++a) {
    for (int b = 0; b < cols; ++b)
      for (int i = 0; i < s.nobs; ++i)
        normal[a + b * cols] += design[i + a * s.nobs] * design[i + b * s.nobs];
    for (int i = 0; i < s.nobs; ++i) rhs[a] += design[i + a * s.nobs] * s.right[i];
  }
  // Solves the normal equations X'X * beta = X'y, a 4 by 4 system for three left variables and the
  // intercept.
  const Matrix beta = geotest::solve(normal, rhs, cols, 1);
  double mean = 0, sse = 0, sst = 0;
  for (int i = 0; i < s.nobs; ++i) mean += s.right[i] / s.nobs;
  for (int i = 0; i < s.nobs; ++i) {
    double fit = 0;
    for (int a = 0; a < cols; ++a) fit += design[i + a * s.nobs] * beta[a];
    sse += std::pow(s.right[i] - fit, 2);
    sst += std::pow(s.right[i] - mean, 2);
  }
  EXPECT_NEAR(r.roots[0], 1.0 - sse / sst, 1e-10);
  // With one right variable the degrees of freedom are (3 - 0) * (1 - 0) = 3.
  EXPECT_EQ(r.ndf[0], p);
  EXPECT_DOUBLE_EQ(r.wlam[0], 1.0 - r.roots[0]);
}

TEST(Dcancorxy, InconsistentSizesAreRejectedUntouched) {
  const Sample s = make_sample(10, 2, 1, 3);
  // Two left and one right variable need m = 3. Here k is right and lrr = 10 fits the m of 4, so
  // the total is the only inconsistent size.
  const int32_t bad_m = 4, k = 2, unused = 0, lrr = 10;
  int32_t ndf = -5, ier = 0;
  double canr = -5, roots = -5, wlam = -5, chisq = -5, coefr[2] = {-5, -5}, coefl[2] = {-5, -5};
  Matrix rr(10), work_data(40), work(100);
  dcancorxy_(&s.nobs, &s.mq, &s.mp, &bad_m, &unused, &unused, &k, s.right.data(), s.left.data(),
             &ndf, &canr, &roots, &wlam, &chisq, coefr, coefl, rr.data(), work_data.data(),
             work.data(), &lrr, &ier);
  EXPECT_EQ(ier, -1);
  EXPECT_EQ(canr, -5);
  EXPECT_EQ(coefl[1], -5);
  // With m correct, the packed matrix needs 3 * 4 / 2 = 6 elements, and 5 is one short. This gets
  // its own code, -2.
  const int32_t m = 3, short_rr = 5;
  dcancorxy_(&s.nobs, &s.mq, &s.mp, &m, &unused, &unused, &k, s.right.data(), s.left.data(),
             &ndf, &canr, &roots, &wlam, &chisq, coefr, coefl, rr.data(), work_data.data(),
             work.data(), &short_rr, &ier);
  EXPECT_EQ(ier, -2);
}

TEST(Dcrmssm, PairwiseDeletionOfMissingValues) {
  // Column 2 misses row 3; column 3 is constant where present.
  const double msg = 1.0e20;
  const int32_t rows = 5, cols = 3, lcrm = 6;
  // Stored by columns, five values each. The packed result has 3 * 4 / 2 = 6 entries, with pair
  // (1, 2) at index 1, pair (1, 3) at 3 and the third diagonal at 5.
  const Matrix x = {1, 2, 3, 4, 6, 2, 1, msg, 5, 4, 7, 7, 7, msg, 7};
  Matrix crm(lcrm, 0.0);
  int32_t ier = -9;
  dcrmssm_(x.data(), &rows, &cols, &rows, &cols, &msg, crm.data(), &lcrm, &ier);
  // The code is 1 because some entries cannot be computed, yet the others are still filled in.
  EXPECT_EQ(ier, 1);
  const Matrix joint = {1, 2, 4, 6, 2, 1, 5, 4};  // rows where both 1 and 2 are present
  // Row 3 drops out for this pair, leaving 1, 2, 4, 6 against 2, 1, 5, 4. Index 2 of the full 2 by
  // 2 matrix is its off-diagonal element.
  EXPECT_NEAR(crm[1], correlation(joint, 4, 2)[2], 1e-14);
  EXPECT_EQ(crm[0], 1.0);
  EXPECT_EQ(crm[2], 1.0);
  // A constant column has zero variance, so its correlations are undefined and hold the missing
  // value, even on the diagonal.
  EXPECT_EQ(crm[3], msg);
  EXPECT_EQ(crm[5], msg);
}
