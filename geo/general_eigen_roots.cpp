// dnrootx_: eigenvalues and eigenvectors of inv(B)*A for symmetric A and
// positive definite B, by whitening with B's eigen decomposition and a
// symmetric eigenproblem in the whitened space.
#include <cmath>
#include <cstddef>
#include <vector>

#include "geonum.h"

extern "C" void dnrootx_(const int32_t *m_ptr, double *a, double *b, double *xl, double *x) {
  const int32_t m = *m_ptr;
  if (m < 1) return;
  const std::size_t mm = static_cast<std::size_t>(m);
  const auto full = [mm](double *p, std::size_t i, std::size_t j) -> double & {
    return p[i + j * mm];
  };
  const auto packed_index = [](std::size_t i, std::size_t j) { return i + j * (j + 1) / 2; };

  // B's upper triangle packed in place: packed positions never pass the
  // full-storage positions they are read from.
  for (std::size_t j = 0; j < mm; ++j)
    for (std::size_t i = 0; i <= j; ++i) b[packed_index(i, j)] = full(b, i, j);
  const int32_t with_vectors = 0;
  deigenx_(b, x, &m, &with_vectors);

  // V = X * diag(1 / sqrt|lambda|), stored over B.
  std::vector<double> scale(mm);
  for (std::size_t j = 0; j < mm; ++j) scale[j] = 1.0 / std::sqrt(std::fabs(b[packed_index(j, j)]));
  for (std::size_t j = 0; j < mm; ++j)
    for (std::size_t i = 0; i < mm; ++i) full(b, i, j) = full(x, i, j) * scale[j];

  // C = V' * A * V, packed into A once A*V is formed.
  std::vector<double> av(mm * mm, 0.0);
  for (std::size_t j = 0; j < mm; ++j)
    for (std::size_t k = 0; k < mm; ++k) {
      const double vkj = full(b, k, j);
      for (std::size_t i = 0; i < mm; ++i) av[i + j * mm] += full(a, i, k) * vkj;
    }
  for (std::size_t j = 0; j < mm; ++j)
    for (std::size_t i = 0; i <= j; ++i) {
      double sum = 0.0;
      for (std::size_t k = 0; k < mm; ++k) sum += full(b, k, i) * av[k + j * mm];
      a[packed_index(i, j)] = sum;
    }
  deigenx_(a, x, &m, &with_vectors);
  for (std::size_t j = 0; j < mm; ++j) xl[j] = a[packed_index(j, j)];

  // Eigenvectors of inv(B)*A: V * W, each column scaled to unit length.
  std::vector<double> vw(mm * mm, 0.0);
  for (std::size_t j = 0; j < mm; ++j)
    for (std::size_t k = 0; k < mm; ++k) {
      const double wkj = full(x, k, j);
      for (std::size_t i = 0; i < mm; ++i) vw[i + j * mm] += full(b, i, k) * wkj;
    }
  for (std::size_t j = 0; j < mm; ++j) {
    double norm2 = 0.0;
    for (std::size_t i = 0; i < mm; ++i) norm2 += vw[i + j * mm] * vw[i + j * mm];
    const double inv_norm = 1.0 / std::sqrt(norm2);
    for (std::size_t i = 0; i < mm; ++i) full(x, i, j) = vw[i + j * mm] * inv_norm;
  }
}
