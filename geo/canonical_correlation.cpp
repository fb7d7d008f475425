// Canonical correlation between a left set (MP variables) and a right set
// (MQ variables): dcancorxy_ assembles the data and the correlation matrix,
// dcanorx_ solves R22^-1 R21 R11^-1 R12 b = lambda b and derives the tests.
// Variable names follow the matrix blocks of that equation.
#include <cmath>
#include <cstddef>
#include <vector>

#include "geo_packages.h"
#include "geonum.h"

namespace {

using Matrix = std::vector<double>;  // column-major

std::size_t packed_index(std::size_t i, std::size_t j) {
  return i <= j ? i + j * (j + 1) / 2 : j + i * (i + 1) / 2;
}

}  // namespace

extern "C" void dcanorx_(const int32_t *n, const int32_t *mp_ptr, const int32_t *mq_ptr,
                         const double *rr, double *roots, double *wlam, double *canr,
                         double *chisq, int32_t *ndf, double *coefr, double *coefl, double *r) {
  // The work area `r` of the classic layout is replaced by local storage.
  (void)r;
  const int32_t mp = *mp_ptr, mq = *mq_ptr;
  if (mp < 1 || mq < 1) return;
  const std::size_t p = static_cast<std::size_t>(mp), q = static_cast<std::size_t>(mq);

  // Blocks of the correlation matrix: R11 (left), R21 (right x left), R22.
  Matrix r11(p * p), r21(q * p), r22(q * q);
  for (std::size_t j = 0; j < p; ++j)
    for (std::size_t i = 0; i < p; ++i) r11[i + j * p] = rr[packed_index(i, j)];
  for (std::size_t j = 0; j < p; ++j)
    for (std::size_t i = 0; i < q; ++i) r21[i + j * q] = rr[packed_index(p + i, j)];
  for (std::size_t j = 0; j < q; ++j)
    for (std::size_t i = 0; i < q; ++i) r22[i + j * q] = rr[packed_index(p + i, p + j)];

  // R11 := R11^-1; a singular block leaves it partly reduced, as the
  // classic procedure does (the determinant is not tested).
  std::vector<double> pivot_rows(p), pivot_cols(p);
  double determinant = 0.0;
  dminvx_(r11.data(), mp_ptr, &determinant, pivot_rows.data(), pivot_cols.data());

  // S := R11^-1 R12 (p x q), with R12 = R21'.
  Matrix s(p * q, 0.0);
  for (std::size_t j = 0; j < q; ++j)
    for (std::size_t k = 0; k < p; ++k) {
      const double r12_kj = r21[j + k * q];
      for (std::size_t i = 0; i < p; ++i) s[i + j * p] += r11[i + k * p] * r12_kj;
    }
  // T := R21 S (q x q).
  Matrix t(q * q, 0.0);
  for (std::size_t j = 0; j < q; ++j)
    for (std::size_t k = 0; k < p; ++k) {
      const double skj = s[k + j * p];
      for (std::size_t i = 0; i < q; ++i) t[i + j * q] += r21[i + k * q] * skj;
    }

  Matrix eigenvectors(q * q);
  dnrootx_(mq_ptr, t.data(), r22.data(), roots, eigenvectors.data());

  const double nobs = *n;
  for (std::size_t i = 0; i < q; ++i) {
    if (!(roots[i] > 0.0)) break;
    canr[i] = std::sqrt(roots[i]);
    double lambda = 1.0;
    for (std::size_t j = i; j < q; ++j) lambda *= 1.0 - roots[j];
    wlam[i] = lambda;
    chisq[i] = -(nobs - 0.5 * static_cast<double>(mp + mq + 1)) * std::log(lambda);
    ndf[i] = static_cast<int32_t>((p - i) * (q - i));
    for (std::size_t k = 0; k < q; ++k) coefr[k + i * q] = eigenvectors[k + i * q];
    // Left coefficients: S b_i / canr_i.
    for (std::size_t k = 0; k < p; ++k) {
      double sum = 0.0;
      for (std::size_t j = 0; j < q; ++j) sum += s[k + j * p] * eigenvectors[j + i * q];
      coefl[k + i * p] = sum / canr[i];
    }
  }
}

extern "C" void dcancorxy_(const int32_t *nobs, const int32_t *mq, const int32_t *mp,
                           const int32_t *m, const int32_t *, const int32_t *, const int32_t *k,
                           const double *right_data, const double *left_data, int32_t *ndf,
                           double *canr, double *roots, double *wlam, double *chisq,
                           double *coefr, double *coefl, double *rr, double *work_data,
                           double *work, const int32_t *lrr, int32_t *ier) {
  *ier = 0;
  // Without consistent sizes the data could not be assembled within the
  // caller's arrays; without room for the packed matrix it could not be held.
  if (*nobs < 1 || *mq < 1 || *mp < 1 || *m != *mp + *mq) {
    *ier = -1;
    return;
  }
  if (*lrr < static_cast<long long>(*m) * (*m + 1) / 2) {
    *ier = -2;
    return;
  }
  const std::size_t rows = static_cast<std::size_t>(*nobs);
  const std::size_t q = static_cast<std::size_t>(*mq), p = static_cast<std::size_t>(*mp);
  for (std::size_t i = 0; i < q; ++i) {
    ndf[i] = 0;
    canr[i] = roots[i] = wlam[i] = chisq[i] = 0.0;
  }
  for (int32_t i = 0; i < *k; ++i) coefr[i] = coefl[i] = 0.0;

  // Left set first, then the right set.
  for (std::size_t j = 0; j < p; ++j)
    for (std::size_t i = 0; i < rows; ++i) work_data[i + j * rows] = left_data[i + j * rows];
  for (std::size_t j = 0; j < q; ++j)
    for (std::size_t i = 0; i < rows; ++i)
      work_data[i + (p + j) * rows] = right_data[i + j * rows];

  const double missing = 1.0e20;
  dcrmssm_(work_data, nobs, m, nobs, m, &missing, rr, lrr, ier);
  dcanorx_(nobs, mp, mq, rr, roots, wlam, canr, chisq, ndf, coefr, coefl, work);
}
