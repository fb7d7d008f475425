// Element-wise Student t probabilities and quantiles over arrays; a failing
// element is reported and the loop goes on, IER keeping the last status.
#include <cstdint>
#include <string>

#include "fortran_text.h"
#include "geo_packages.h"
#include "geonum.h"

namespace {

void apply_cdft(int32_t which, const int32_t *n, double *p, double *t, double *df,
                int32_t *ier) {
  static constexpr char routine_name[] = "CDFT_T";
  for (int32_t i = 0; i < *n; ++i) {
    // Q follows P as it stands before the call, even where P is an output.
    double q = 1.0 - p[i];
    double bound = -999.0;
    cdft_(&which, &p[i], &q, &t[i], &df[i], ier, &bound);
    if (*ier != 0) dcdfterr_(routine_name, ier, sizeof routine_name - 1);
  }
}

}  // namespace

extern "C" void dcdfcdftp_(const int32_t *n, double *p, double *t, double *df, int32_t *ier) {
  apply_cdft(1, n, p, t, df, ier);
}

extern "C" void dcdfcdftt_(const int32_t *n, double *p, double *t, double *df, int32_t *ier) {
  apply_cdft(2, n, p, t, df, ier);
}

extern "C" void dcdfterr_(const char *name, const int32_t *ier, size_t name_len) {
  std::string line(geo::fortran_text(name, name_len));
  if (*ier < 0)
    line += ": bad input parameter, IER=" + std::to_string(*ier);
  else if (*ier == 1)
    line += ": lower bound error";
  else if (*ier == 2)
    line += ": upper bound error";
  else if (*ier == 3)
    line += ": P+Q .ne. 1";
  else
    return;
  geo::print_line(line);
}
