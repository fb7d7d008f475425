// Weighted least-squares fit of tensor-product cubic B-splines on uniform
// knots over a box, and evaluation of the fit or its partial derivatives.
//
// NODES(d) basis functions per direction span NODES(d) - 3 equal intervals
// of [XMIN(d), XMAX(d)].  The normal equations carry two difference
// penalties on the coefficients: SMTH times the second differences (a
// curvature penalty, relative to the data term), and a fixed tiny multiple of
// the third differences.  The latter vanishes on quadratics, so it never
// disturbs a quadratic trend, but it determines coefficients that no data
// point reaches (output boxes wider than the data).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "geo_packages.h"

extern "C" void dposv_(const char *uplo, const int32_t *n, const int32_t *nrhs, double *a,
                       const int32_t *lda, double *b, const int32_t *ldb, int32_t *info,
                       size_t uplo_len);

namespace {

constexpr int32_t max_dimensions = 4;
constexpr double determinacy_weight = 1.0e-11;

enum FitError : int32_t {
  bad_dimension = 1,
  too_few_nodes = 2,
  coefficients_too_short = 3,
  workspace_too_short = 4,
  empty_box = 5,
  not_positive_definite = 6,
  no_data = 7,
  bad_derivative = 8,
};

void report(int32_t error) {
  static constexpr const char *messages[] = {
      "",
      "SPLCW - number of dimensions must be 1 to 4",
      "SPLCW - need at least four nodes in every direction",
      "SPLCW - coefficient array too small",
      "SPLCW - workspace too small",
      "SPLCW - the box is empty in some direction",
      "SPLCW - the fit is not determined (normal equations singular)",
      "SPLCW - no data with positive weight",
      "SPLDE - derivative order must not be negative",
  };
  const char *text = messages[error];
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  cfaerr_(&error, text, &length, static_cast<size_t>(length));
}

// Values of the four uniform cubic B-spline pieces (or a derivative of
// them, in units of the interval) at u in the current interval.
std::array<double, 4> basis(double u, int32_t derivative) {
  const double v = 1.0 - u;
  switch (derivative) {
    case 0:
      return {v * v * v / 6.0, (3.0 * u * u * u - 6.0 * u * u + 4.0) / 6.0,
              (-3.0 * u * u * u + 3.0 * u * u + 3.0 * u + 1.0) / 6.0, u * u * u / 6.0};
    case 1:
      return {-0.5 * v * v, 0.5 * (3.0 * u * u - 4.0 * u), 0.5 * (-3.0 * u * u + 2.0 * u + 1.0),
              0.5 * u * u};
    case 2:
      return {v, 3.0 * u - 2.0, 1.0 - 3.0 * u, u};
    case 3:
      return {-1.0, 3.0, -3.0, 1.0};
    default:
      return {0.0, 0.0, 0.0, 0.0};
  }
}

struct Grid {
  int32_t ndim = 0;
  std::array<int32_t, max_dimensions> nodes{};
  std::array<double, max_dimensions> low{}, step{};
  std::array<std::size_t, max_dimensions> stride{};
  std::size_t total = 1;
};

// Interval of x and the local coordinate in it; the end intervals extend
// beyond the box.  False for a coordinate that is not a number.
bool locate(const Grid &g, int32_t d, double x, int32_t &interval, double &u) {
  const double t = (x - g.low[d]) / g.step[d];
  if (std::isnan(t)) return false;
  const double first = std::clamp(std::floor(t), 0.0, static_cast<double>(g.nodes[d] - 4));
  interval = static_cast<int32_t>(first);
  u = t - first;
  return true;
}

// Calls visit(coefficient index, product of basis values) for the 4^ndim
// basis functions that are nonzero at the point.
template <typename Visit>
bool for_each_basis(const Grid &g, const double *x, const int32_t *derivative, Visit visit) {
  std::array<int32_t, max_dimensions> interval{};
  std::array<std::array<double, 4>, max_dimensions> values{};
  for (int32_t d = 0; d < g.ndim; ++d) {
    double u = 0.0;
    if (!locate(g, d, x[d], interval[d], u)) return false;
    values[d] = basis(u, derivative ? derivative[d] : 0);
    if (derivative)
      for (double &v : values[d]) v /= std::pow(g.step[d], derivative[d]);
  }
  std::array<int32_t, max_dimensions> offset{};
  const int32_t combinations = 1 << (2 * g.ndim);
  for (int32_t c = 0; c < combinations; ++c) {
    double weight = 1.0;
    std::size_t index = 0;
    for (int32_t d = 0; d < g.ndim; ++d) {
      offset[d] = (c >> (2 * d)) & 3;
      weight *= values[d][offset[d]];
      index += static_cast<std::size_t>(interval[d] + offset[d]) * g.stride[d];
    }
    visit(index, weight);
  }
  return true;
}

// Adds weight * D'D to the normal matrix, D the order-`order` differences
// of the coefficients along each direction.
void add_difference_penalty(const Grid &g, int32_t order, double weight, std::vector<double> &a) {
  static constexpr double coefficients[4][4] = {{1}, {-1, 1}, {1, -2, 1}, {-1, 3, -3, 1}};
  const std::size_t n = g.total;
  for (int32_t d = 0; d < g.ndim; ++d)
    for (std::size_t start = 0; start < n; ++start) {
      // The difference starting at `start` must stay within its line.
      const std::size_t position = (start / g.stride[d]) % static_cast<std::size_t>(g.nodes[d]);
      if (position + order >= static_cast<std::size_t>(g.nodes[d])) continue;
      for (int32_t p = 0; p <= order; ++p)
        for (int32_t q = 0; q <= order; ++q) {
          const std::size_t i = start + p * g.stride[d], j = start + q * g.stride[d];
          a[i + j * n] += weight * coefficients[order][p] * coefficients[order][q];
        }
    }
}

template <typename Real>
int32_t make_grid(int32_t ndim, const Real *xmin, const Real *xmax, const int32_t *nodes,
                  Grid &g) {
  if (ndim < 1 || ndim > max_dimensions) return bad_dimension;
  g.ndim = ndim;
  g.total = 1;
  for (int32_t d = 0; d < ndim; ++d) {
    if (nodes[d] < 4) return too_few_nodes;
    g.nodes[d] = nodes[d];
    g.stride[d] = g.total;
    g.total *= static_cast<std::size_t>(nodes[d]);
    g.low[d] = xmin[d];
    g.step[d] = (static_cast<double>(xmax[d]) - xmin[d]) / (nodes[d] - 3);
    if (!(g.step[d] > 0.0) || !std::isfinite(g.step[d])) return empty_box;
  }
  return 0;
}

template <typename Real>
int32_t fit(int32_t ndim, const Real *xdata, int32_t ld, const Real *ydata, const Real *wdata,
            int32_t ndata, const Real *xmin, const Real *xmax, const int32_t *nodes, Real smth,
            Real *coef, int32_t ncf, int32_t nwrk) {
  Grid g;
  if (const int32_t e = make_grid(ndim, xmin, xmax, nodes, g)) return e;
  if (ld < ndim) return bad_dimension;
  const std::size_t n = g.total;
  if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) ||
      static_cast<std::size_t>(std::max(ncf, 0)) < n)
    return coefficients_too_short;
  const auto coefficients = static_cast<long long>(n);
  if (nwrk < coefficients * (coefficients + 2)) return workspace_too_short;

  std::vector<double> a(n * n, 0.0), rhs(n, 0.0), point(ndim);
  std::vector<std::pair<std::size_t, double>> row;
  for (int32_t k = 0; k < ndata; ++k) {
    const double w = wdata[k];
    if (w == 0.0) continue;
    for (int32_t d = 0; d < ndim; ++d) point[d] = xdata[static_cast<std::size_t>(k) * ld + d];
    row.clear();
    if (!for_each_basis(g, point.data(), nullptr,
                        [&](std::size_t i, double b) { row.emplace_back(i, b); }))
      continue;
    // A += w b b',  rhs += w y b
    for (const auto &[i, bi] : row) {
      rhs[i] += w * ydata[k] * bi;
      for (const auto &[j, bj] : row) a[i + j * n] += w * bi * bj;
    }
  }
  double trace = 0.0;
  for (std::size_t i = 0; i < n; ++i) trace += a[i + i * n];
  if (!(trace > 0.0)) return no_data;
  const double scale = trace / static_cast<double>(n);
  if (smth > 0) add_difference_penalty(g, 2, static_cast<double>(smth) * scale, a);
  add_difference_penalty(g, 3, determinacy_weight * scale, a);

  const int32_t order = static_cast<int32_t>(n), one = 1;
  int32_t info = 0;
  dposv_("U", &order, &one, a.data(), &order, rhs.data(), &order, &info, 1);
  if (info != 0) return not_positive_definite;
  for (std::size_t i = 0; i < n; ++i) coef[i] = static_cast<Real>(rhs[i]);
  return 0;
}

// The dense normal matrix may not fit in memory for very many coefficients.
template <typename Real>
int32_t guarded_fit(int32_t ndim, const Real *xdata, int32_t ld, const Real *ydata,
                    const Real *wdata, int32_t ndata, const Real *xmin, const Real *xmax,
                    const int32_t *nodes, Real smth, Real *coef, int32_t ncf, int32_t nwrk) {
  int32_t error;
  try {
    error = fit(ndim, xdata, ld, ydata, wdata, ndata, xmin, xmax, nodes, smth, coef, ncf, nwrk);
  } catch (const std::bad_alloc &) {
    error = workspace_too_short;
  }
  if (error != 0) report(error);
  return error;
}

template <typename Real>
Real evaluate(int32_t ndim, const Real *x, const int32_t *nderiv, const Real *coef,
              const Real *xmin, const Real *xmax, const int32_t *nodes, int32_t *ierror) {
  Grid g;
  *ierror = make_grid(ndim, xmin, xmax, nodes, g);
  if (*ierror == 0)
    for (int32_t d = 0; d < ndim; ++d)
      if (nderiv[d] < 0) *ierror = bad_derivative;
  // Evaluations run in loops over many points: the status tells, no message.
  if (*ierror != 0) return 0;
  std::array<double, max_dimensions> point{};
  for (int32_t d = 0; d < ndim; ++d) point[d] = x[d];
  double sum = 0.0;
  if (!for_each_basis(g, point.data(), nderiv,
                      [&](std::size_t i, double b) { sum += coef[i] * b; }))
    return std::numeric_limits<Real>::quiet_NaN();
  return static_cast<Real>(sum);
}

}  // namespace

extern "C" void splcw_(const int32_t *ndim, const float *xdata, const int32_t *l_xdata,
                       const float *ydata, const float *wdata, const int32_t *ndata,
                       const float *xmin, const float *xmax, const int32_t *nodes,
                       const float *smth, float *coef, const int32_t *ncf, float *,
                       const int32_t *nwrk, int32_t *ierror) {
  *ierror = guarded_fit(*ndim, xdata, *l_xdata, ydata, wdata, *ndata, xmin, xmax, nodes, *smth,
                        coef, *ncf, *nwrk);
}

extern "C" void splcwd_(const int32_t *ndim, const double *xdata, const int32_t *l_xdata,
                        const double *ydata, const double *wdata, const int32_t *ndata,
                        const double *xmin, const double *xmax, const int32_t *nodes,
                        const double *smth, double *coef, const int32_t *ncf, double *,
                        const int32_t *nwrk, int32_t *ierror) {
  *ierror = guarded_fit(*ndim, xdata, *l_xdata, ydata, wdata, *ndata, xmin, xmax, nodes, *smth,
                        coef, *ncf, *nwrk);
}

extern "C" float splde_(const int32_t *ndim, const float *x, const int32_t *nderiv,
                        const float *coef, const float *xmin, const float *xmax,
                        const int32_t *nodes, int32_t *ierror) {
  return evaluate(*ndim, x, nderiv, coef, xmin, xmax, nodes, ierror);
}

extern "C" double splded_(const int32_t *ndim, const double *x, const int32_t *nderiv,
                          const double *coef, const double *xmin, const double *xmax,
                          const int32_t *nodes, int32_t *ierror) {
  return evaluate(*ndim, x, nderiv, coef, xmin, xmax, nodes, ierror);
}
