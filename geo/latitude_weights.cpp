// dcosweight_: area weights cos(latitude) times the latitude spacing (in
// radians) of the first two latitudes; exactly zero at the poles.
#include <cmath>
#include <cstdint>

#include "fortran_text.h"
#include "geonum.h"

extern "C" void dcosweight_(const double *lat, const int32_t *nlat, double *w) {
  constexpr double radians_per_degree = 0.017453292519943295;
  if (*nlat < 1) return;
  if (*nlat < 2) {
    geo::print_line("DCOSWEIGHT: at least two latitudes are needed");
    return;
  }
  const double spacing = std::fabs(lat[1] - lat[0]) * radians_per_degree;
  for (int32_t j = 0; j < *nlat; ++j)
    w[j] = std::fabs(lat[j]) == 90.0 ? 0.0 : std::cos(lat[j] * radians_per_degree) * spacing;
}
