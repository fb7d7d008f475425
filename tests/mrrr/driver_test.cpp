// End-to-end checks of xdstemr_ on a table of matrix families, sizes and
// ranges, with and without eigenvectors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "test_support.h"
#include "velor.h"

namespace {

using namespace mrrr_test;

// Checks the solver against reference eigenvalues of the same matrix. Each case runs through
// check_case, which builds the matrix, turns the range letter into solver arguments plus the slice
// of the reference they should yield, runs the solver on copies and measures the result. Errors
// are divided by a unit made of order, norm and kEps, so one set of bounds serves every family and
// size. The family suite crosses small orders with three ranges, with and without vectors; the
// large suite runs chosen cases, always with vectors.
struct Selection {
  char range = 'A';
  double vl = 0.0, vu = 0.0;
  int il = 0, iu = 0;
  int first = 0, count = 0;  // expected window into the reference, 0-based
};

double one_norm(const Tridiagonal& t) {
  double r = 0.0;
  const int n = t.n();
  for (int i = 0; i < n; ++i) {
    const double s = std::fabs(t.d[i]) + (i > 0 ? std::fabs(t.e[i - 1]) : 0.0) +
                     (i + 1 < n ? std::fabs(t.e[i]) : 0.0);
    r = std::max(r, s);
  }
  return r;
}

// A value range between well separated eigenvalues around the first and
// third fifth of the spectrum; the expected count comes from Sturm counts.
Selection value_range(const Tridiagonal& t, const std::vector<double>& ref) {
  const int n = t.n();
  Selection s;
  s.range = 'V';
  // A zero matrix has norm 0; using 1 instead keeps the intervals widened by norm from being
  // empty.
  const double norm = one_norm(t) > 0.0 ? one_norm(t) : 1.0;
  auto widest_gap_near = [&](int centre) {
    // std::clamp requires 0 <= n - 2, so this lambda may run only for n of at least 2; order 1 has
    // its own branch.
    int best = std::clamp(centre, 0, n - 2);
    for (int k = std::max(0, centre - 8); k <= std::min(n - 2, centre + 8); ++k)
      if (ref[k + 1] - ref[k] > ref[best + 1] - ref[best]) best = k;
    return best;
  };
  if (n == 1) {
    s.vl = ref[0] - 0.5 * norm;
    s.vu = ref[0] + 0.5 * norm;
  } else {
    // For n = 60 the search windows are 4..20 and 28..44, so the ends differ. For n = 12 both are
    // 0..10, a single widest gap is found twice, and the vu <= vl branch falls back to the whole
    // spectrum.
    const int a = widest_gap_near(n / 5), b = widest_gap_near((3 * n) / 5);
    // With n = 2 there is one gap, so both ends would coincide; moving vl below the spectrum
    // leaves a range that holds just ref[0].
    s.vl = n < 3 ? ref[0] - norm : 0.5 * (ref[a] + ref[a + 1]);
    s.vu = 0.5 * (ref[b] + ref[b + 1]);
    if (s.vu <= s.vl) {
      s.vl = ref[0] - norm;
      s.vu = ref[n - 1] + norm;
    }
  }
  // Eigenvalues in (vl, vu]: count below vu (plus any equal) minus count up to vl.
  const int below_vl = sturm_count(t, std::nextafter(s.vl, 1e308));
  const int below_vu = sturm_count(t, std::nextafter(s.vu, 1e308));
  // The number of eigenvalues up to vl is also the 0-based index of the first one inside the
  // range.
  s.first = below_vl;
  s.count = below_vu - below_vl;
  return s;
}

// Takes roughly the middle half of the spectrum: n = 12 gives il = 4, iu = 9, first = 3, count =
// 6. The max keeps iu >= il for n = 1. For n = 2 the formulas would give 1..1; the override picks
// the upper eigenvalue instead, since value_range already covers the lower one.
Selection index_range(int n) {
  Selection s;
  s.range = 'I';
  s.il = n / 4 + 1;
  s.iu = std::max(s.il, (3 * n) / 4);
  if (n == 2) s.il = s.iu = 2;
  s.first = s.il - 1;
  s.count = s.iu - s.il + 1;
  return s;
}

// Arrays are sized for n results, but only the first m eigenvalues, columns of z and isuppz pairs
// count. z is stored by columns with stride ldz.
struct Outcome {
  int info = 0, m = 0;
  std::vector<double> w, z;
  std::vector<int> isuppz;
  int ldz = 1;
};

Outcome run_stemr(const Tridiagonal& t, bool wantz, const Selection& s, int tryrac = 1) {
  const int n = t.n();
  Outcome out;
  std::vector<double> d = t.d, e = t.e;
  // The solver gets n entries of e although only n - 1 couple rows.
  if (e.size() < static_cast<size_t>(std::max(n, 1))) e.resize(std::max(n, 1), 0.0);
  out.ldz = std::max(1, n);
  const int nzc = wantz ? std::max(1, n) : 1;
  out.w.assign(std::max(1, n), 0.0);
  out.z.assign(static_cast<size_t>(out.ldz) * nzc, -7.0);  // garbage to catch unset entries
  out.isuppz.assign(2 * std::max(1, n), 0);
  const int lwork = 18 * std::max(1, n), liwork = 10 * std::max(1, n);
  std::vector<double> work(lwork);
  std::vector<int> iwork(liwork);
  const char jobz = wantz ? 'V' : 'N';
  // The two trailing ones are the lengths of the character arguments jobz and range, as Fortran
  // calling conventions pass them.
  xdstemr_(&jobz, &s.range, &n, d.data(), e.data(), &s.vl, &s.vu, &s.il, &s.iu, &out.m,
           out.w.data(), out.z.data(), &out.ldz, &nzc, out.isuppz.data(), &tryrac, work.data(),
           &lwork, iwork.data(), &liwork, &out.info, 1, 1);
  return out;
}

// The variable only has to exist; its value is not looked at.
bool verbose() { return std::getenv("MRRR_TEST_VERBOSE") != nullptr; }

// Bounds, in units of n*eps*|T| (eigenvalues, residuals) and n*eps
// (orthogonality), with n floored at kSmallOrderFloor: singletons are
// accepted down to a relative gap of 1e-3, so their vectors may carry
// errors of order eps/1e-3 whatever the order.
constexpr double kEigenvalueBound = 4.0;
constexpr double kResidualBound = 4.0;
constexpr double kOrthogonalityBound = 4.0;
constexpr int kSmallOrderFloor = 50;
constexpr int kOrthogonalityFloor = 1000;

void check_case(Family f, int n, char range, bool wantz) {
  SCOPED_TRACE(family_name(f) + " n=" + std::to_string(n) + " range=" + range +
               " jobz=" + (wantz ? "V" : "N"));
  const Tridiagonal t = make_matrix(f, n);
  const std::vector<double> ref = reference_eigenvalues(t);
  Selection s;
  if (range == 'A') {
    s.count = n;
  } else if (range == 'I') {
    s = index_range(n);
  } else {
    s = value_range(t, ref);
  }
  const Outcome out = run_stemr(t, wantz, s);
  // These two stop the case on failure because the loops below read ref[s.first + j] for every j <
  // m, which stays in bounds only when m equals the expected count.
  ASSERT_EQ(out.info, 0);
  ASSERT_EQ(out.m, s.count);
  const double norm = one_norm(t);
  const double scale_n = std::max(kSmallOrderFloor, n) * kEps * norm;
  double worst_w = 0.0;
  for (int j = 0; j < out.m; ++j) {
    if (j > 0) {
      EXPECT_LE(out.w[j - 1], out.w[j]) << "not ascending at " << j;
    }
    worst_w = std::max(worst_w, std::fabs(out.w[j] - ref[s.first + j]));
  }
  // The unit scale_n is zero for a zero matrix, so the error is then compared undivided.
  const double ratio_w = norm > 0 ? worst_w / scale_n : worst_w;
  EXPECT_LE(ratio_w, kEigenvalueBound);
  double ratio_r = 0.0, ratio_o = 0.0;
  if (wantz && out.m > 0) {
    ratio_r = max_residual(t, out.w, out.z, out.ldz, out.m) / (norm > 0 ? scale_n : 1.0);
    ratio_o = max_orthogonality_error(out.z, n, out.ldz, out.m) / (std::max(kOrthogonalityFloor, n) * kEps);
    EXPECT_LE(ratio_r, kResidualBound);
    EXPECT_LE(ratio_o, kOrthogonalityBound);
    int outside = 0, bad_support = 0;
    for (int j = 0; j < out.m; ++j) {
      const int lo = out.isuppz[2 * j], hi = out.isuppz[2 * j + 1];
      if (lo < 1 || hi > n || lo > hi) ++bad_support;
      // An entry the solver never wrote still holds -7.0, so it is counted here if it lies outside
      // the support.
      for (int i = 1; i <= n; ++i)
        if ((i < lo || i > hi) && out.z[(i - 1) + static_cast<size_t>(j) * out.ldz] != 0.0) ++outside;
    }
    EXPECT_EQ(bad_support, 0);
    EXPECT_EQ(outside, 0) << "non-zero entries outside ISUPPZ";
  }
  // Failed EXPECT checks do not end the function, so the ratios are printed for cases over the
  // bounds too.
  if (verbose())
    std::printf("%-26s n=%5d %c %c  m=%5d  eig %.2f  res %.2f  orth %.2f\n", family_name(f).c_str(),
                n, range, wantz ? 'V' : 'N', out.m, ratio_w, ratio_r, ratio_o);
}

class MrrrFamilyTest : public ::testing::TestWithParam<Family> {};

// That is 8 orders times 3 ranges times 2 jobs, 48 cases per family. A failed ASSERT leaves only
// its own check_case call, so the remaining cases still run.
TEST_P(MrrrFamilyTest, AllRangesWithAndWithoutVectors) {
  for (int n : {1, 2, 3, 4, 12, 21, 60, 211}) {
    for (char range : {'A', 'V', 'I'}) {
      for (bool wantz : {true, false}) check_case(GetParam(), n, range, wantz);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    MrrrFamilies, MrrrFamilyTest,
    ::testing::Values(Family::kRandom, Family::kOneTwoOne, Family::kWilkinson,
                      Family::kGluedWilkinsonSqrtEps, Family::kGluedWilkinson1e8,
                      Family::kClement, Family::kGraded, Family::kSplits,
                      Family::kConstantDiagonal, Family::kUnderflowScaled,
                      Family::kOverflowScaled, Family::kLegendre),
    [](const ::testing::TestParamInfo<Family>& info) { return family_name(info.param); });

// A few large cases for the hardest families, one test each.
struct LargeCase {
  Family family;
  int n;
  char range;
};

class MrrrLargeMatrices : public ::testing::TestWithParam<LargeCase> {};

TEST_P(MrrrLargeMatrices, Eigenpairs) {
  check_case(GetParam().family, GetParam().n, GetParam().range, true);
}

INSTANTIATE_TEST_SUITE_P(
    MrrrLarge, MrrrLargeMatrices,
    ::testing::Values(LargeCase{Family::kRandom, 2000, 'A'},
                      LargeCase{Family::kGluedWilkinson1e8, 2000, 'A'},
                      LargeCase{Family::kGluedWilkinsonSqrtEps, 2000, 'A'},
                      LargeCase{Family::kClement, 2000, 'A'},
                      LargeCase{Family::kOneTwoOne, 1000, 'I'},
                      LargeCase{Family::kGraded, 1000, 'V'}),
    [](const ::testing::TestParamInfo<LargeCase>& info) {
      return family_name(info.param.family) + "_" + std::to_string(info.param.n) + "_" +
             info.param.range;
    });

}  // namespace
