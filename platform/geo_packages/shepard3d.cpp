// Modified Shepard interpolation of scattered 3-D data.
//
// Each node k gets a quadratic nodal function Q_k(p) = F_k + (terms in
// p - p_k), fitted by weighted least squares to its NQ nearest neighbours,
// and a radius of influence reaching past its NW nearest neighbours.  The
// interpolant is sum W_k(p) Q_k(p) / sum W_k(p) with
// W_k = ((R_k - d_k) / (R_k d_k))^2 inside the radius: it passes through
// every node and reproduces quadratics exactly.  A uniform grid of NR^3
// cells with linked node lists finds the nodes near a point.
//
// Coefficients A(1..9, k): x, y, z, x^2, xy, y^2, xz, yz, z^2 in p - p_k.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geo_packages.h"

extern "C" void dgelss_(const int32_t *m, const int32_t *n, const int32_t *nrhs, double *a,
                        const int32_t *lda, double *b, const int32_t *ldb, double *s,
                        const double *rcond, int32_t *rank, double *work, const int32_t *lwork,
                        int32_t *info);

extern "C" {
// Negative: derived from the number of nodes by shgrid_.
geo_shcomi_block shcomi_ = {-1, -1, -1};
}

namespace {

constexpr int32_t terms = 9;
// Radii reach this far past the farthest node they must include, so that
// node still carries weight.
constexpr double radius_margin = 1.1;

struct Point {
  double x, y, z;
};

std::array<double, terms> monomials(double dx, double dy, double dz) {
  return {dx, dy, dz, dx * dx, dx * dy, dy * dy, dx * dz, dy * dz, dz * dz};
}

// Least-squares solution of design * c = rhs (rows x terms, column-major)
// by the SVD; fills the singular values.  False when the SVD fails.
bool least_squares(std::vector<double> design, std::vector<double> rhs, int32_t rows,
                   std::array<double, terms> &c, std::array<double, terms> &singular) {
  const int32_t n = terms, one = 1, ldb = std::max(rows, terms);
  rhs.resize(ldb, 0.0);
  const double rcond = 1.0e-10;
  int32_t rank = 0, info = 0, lwork = -1;
  double query = 0.0;
  dgelss_(&rows, &n, &one, design.data(), &rows, rhs.data(), &ldb, singular.data(), &rcond,
          &rank, &query, &lwork, &info);
  lwork = std::max(static_cast<int32_t>(query), 1);
  std::vector<double> work(lwork);
  dgelss_(&rows, &n, &one, design.data(), &rows, rhs.data(), &ldb, singular.data(), &rcond,
          &rank, work.data(), &lwork, &info);
  if (info != 0) return false;
  std::copy(rhs.begin(), rhs.begin() + terms, c.begin());
  return true;
}

// Weighted least-squares coefficients of node k's quadratic from its
// neighbours (distances given), coordinates scaled by the radius for
// conditioning.  Neighbours that cannot determine a quadratic (nodes on a
// few lattice planes, say) leave the fit ill-conditioned; then the
// quadratic terms are damped so that the fit falls back toward a plane
// instead of trading curvature for slope.
std::array<double, terms> fit_quadratic(const std::vector<Point> &p, const float *f, int32_t k,
                                        const std::vector<std::pair<double, int32_t>> &near,
                                        double radius) {
  constexpr double ill_conditioned = 1.0e-4, damping = 1.0e-2;
  const int32_t m = static_cast<int32_t>(near.size());
  std::vector<double> design(static_cast<std::size_t>(m) * terms), rhs(m);
  for (int32_t r = 0; r < m; ++r) {
    const auto [distance, i] = near[r];
    const double sw = (radius - distance) / (radius * distance);
    const auto row = monomials((p[i].x - p[k].x) / radius, (p[i].y - p[k].y) / radius,
                               (p[i].z - p[k].z) / radius);
    for (int32_t c = 0; c < terms; ++c) design[r + static_cast<std::size_t>(c) * m] = sw * row[c];
    rhs[r] = sw * (static_cast<double>(f[i]) - f[k]);
  }
  std::array<double, terms> c{}, singular{};
  if (!least_squares(design, rhs, m, c, singular)) return {};
  if (singular[terms - 1] < ill_conditioned * singular[0]) {
    // Extra rows damping * c_t = 0 for the six quadratic terms.
    const int32_t rows = m + 6;
    std::vector<double> damped(static_cast<std::size_t>(rows) * terms, 0.0);
    for (int32_t col = 0; col < terms; ++col)
      for (int32_t r = 0; r < m; ++r)
        damped[r + static_cast<std::size_t>(col) * rows] = design[r + static_cast<std::size_t>(col) * m];
    for (int32_t q = 0; q < 6; ++q)
      damped[(m + q) + static_cast<std::size_t>(3 + q) * rows] = damping * singular[0];
    rhs.resize(rows, 0.0);
    if (!least_squares(damped, rhs, rows, c, singular)) return {};
  }
  for (int32_t t = 0; t < terms; ++t) c[t] /= (t < 3 ? radius : radius * radius);
  return c;
}

int32_t cell_of(double v, double low, double size, int32_t cells) {
  const double t = std::floor((v - low) / size);
  return static_cast<int32_t>(std::clamp(t, 0.0, static_cast<double>(cells - 1)));
}

}  // namespace

extern "C" void shqshep_(const int32_t *n_ptr, const float *x, const float *y, const float *z,
                         const float *f, const int32_t *nq_ptr, const int32_t *nw_ptr,
                         const int32_t *nr_ptr, int32_t *lcell, int32_t *lnext, float *xyzmin,
                         float *xyzdel, float *rmax, float *rsq, float *a, int32_t *ier) {
  const int32_t n = *n_ptr, nq = *nq_ptr, nw = *nw_ptr, nr = *nr_ptr;
  // A zero radius makes every later evaluation return 0 if the setup fails.
  *rmax = 0.0f;
  if (n < 10 || nq < terms || nq > n - 1 || nw < 1 || nw > n - 1) {
    *ier = 1;
    return;
  }
  if (nr < 1) {
    *ier = 3;
    return;
  }
  std::vector<Point> p(n);
  for (int32_t k = 0; k < n; ++k) p[k] = {x[k], y[k], z[k]};

  Point low = p[0], high = p[0];
  for (const Point &q : p) {
    low = {std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z)};
    high = {std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z)};
  }
  const Point size = {(high.x - low.x) / nr, (high.y - low.y) / nr, (high.z - low.z) / nr};
  if (!(size.x > 0.0 && size.y > 0.0 && size.z > 0.0)) {
    *ier = 4;
    return;
  }
  xyzmin[0] = static_cast<float>(low.x);
  xyzmin[1] = static_cast<float>(low.y);
  xyzmin[2] = static_cast<float>(low.z);
  xyzdel[0] = static_cast<float>(size.x);
  xyzdel[1] = static_cast<float>(size.y);
  xyzdel[2] = static_cast<float>(size.z);

  // Linked lists per cell: LCELL holds the first node (0: empty), LNEXT the
  // next node of the same cell, the last node pointing to itself.
  const std::size_t ncells = static_cast<std::size_t>(nr) * nr * nr;
  std::fill(lcell, lcell + ncells, 0);
  for (int32_t k = n; k >= 1; --k) {
    // Cell edges from the stored (single-precision) box, as the evaluation sees it.
    const Point &q = p[k - 1];
    const std::size_t c =
        cell_of(q.x, xyzmin[0], xyzdel[0], nr) +
        static_cast<std::size_t>(nr) *
            (cell_of(q.y, xyzmin[1], xyzdel[1], nr) +
             static_cast<std::size_t>(nr) * cell_of(q.z, xyzmin[2], xyzdel[2], nr));
    lnext[k - 1] = lcell[c] == 0 ? k : lcell[c];
    lcell[c] = k;
  }

  float largest = 0.0f;
  std::vector<std::pair<double, int32_t>> by_distance(n - 1);
  for (int32_t k = 0; k < n; ++k) {
    int32_t used = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const double d = std::hypot(p[i].x - p[k].x, p[i].y - p[k].y, p[i].z - p[k].z);
      if (d == 0.0) {
        *ier = 2;
        return;
      }
      by_distance[used++] = {d, i};
    }
    const int32_t wanted = std::max(nq, nw);
    std::partial_sort(by_distance.begin(), by_distance.begin() + wanted, by_distance.end());
    const double fit_radius = radius_margin * by_distance[nq - 1].first;
    const double influence = radius_margin * by_distance[nw - 1].first;
    const std::vector<std::pair<double, int32_t>> nearest(by_distance.begin(),
                                                          by_distance.begin() + nq);
    const auto c = fit_quadratic(p, f, k, nearest, fit_radius);
    for (int32_t t = 0; t < terms; ++t)
      a[static_cast<std::size_t>(k) * terms + t] = static_cast<float>(c[t]);
    rsq[k] = static_cast<float>(influence * influence);
    largest = std::max(largest, static_cast<float>(influence));
  }
  *rmax = largest;
  *ier = 0;
}

extern "C" float sh3val_(const float *px, const float *py, const float *pz, const int32_t *n_ptr,
                         const float *x, const float *y, const float *z, const float *f,
                         const int32_t *nr_ptr, const int32_t *lcell, const int32_t *lnext,
                         const float *xyzmin, const float *xyzdel, const float *rmax,
                         const float *rsq, const float *a) {
  const int32_t n = *n_ptr, nr = *nr_ptr;
  const double radius = *rmax;
  // Nothing usable (setup failed, or a point that is not a number): 0.
  if (n < 1 || nr < 1 || !(radius > 0.0) || !std::isfinite(radius)) return 0.0f;
  const Point at = {*px, *py, *pz};
  if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) return 0.0f;
  const double point[3] = {at.x, at.y, at.z};
  int32_t first[3], last[3];
  for (int d = 0; d < 3; ++d) {
    const double size = xyzdel[d];
    if (!(size > 0.0) || !std::isfinite(size)) return 0.0f;
    const double lo = std::floor((point[d] - radius - xyzmin[d]) / size);
    const double hi = std::floor((point[d] + radius - xyzmin[d]) / size);
    if (hi < 0.0 || lo > nr - 1) return 0.0f;  // the ball misses the grid
    first[d] = static_cast<int32_t>(std::max(lo, 0.0));
    last[d] = static_cast<int32_t>(std::min(hi, static_cast<double>(nr - 1)));
  }
  double weight_sum = 0.0, value_sum = 0.0;
  for (int32_t ck = first[2]; ck <= last[2]; ++ck)
    for (int32_t cj = first[1]; cj <= last[1]; ++cj)
      for (int32_t ci = first[0]; ci <= last[0]; ++ci) {
        int32_t k = lcell[ci + static_cast<std::size_t>(nr) * (cj + static_cast<std::size_t>(nr) * ck)];
        // At most n steps per list: a damaged table cannot loop forever.
        for (int32_t steps = 0; k >= 1 && k <= n && steps < n; ++steps) {
          const double dx = at.x - x[k - 1], dy = at.y - y[k - 1], dz = at.z - z[k - 1];
          const double d2 = dx * dx + dy * dy + dz * dz;
          const double r2 = rsq[k - 1];
          if (d2 < r2) {
            if (d2 == 0.0) return f[k - 1];
            const double d = std::sqrt(d2), r = std::sqrt(r2);
            const double w = std::pow((r - d) / (r * d), 2);
            const auto m = monomials(dx, dy, dz);
            double q = f[k - 1];
            for (int32_t t = 0; t < terms; ++t) q += a[static_cast<std::size_t>(k - 1) * terms + t] * m[t];
            weight_sum += w;
            value_sum += w * q;
          }
          const int32_t next = lnext[k - 1];
          if (next == k) break;
          k = next;
        }
      }
  return weight_sum > 0.0 ? static_cast<float>(value_sum / weight_sum) : 0.0f;
}
