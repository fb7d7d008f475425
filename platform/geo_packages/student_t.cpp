// Student t distribution with the classic cdf-package calling sequence:
// WHICH selects the unknown, STATUS reports bad arguments (minus the
// argument's position), answers beyond the search range (1 below, 2 above,
// with BOUND set to the range end) and inconsistent P + Q (3).
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

#include <boost/math/distributions/students_t.hpp>

#include "geo_packages.h"

namespace {

// Search range of the unknowns.
constexpr double t_limit = 1.0e100;
constexpr double df_low = 1.0e-100;
constexpr double df_high = 1.0e10;

using Dist = boost::math::students_t_distribution<double>;

struct Tail {
  double lower;  // P(T <= t)
  double upper;  // P(T > t)
};

Tail tails(double t, double df) {
  const Dist dist(df);
  return {boost::math::cdf(dist, t), boost::math::cdf(boost::math::complement(dist, t))};
}

// Quantile from whichever tail is smaller, for accuracy far out in the tails;
// an overflow means the answer lies beyond any finite t.
double quantile(double p, double q, double df) {
  try {
    const Dist dist(df);
    return p <= q ? boost::math::quantile(dist, p)
                  : boost::math::quantile(boost::math::complement(dist, q));
  } catch (const std::overflow_error &) {
    return p <= q ? -std::numeric_limits<double>::infinity()
                  : std::numeric_limits<double>::infinity();
  }
}

// Degrees of freedom giving P(T <= t) = p: for t > 0 that probability grows
// with df, so the root is bracketed by the search range and bisected in
// log(df).  Returns 0 inside the range, 1 or 2 beyond its lower or upper end.
int solve_df(double p, double q, double t, double &df) {
  if (t < 0.0) return solve_df(q, p, -t, df);
  // Distance to the target measured in the smaller tail.
  const auto excess = [&](double trial) {
    const Tail tail = tails(t, trial);
    return p <= q ? tail.lower - p : q - tail.upper;
  };
  if (excess(df_low) > 0.0) {
    df = df_low;
    return 1;
  }
  if (excess(df_high) < 0.0) {
    df = df_high;
    return 2;
  }
  double lo = std::log(df_low), hi = std::log(df_high);
  for (int iteration = 0; iteration < 200 && hi - lo > 1e-15 * std::fabs(hi); ++iteration) {
    const double mid = 0.5 * (lo + hi);
    (excess(std::exp(mid)) < 0.0 ? lo : hi) = mid;
  }
  df = std::exp(0.5 * (lo + hi));
  return 0;
}

bool in_unit_interval(double v) { return v >= 0.0 && v <= 1.0; }

}  // namespace

extern "C" void cdft_(const int32_t *which, double *p, double *q, double *t, double *df,
                      int32_t *status, double *bound) {
  *status = 0;
  *bound = 0.0;
  if (*which < 1 || *which > 3) {
    *status = -1;
    *bound = *which < 1 ? 1.0 : 3.0;
    return;
  }
  if (*which != 1) {
    if (!in_unit_interval(*p)) {
      *status = -2;
      *bound = *p > 1.0 ? 1.0 : 0.0;
      return;
    }
    if (!in_unit_interval(*q)) {
      *status = -3;
      *bound = *q > 1.0 ? 1.0 : 0.0;
      return;
    }
  }
  if (*which != 2 && std::isnan(*t)) {
    *status = -4;
    return;
  }
  if (*which != 3 && !(*df > 0.0)) {
    *status = -5;
    return;
  }
  if (*which != 1 && std::fabs(*p + *q - 1.0) > 3.0 * std::numeric_limits<double>::epsilon()) {
    *status = 3;
    *bound = (*p + *q) < 0.0 ? 0.0 : 1.0;
    return;
  }
  try {
    switch (*which) {
      case 1: {
        const Tail tail = tails(*t, *df);
        *p = tail.lower;
        *q = tail.upper;
        break;
      }
      case 2: {
        const double value = quantile(*p, *q, *df);
        if (value < -t_limit) {
          *t = -t_limit;
          *status = 1;
          *bound = -t_limit;
        } else if (value > t_limit) {
          *t = t_limit;
          *status = 2;
          *bound = t_limit;
        } else {
          *t = value;
        }
        break;
      }
      default: {
        *status = solve_df(*p, *q, *t, *df);
        if (*status == 1) *bound = df_low;
        if (*status == 2) *bound = df_high;
        break;
      }
    }
  } catch (const std::exception &) {
    // Only arguments the checks above let through as finite can get here
    // (an infinite t, say); report them as the argument in error.
    *status = *which == 1 ? -4 : -2;
  }
}
