// shgrid_: modified-Shepard interpolation of scattered 3-D data onto a grid.
// Work areas: IWK(1..) cell table, IWK(N+1..N+N) successor list;
// RWK(N+1..N+3) box origin, RWK(N+4..N+6) cell size, RWK(N+7..2N+6) squared
// radii, RWK(2N+7..11N+6) nodal coefficients.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "geo_packages.h"
#include "geonum.h"

namespace {

// Cells per side from the number of nodes: the cube root of N/3, rounded up.
int32_t default_cells(int32_t n) {
  const float root = std::pow(static_cast<float>(n) / 3.0f, 0.333333f);
  const float whole = std::trunc(root);
  return static_cast<int32_t>(whole) + (whole != root ? 1 : 0);
}

// The cell table has room for N entries before the successor list begins.
int32_t cells_that_fit(int32_t cells, int32_t n) {
  while (cells > 1 && static_cast<long long>(cells) * cells * cells > n) --cells;
  return cells;
}

}  // namespace

extern "C" void shgrid_(const int32_t *n, const float *x, const float *y, const float *z,
                        const float *f, const int32_t *nxo, const int32_t *nyo, const int32_t *nzo,
                        const float *xo, const float *yo, const float *zo, float *ff,
                        int32_t *iwk, float *rwk, int32_t *ier) {
  const int32_t nodes = *n;
  // Without nodes there are no work areas to lay out.
  if (nodes < 1) {
    *ier = 1;
    return;
  }
  // Defaults are kept in the shared block: later calls use them as set.
  if (shcomi_.nmlstq < 0) shcomi_.nmlstq = std::min(nodes - 1, 17);
  if (shcomi_.nminfl < 0) shcomi_.nminfl = std::min(nodes - 1, 32);
  if (shcomi_.nmcels < 0) shcomi_.nmcels = default_cells(nodes);
  const int32_t cells = cells_that_fit(shcomi_.nmcels, nodes);

  const std::size_t base = static_cast<std::size_t>(nodes);
  int32_t *cell_table = iwk;
  int32_t *successors = iwk + base;
  float *box_origin = rwk + base;
  float *cell_size = rwk + base + 3;
  float *radii = rwk + base + 6;
  float *coefficients = rwk + 2 * base + 6;
  float radius = 0.0f;
  shqshep_(n, x, y, z, f, &shcomi_.nmlstq, &shcomi_.nminfl, &cells, cell_table, successors,
           box_origin, cell_size, &radius, radii, coefficients, ier);

  const std::size_t sx = static_cast<std::size_t>(std::max(*nxo, 0));
  const std::size_t sy = static_cast<std::size_t>(std::max(*nyo, 0));
  for (int32_t i = 0; i < *nxo; ++i)
    for (int32_t j = 0; j < *nyo; ++j)
      for (int32_t k = 0; k < *nzo; ++k)
        ff[i + sx * (j + sy * k)] = sh3val_(&xo[i], &yo[j], &zo[k], n, x, y, z, f, &cells,
                                            cell_table, successors, box_origin, cell_size,
                                            &radius, radii, coefficients);
}
