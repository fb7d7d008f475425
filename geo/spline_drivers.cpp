// Drivers of the cubic-spline approximation package: check knots and
// workspace, choose the fitting box (data and output together), fit once,
// evaluate at every output point.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "geo_packages.h"
#include "geonum.h"

namespace {

// Each entry point supplies its own texts, so the shared checks report under the name of the
// routine the user called.
struct Messages {
  const char *too_few_knots;
  const char *workspace_too_small;
};

// The length goes to cfaerr_ twice: by address as an ordinary argument and by value as the
// trailing length of the character argument.
void report(int32_t error, const char *message) {
  const int32_t length = static_cast<int32_t>(std::strlen(message));
  cfaerr_(&error, message, &length, static_cast<size_t>(length));
}

// Steps common to every driver: knot and workspace checks (202, 203).
// Returns the number of coefficients, or 0 after reporting an error.
int32_t check_knots_and_workspace(int32_t dimensions, const int32_t *knots, int32_t nwrk,
                                  const Messages &messages, int32_t *ier) {
  // The running product is 64-bit and capped after each factor, so multiplying it by the next
  // 32-bit knot count cannot overflow.
  long long total = 1;
  for (int32_t d = 0; d < dimensions; ++d) {
    if (knots[d] < 4) {
      report(202, messages.too_few_knots);
      *ier = 202;
      return 0;
    }
    total *= knots[d];
    // Beyond this the workspace check below could never pass anyway.
    total = std::min<long long>(total, std::numeric_limits<int32_t>::max());
  }
  // The first total elements hold the coefficients and the rest is scratch for the fit. A 4 x 4
  // knot grid gives total = 16 and needs 16 * 19 = 304 elements.
  if (static_cast<long long>(nwrk) < total * (total + 3)) {
    report(203, messages.workspace_too_small);
    *ier = 203;
    return 0;
  }
  // With at least four knots per direction a valid total is never 0, which leaves 0 free to mean
  // failure. The cap above makes the narrowing lossless.
  return static_cast<int32_t>(total);
}

// Bounds per axis, starting inverted (low above high) so that the first covered value sets both
// ends. Only the first `dimensions` axes are initialised, and the arrays allow at most three.
template <typename Real>
struct Box {
  Real low[3], high[3];
  explicit Box(int32_t dimensions) {
    for (int32_t d = 0; d < dimensions; ++d) {
      low[d] = std::numeric_limits<Real>::max();
      high[d] = std::numeric_limits<Real>::lowest();
    }
  }
  void cover(int32_t d, Real v) {
    low[d] = std::min(low[d], v);
    high[d] = std::max(high[d], v);
  }
};

// Picks the single or double precision fitting routine at compile time. The coefficients go to
// work[0..ntot-1] and the remaining nwrk - ntot elements serve as scratch, so the workspace check
// must have passed first.
template <typename Real>
void fit(int32_t dims, const Real *xi, const Real *ui, const Real *wts, int32_t ni,
         const Box<Real> &box, const int32_t *knots, const Real *smth, Real *work, int32_t ntot,
         int32_t nwrk, int32_t &status) {
  const int32_t rest = nwrk - ntot;
  if constexpr (std::is_same_v<Real, float>)
    splcw_(&dims, xi, &dims, ui, wts, &ni, box.low, box.high, knots, smth, work, &ntot,
           work + ntot, &rest, &status);
  else
    splcwd_(&dims, xi, &dims, ui, wts, &ni, box.low, box.high, knots, smth, work, &ntot,
            work + ntot, &rest, &status);
}

// Evaluates the fitted spline at one point. The box and knots must be the same ones given to fit,
// because the coefficients have meaning only relative to them.
template <typename Real>
Real value(int32_t dims, const Real *point, const int32_t *nderiv, const Real *coef,
           const Box<Real> &box, const int32_t *knots, int32_t *ier) {
  if constexpr (std::is_same_v<Real, float>)
    return splde_(&dims, point, nderiv, coef, box.low, box.high, knots, ier);
  else
    return splded_(&dims, point, nderiv, coef, box.low, box.high, knots, ier);
}

// Runs the two-dimensional case in a fixed order: check sizes, build the box, fit once, then
// evaluate at each pair of xo and yo. The box must be complete before the fit, since fit and
// evaluation share it.
template <typename Real>
void grid_driver(const int32_t *ni, const Real *xi, const Real *ui, const Real *wts,
                 const int32_t *knots, const Real *smth, const int32_t *nderiv, const int32_t *nxo,
                 const int32_t *nyo, const Real *xo, const Real *yo, Real *uo,
                 const int32_t *nwrk, Real *work, int32_t *ier, const Messages &messages) {
  constexpr int32_t dims = 2;
  *ier = 0;
  const int32_t ntot = check_knots_and_workspace(dims, knots, *nwrk, messages, ier);
  if (ntot == 0) return;
  Box<Real> box(dims);
  // Coordinates are packed point by point: with two dimensions, y of point 3 is xi[3 * 2 + 1] =
  // xi[7].
  for (int32_t k = 0; k < *ni; ++k)
    for (int32_t d = 0; d < dims; ++d) box.cover(d, xi[static_cast<size_t>(k) * dims + d]);
  // Output coordinates are increasing: the ends of each axis bound them.
  if (*nxo >= 1) {
    // Taking in the output ends as well as the data keeps requested points inside the fitted box.
    // The guard avoids reading xo[0] and xo[-1] on an empty axis.
    box.cover(0, xo[0]);
    box.cover(0, xo[*nxo - 1]);
  }
  if (*nyo >= 1) {
    box.cover(1, yo[0]);
    box.cover(1, yo[*nyo - 1]);
  }
  int32_t status = 0;
  fit(dims, xi, ui, wts, *ni, box, knots, smth, work, ntot, *nwrk, status);
  // A failed fit is the caller's failure too: its status reaches IER.
  if (status != 0) {
    *ier = status;
    // Nothing has been written to uo at this point.
    return;
  }
  for (int32_t i = 0; i < *nxo; ++i)
    for (int32_t j = 0; j < *nyo; ++j) {
      const Real point[dims] = {xo[i], yo[j]};
      // The first index runs fastest, as in a Fortran array: with nxo = 10, i = 2 and j = 3 land
      // in uo[32]. The cast makes the product size_t, so large grids do not overflow 32 bits.
      uo[i + static_cast<size_t>(j) * *nxo] = value(dims, point, nderiv, work, box, knots, ier);
    }
}

}  // namespace

// The float pointers select the single precision routines through template deduction.
extern "C" void csa2xs_(const int32_t *ni, const float *xi, const float *ui, const float *wts,
                        const int32_t *knots, const float *smth, const int32_t *nderiv,
                        const int32_t *nxo, const int32_t *nyo, const float *xo, const float *yo,
                        float *uo, const int32_t *nwrk, float *work, int32_t *ier) {
  static constexpr Messages messages = {
      " CSA2XS - must have at least four knots in every coordinate direction",
      " CSA2XS - workspace too small"};
  grid_driver(ni, xi, ui, wts, knots, smth, nderiv, nxo, nyo, xo, yo, uo, nwrk, work, ier,
              messages);
}

// Same path as the single precision entry, with double pointers leading to splcwd_ and splded_.
extern "C" void csa2xd_(const int32_t *ni, const double *xi, const double *ui, const double *wts,
                        const int32_t *knots, const double *smth, const int32_t *nderiv,
                        const int32_t *nxo, const int32_t *nyo, const double *xo,
                        const double *yo, double *uo, const int32_t *nwrk, double *work,
                        int32_t *ier) {
  static constexpr Messages messages = {
      " CSA2XD - must have at least four knots in every coordinate dire ction",
      " CSA2XD - workspace too small"};
  grid_driver(ni, xi, ui, wts, knots, smth, nderiv, nxo, nyo, xo, yo, uo, nwrk, work, ier,
              messages);
}

// Here the output is a list of no separate points, one (xo, yo, zo) triple each, not a grid
// spanned by axes; hence it has its own loops while sharing the checks, fit and evaluation.
extern "C" void csa3lxd_(const int32_t *ni, const double *xi, const double *ui, const double *wts,
                         const int32_t *knots, const double *smth, const int32_t *nderiv,
                         const int32_t *no, const double *xo, const double *yo, const double *zo,
                         double *uo, const int32_t *nwrk, double *work, int32_t *ier) {
  static constexpr Messages messages = {
      " CSA3LXD - must have at least four knots in every coordinate direction",
      " CSA3LXD - workspace too small"};
  constexpr int32_t dims = 3;
  *ier = 0;
  // In three dimensions the smallest case is 4 * 4 * 4 = 64 coefficients, needing 64 * 67 = 4288
  // elements of work.
  const int32_t ntot = check_knots_and_workspace(dims, knots, *nwrk, messages, ier);
  if (ntot == 0) return;
  Box<double> box(dims);
  for (int32_t k = 0; k < *ni; ++k)
    for (int32_t d = 0; d < dims; ++d) box.cover(d, xi[static_cast<size_t>(k) * dims + d]);
  // The list has no assumed order, so each point is covered, not just the first and last.
  for (int32_t k = 0; k < *no; ++k) {
    box.cover(0, xo[k]);
    box.cover(1, yo[k]);
    box.cover(2, zo[k]);
  }
  int32_t status = 0;
  fit(dims, xi, ui, wts, *ni, box, knots, smth, work, ntot, *nwrk, status);
  if (status != 0) {
    *ier = status;
    return;
  }
  // With no = 0 the fit has still run, but no value is stored.
  for (int32_t k = 0; k < *no; ++k) {
    const double point[dims] = {xo[k], yo[k], zo[k]};
    uo[k] = value(dims, point, nderiv, work, box, knots, ier);
  }
}
