// Relative atmospheric angular momentum of a zonal-wind field on pressure
// levels: sum over latitudes of cos(lat) * zonal mean of U*dp * weight * 2*pi,
// times a^3/g.  The zonal mean divides by all longitudes, missing or not.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "geonum.h"

namespace {

// Both entry points share this sum and differ only in the callable that gives the layer thickness
// from the flat cell index and the level. Levels are summed inside each latitude, so cosine and
// weight apply once per row.
template <typename Thickness>
double angular_momentum(const double *u, Thickness thickness, const double *lat, const double *wgt,
                        int32_t mlon, int32_t nlat, int32_t klev, double umsg) {
  constexpr double radians_per_degree = 0.017453292519943295;
  constexpr double two_pi = 6.283185307179586;
  constexpr double radius_cubed_over_gravity = 2.636324086637511e19;
  // Must precede the casts: a negative count would become a huge size_t, and a zero mlon would be
  // a divisor below.
  if (mlon < 1 || nlat < 1 || klev < 1) return 0.0;
  const std::size_t nx = static_cast<std::size_t>(mlon), ny = static_cast<std::size_t>(nlat);
  double aam = 0.0;
  for (std::size_t j = 0; j < ny; ++j) {
    double sum = 0.0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(klev); ++k)
      for (std::size_t i = 0; i < nx; ++i) {
        // Longitude varies fastest, then latitude, then level: with nx=4 and ny=3, cell i=1, j=2,
        // k=1 is 1+4*(2+3*1)=21.
        const std::size_t at = i + nx * (j + ny * k);
        if (u[at] != umsg) sum += u[at] * thickness(at, k);
      }
    aam += std::cos(lat[j] * radians_per_degree) * (sum / mlon) * wgt[j] * two_pi;
  }
  return aam * radius_cubed_over_gravity;
}

}  // namespace

// Here dp holds klev values, one thickness per level for all columns.
extern "C" void daamom1_(const double *u, const double *dp, const double *lat, const double *wgt,
                         const int32_t *mlon, const int32_t *nlat, const int32_t *klev,
                         const double *umsg, double *aam) {
  *aam = angular_momentum(
      u, [dp](std::size_t, std::size_t k) { return dp[k]; }, lat, wgt, *mlon, *nlat, *klev, *umsg);
}

// Here dp has the shape of u and is read at the same index.
extern "C" void daamom3_(const double *u, const double *dp, const double *lat, const double *wgt,
                         const int32_t *mlon, const int32_t *nlat, const int32_t *klev,
                         const double *umsg, double *aam) {
  *aam = angular_momentum(
      u, [dp](std::size_t at, std::size_t) { return dp[at]; }, lat, wgt, *mlon, *nlat, *klev,
      *umsg);
}
