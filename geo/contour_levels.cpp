// clgen_: evenly spaced contour levels, with a "nice" interval (one
// significant digit) when none is given, from the field's range when no
// range is given.  Arithmetic is single precision throughout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "geonum.h"

namespace {

struct Range {
  float low, high;
};

// Minimum and maximum over the used part of the field, skipping special
// values when the contouring package asks for it; FLD(1,1) when nothing is left.
Range field_range(const float *fld, int32_t ldf, int32_t nf1, int32_t nf2) {
  const bool skip_special = conre1_.special_switch != 0;
  const float special = conre1_.special_value;
  bool found = false;
  Range r{fld[0], fld[0]};
  for (int32_t j = 0; j < nf2; ++j)
    for (int32_t i = 0; i < nf1; ++i) {
      const float v = fld[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * ldf];
      if (skip_special && v == special) continue;
      if (!found) {
        r = {v, v};
        found = true;
      }
      r.low = std::min(r.low, v);
      r.high = std::max(r.high, v);
    }
  return r;
}

}  // namespace

extern "C" void clgen_(const float *fld, const int32_t *ldf, const int32_t *nf1,
                       const int32_t *nf2, float *clow, float *chigh, float *cstep,
                       const int32_t *nwant, const int32_t *nmax, float *clev, int32_t *nlev,
                       int32_t *iflat) {
  *iflat = 0;
  float glo = *clow, ha = *chigh;
  if (*chigh < *clow) std::swap(glo, ha);
  const bool from_field = *clow == *chigh;
  if (from_field) {
    if (*clow != 0.0f) {
      *nlev = 0;
      if (*nmax < 1) return;
      clev[0] = *clow;
      *nlev = 1;
      return;
    }
    if (*nf1 < 1 || *nf2 < 1 || *ldf < *nf1) {
      *nlev = 0;
      return;
    }
    const Range r = field_range(fld, *ldf, *nf1, *nf2);
    glo = r.low;
    ha = r.high;
    if (glo >= ha) {
      *iflat = 1;
      *nlev = 1;
      *clow = glo;
      return;
    }
  }

  float step = *cstep;
  if (!(step > 0.0f)) {
    // Wanted count, or the magnitude of a negative CSTEP; at least one.
    const float crat = step == 0.0f ? static_cast<float>(std::max<int32_t>(*nwant, 1))
                                    : std::max(-step, 1.0f);
    const float r = (ha - glo) / crat;
    // A range that is not a positive finite number has no interval.
    if (!(r > 0.0f) || !std::isfinite(r)) {
      *nlev = 0;
      return;
    }
    // The +5000 shift makes truncation act as floor for negative logarithms.
    const float e = std::trunc(std::log10(r) + 5000.0f) - 5000.0f;
    const float p = std::pow(10.0f, e);
    step = std::trunc(r / p) * p;
  }
  if (from_field) {
    glo = std::trunc(glo / step) * step;
    ha = std::trunc(ha / step) * step * (1.0f + std::copysign(1.0e-6f, ha));
  }
  int32_t count = 0;
  for (int32_t k = 1; k <= *nmax; ++k) {
    const float c = glo + static_cast<float>(k - 1) * step;
    if (!(c <= ha)) break;
    clev[count++] = c;
  }
  *nlev = count;
  *cstep = step;
  if (count > 0) {
    *clow = clev[0];
    *chigh = clev[count - 1];
  }
}
