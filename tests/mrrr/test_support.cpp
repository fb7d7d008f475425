/*
 * Measures how far computed eigenvectors are from orthonormal by letting BLAS form their Gram
 * matrix and comparing it with the identity.
 */
#include "test_support.h"

extern "C" void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k,
                       const double* alpha, const double* a, const int* lda, const double* b,
                       const int* ldb, const double* beta, double* c, const int* ldc, size_t,
                       size_t);

namespace mrrr_test {

double max_orthogonality_error(const std::vector<double>& z, int n, int ldz, int m) {
  if (m == 0) return 0.0;
  std::vector<double> g(static_cast<size_t>(m) * m);
  const double one = 1.0, zero = 0.0;
  // Only the first n rows of each ldz-long column enter the product; the trailing 1, 1 are
  // Fortran's hidden string lengths.
  dgemm_("T", "N", &m, &m, &n, &one, z.data(), &ldz, z.data(), &ldz, &zero, g.data(), &m, 1, 1);
  double worst = 0.0;
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < m; ++i)
      worst = std::max(worst, std::fabs(g[i + static_cast<size_t>(j) * m] - (i == j ? 1.0 : 0.0)));
  return worst;
}

}  // namespace mrrr_test
