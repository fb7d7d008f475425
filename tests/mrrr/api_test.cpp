// xdstemr_ argument checking, queries and small orders; helper routines
// whose contracts the later stages rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "test_support.h"
#include "twisted_batch.h"
#include "velor.h"

namespace {

using mrrr_test::kEps;

// The defaults form a valid call for order 4 with vectors. The workspace lengths are the exact
// minimum, 18 * 4 = 72 and 10 * 4 = 40, so one less is already an error.
struct Call {
  char jobz = 'V', range = 'A';
  int n = 4;
  double vl = 0.0, vu = 1.0;
  int il = 1, iu = 1;
  int ldz = 4, nzc = 4, lwork = 72, liwork = 40;
};

// m starts at -1 so that a call which computes nothing can be told from one that found no
// eigenvalues. tryrac goes in as 1, which asks for relative accuracy, and comes back as the
// routine's answer.
struct Result {
  int info = 0, m = -1, tryrac = 1;
  std::vector<double> w, z, work;
  std::vector<int> isuppz, iwork;
  std::string message;
};

// d and e are taken by value because the routine overwrites them. The buffers are sized from safe
// minimums rather than from the lengths in Call, so a deliberately wrong length is seen by the
// argument checks and never becomes a real overrun.
Result call_stemr(const Call& c, std::vector<double> d, std::vector<double> e) {
  Result r;
  // At least 1, so that the vectors are not empty and their pointers stay valid for N = 0 and N =
  // -1.
  const int n = std::max(c.n, 1);
  d.resize(n, 0.0);
  e.resize(n, 0.0);
  r.w.assign(n, 0.0);
  // LDZ may be 0 and NZC may be -1 in a query, so both are raised before they are multiplied. At
  // least one element is needed, since a column query answers in z[0].
  r.z.assign(static_cast<size_t>(std::max(c.ldz, 1)) * std::max({c.nzc, 1, n}), 0.0);
  r.isuppz.assign(2 * n, 0);
  r.work.assign(std::max({c.lwork, 1, 18 * n}), 0.0);
  r.iwork.assign(std::max({c.liwork, 1, 10 * n}), 0);
  // The error handler prints its message to standard output. The capture has to be closed by
  // GetCapturedStdout() before the function returns, as a second capture can't start while one is
  // open.
  testing::internal::CaptureStdout();
  // The two trailing 1s are the lengths of the JOBZ and RANGE strings, which Fortran-style
  // interfaces take by value after the listed arguments.
  xdstemr_(&c.jobz, &c.range, &c.n, d.data(), e.data(), &c.vl, &c.vu, &c.il, &c.iu, &r.m,
           r.w.data(), r.z.data(), &c.ldz, &c.nzc, r.isuppz.data(), &r.tryrac, r.work.data(),
           &c.lwork, r.iwork.data(), &c.liwork, &r.info, 1, 1);
  r.message = testing::internal::GetCapturedStdout();
  return r;
}

// An order 4 matrix has three off-diagonal entries; the fourth element of kE4 is just room for the
// routine to use.
const std::vector<double> kD4 = {1, 2, 3, 4}, kE4 = {0.5, 0.5, 0.5, 0};

TEST(MrrrDriverArguments, EveryErrorCodeIsReported) {
  struct Case {
    const char* what;
    Call call;
    int info;
  };
  // Starts from the valid defaults and applies one change, so each case differs from a working
  // call just in what it names.
  auto with = [](auto change) {
    Call c;
    change(c);
    return c;
  };
  // A code is the negated position in the argument list: LDZ is the 13th, so -13. The two
  // workspace lengths are the exception: they are 18th and 20th but report -17 and -19, the
  // positions of WORK and IWORK.
  const Case cases[] = {
      {"jobz", with([](Call& c) { c.jobz = 'X'; }), -1},
      {"range", with([](Call& c) { c.range = 'Q'; }), -2},
      {"n", with([](Call& c) { c.n = -1; }), -3},
      {"vu<=vl", with([](Call& c) { c.range = 'V'; c.vl = 2; c.vu = 2; }), -7},
      {"il", with([](Call& c) { c.range = 'I'; c.il = 0; }), -8},
      {"il>n", with([](Call& c) { c.range = 'I'; c.il = 5; c.iu = 5; }), -8},
      {"iu<il", with([](Call& c) { c.range = 'I'; c.il = 3; c.iu = 2; }), -9},
      {"iu>n", with([](Call& c) { c.range = 'I'; c.il = 1; c.iu = 5; }), -9},
      {"ldz", with([](Call& c) { c.ldz = 3; }), -13},
      {"ldz<1", with([](Call& c) { c.jobz = 'N'; c.ldz = 0; }), -13},
      {"nzc", with([](Call& c) { c.nzc = 3; }), -14},
      {"lwork", with([](Call& c) { c.lwork = 71; }), -17},
      {"liwork", with([](Call& c) { c.liwork = 39; }), -19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = call_stemr(c.call, kD4, kE4);
    EXPECT_EQ(r.info, c.info);
    EXPECT_NE(r.message.find("XDSTEMR"), std::string::npos) << r.message;
    // The message gives the position without its sign, so info = -17 must print "number 17".
    EXPECT_NE(r.message.find("number " + std::to_string(-c.info)), std::string::npos) << r.message;
  }
  // Non-finite entries are reported like bad arguments, not computed on.
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    // Index 2 is a real entry in both arrays, as the off-diagonal ends there. A bad value in D
    // gives -4 and one in E gives -5.
    for (int where = 0; where < 2; ++where) {
      std::vector<double> d = kD4, e = kE4;
      (where == 0 ? d : e)[2] = bad;
      const Result r = call_stemr(Call{}, d, e);
      EXPECT_EQ(r.info, where == 0 ? -4 : -5);
      EXPECT_NE(r.message.find("XDSTEMR"), std::string::npos);
    }
  }
  // The column check comes after the sizes are stored.
  Call c;
  c.nzc = 3;
  const Result r = call_stemr(c, kD4, kE4);
  // The call failed with -14, yet the sizes are already there, so a caller can read them after
  // this error.
  EXPECT_EQ(r.work[0], 72.0);
  EXPECT_EQ(r.iwork[0], 40);
  // RANGE V with VU = VL is fine for N = 0.
  c = Call{};
  // The same equal bounds gave -7 for N = 4 above; with N = 0 there is no interval to check.
  c.n = 0;
  c.range = 'V';
  c.vl = c.vu = 1.0;
  EXPECT_EQ(call_stemr(c, {}, {}).info, 0);
}

TEST(MrrrDriverArguments, QueriesReturnOnlySizes) {
  Call c;
  // A length of -1 turns the call into a size query. One of the two is enough, so the LIWORK of 0,
  // an error in a normal call, is accepted here.
  c.lwork = -1;
  c.liwork = 0;  // too small, but a query
  Result r = call_stemr(c, kD4, kE4);
  EXPECT_EQ(r.info, 0);
  EXPECT_EQ(r.work[0], 72.0);
  EXPECT_EQ(r.iwork[0], 40);
  EXPECT_EQ(r.m, -1);  // nothing computed
  c = Call{};
  // Without vectors less workspace is needed: 12 * 4 = 48 and 8 * 4 = 32.
  c.jobz = 'N';
  c.liwork = -1;
  r = call_stemr(c, kD4, kE4);
  EXPECT_EQ(r.work[0], 48.0);
  EXPECT_EQ(r.iwork[0], 32);
  // Column query: exact count of (VL, VU] for the 1-2-1 matrix of order 4,
  // eigenvalues 2 - 2cos(k pi/5) = 0.38, 1.38, 2.62, 3.62.
  c = Call{};
  c.range = 'V';
  c.vl = 1.0;
  c.vu = 3.0;
  // NZC = -1 asks how many columns Z needs, and the answer is returned in z[0]. Of the four
  // eigenvalues 1.38 and 2.62 lie in (1, 3], so it is 2.
  c.nzc = -1;
  r = call_stemr(c, {2, 2, 2, 2}, {-1, -1, -1, 0});
  EXPECT_EQ(r.info, 0);
  EXPECT_EQ(r.z[0], 2.0);
}

TEST(MrrrDriverSmallOrders, OneAndTwo) {
  Call c;
  c.n = 0;
  Result r = call_stemr(c, {}, {});
  EXPECT_EQ(r.info, 0);
  EXPECT_EQ(r.m, 0);
  EXPECT_EQ(r.work[0], 0.0);

  // N = 1 outside (VL, VU]: no eigenvalue, but the vector slot is set.
  c = Call{};
  c.n = 1;
  c.ldz = c.nzc = 1;
  c.range = 'V';
  c.vl = 5;
  c.vu = 6;
  r = call_stemr(c, {3}, {0});
  EXPECT_EQ(r.m, 0);
  // z and isuppz were filled with zeros before the call, so these ones must have been written by
  // the routine even though m is 0.
  EXPECT_EQ(r.z[0], 1.0);
  EXPECT_EQ(r.isuppz[0], 1);
  EXPECT_EQ(r.isuppz[1], 1);

  struct TwoByTwo {
    double d1, e, d2;
    char range;
    // Ranks count from 1 for the smallest eigenvalue and matter for range 'I'; the 'A' rows leave
    // them at 0.
    int il, iu;
    std::vector<double> w;  // expected eigenvalues, ascending
  };
  // The first matrix has the mean -2 on its diagonal and half the difference 1, so its eigenvalues
  // are -2 -+ sqrt(1 + 1). With a negative trace the larger magnitude is the smaller value, so
  // ordering by magnitude would swap the ranks.
  const TwoByTwo cases[] = {
      {-3, 1, -1, 'A', 0, 0, {-2 - std::sqrt(2.0), -2 + std::sqrt(2.0)}},  // negative trace
      {-3, 1, -1, 'I', 1, 1, {-2 - std::sqrt(2.0)}},                        // rank 1 = smaller
      {-3, 1, -1, 'I', 2, 2, {-2 + std::sqrt(2.0)}},
      {1, 2, 1, 'A', 0, 0, {-1, 3}},
      {2, 0, 5, 'A', 0, 0, {2, 5}},  // diagonal
      {5, 0, 2, 'A', 0, 0, {2, 5}},
  };
  for (const TwoByTwo& t : cases) {
    SCOPED_TRACE(std::to_string(t.d1) + " " + std::to_string(t.e) + " " + std::to_string(t.d2) + " " + t.range);
    c = Call{};
    c.n = 2;
    c.ldz = c.nzc = 2;
    c.range = t.range;
    c.il = t.il;
    c.iu = t.iu;
    r = call_stemr(c, {t.d1, t.d2}, {t.e, 0});
    ASSERT_EQ(r.info, 0);
    ASSERT_EQ(r.m, static_cast<int>(t.w.size()));
    for (int j = 0; j < r.m; ++j) {
      // The factor 5 is the largest eigenvalue magnitude in the table, which turns the relative
      // rounding error into an absolute bound.
      EXPECT_NEAR(r.w[j], t.w[j], 8 * kEps * 5);
      // With LDZ = 2, column j starts at z[2 * j].
      const double z1 = r.z[2 * j], z2 = r.z[2 * j + 1];
      EXPECT_NEAR(z1 * z1 + z2 * z2, 1.0, 4 * kEps);
      // T z = w z
      EXPECT_NEAR(t.d1 * z1 + t.e * z2, r.w[j] * z1, 16 * kEps * 5);
      EXPECT_NEAR(t.e * z1 + t.d2 * z2, r.w[j] * z2, 16 * kEps * 5);
      // The support covers every non-zero entry.
      for (int i = 1; i <= 2; ++i) {
        // isuppz holds a first and last row for each column, counted from 1, so i runs over 1 and
        // 2 while z is indexed from 0.
        if (r.z[2 * j + i - 1] != 0.0) {
          EXPECT_GE(i, r.isuppz[2 * j]);
          EXPECT_LE(i, r.isuppz[2 * j + 1]);
        }
      }
    }
  }
}

TEST(MrrrDriverRelativeAccuracy, TryracFollowsTheMatrix) {
  // Strongly graded, diagonally dominant: warrants relative accuracy.
  const int n = 30;
  std::vector<double> d(n), e(n, 0.0);
  // The diagonal falls from 1 to about 3e-15. Each off-diagonal entry is 0.1 times the geometric
  // mean of its two neighbours, so scaling the diagonal to 1 leaves 0.1 beside it. That dominance
  // is what fixes even the tiny eigenvalues to high relative accuracy.
  for (int i = 0; i < n; ++i) d[i] = std::pow(10.0, -i * 0.5);
  for (int i = 0; i + 1 < n; ++i) e[i] = 0.1 * std::sqrt(d[i] * d[i + 1]);
  Call c;
  c.n = n;
  c.ldz = c.nzc = n;
  c.lwork = 18 * n;
  c.liwork = 10 * n;
  Result r = call_stemr(c, d, e);
  ASSERT_EQ(r.info, 0);
  EXPECT_EQ(r.tryrac, 1);
  // Every eigenvalue to high relative accuracy, the tiniest too.
  mrrr_test::Tridiagonal t{d, e};
  const std::vector<double> ref = mrrr_test::reference_eigenvalues(t);
  // The bound scales with each eigenvalue. For one near 3e-15 it is about 3e-27, which an error
  // relative to the norm of the matrix would miss by far.
  for (int j = 0; j < n; ++j) EXPECT_NEAR(r.w[j], ref[j], 1e-12 * std::fabs(ref[j])) << j;
  // An indefinite random matrix does not: TRYRAC comes back false.
  const mrrr_test::Tridiagonal rnd = mrrr_test::make_matrix(mrrr_test::Family::kRandom, n);
  // tryrac goes in as 1 again, so the 0 below is the routine's own verdict on this matrix.
  r = call_stemr(c, rnd.d, rnd.e);
  ASSERT_EQ(r.info, 0);
  EXPECT_EQ(r.tryrac, 0);
}

TEST(MrrrHelpers, SturmCountsAtExactEigenvalues) {
  // [[1, 1], [1, 1]] has eigenvalues 0 and 2; probing at 1 hits a zero pivot.
  const int n = 2;
  // At the probe 1 the first pivot is 1 - 1 = 0, yet the count must come out as 1, for the
  // eigenvalue 0.
  const double d[] = {1, 1}, e[] = {1, 0};
  const double pivmin = xdlamch_("S", 1);
  int eig = -1, lcnt = -1, rcnt = -1, info = -1;
  const double at1 = 1.0, at3 = 3.0, at0 = 0.0, below = -5.0;
  // lcnt and rcnt count the eigenvalues up to and including each bound, and eig is their
  // difference, the number in (VL, VU]. For 1 and 3 that is 2 - 1 = 1.
  xdlarrc_("T", &n, &at1, &at3, d, e, &pivmin, &eig, &lcnt, &rcnt, &info, 1);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(lcnt, 1);
  EXPECT_EQ(rcnt, 2);
  EXPECT_EQ(eig, 1);
  xdlarrc_("T", &n, &at0, &at0, d, e, &pivmin, &eig, &lcnt, &rcnt, &info, 1);
  EXPECT_EQ(eig, 0);
  EXPECT_EQ(lcnt, 1);  // eigenvalue 0 counts as <= 0
  xdlarrc_("T", &n, &below, &at3, d, e, &pivmin, &eig, &lcnt, &rcnt, &info, 1);
  EXPECT_EQ(lcnt, 0);
  // The same counts from the L*D*L^T form of T - 0: D = (1, 0), L = (1).
  const double ldl_d[] = {1, 0}, ldl_l[] = {1, 0};
  xdlarrc_("L", &n, &at1, &at3, ldl_d, ldl_l, &pivmin, &eig, &lcnt, &rcnt, &info, 1);
  EXPECT_EQ(lcnt, 1);
  EXPECT_EQ(rcnt, 2);
}

TEST(MrrrHelpers, SingleEigenvalueBisectionAndNorms) {
  const int one = 1;
  // The starting interval has no width and lies right on the eigenvalue. The search must still end
  // with info = 0 and not lose the value.
  const double d = 2.5, e2 = 0.0, gl = 2.5, gu = 2.5, pivmin = xdlamch_("S", 1), tol = 1e-10;
  double w = 0, werr = 0;
  int info = -5;
  xdlarrk_(&one, &one, &gl, &gu, &d, &e2, &pivmin, &tol, &w, &werr, &info);
  EXPECT_EQ(info, 0);
  EXPECT_NEAR(w, 2.5, 2.5 * tol + werr);
  const int n = 3;
  // As a full matrix the rows are (1, 3, 0), (3, -4, -1) and (0, -1, 2). The largest magnitude is
  // 4 and the absolute row sums are 4, 8 and 3; by symmetry the one and infinity norms are both 8.
  const double dd[] = {1, -4, 2}, ee[] = {3, -1, 0};
  EXPECT_EQ(xdlanst_("M", &n, dd, ee, 1), 4.0);
  EXPECT_EQ(xdlanst_("1", &n, dd, ee, 1), 8.0);
  EXPECT_EQ(xdlanst_("i", &n, dd, ee, 1), 8.0);
  // Each off-diagonal entry stands twice in the full matrix, so its square counts double: 1 + 16 +
  // 4 + 2 * 10 = 41.
  EXPECT_NEAR(xdlanst_("F", &n, dd, ee, 1), std::sqrt(1 + 16 + 4 + 2 * (9 + 1)), 4 * kEps * 6);
  const int zero = 0;
  EXPECT_EQ(xdlanst_("M", &zero, dd, ee, 1), 0.0);
}

TEST(MrrrHelpers, RootRepresentationIsReproducible) {
  const mrrr_test::Tridiagonal t = mrrr_test::make_matrix(mrrr_test::Family::kRandom, 50);
  const int n = 50;
  std::vector<double> out[2][2];
  for (int run = 0; run < 2; ++run) {
    // Both runs start from new copies, since xdlarre_ replaces d and e with the root
    // representation. Reusing the arrays would factor the output of the first run.
    std::vector<double> d = t.d, e = t.e, e2(n), w(n), werr(n), wgap(n), gers(2 * n), work(6 * n);
    std::vector<int> isplit(n), iblock(n), indexw(n), iwork(5 * n);
    for (int i = 0; i < n; ++i) e2[i] = e[i] * e[i];
    double vl = 0, vu = 0, pivmin = 0;
    // In LAPACK's convention a negative SPLTOL selects the splitting test against the norm of the
    // matrix, with its magnitude as the factor.
    const double rtol1 = 1e-8, rtol2 = 1e-10, spltol = -kEps;
    int il = 0, iu = 0, nsplit = 0, m = 0, info = -1;
    xdlarre_("A", &n, &vl, &vu, &il, &iu, d.data(), e.data(), e2.data(), &rtol1, &rtol2, &spltol,
             &nsplit, isplit.data(), &m, w.data(), werr.data(), wgap.data(), iblock.data(),
             indexw.data(), gers.data(), &pivmin, work.data(), iwork.data(), &info, 1);
    ASSERT_EQ(info, 0);
    ASSERT_EQ(m, n);
    // One block, all eigenvalues: a definite representation at one end.
    int positive = 0;
    // Pivots of one sign mean that the shift lies at or beyond one end of the spectrum, which
    // makes the representation definite.
    for (int i = 0; i < n; ++i) positive += d[i] > 0.0;
    EXPECT_TRUE(positive == 0 || positive == n);
    out[run][0] = d;
    out[run][1] = e;
  }
  // Compared exactly, not within a tolerance: the same input has to give the same bits, including
  // whatever random change the routine makes to the representation.
  EXPECT_EQ(out[0][0], out[1][0]);
  EXPECT_EQ(out[0][1], out[1][1]);
}

TEST(MrrrHelpers, RandomNumbersAndTwoByTwo) {
  int seed[4] = {1, 1, 1, 1};
  // Distribution 2 is the uniform one on (-1, 1), hence the open bounds checked below.
  const int two = 2, n = 1000;
  std::vector<double> a(n), b(n);
  xdlarnv_(&two, seed, &n, a.data());
  int seed2[4] = {1, 1, 1, 1};
  xdlarnv_(&two, seed2, &n, b.data());
  EXPECT_EQ(a, b);
  // The seed is an output too: it must have moved on from four ones, or the next call would repeat
  // the same numbers.
  EXPECT_NE(seed[0] + seed[1] + seed[2] + seed[3], 4);
  for (double x : a) {
    EXPECT_GT(x, -1.0);
    EXPECT_LT(x, 1.0);
  }
  struct M {
    double a, b, c;
  };
  // Covers a positive and a negative trace, diagonal matrices in both orders, an off-diagonal
  // entry whose square underflows, and the zero matrix.
  for (const M m : {M{1, 2, 3}, M{-3, 1, -1}, M{2, 0, 5}, M{5, 0, 2}, M{1, 1e-200, 1}, M{0, 0, 0}}) {
    double rt1, rt2, cs, sn;
    xdlaev2_(&m.a, &m.b, &m.c, &rt1, &rt2, &cs, &sn);
    // rt1 is the eigenvalue of larger magnitude, not the larger value. For (-3, 1, -1) it is -2 -
    // sqrt(2).
    EXPECT_GE(std::fabs(rt1), std::fabs(rt2));
    EXPECT_NEAR(cs * cs + sn * sn, 1.0, 4 * kEps);
    // The floor of 1e-300 keeps the tolerance above zero for the zero matrix.
    const double scale = std::max({std::fabs(m.a), std::fabs(m.b), std::fabs(m.c), 1e-300});
    // (cs, sn) must be the unit eigenvector that belongs to rt1; the two lines are the rows of A v
    // = rt1 v.
    EXPECT_NEAR(m.a * cs + m.b * sn, rt1 * cs, 8 * kEps * scale);
    EXPECT_NEAR(m.b * cs + m.c * sn, rt1 * sn, 8 * kEps * scale);
    double e1, e2;
    xdlae2_(&m.a, &m.b, &m.c, &e1, &e2);
    // Exact equality is asked for, so both routines have to compute the eigenvalues with the same
    // arithmetic. Changing the formula in just one of them breaks this.
    EXPECT_EQ(e1, rt1);
    EXPECT_EQ(e2, rt2);
  }
}

TEST(MrrrHelpers, TwistedVectorOfOneTwoOne) {
  // L*D*L^T of the 1-2-1 matrix (d = 2, e = -1) and its k-th eigenpair:
  // lambda = 2 - 2cos(k pi/(n+1)), z_i ~ sin(i k pi/(n+1)).
  const int n = 12, k = 5;
  std::vector<double> d(n), l(n, 0.0), ld(n, 0.0), lld(n, 0.0);
  d[0] = 2.0;
  // The factorization runs from the top: d = 2 gives l = -1/2 and the next pivot 2 - 1/2 = 3/2,
  // then l = -2/3 and 4/3. The pivots stay positive. ld and lld hold the products that xdlar1v_
  // takes ready-made.
  for (int i = 0; i + 1 < n; ++i) {
    l[i] = -1.0 / d[i];
    d[i + 1] = 2.0 - l[i] * -1.0;
    ld[i] = d[i] * l[i];
    lld[i] = ld[i] * l[i];
  }
  const double pi = std::acos(-1.0);
  const double lambda = 2.0 - 2.0 * std::cos(k * pi / (n + 1));
  std::vector<double> z(n), work(4 * n);
  const int b1 = 1, wantnc = 1;
  // r = 0 on entry asks the routine to search for the twist index and return it, counted from 1.
  int negcnt = 0, r = 0, isuppz[2] = {0, 0};
  double ztz, mingma, nrminv, resid, rqcorr;
  // With a cut-off of 0 no small entries are dropped, so the support must be the full range 1 to
  // n.
  const double pivmin = xdlamch_("S", 1), gaptol = 0.0;
  xdlar1v_(&n, &b1, &n, &lambda, d.data(), l.data(), ld.data(), lld.data(), &pivmin, &gaptol,
           z.data(), &wantnc, &negcnt, &ztz, &mingma, &r, isuppz, &nrminv, &resid, &rqcorr,
           work.data());
  EXPECT_EQ(isuppz[0], 1);
  EXPECT_EQ(isuppz[1], n);
  EXPECT_GE(r, 1);
  EXPECT_LE(r, n);
  // The vector is scaled to 1 at the twist index, not to unit length; nrminv is the factor that
  // normalizes it.
  EXPECT_EQ(z[r - 1], 1.0);
  EXPECT_LT(resid, 1e-13);
  // lambda is a rounded eigenvalue and may lie on either side of the true one, so the count below
  // it can be 4 or 5.
  EXPECT_TRUE(negcnt == k - 1 || negcnt == k);
  double dot = 0, nref = 0;
  for (int i = 0; i < n; ++i) {
    const double s = std::sin((i + 1) * k * pi / (n + 1));
    dot += s * z[i] * nrminv;
    nref += s * s;
  }
  // This is the cosine of the angle between the computed and the exact vector. The absolute value
  // is needed because the sign of an eigenvector is free.
  EXPECT_NEAR(std::fabs(dot) / std::sqrt(nref), 1.0, 1e-13);
  // A fixed twist index computes only that factorization.
  int fixed = 3;
  xdlar1v_(&n, &b1, &n, &lambda, d.data(), l.data(), ld.data(), lld.data(), &pivmin, &gaptol,
           z.data(), &wantnc, &negcnt, &ztz, &mingma, &fixed, isuppz, &nrminv, &resid, &rqcorr,
           work.data());
  EXPECT_EQ(fixed, 3);
  EXPECT_EQ(z[2], 1.0);
}

// Twisted factorizations computed together in vector lanes give exactly what
// xdlar1v_ gives for each shift alone, with the twist index searched or
// fixed per lane: full and partly filled batches of shifts close to
// eigenvalues (truncated supports), and a shift at which the fast transforms
// meet 0/0 (that lane is redone by the guarded transforms).
TEST(MrrrHelpers, TwistedBatchMatchesSingleFactorizations) {
  using mrrr_test::Family;
  struct Case {
    Family family;
    int n;
    std::vector<int> eigenvalues;  // shifts next to these (0-based; -1: exactly 1)
    std::vector<int> twist;        // fixed twist indices (none: search)
  };
  const Case cases[] = {
      {Family::kOneTwoOne, 12, {0, 1, 2, 3, 5, 6, 7, 8, 9, 11}, {}},
      {Family::kOneTwoOne, 12, {0, 1, 2, 3, 5, 6, 7, 8, 9, 11}, {1, 12, 6, 0, 2, 11, 7, 5, 3, 9}},
      {Family::kRandom, 200, {3, 100, 150}, {}},
      {Family::kRandom, 200, {3, 100, 150}, {17, 200, 1}},
      {Family::kGluedWilkinsonSqrtEps, 105, {0, 1, 2, 40, 41, 42, 100, 103, 104}, {}},
      {Family::kGluedWilkinsonSqrtEps, 105, {0, 1, 2, 40, 41, 42, 100, 103, 104},
       {1, 50, 105, 20, 21, 0, 80, 104, 2}},
      {Family::kConstantDiagonal, 9, {0, -1, 8}, {}},
      {Family::kConstantDiagonal, 9, {-1, -1, -1}, {1, 5, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(mrrr_test::family_name(c.family));
    const int n = c.n;
    // L*D*L^T = T - sigma with sigma below the spectrum; for the constant
    // diagonal the identity (D = 1, L = 0), where the shift 1 gives 0/0.
    const mrrr_test::Tridiagonal t = mrrr_test::make_matrix(c.family, n);
    const bool identity = c.family == Family::kConstantDiagonal;
    // No eigenvalue of a tridiagonal matrix exceeds three times its largest entry in magnitude,
    // one diagonal and two off-diagonal entries per row. Shifting by -3 times that entry therefore
    // keeps the spectrum from going negative.
    const double sigma = identity ? 0.0 : -3.0 * mrrr_test::max_abs_entry(t);
    std::vector<double> d(n, 1.0), l(n, 0.0), ld(n, 0.0), lld(n, 0.0);
    if (!identity) {
      d[0] = t.d[0] - sigma;
      for (int i = 0; i + 1 < n; ++i) {
        l[i] = t.e[i] / d[i];
        d[i + 1] = (t.d[i + 1] - sigma) - l[i] * t.e[i];
      }
    }
    for (int i = 0; i + 1 < n; ++i) {
      ld[i] = d[i] * l[i];
      lld[i] = ld[i] * l[i];
    }
    const std::vector<double> exact =
        identity ? std::vector<double>(n, 1.0) : mrrr_test::reference_eigenvalues(t);
    // Each shift is a reference eigenvalue moved to T - sigma and nudged by its index: i % 3 = 0
    // puts it a relative 1e-12 below, 1 leaves it as it is, and 2 puts it 1e-12 above.
    std::vector<double> lambda;
    for (int i : c.eigenvalues)
      lambda.push_back(i < 0 ? 1.0 : (exact[i] - sigma) * (1.0 + 1e-12 * (i % 3 - 1)));
    const double pivmin = xdlamch_("S", 1), gaptol = 1e-14;
    const int width = velor::TwistedBatch::width();
    // Takes the shifts in groups of one batch. With a width of 4, ten shifts would give 4, 4 and
    // 2, so the last batch is only partly filled.
    for (size_t first = 0; first < lambda.size(); first += width) {
      const int count = std::min<int>(width, static_cast<int>(lambda.size() - first));
      std::vector<int> tags(count), twists(count);
      for (int k = 0; k < count; ++k) {
        // The tag is the position in the whole list, so batches of the same case carry different
        // tags.
        tags[k] = static_cast<int>(first) + k;
        twists[k] = c.twist.empty() ? 0 : c.twist[first + k];
      }
      velor::TwistedBatch batch;
      batch.factor(n, d.data(), l.data(), ld.data(), lld.data(), lambda.data() + first,
                   twists.data(), tags.data(), count);
      // A lane is found again only if tag, shift and twist request all match. Changing the shift
      // or the twist alone must give -1, so a caller can't pick up the result of another
      // factorization.
      EXPECT_EQ(batch.holds(tags[0], lambda[first] + 1.0, twists[0]), -1);
      EXPECT_EQ(batch.holds(tags[0], lambda[first], twists[0] + 1), -1);
      for (int k = 0; k < count; ++k) {
        SCOPED_TRACE("shift " + std::to_string(first + k) + ", twist " +
                     std::to_string(twists[k]));
        ASSERT_EQ(batch.holds(tags[k], lambda[first + k], twists[k]), k);
        struct Out {
          std::vector<double> z, work;
          int negcnt = 0, r = 0, isuppz[2] = {0, 0};
          double ztz = 0, mingma = 0, nrminv = 0, resid = 0, rqcorr = 0;
        } one, many;
        for (Out* o : {&one, &many}) {
          // Both vectors start with the same odd value. As all n entries are compared afterwards,
          // this also checks that entries outside the support are treated alike.
          o->z.assign(n, 7.0);
          o->work.assign(4 * n, 0.0);
        }
        // Alternates between lanes, so vectors are checked both with and without the negative
        // count.
        const int b1 = 1, wantnc = k % 2 == 0;
        // Only the single call takes its twist index here. The batch got it in factor(), so many.r
        // starts at 0 and must be filled in by complete().
        one.r = twists[k];
        xdlar1v_(&n, &b1, &n, &lambda[first + k], d.data(), l.data(), ld.data(), lld.data(),
                 &pivmin, &gaptol, one.z.data(), &wantnc, &one.negcnt, &one.ztz, &one.mingma,
                 &one.r, one.isuppz, &one.nrminv, &one.resid, &one.rqcorr, one.work.data());
        // A correction asked for first keeps its vector: complete() copies it
        // when the cut-off agrees and computes afresh when it does not.
        if (k % 3 != 0) {
          // Lanes with k % 3 = 1 use the final cut-off, so the kept vector can be copied. Those
          // with 2 use 1e-10 instead of 1e-14 and force a new computation. Lanes with 0 skip this
          // block and go straight to complete().
          const double guess_gaptol = k % 3 == 1 ? gaptol : 1e-10;
          const int no_count = 0;
          Out guess;
          guess.z.assign(n, 7.0);
          guess.work.assign(4 * n, 0.0);
          guess.r = twists[k];
          xdlar1v_(&n, &b1, &n, &lambda[first + k], d.data(), l.data(), ld.data(), lld.data(),
                   &pivmin, &guess_gaptol, guess.z.data(), &no_count, &guess.negcnt, &guess.ztz,
                   &guess.mingma, &guess.r, guess.isuppz, &guess.nrminv, &guess.resid,
                   &guess.rqcorr, guess.work.data());
          std::vector<double> scratch(n), work(4 * n);
          const auto [rqcorr, twist] = batch.correction(k, d.data(), l.data(), ld.data(),
                                                        lld.data(), pivmin, guess_gaptol,
                                                        scratch.data(), work.data());
          // correction() must also agree bit for bit with a single call made with the guessed
          // cut-off, not with the final one.
          EXPECT_EQ(std::memcmp(&rqcorr, &guess.rqcorr, sizeof rqcorr), 0);
          EXPECT_EQ(twist, guess.r);
        }
        batch.complete(k, d.data(), l.data(), ld.data(), lld.data(), pivmin, gaptol,
                       many.z.data(), wantnc != 0, &many.negcnt, &many.ztz, &many.mingma,
                       &many.r, many.isuppz, &many.nrminv, &many.resid, &many.rqcorr,
                       many.work.data());
        EXPECT_EQ(many.negcnt, one.negcnt);
        EXPECT_EQ(many.r, one.r);
        EXPECT_EQ(many.isuppz[0], one.isuppz[0]);
        EXPECT_EQ(many.isuppz[1], one.isuppz[1]);
        // Bitwise: the same operations in the same order.
        EXPECT_EQ(std::memcmp(many.z.data(), one.z.data(), n * sizeof(double)), 0);
        // memcmp() on the bit patterns is stricter than ==: it tells 0.0 from -0.0, and it accepts
        // equal NaNs.
        for (auto [a, b] : {std::pair{many.ztz, one.ztz}, {many.mingma, one.mingma},
                            {many.nrminv, one.nrminv}, {many.resid, one.resid},
                            {many.rqcorr, one.rqcorr}})
          EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << a << " vs " << b;
      }
    }
  }
}

// Bisection refinement of L*D*L^T eigenvalues (D, L of T - sigma, sigma below
// the spectrum): every refined interval holds its eigenvalue and meets the
// tolerance, whichever path narrowed it. The cases cover isolated intervals
// with a twist index where the eigenvector is large (interpolation on the
// twist pivot), the bottom twist where it is tiny (halving), intervals that
// overlap their neighbours, and starting intervals that miss the eigenvalue.
TEST(MrrrHelpers, BisectionRefinementBracketsAndMeetsTolerance) {
  using mrrr_test::Family;
  struct Case {
    Family family;
    int n, first, last, twist;
    double rtol1, rtol2;
    // In units of the spacing, 1e-3 starts with well separated intervals, while 2.0 and 1e4 make
    // neighbours overlap from the start.
    double start_error;  // initial WERR, in units of the smallest spacing
    // Beyond 1 in magnitude the starting interval misses the eigenvalue: with 3.0, W lies three
    // half-widths above it, and the routine has to move the bounds before it can narrow them.
    double miss;         // W starts this many WERR away from the eigenvalue
  };
  const double sqrt_eps = std::sqrt(kEps);
  const Case cases[] = {
      {Family::kOneTwoOne, 100, 37, 37, 50, 0.0, 4 * kEps, 1e-3, 0.5},
      {Family::kOneTwoOne, 100, 1, 100, 100, sqrt_eps, 5e-3 * sqrt_eps, 0.25, 0.5},
      {Family::kRandom, 200, 90, 99, 200, sqrt_eps, 4 * kEps, 0.25, 0.9},
      {Family::kRandom, 200, 120, 121, 200, 0.0, 4 * kEps, 1e-2, 3.0},
      {Family::kGluedWilkinson1e8, 105, 1, 105, 105, sqrt_eps, 4 * kEps, 1e4, 0.5},
      {Family::kGluedWilkinsonSqrtEps, 210, 30, 60, 17, 0.0, 4 * kEps, 2.0, -0.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(mrrr_test::family_name(c.family) + " " + std::to_string(c.first) + ".." +
                 std::to_string(c.last));
    const mrrr_test::Tridiagonal t = mrrr_test::make_matrix(c.family, c.n);
    const int n = c.n;
    const double norm = mrrr_test::max_abs_entry(t);
    // Takes the lowest left end of the Gershgorin discs and goes a little further down, so all
    // eigenvalues of T - sigma are positive and so are the pivots in d.
    double sigma = t.d[0];
    for (int i = 0; i < n; ++i)
      sigma = std::min(sigma, t.d[i] - (i > 0 ? std::fabs(t.e[i - 1]) : 0.0) -
                                  (i + 1 < n ? std::fabs(t.e[i]) : 0.0));
    sigma -= 1e-3 * norm;
    std::vector<double> d(n), lld(n, 0.0);
    d[0] = t.d[0] - sigma;
    for (int i = 0; i + 1 < n; ++i) {
      const double l = t.e[i] / d[i];
      // l * e equals l * l * d, the form of the off-diagonal data that the counting needs.
      lld[i] = l * t.e[i];
      d[i + 1] = (t.d[i + 1] - sigma) - lld[i];
    }
    std::vector<double> exact = mrrr_test::reference_eigenvalues(t);
    for (double& x : exact) x -= sigma;
    double spacing = norm;
    // Looks at gaps inside the wanted range. A range with a single eigenvalue has none, and
    // spacing stays at the norm.
    for (int i = c.first; i < c.last; ++i) spacing = std::min(spacing, exact[i] - exact[i - 1]);
    // Eigenvalues of glued matrices can agree to the last digits. Without this floor the starting
    // errors would shrink to zero or turn negative from rounding.
    spacing = std::max(spacing, kEps * norm);

    // The arrays hold just the wanted eigenvalues. offset shifts the 1-based index so that number
    // first lands in w[0]; for 90 to 99 it is 89.
    const int offset = c.first - 1, count = c.last - c.first + 1;
    std::vector<double> w(count), werr(count), wgap(count), gap(count), work(2 * n);
    std::vector<int> iwork(2 * n);
    for (int k = 0; k < count; ++k) {
      const int i = c.first + k - 1;  // 0-based eigenvalue
      werr[k] = c.start_error * spacing;
      w[k] = exact[i] + c.miss * werr[k];
      wgap[k] = i + 1 < n ? exact[i + 1] - exact[i] : norm;
      // The tolerance's gap: the smaller WGAP on either side within the call.
      gap[k] = k > 0 ? std::min(wgap[k], wgap[k - 1]) : wgap[k];
    }
    const double pivmin = xdlamch_("S", 1) * std::max(1.0, norm * norm);
    const double spdiam = 4.0 * norm;
    int info = -1;
    xdlarrb_(&n, d.data(), lld.data(), &c.first, &c.last, &c.rtol1, &c.rtol2, &offset, w.data(),
             wgap.data(), werr.data(), work.data(), iwork.data(), &pivmin, &spdiam, &c.twist,
             &info);
    ASSERT_EQ(info, 0);
    const double slack = 8.0 * n * kEps * norm;  // rounding of the counts
    for (int k = 0; k < count; ++k) {
      const double mag = std::fabs(w[k]) + werr[k];
      EXPECT_LE(std::fabs(w[k] - exact[c.first + k - 1]), werr[k] + slack) << "eigenvalue " << k;
      // werr is a half-width, so the full width 2 * werr is held against the largest of the three
      // limits: relative to the gap, relative to the magnitude, and the pivot floor. The last term
      // allows for rounding of the interval ends.
      EXPECT_LE(2.0 * werr[k], std::max({c.rtol1 * gap[k], c.rtol2 * mag, 2.0 * pivmin}) +
                                   4.0 * kEps * mag)
          << "eigenvalue " << k;
      if (k + 1 < count) {
        // The gap returned runs from the right end of one interval to the left end of the next and
        // is cut to 0 where they overlap. The last one has no neighbour in the arrays and is left
        // out.
        EXPECT_EQ(wgap[k], std::max(0.0, (w[k + 1] - werr[k + 1]) - (w[k] + werr[k])));
      }
    }
  }
}

// The eigenvector stage on a sub-range DOL..DOU, as the threaded stage uses it:
// the wanted columns are right, the tolerances come back at 4*eps.
TEST(MrrrHelpers, EigenvectorStageOnASubRange) {
  for (auto family : {mrrr_test::Family::kGluedWilkinson1e8, mrrr_test::Family::kRandom}) {
    const mrrr_test::Tridiagonal t = mrrr_test::make_matrix(family, 84);
    const int n = t.n();
    // work and iwork serve both stages and are sized for the larger need, 12 * n and 7 * n. d and
    // e are copies: the first stage overwrites them, and the residual check needs the original t.
    std::vector<double> d = t.d, e = t.e, e2(n), w(n), werr(n), wgap(n), gers(2 * n), work(12 * n);
    std::vector<int> isplit(n), iblock(n), indexw(n), iwork(7 * n);
    for (int i = 0; i < n; ++i) e2[i] = e[i] * e[i];
    double vl = 0, vu = 0, pivmin = 0;
    // The first stage finds the eigenvalues only to about half the digits. xdlarrv_ refines them
    // further and returns the tighter tolerances in the same two variables.
    double rtol1 = std::sqrt(kEps), rtol2 = std::max(std::sqrt(kEps) * 5e-3, 4 * kEps);
    const double spltol = -kEps;
    int il = 0, iu = 0, nsplit = 0, m = 0, info = -1;
    xdlarre_("A", &n, &vl, &vu, &il, &iu, d.data(), e.data(), e2.data(), &rtol1, &rtol2, &spltol,
             &nsplit, isplit.data(), &m, w.data(), werr.data(), wgap.data(), iblock.data(),
             indexw.data(), gers.data(), &pivmin, work.data(), iwork.data(), &info, 1);
    ASSERT_EQ(info, 0);
    ASSERT_EQ(m, n);
    // Both limits count from 1 and are included, so 20 to 60 gives 41 columns, starting at index
    // 19 of W.
    const int dol = 20, dou = 60, ldz = n;
    const double minrgp = 1e-3;
    // Room for all n columns, because a wanted column keeps its own place in the full matrix
    // rather than moving to the front.
    std::vector<double> z(static_cast<size_t>(n) * n, 0.0);
    std::vector<int> isuppz(2 * n, 0);
    info = 0;
    // d and e now carry the representation from xdlarre_, together with its blocks, intervals and
    // pivot floor. The two calls have to stay in this order and share these arrays.
    xdlarrv_(&n, &vl, &vu, d.data(), e.data(), &pivmin, isplit.data(), &m, &dol, &dou, &minrgp,
             &rtol1, &rtol2, w.data(), werr.data(), wgap.data(), iblock.data(), indexw.data(),
             gers.data(), z.data(), &ldz, isuppz.data(), work.data(), iwork.data(), &info);
    ASSERT_EQ(info, 0);
    EXPECT_EQ(rtol1, 4 * kEps);
    EXPECT_EQ(rtol2, 4 * kEps);
    // Columns DOL..DOU: eigenpairs of T (W holds eigenvalues of T now).
    // Eigenvalues of different blocks interleave, so compare with sorted W.
    std::vector<double> wz(z.begin() + static_cast<size_t>(dol - 1) * n,
                           z.begin() + static_cast<size_t>(dou) * n);
    std::vector<double> ww(w.begin() + dol - 1, w.begin() + dou);
    const int cols = dou - dol + 1;
    // Three times the largest entry bounds the norm of a tridiagonal matrix, so the residual limit
    // follows the scale of the matrix.
    const double norm = 3.0 * mrrr_test::max_abs_entry(t);
    EXPECT_LE(mrrr_test::max_residual(t, ww, wz, n, cols), 4.0 * 100 * kEps * norm);
    // Pairs start at b = a, so the same loop checks the unit length of each column and its
    // orthogonality to the later ones. The clustered eigenvalues of the glued matrix make this the
    // hard part.
    for (int a = 0; a < cols; ++a) {
      for (int b = a; b < cols; ++b) {
        double dot = 0.0;
        for (int i = 0; i < n; ++i) dot += wz[i + static_cast<size_t>(a) * n] * wz[i + static_cast<size_t>(b) * n];
        EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 4.0 * 1000 * kEps) << a << " " << b;
      }
    }
  }
}

}  // namespace
