// Spline and Shepard interpolation drivers, and the spherical package's
// parameter setter.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "geo_packages.h"
#include "geonum.h"
#include "test_support.h"

using geotest::Lcg;

namespace {

double quadratic2(double x, double y) { return 1 + x - 2 * y + 0.5 * x * x + x * y - y * y; }

// Scattered points in [0, 1]^d, coordinates of one point next to each other.
std::vector<double> scattered(int n, int dims, std::uint64_t seed) {
  // A fixed seed gives the same points in every run, which the tolerances below rely on.
  Lcg rng(seed);
  std::vector<double> xi(static_cast<size_t>(n) * dims);
  for (auto &v : xi) v = 0.5 + 0.5 * rng.next();
  return xi;
}

// Result of one grid run. uo is stored with the x index fastest: the value at (xo[i], yo[j]) is
// uo[i + j * xo.size()].
struct Grid2 {
  std::vector<double> xo, yo, uo;
  int32_t ier = -1;
};

// Runs the double precision grid driver on its own copies of the arguments. nwrk is passed on as
// given, so a test can hand over exactly the minimum.
Grid2 run_csa2xd(const std::vector<double> &xi, const std::vector<double> &ui,
                 std::vector<int32_t> knots, std::vector<int32_t> nderiv, std::vector<double> xo,
                 std::vector<double> yo, int32_t nwrk, double smth = 0.0,
                 std::vector<double> wts = {}) {
  const int32_t ni = static_cast<int32_t>(ui.size());
  // Leaving out the weights means weight 1 for each point. An all-zero vector is not empty and
  // goes through as it is, which the failed-fit test needs.
  if (wts.empty()) wts.assign(ni, 1.0);
  // The -5 filler lets a test tell whether the driver evaluated anything.
  Grid2 g{xo, yo, std::vector<double>(xo.size() * yo.size(), -5.0)};
  const int32_t nxo = static_cast<int32_t>(xo.size()), nyo = static_cast<int32_t>(yo.size());
  std::vector<double> work(std::max(nwrk, 1));
  csa2xd_(&ni, xi.data(), ui.data(), wts.data(), knots.data(), &smth, nderiv.data(), &nxo, &nyo,
          g.xo.data(), g.yo.data(), g.uo.data(), &nwrk, work.data(), &g.ier);
  return g;
}

// Evenly spaced values with both ends included. n must be at least 2, since the spacing divides by
// n - 1.
std::vector<double> axis(double from, double to, int n) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = from + (to - from) * i / (n - 1);
  return v;
}

}  // namespace

TEST(SplineDrivers, QuadraticFromScatteredPointsIsReproducedOnTheGrid) {
  const int ni = 80;
  const auto xi = scattered(ni, 2, 17);
  std::vector<double> ui(ni);
  for (int k = 0; k < ni; ++k) ui[k] = quadratic2(xi[2 * k], xi[2 * k + 1]);
  // Minimum workspace for 4 x 4 knots: 16 * (16 + 3) = 304.  The grid also
  // reaches beyond the data.
  const Grid2 g = run_csa2xd(xi, ui, {4, 4}, {0, 0}, axis(-0.5, 1.5, 6), axis(0, 1, 5), 304);
  ASSERT_EQ(g.ier, 0);
  // The x axis runs from -0.5 to 1.5 while the data lie in [0, 1], so this also checks that the
  // fit carries the quadratic past the data.
  for (size_t i = 0; i < g.xo.size(); ++i)
    for (size_t j = 0; j < g.yo.size(); ++j)
      EXPECT_NEAR(g.uo[i + j * g.xo.size()], quadratic2(g.xo[i], g.yo[j]), 1e-7);

  // Single precision, more knots, with smoothing (which leaves a plane alone).
  std::vector<float> xf(xi.begin(), xi.end()), uf(ni), wf(ni, 1.0f), xo = {0.1f, 0.5f, 0.9f},
      yo = {0.2f, 0.7f}, uo(6);
  // The data come from the plane 2 + x - 3y, which has no curvature for the smoothing to flatten.
  for (int k = 0; k < ni; ++k) uf[k] = static_cast<float>(2.0 + xi[2 * k] - 3.0 * xi[2 * k + 1]);
  // 6 x 5 knots give 30 coefficients, and the workspace follows the same rule as above: 30 * (30 +
  // 3) = 990.
  const int32_t n = ni, knots[2] = {6, 5}, nderiv[2] = {0, 0}, nxo = 3, nyo = 2,
                nwrk = 30 * 33;
  const float smth = 0.5f;
  std::vector<float> work(nwrk);
  int32_t ier = -1;
  csa2xs_(&n, xf.data(), uf.data(), wf.data(), knots, &smth, nderiv, &nxo, &nyo, xo.data(),
          yo.data(), uo.data(), &nwrk, work.data(), &ier);
  ASSERT_EQ(ier, 0);
  // The tolerance is much wider than in the double precision part because data, weights and work
  // array are all float here.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(uo[i + 3 * j], 2.0 + xo[i] - 3.0 * yo[j], 2e-4);
}

TEST(SplineDrivers, PartialDerivativesOfACubic) {
  // u = x^3 + x y^2 lies in the spline space: derivatives come out exact.
  const int ni = 150;
  const auto xi = scattered(ni, 2, 5);
  std::vector<double> ui(ni);
  for (int k = 0; k < ni; ++k) {
    const double x = xi[2 * k], y = xi[2 * k + 1];
    ui[k] = x * x * x + x * y * y;
  }
  struct Case {
    int32_t dx, dy;
    std::function<double(double, double)> expected;
  };
  // Each entry is the derivative of x^3 + x y^2 worked out by hand. The order (4, 0) is higher
  // than the degree of the cubic pieces, so the driver must return zero there.
  const std::vector<Case> cases = {
      {1, 0, [](double x, double y) { return 3 * x * x + y * y; }},
      {0, 2, [](double x, double) { return 2 * x; }},
      {1, 1, [](double, double y) { return 2 * y; }},
      {3, 0, [](double, double) { return 6.0; }},
      {4, 0, [](double, double) { return 0.0; }},
  };
  for (const Case &c : cases) {
    // nderiv gives the order of differentiation per axis. The 5 x 6 knots make 30 coefficients,
    // hence the workspace of 30 * 33.
    const Grid2 g = run_csa2xd(xi, ui, {5, 6}, {c.dx, c.dy}, axis(0.1, 0.9, 4), axis(0.1, 0.9, 3),
                               30 * 33);
    ASSERT_EQ(g.ier, 0);
    for (size_t i = 0; i < 4; ++i)
      for (size_t j = 0; j < 3; ++j)
        EXPECT_NEAR(g.uo[i + j * 4], c.expected(g.xo[i], g.yo[j]), 1e-5)
            << "d=(" << c.dx << "," << c.dy << ")";
  }
}

TEST(SplineDrivers, FittingBoxCoversDataAndOutputEnds) {
  // A function outside the spline space: the fit depends on the box, so the
  // driver must match a direct fit over data and output ends together.
  const int32_t ni = 60, dims = 2, ntot = 25;
  // The points lie in [0, 1] on both axes; the output axes below stick out of that at one end
  // each.
  const auto xi = scattered(ni, 2, 23);
  std::vector<double> ui(ni), wts(ni, 1.0);
  for (int k = 0; k < ni; ++k) ui[k] = std::sin(3 * xi[2 * k]) * std::cos(2 * xi[2 * k + 1]);
  // xo starts below the data at -0.3 but ends inside at 0.8; yo starts inside at 0.2 but ends
  // above at 1.4. The expected box therefore takes one end per axis from the output and the other
  // from the data.
  const auto xo = axis(-0.3, 0.8, 4), yo = axis(0.2, 1.4, 3);
  const Grid2 g = run_csa2xd(xi, ui, {5, 5}, {0, 0}, xo, yo, ntot * (ntot + 3));
  ASSERT_EQ(g.ier, 0);

  // Extremes of the data per axis, started from values that the first point is sure to replace.
  double low[2] = {1e300, 1e300}, high[2] = {-1e300, -1e300};
  for (int k = 0; k < ni; ++k)
    for (int d = 0; d < 2; ++d) {
      low[d] = std::min(low[d], xi[2 * k + d]);
      high[d] = std::max(high[d], xi[2 * k + d]);
    }
  // Fits and evaluates with the underlying routines over a box chosen by the caller, with the same
  // knots, weights and zero smoothing as the driver run.
  const auto fit_over = [&](double xlo, double xhi, double ylo, double yhi) {
    const double xmin[2] = {xlo, ylo}, xmax[2] = {xhi, yhi}, smth = 0.0;
    // The direct fit needs ntot * (ntot + 2) = 675 words, against 700 for the driver. The
    // difference is ntot, the length of the coefficient array passed separately here.
    const int32_t knots[2] = {5, 5}, nwrk = ntot * (ntot + 2), nderiv[2] = {0, 0};
    std::vector<double> coef(ntot), work(nwrk);
    int32_t ier = -1;
    splcwd_(&dims, xi.data(), &dims, ui.data(), wts.data(), &ni, xmin, xmax, knots, &smth,
            coef.data(), &ntot, work.data(), &nwrk, &ier);
    std::vector<double> out;
    // x varies fastest, so the values line up with uo for the comparison of whole vectors.
    for (size_t j = 0; j < yo.size(); ++j)
      for (size_t i = 0; i < xo.size(); ++i) {
        const double p[2] = {xo[i], yo[j]};
        out.push_back(splded_(&dims, p, nderiv, coef.data(), xmin, xmax, knots, &ier));
      }
    return out;
  };
  // The comparison is exact: the same box must lead to the same arithmetic, with no tolerance to
  // hide a slightly different one.
  EXPECT_EQ(g.uo, fit_over(xo.front(), high[0], low[1], yo.back()));
  // A box over the data alone must give other values; otherwise the check above could not tell the
  // two boxes apart.
  EXPECT_NE(g.uo, fit_over(low[0], high[0], low[1], high[1]));
}

TEST(SplineDrivers, KnotAndWorkspaceErrors) {
  const auto xi = scattered(20, 3, 1);
  const std::vector<double> ui(20, 1.0), wts(20, 1.0);
  struct Case {
    std::string driver;
    std::vector<int32_t> knots;
    int32_t nwrk, ier;
    std::string message;
  };
  // The knot cases get ample workspace, so only the knot count can fail, and the low count appears
  // on the first as well as the last axis. The workspace cases are one word short of the minimum:
  // 16 * 19 - 1 = 303 in two dimensions, and 64 * 67 - 1 in three.
  const std::vector<Case> cases = {
      {"csa2xs", {4, 3}, 100000, 202,
       " CSA2XS - must have at least four knots in every coordinate direction (error 202)\n"},
      {"csa2xs", {4, 4}, 303, 203, " CSA2XS - workspace too small (error 203)\n"},
      {"csa2xd", {3, 9}, 100000, 202,
       " CSA2XD - must have at least four knots in every coordinate dire ction (error 202)\n"},
      {"csa2xd", {4, 4}, 303, 203, " CSA2XD - workspace too small (error 203)\n"},
      {"csa3lxd", {4, 4, 3}, 100000, 202,
       " CSA3LXD - must have at least four knots in every coordinate direction (error 202)\n"},
      {"csa3lxd", {4, 4, 4}, 64 * 67 - 1, 203, " CSA3LXD - workspace too small (error 203)\n"},
  };
  for (const Case &c : cases) {
    const int32_t ni = 20, nout = 2, nderiv[3] = {0, 0, 0};
    int32_t ier = 0;
    // The work array really has nwrk elements, so the size announced to the driver is true even in
    // the cases that are too small.
    std::vector<double> work(std::max(c.nwrk, 1)), out(4, -5.0), where = {0.2, 0.4};
    geotest::StdoutCapture capture;
    // The single precision driver needs float copies of the inputs, with its own work and output
    // arrays.
    if (c.driver == "csa2xs") {
      std::vector<float> xf(xi.begin(), xi.end()), uf(20, 1.0f), wf(20, 1.0f),
          wkf(std::max(c.nwrk, 1)), of(4, -5.0f), wh = {0.2f, 0.4f};
      const float smth = 0;
      csa2xs_(&ni, xf.data(), uf.data(), wf.data(), c.knots.data(), &smth, nderiv, &nout, &nout,
              wh.data(), wh.data(), of.data(), &c.nwrk, wkf.data(), &ier);
      // This branch writes to its own float output, so it is checked here; the check after the
      // branches looks at the double array.
      EXPECT_EQ(of[0], -5.0f);
    } else if (c.driver == "csa2xd") {
      const double smth = 0;
      csa2xd_(&ni, xi.data(), ui.data(), wts.data(), c.knots.data(), &smth, nderiv, &nout, &nout,
              where.data(), where.data(), out.data(), &c.nwrk, work.data(), &ier);
    } else {
      const double smth = 0;
      // The list driver takes one count and three coordinate arrays of that length, where the grid
      // drivers take a count per axis.
      csa3lxd_(&ni, xi.data(), ui.data(), wts.data(), c.knots.data(), &smth, nderiv, &nout,
               where.data(), where.data(), where.data(), out.data(), &c.nwrk, work.data(), &ier);
    }
    EXPECT_EQ(ier, c.ier) << c.driver;
    EXPECT_EQ(capture.text(), c.message);
    EXPECT_EQ(out[0], -5.0) << c.driver;
  }
}

TEST(SplineDrivers, FailedFitIsReportedInIer) {
  const auto xi = scattered(30, 2, 9);
  // Each point has weight zero, which leaves the fit nothing to work with although there are
  // enough points.
  const std::vector<double> ui(30, 1.0), zero_weights(30, 0.0);
  geotest::StdoutCapture capture;
  const Grid2 g = run_csa2xd(xi, ui, {4, 4}, {0, 0}, {0.5}, {0.5}, 304, 0.0, zero_weights);
  // The error number of the fit comes back through the driver, and the message names the fitting
  // routine SPLCW, not CSA2XD.
  EXPECT_EQ(g.ier, 7);
  EXPECT_EQ(g.uo[0], -5.0);  // nothing evaluated
  EXPECT_EQ(capture.text(), "SPLCW - no data with positive weight (error 7)\n");
}

TEST(SplineDrivers, ThreeDimensionalListOutput) {
  const int32_t ni = 200, no = 6;
  // 200 points are well above the 64 coefficients of a 4 x 4 x 4 knot grid, so the data can
  // determine the fit.
  const auto xi = scattered(ni, 3, 31);
  const auto f = [](double x, double y, double z) {
    // The function is quadratic with cross terms, so the cubic splines can represent it and the
    // fit should agree up to rounding.
    return 0.5 - x + 2 * y * z + z * z - 0.3 * x * y;
  };
  std::vector<double> ui(ni), wts(ni, 1.0);
  for (int k = 0; k < ni; ++k) ui[k] = f(xi[3 * k], xi[3 * k + 1], xi[3 * k + 2]);
  // The three lists are read in step: point k is (xo[k], yo[k], zo[k]). The last two points lie
  // outside the unit cube that holds the data.
  const std::vector<double> xo = {0.1, 0.5, 0.9, 0.3, 1.2, -0.1}, yo = {0.2, 0.5, 0.1, 0.8, 0.5, 0.5},
                            zo = {0.3, 0.5, 0.7, 0.9, 0.5, 1.1};
  std::vector<double> uo(no);
  // 64 * 67 is the smallest workspace accepted; the error test above shows that one word less is
  // refused.
  const int32_t knots[3] = {4, 4, 4}, nderiv[3] = {0, 0, 0}, nwrk = 64 * 67;
  const double smth = 0;
  std::vector<double> work(nwrk);
  int32_t ier = -1;
  csa3lxd_(&ni, xi.data(), ui.data(), wts.data(), knots, &smth, nderiv, &no, xo.data(), yo.data(),
           zo.data(), uo.data(), &nwrk, work.data(), &ier);
  ASSERT_EQ(ier, 0);
  for (int k = 0; k < no; ++k) EXPECT_NEAR(uo[k], f(xo[k], yo[k], zo[k]), 1e-7) << k;
}

namespace {

struct ShepardRun {
  std::vector<float> ff;
  int32_t ier = -1;
};

// Restores the Shepard parameter block after each use.
struct ShepardParameters {
  // The old block is copied in the initialiser, before the body replaces it. The runs write
  // derived values into the block, so without the restore one test would change the parameters of
  // the next.
  explicit ShepardParameters(geo_shcomi_block values) : saved(shcomi_) { shcomi_ = values; }
  ~ShepardParameters() { shcomi_ = saved; }
  geo_shcomi_block saved;
};

ShepardRun run_shgrid(const std::vector<float> &x, const std::vector<float> &y,
                      const std::vector<float> &z, const std::vector<float> &f,
                      const std::vector<float> &xo, const std::vector<float> &yo,
                      const std::vector<float> &zo) {
  const int32_t n = static_cast<int32_t>(x.size()), nxo = static_cast<int32_t>(xo.size()),
                nyo = static_cast<int32_t>(yo.size()), nzo = static_cast<int32_t>(zo.size());
  // The output has one value per grid node, x fastest, then y, then z. The -5 filler makes zeros
  // in the result recognisable as written by the routine, and ier keeps its -1 until the call sets
  // it.
  ShepardRun r{std::vector<float>(xo.size() * yo.size() * zo.size(), -5.0f)};
  std::vector<int32_t> iwk(2 * n);
  // The work arrays grow with the number of nodes: for n = 60 there are 120 integers and 666
  // reals.
  std::vector<float> rwk(11 * n + 6);
  shgrid_(&n, x.data(), y.data(), z.data(), f.data(), &nxo, &nyo, &nzo, xo.data(), yo.data(),
          zo.data(), r.ff.data(), iwk.data(), rwk.data(), &r.ier);
  return r;
}

double quadratic3(double x, double y, double z) {
  return 1 + 2 * x - y + 0.5 * z + x * x - x * y + 0.3 * z * z;
}

}  // namespace

TEST(Shepard, ReproducesAQuadraticAndInterpolatesTheData) {
  // -1 in all three fields asks the routine to derive its own parameters from the number of nodes.
  ShepardParameters defaults({-1, -1, -1});
  Lcg rng(77);
  const int n = 60;
  std::vector<float> x(n), y(n), z(n), f(n);
  for (int k = 0; k < n; ++k) {
    x[k] = static_cast<float>(0.5 + 0.5 * rng.next());
    y[k] = static_cast<float>(0.5 + 0.5 * rng.next());
    z[k] = static_cast<float>(0.5 + 0.5 * rng.next());
    f[k] = static_cast<float>(quadratic3(x[k], y[k], z[k]));
  }
  const std::vector<float> xo = {0.25f, 0.5f, 0.75f}, yo = {0.3f, 0.6f}, zo = {0.2f, 0.5f, 0.8f};
  const ShepardRun r = run_shgrid(x, y, z, f, xo, yo, zo);
  ASSERT_EQ(r.ier, 0);
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 2; ++j)
      for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(r.ff[i + 3 * (j + 2 * k)], quadratic3(xo[i], yo[j], zo[k]), 2e-4);
  // The block now holds the derived values in place of the -1 entries, and they stay there after
  // the call.
  EXPECT_EQ(shcomi_.nmlstq, 17);
  EXPECT_EQ(shcomi_.nminfl, 32);
  EXPECT_EQ(shcomi_.nmcels, 3);

  // Data points come back exactly (a non-polynomial function this time).
  for (int k = 0; k < n; ++k) f[k] = std::sin(5.0f * x[k]) + y[k] * z[k];
  // The parameters derived above are still in the block and remain usable because n is still 60.
  // Each run asks for a 1 x 1 x 1 grid placed on a data point.
  for (int k : {0, 13, 59}) {
    const ShepardRun at = run_shgrid(x, y, z, f, {x[k]}, {y[k]}, {z[k]});
    // Exact equality: a query on a node must give back the stored value itself, not a weighted
    // mean close to it.
    EXPECT_EQ(at.ff[0], f[k]);
  }
}

TEST(Shepard, NodesOnLatticePlanesStillReproduceAPlane) {
  // Three planes per axis cannot fix a quadratic: the fit must not invent curvature.
  ShepardParameters defaults({-1, -1, -1});
  std::vector<float> x, y, z, f;
  // 27 nodes near the planes 0, 0.5 and 1, each axis shifted slightly by the index of another. For
  // i = 2, j = 1, l = 0 the node is (1.01, 0.5, 0.02) and its value is 1.01 + 1 - 0.02 = 1.99.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int l = 0; l < 3; ++l) {
        x.push_back(0.5f * i + 0.01f * j);
        y.push_back(0.5f * j + 0.01f * l);
        z.push_back(0.5f * l + 0.01f * i);
        f.push_back(x.back() + 2 * y.back() - z.back());
      }
  const std::vector<float> xo = {0.3f, 0.9f}, yo = {0.6f, 0.1f}, zo = {0.4f};
  const ShepardRun r = run_shgrid(x, y, z, f, xo, yo, zo);
  ASSERT_EQ(r.ier, 0);
  // zo has a single entry, so the index needs no z term.
  for (size_t i = 0; i < 2; ++i)
    for (size_t j = 0; j < 2; ++j) EXPECT_NEAR(r.ff[i + 2 * j], xo[i] + 2 * yo[j] - zo[0], 1e-5);
}

TEST(Shepard, DefaultParametersAreDerivedAndKept) {
  // The expected values show the limits at work: the first two are 17 and 32 unless n - 1 is
  // smaller, so n = 10 gives 9 and 9, and n = 25 gives 17 and 24.
  struct Case {
    int n;
    geo_shcomi_block expected;
  };
  // N = 25 rounds up to 3 cells per side; 27 cells would not fit the
  // N-entry cell table, so the run uses 2 (the block keeps 3).
  const Case cases[] = {{10, {9, 9, 2}}, {25, {17, 24, 3}}, {200, {17, 32, 5}}};
  for (const Case &c : cases) {
    // Reset inside the loop, because otherwise the values derived for one n would be taken as
    // given for the next.
    ShepardParameters defaults({-1, -1, -1});
    Lcg rng(c.n);
    std::vector<float> x(c.n), y(c.n), z(c.n), f(c.n);
    for (int k = 0; k < c.n; ++k) {
      x[k] = static_cast<float>(rng.next());
      y[k] = static_cast<float>(rng.next());
      z[k] = static_cast<float>(rng.next());
      f[k] = static_cast<float>(1 + x[k] - y[k] + 2 * z[k]);
    }
    const ShepardRun r = run_shgrid(x, y, z, f, {0.1f}, {0.0f}, {-0.2f});
    EXPECT_EQ(r.ier, 0) << c.n;
    // The plane 1 + x - y + 2z at the query point (0.1, 0, -0.2) is 0.7.
    EXPECT_NEAR(r.ff[0], 1 + 0.1 - 0.0 - 0.4, 1e-4) << c.n;
    EXPECT_EQ(shcomi_.nmlstq, c.expected.nmlstq) << c.n;
    EXPECT_EQ(shcomi_.nminfl, c.expected.nminfl) << c.n;
    EXPECT_EQ(shcomi_.nmcels, c.expected.nmcels) << c.n;
  }
}

TEST(Shepard, SetupErrorsLeaveZeros) {
  ShepardParameters defaults({-1, -1, -1});
  // Five nodes at one spot are both too few and coincident. The result 1, not 2, shows that the
  // count is tested first.
  std::vector<float> few(5, 0.5f);
  ShepardRun r = run_shgrid(few, few, few, few, {0.5f}, {0.5f}, {0.5f});
  EXPECT_EQ(r.ier, 1);
  EXPECT_EQ(r.ff[0], 0.0f);

  // Goes back to -1 in case the failed run changed the block. The two guards are destroyed in
  // reverse order, so the values from before the test are restored last.
  ShepardParameters reset({-1, -1, -1});
  // The eight corners of the unit cube and three inner nodes make 11, enough to pass the count
  // test and get to the search for duplicates.
  std::vector<float> x = {0, 1, 0, 1, 0, 1, 0, 1, 0.5f, 0.5f, 0.5f},
                     y = {0, 0, 1, 1, 0, 0, 1, 1, 0.5f, 0.5f, 0.2f},
                     z = {0, 0, 0, 0, 1, 1, 1, 1, 0.5f, 0.5f, 0.7f}, f(11, 1.0f);
  r = run_shgrid(x, y, z, f, {0.5f}, {0.5f}, {0.5f});
  EXPECT_EQ(r.ier, 2);  // nodes 9 and 10 coincide
  EXPECT_EQ(r.ff[0], 0.0f);
}

namespace {

// The pending error is global and makes the next csseti_ call refuse to work, so it is cleared
// both before and after a test.
struct ErrorStateReset {
  ErrorStateReset() { geoerr_clear(); }
  ~ErrorStateReset() { geoerr_clear(); }
};

}  // namespace

TEST(Csseti, NamesCasesAndRange) {
  ErrorStateReset clean;
  const geo_cscomi_block saved = cscomi_;
  struct Case {
    std::string name;
    int32_t value;
    geo_cscomi_block expected;
  };
  // The cases build on each other and must stay in this order: each expected block contains the
  // values set by the earlier ones. "NLSX" changes nls, so only the first three characters count,
  // and 10000000 is the largest value accepted.
  const std::vector<Case> cases = {
      {"NLS", 5, {5, 0, 0, 0, 1e20}},       {"nsg", 6, {5, 6, 0, 0, 1e20}},
      {"Isg", 7, {5, 6, 7, 0, 1e20}},       {"IGR", -8, {5, 6, 7, -8, 1e20}},
      {"mvl", 10000000, {5, 6, 7, -8, 1e7}}, {"NLSX", 11, {11, 6, 7, -8, 1e7}},
  };
  // The starting block for the chain of cases; each call may change one field of it.
  cscomi_ = {0, 0, 0, 0, 1e20};
  for (const Case &c : cases) {
    geotest::StdoutCapture out;
    // The last argument is the length of the name, passed by value in the way Fortran compilers
    // hand over character arguments.
    csseti_(c.name.data(), &c.value, c.name.size());
    EXPECT_EQ(out.text(), "") << c.name;
    EXPECT_EQ(cscomi_.nls, c.expected.nls) << c.name;
    EXPECT_EQ(cscomi_.nsg, c.expected.nsg) << c.name;
    EXPECT_EQ(cscomi_.isg, c.expected.isg) << c.name;
    EXPECT_EQ(cscomi_.igr, c.expected.igr) << c.name;
    EXPECT_EQ(cscomi_.mvl, c.expected.mvl) << c.name;
  }
  // With no buffer the call only returns the number of the pending error, and 0 means none.
  EXPECT_EQ(geoerr_current(nullptr, 0), 0);
  cscomi_ = saved;
}

TEST(Csseti, RejectedNamesAndValuesAreRecoverableErrors) {
  struct Case {
    std::string name;
    int32_t value, error;
    std::string message;
  };
  // Mixed case is not accepted in general: "Isg" passes in the test above, but "nSg" is unknown.
  // Messages show three characters of the name, so "XYZW" appears as XYZ, and "NLSQ" is taken as
  // NLS and fails on its value, one above the limit.
  const std::vector<Case> cases = {
      {"nSg", 1, 23, "CSSETI - Parameter name not known - nSg"},
      {"XYZW", 1, 23, "CSSETI - Parameter name not known - XYZ"},
      {"NL", 1, 1, "CSSETI - Parameter name too short - NL"},
      {"NLSQ", 10000001, 2, "CSSETI - Parameter value out of range for NLS"},
  };
  for (const Case &c : cases) {
    // Cleared for each case, since an error left pending by the previous one would stop the call
    // before it looked at the name.
    ErrorStateReset clean;
    const geo_cscomi_block before = cscomi_;
    geotest::StdoutCapture out;
    csseti_(c.name.data(), &c.value, c.name.size());
    // The printed line is the stored message with the error number added; the copy fetched from
    // the error state below has no number.
    EXPECT_EQ(out.text(), c.message + " (error " + std::to_string(c.error) + ")\n");
    char text[100];
    EXPECT_EQ(geoerr_current(text, sizeof text), c.error);
    EXPECT_EQ(std::string(text), c.message);
    EXPECT_EQ(cscomi_.nls, before.nls);
    EXPECT_EQ(cscomi_.nsg, before.nsg);
  }
}

TEST(Csseti, UnclearedPriorErrorStopsTheCall) {
  ErrorStateReset clean;
  const int32_t bad = 20000000, good = 3;
  // Above the limit of 10000000, so this call leaves an error pending. Its own message is printed
  // before the capture starts.
  csseti_("NLS", &bad, 3);
  const int32_t before = cscomi_.nls;
  geotest::StdoutCapture out;
  // The value is valid, but the pending error is reported first, and nls must not change until
  // geoerr_clear has run.
  csseti_("NLS", &good, 3);
  EXPECT_EQ(out.text(), "CSSETI - Uncleared prior error (error 1)\n");
  EXPECT_EQ(cscomi_.nls, before);
  geoerr_clear();
  csseti_("NLS", &good, 3);
  EXPECT_EQ(cscomi_.nls, 3);
}

TEST(ErrorServices, FatalOptionEndsTheProgram) {
  // The fatal option ends the process, so the call runs in a child and the test reads its exit
  // code and output.
  const auto result = geotest::run_in_child([] {
    // Option 2 selects the fatal path. The 21 passed below is the length of the message text,
    // which has to be changed together with it.
    const int32_t number = 9, fatal = 2;
    seter_("PKG - cannot continue", &number, &fatal, 21);
  });
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "PKG - cannot continue (error 9)\n");
}
