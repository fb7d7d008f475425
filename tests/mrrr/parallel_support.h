// Shared by the parallel eigensolver tests: wanted-range selection, the
// gathered result of all processes and its accuracy check against the
// bisection reference of test_support.h (same bounds as the sequential tests).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "test_support.h"

namespace mrrr_test {

struct WantedRange {
  char range = 'A';
  double vl = 0.0, vu = 0.0;
  int il = 0, iu = 0;
  int first = 0, count = 0;  // expected window into the ascending reference
};

inline double one_norm(const Tridiagonal& t) {
  double r = 0.0;
  const int n = t.n();
  for (int i = 0; i < n; ++i)
    r = std::max(r, std::fabs(t.d[i]) + (i > 0 ? std::fabs(t.e[i - 1]) : 0.0) +
                        (i + 1 < n ? std::fabs(t.e[i]) : 0.0));
  return r;
}

// 'A' all; 'I' the middle half; 'V' an interval cut in the widest gaps near
// the first and third fifth of the spectrum (count from Sturm counts).
inline WantedRange wanted_range(const Tridiagonal& t, const std::vector<double>& ref, char range) {
  const int n = t.n();
  WantedRange s;
  s.range = range;
  if (range == 'A') {
    s.count = n;
  } else if (range == 'I') {
    s.il = n / 4 + 1;
    s.iu = std::max(s.il, (3 * n) / 4);
    s.first = s.il - 1;
    s.count = s.iu - s.il + 1;
  } else {
    const double norm = one_norm(t) > 0.0 ? one_norm(t) : 1.0;
    if (n < 3) {
      s.vl = ref[0] - norm;
      s.vu = ref[n - 1] + norm;
    } else {
      auto widest_gap_near = [&](int centre) {
        int best = std::clamp(centre, 0, n - 2);
        for (int k = std::max(0, centre - 8); k <= std::min(n - 2, centre + 8); ++k)
          if (ref[k + 1] - ref[k] > ref[best + 1] - ref[best]) best = k;
        return best;
      };
      const int a = widest_gap_near(n / 5), b = widest_gap_near((3 * n) / 5);
      s.vl = 0.5 * (ref[a] + ref[a + 1]);
      s.vu = 0.5 * (ref[b] + ref[b + 1]);
      if (s.vu <= s.vl) {
        s.vl = ref[0] - norm;
        s.vu = ref[n - 1] + norm;
      }
    }
    const int below_vl = sturm_count(t, std::nextafter(s.vl, 1e308));
    const int below_vu = sturm_count(t, std::nextafter(s.vu, 1e308));
    s.first = below_vl;
    s.count = below_vu - below_vl;
  }
  return s;
}

// All processes' eigenpairs, in global order.
struct Gathered {
  int m = 0;
  std::vector<double> w, z;
  std::vector<int> isuppz;
};

// Bounds in units of max(50, n)*eps*|T| (eigenvalues, residuals) and
// max(1000, n)*eps (orthogonality), as for the sequential solver.
inline void check_gathered(const Tridiagonal& t, const std::vector<double>& ref,
                           const WantedRange& s, const Gathered& g) {
  const int n = t.n();
  ASSERT_EQ(g.m, s.count);
  const double norm = one_norm(t);
  const double scale_n = std::max(50, n) * kEps * norm;
  double worst_w = 0.0;
  for (int j = 0; j < g.m; ++j) {
    if (j > 0) {
      EXPECT_LE(g.w[j - 1], g.w[j] + 4.0 * scale_n) << "out of order at " << j;
    }
    worst_w = std::max(worst_w, std::fabs(g.w[j] - ref[s.first + j]));
  }
  EXPECT_LE(norm > 0 ? worst_w / scale_n : worst_w, 4.0);
  if (g.m == 0) return;
  const int ldz = std::max(1, n);
  EXPECT_LE(max_residual(t, g.w, g.z, ldz, g.m) / (norm > 0 ? scale_n : 1.0), 4.0);
  EXPECT_LE(max_orthogonality_error(g.z, n, ldz, g.m) / (std::max(1000, n) * kEps), 4.0);
  int outside = 0, bad_support = 0;
  for (int j = 0; j < g.m; ++j) {
    const int lo = g.isuppz[2 * j], hi = g.isuppz[2 * j + 1];
    if (lo < 1 || hi > n || lo > hi) ++bad_support;
    for (int i = 1; i <= n; ++i)
      if ((i < lo || i > hi) && g.z[(i - 1) + static_cast<size_t>(j) * ldz] != 0.0) ++outside;
  }
  EXPECT_EQ(bad_support, 0);
  EXPECT_EQ(outside, 0) << "non-zero entries outside the support";
}

}  // namespace mrrr_test
