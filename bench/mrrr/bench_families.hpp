// Tridiagonal test matrices shared by the eigensolver benchmarks.
#pragma once

#include <cmath>
#include <random>
#include <vector>

namespace bench_families {

struct Matrix {
  std::vector<double> d, e;
};

inline Matrix uniform_random(int n) {
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  Matrix t{std::vector<double>(n), std::vector<double>(n, 0.0)};
  for (double& x : t.d) x = uni(gen);
  for (int i = 0; i + 1 < n; ++i) t.e[i] = uni(gen);
  return t;
}

inline Matrix legendre(int n) {
  Matrix t{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  for (int k = 1; k < n; ++k) t.e[k - 1] = k / std::sqrt((2.0 * k - 1) * (2.0 * k + 1));
  return t;
}

// Copies of W21 glued by sqrt(eps): tight clusters, deep representation trees.
inline Matrix glued_wilkinson(int n) {
  Matrix t{std::vector<double>(n), std::vector<double>(n, 1.0)};
  const double glue = std::sqrt(2.220446049250313e-16);
  for (int i = 0; i < n; ++i) {
    const int k = i % 21;
    t.d[i] = std::fabs(10.0 - k);
    if (k == 20) t.e[i] = glue;
  }
  t.e[n - 1] = 0.0;
  return t;
}

}  // namespace bench_families
