// Contour levels, latitude weights and angular momentum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geonum.h"
#include "test_support.h"

namespace {

// clow, chigh and cstep go in as requests and come back as the values used; the other fields are
// results only.
struct Levels {
  float clow, chigh, cstep;
  int32_t nlev, iflat;
  std::vector<float> clev;
};

Levels run_clgen(const std::vector<float> &field, int32_t ldf, int32_t nf1, int32_t nf2,
                 float clow, float chigh, float cstep, int32_t nwant, int32_t nmax) {
  // The level array has one slot more than nmax, filled with -777, so a test can see which slots
  // were written and whether the routine went past its limit. With nmax 0 there are still two
  // slots, and data() points to real storage.
  Levels r{clow, chigh, cstep, -1, -1, std::vector<float>(std::max(nmax, 1) + 1, -777.0f)};
  clgen_(field.data(), &ldf, &nf1, &nf2, &r.clow, &r.chigh, &r.cstep, &nwant, &nmax,
         r.clev.data(), &r.nlev, &r.iflat);
  return r;
}

// Restores the contouring block after a test changes it.
struct SpecialValue {
  // The member initialiser copies the old block before the body overwrites it; the destructor puts
  // that copy back at the end of the scope.
  SpecialValue(int32_t on, float value) : saved(conre1_) { conre1_ = {on, value}; }
  ~SpecialValue() { conre1_ = saved; }
  geo_conre1_block saved;
};

}  // namespace

TEST(Clgen, LevelTable) {
  const std::vector<float> ramp = {-15, 3, 47, 8, 0, 21};  // 3 x 2, min -15, max 47
  struct Case {
    std::string what;
    float clow, chigh, cstep;
    int32_t nwant, nmax;
    std::vector<float> levels;
    float step_out;
  };
  // The steps are cut down to one leading digit: 37 over one interval gives 30, and 37 over 4
  // gives 9.25, hence 9. The ramp spans 62, which over 10 gives 6.2 and so 6; its minimum is -15 /
  // 6 = -2.5 steps, cut to -2, so the levels start at -12 and end at 42, the last multiple of 6
  // below 47.
  const std::vector<Case> cases = {
      {"given single level", 10, 10, 3.5f, 10, 20, {10}, 3.5f},
      {"wanted count", 0, 100, 0, 10, 20, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 10},
      {"capped by nmax", 0, 100, 0, 10, 5, {0, 10, 20, 30, 40}, 10},
      {"negative step raised to one", 0, 37, -0.5f, 10, 20, {0, 30}, 30},
      {"negative step as count", 0, 37, -4, 10, 20, {0, 9, 18, 27, 36}, 9},
      {"exchanged range", 100, 0, 25, 10, 20, {0, 25, 50, 75, 100}, 25},
      {"from the field, truncated toward zero", 0, 0, 0, 10, 20,
       {-12, -6, 0, 6, 12, 18, 24, 30, 36, 42}, 6},
      {"no wanted count", 0, 100, 0, 0, 20, {0, 100}, 100},
  };
  for (const Case &c : cases) {
    const Levels r = run_clgen(ramp, 3, 3, 2, c.clow, c.chigh, c.cstep, c.nwant, c.nmax);
    ASSERT_EQ(r.nlev, static_cast<int32_t>(c.levels.size())) << c.what;
    for (size_t k = 0; k < c.levels.size(); ++k) EXPECT_FLOAT_EQ(r.clev[k], c.levels[k]) << c.what;
    // The slot after the last level must still hold the filler. The extra slot in run_clgen keeps
    // this index valid even when nlev equals nmax.
    EXPECT_EQ(r.clev[c.levels.size()], -777.0f) << c.what;
    EXPECT_EQ(r.iflat, 0) << c.what;
    EXPECT_FLOAT_EQ(r.cstep, c.step_out) << c.what;
    EXPECT_EQ(r.clow, r.clev[0]) << c.what;
    // The returned range is that of the levels, not of the request: capped at five levels, 0 to
    // 100 comes back as 0 to 40.
    EXPECT_EQ(r.chigh, r.clev[c.levels.size() - 1]) << c.what;
  }
}

TEST(Clgen, ConstantFieldIsFlat) {
  const std::vector<float> flat(6, 4.5f);
  const Levels r = run_clgen(flat, 3, 3, 2, 0, 0, 0, 10, 20);
  EXPECT_EQ(r.iflat, 1);
  EXPECT_EQ(r.nlev, 1);
  EXPECT_EQ(r.clow, 4.5f);
  // nlev is 1 although the level array stays untouched, so a caller has to look at iflat before
  // reading clev.
  EXPECT_EQ(r.clev[0], -777.0f);  // no level is written
}

TEST(Clgen, SpecialValuesAreSkippedWhenAsked) {
  // Leading dimension 4 with 3 rows used: the unused row holds a decoy.
  const std::vector<float> field = {-999, 1, 9, 500, 5, -999, 3, 500};
  {
    // The inner block ends the override, so that the last run below sees the switch as it was
    // before.
    SpecialValue special(1, -999.0f);
    const Levels r = run_clgen(field, 4, 3, 2, 0, 0, 0, 4, 20);
    EXPECT_EQ(r.clev, (std::vector<float>{0, 2, 4, 6, 8, -777, -777, -777, -777, -777, -777,
                                          -777, -777, -777, -777, -777, -777, -777, -777, -777,
                                          -777}));
    // Everything special: both ends are FLD(1,1), so the field is flat.
    const std::vector<float> all_special(4, -999.0f);
    const Levels f = run_clgen(all_special, 2, 2, 2, 0, 0, 0, 4, 20);
    EXPECT_EQ(f.iflat, 1);
    EXPECT_EQ(f.clow, -999.0f);
  }
  const Levels r = run_clgen(field, 4, 3, 2, 0, 0, 0, 4, 20);
  // The range is now -999 to 9, and 1008 / 4 = 252 gives a step of 200. -999 is -4.995 of these
  // steps, cut to -4, which is -800.
  EXPECT_EQ(r.clev[0], -800.0f);  // the special value counts when the switch is off
}

TEST(Clgen, UnusableArgumentsGiveNoLevels) {
  const std::vector<float> field = {1, 2, 3, 4};
  EXPECT_EQ(run_clgen(field, 2, 2, 2, 0, 100, 0, 10, 0).nlev, 0);   // no room
  EXPECT_EQ(run_clgen(field, 1, 2, 2, 0, 0, 0, 10, 10).nlev, 0);    // ldf < nf1
  EXPECT_EQ(run_clgen(field, 2, 2, 2, 0, NAN, 0, 10, 10).nlev, 0);  // no finite range
}

TEST(Dcosweight, CosineTimesSpacingAndZeroAtPoles) {
  const std::vector<double> lat = {-90, -60, -30, 0, 30, 60, 90};
  std::vector<double> w(lat.size(), -1.0);
  const int32_t n = static_cast<int32_t>(lat.size());
  dcosweight_(lat.data(), &n, w.data());
  const double spacing = 30.0 * M_PI / 180.0;
  // Exact comparison is intended: the cosine of 90 degrees computed in floating point is a tiny
  // non-zero number, so the poles need a true zero.
  EXPECT_EQ(w[0], 0.0);
  EXPECT_EQ(w[6], 0.0);
  // The cosine of 60 degrees is 0.5, times the spacing in radians.
  EXPECT_NEAR(w[1], 0.5 * spacing, 1e-15);
  EXPECT_NEAR(w[3], spacing, 1e-15);
  EXPECT_NEAR(w[5], w[1], 1e-15);

  const int32_t one = 1;
  double single = -1.0;
  geotest::StdoutCapture out;
  dcosweight_(lat.data() + 3, &one, &single);
  EXPECT_EQ(out.text(), "DCOSWEIGHT: at least two latitudes are needed\n");
  // The refused call leaves the weight at its starting value.
  EXPECT_EQ(single, -1.0);
}

TEST(AngularMomentum, SumsLevelsWithMissingWindsLeftOut) {
  const int32_t mlon = 4, nlat = 3, klev = 2;
  const double umsg = -9999.0;
  const std::vector<double> lat = {-30, 0, 45}, wgt = {0.5, 1.0, 0.25}, dp1 = {100.0, 300.0};
  std::vector<double> u(mlon * nlat * klev), dp3(u.size());
  for (size_t at = 0; at < u.size(); ++at) {
    // The winds repeat with period 7, which matches none of the dimensions, so mixed-up indices
    // change the sums.
    u[at] = 1.0 + static_cast<double>(at % 7);
    dp3[at] = 10.0 + static_cast<double>(at);
  }
  u[1] = umsg;  // (2, 1, 1)
  // Reference sum for both routines. The thickness is passed as a function of cell and level, so
  // one formula serves the per-level dp1 and the per-cell dp3.
  const auto expected = [&](auto thickness) {
    double aam = 0.0;
    for (int j = 0; j < nlat; ++j) {
      double s = 0.0;
      for (int k = 0; k < klev; ++k)
        for (int i = 0; i < mlon; ++i) {
          const size_t at = i + mlon * (j + nlat * k);
          if (u[at] != umsg) s += u[at] * thickness(at, k);
        }
      // The sum is divided by the full mlon even when a wind was left out, so a missing value acts
      // like a zero wind and does not shrink the divisor.
      aam += std::cos(lat[j] * M_PI / 180.0) * s / mlon * wgt[j] * 2.0 * M_PI;
    }
    return aam * 2.636324086637511e19;
  };
  double aam = 0.0;
  daamom1_(u.data(), dp1.data(), lat.data(), wgt.data(), &mlon, &nlat, &klev, &umsg, &aam);
  // The result is huge, so the ratio to the reference is tested; an absolute tolerance of this
  // size would mean nothing.
  EXPECT_NEAR(aam / expected([&](size_t, int k) { return dp1[k]; }), 1.0, 1e-14);
  daamom3_(u.data(), dp3.data(), lat.data(), wgt.data(), &mlon, &nlat, &klev, &umsg, &aam);
  EXPECT_NEAR(aam / expected([&](size_t at, int) { return dp3[at]; }), 1.0, 1e-14);

  std::vector<double> missing(u.size(), umsg);
  // A non-zero start shows that the routine writes the zero itself when all winds are missing.
  aam = 5.0;
  daamom1_(missing.data(), dp1.data(), lat.data(), wgt.data(), &mlon, &nlat, &klev, &umsg, &aam);
  EXPECT_EQ(aam, 0.0);
}
