/* Calls a few geoscience routines from C: contour levels of a small field,
 * Student t quantiles, bit packing and a Shepard interpolation. */
#include <stdio.h>

#include "geonum.h"

int main(void) {
  /* Contour levels for a 4 x 3 field, about 8 levels. */
  float field[12] = {0.5f, 3.2f, 7.9f, 12.1f, 1.0f, 4.4f, 9.3f, 15.7f, 2.2f, 6.0f, 11.8f, 19.4f};
  int32_t ldf = 4, nf1 = 4, nf2 = 3, nwant = 8, nmax = 20, nlev = 0, iflat = 0;
  float clow = 0.0f, chigh = 0.0f, cstep = 0.0f, clev[20];
  clgen_(field, &ldf, &nf1, &nf2, &clow, &chigh, &cstep, &nwant, &nmax, clev, &nlev, &iflat);
  printf("%d contour levels from %g to %g by %g\n", nlev, clow, chigh, cstep);

  /* Two-sided 95% critical values of Student t. */
  double p[3] = {0.975, 0.975, 0.975}, t[3], df[3] = {5.0, 10.0, 30.0};
  int32_t n = 3, ier = 0;
  dcdfcdftt_(&n, p, t, df, &ier);
  printf("t(0.975; 5, 10, 30) = %.4f %.4f %.4f (ier %d)\n", t[0], t[1], t[2], ier);

  /* Four 12-bit items packed into two words. */
  int32_t packed[2] = {0, 0}, items[4] = {0xABC, 0x123, 0xFFF, 0x001};
  int32_t ibit = 0, nbits = 12, nskip = 0, iter = 4;
  sbytes_(packed, items, &ibit, &nbits, &nskip, &iter);
  printf("packed words %08x %08x\n", (unsigned)packed[0], (unsigned)packed[1]);

  /* Shepard interpolation of f = x + 2y - z from 27 lattice nodes. */
  float x[27], y[27], z[27], f[27];
  int32_t k = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int l = 0; l < 3; ++l, ++k) {
        x[k] = 0.5f * i + 0.01f * j;
        y[k] = 0.5f * j + 0.01f * l;
        z[k] = 0.5f * l + 0.01f * i;
        f[k] = x[k] + 2 * y[k] - z[k];
      }
  int32_t nodes = 27, one = 1, iwk[54];
  float rwk[11 * 27 + 6], xo = 0.3f, yo = 0.6f, zo = 0.4f, ff = 0.0f;
  shgrid_(&nodes, x, y, z, f, &one, &one, &one, &xo, &yo, &zo, &ff, iwk, rwk, &ier);
  printf("shepard at (0.3, 0.6, 0.4): %.4f (exact %.4f, ier %d)\n", ff, 0.3 + 1.2 - 0.4, ier);
  return 0;
}
