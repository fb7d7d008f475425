// All eigenpairs of a symmetric tridiagonal matrix with the threaded MRRR
// driver, once on one thread and once on two, with the accuracy figures a
// user checks: the largest residual ||T z - lambda z|| and the largest
// departure from orthogonality |Z^T Z - I|, both in units of n * eps * ||T||
// (resp. n * eps), and the error of the eigenvalues against the exact ones.
//
//   parallel_eigen_demo [n] [threads]
//
// The matrix is the Legendre matrix (d = 0, e_k = k / sqrt(4k^2 - 1)): its
// eigenvalues are the Gauss-Legendre nodes, well separated in the middle and
// crowded at the ends, and its eigenvectors spread over all rows.
#include <velor_parallel.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

extern "C" void dsyrk_(const char *uplo, const char *trans, const int *n, const int *k,
                       const double *alpha, const double *a, const int *lda, const double *beta,
                       double *c, const int *ldc, std::size_t, std::size_t);

namespace {

struct Run {
  int status = 0, m = 0;
  double seconds = 0;
  std::vector<double> w, z;
};

Run solve(const std::vector<double> &d, const std::vector<double> &e, int threads) {
  const int n = static_cast<int>(d.size());
  Run r;
  r.w.assign(n, 0.0);
  r.z.assign(static_cast<std::size_t>(n) * n, 0.0);
  std::vector<int> isuppz(2 * static_cast<std::size_t>(n));
  int nz = 0, first = 0;
  const auto start = std::chrono::steady_clock::now();
  r.status = velor_stemr_parallel('A', n, d.data(), e.data(), 0, 0, 0, 0, threads, 0, 1, &r.m, &nz,
                                  &first, r.w.data(), r.z.data(), n, n, isuppz.data());
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

// Largest Gauss-Legendre node error, by Newton's method on P_n from each
// computed eigenvalue (the recurrence gives P_n and its derivative).
double node_error(const std::vector<double> &w) {
  const int n = static_cast<int>(w.size());
  double worst = 0;
  for (double x0 : w) {
    double x = x0;
    for (int it = 0; it < 3; ++it) {
      double p0 = 1, p1 = x;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2.0 * k - 1) * x * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      const double dp = n * (x * p1 - p0) / (x * x - 1);
      x -= p1 / dp;
    }
    worst = std::max(worst, std::abs(x - x0));
  }
  return worst;
}

}  // namespace

int main(int argc, char **argv) {
  const int n = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1500;
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  std::vector<double> d(n, 0.0), e(n, 0.0);
  for (int k = 1; k < n; ++k) e[k - 1] = k / std::sqrt(4.0 * k * k - 1.0);
  std::printf("Legendre matrix of order %d, all eigenpairs\n", n);

  Run runs[2];
  const int counts[2] = {1, threads};
  for (int i = 0; i < 2; ++i) {
    std::printf("  %d thread(s) ...", counts[i]);
    std::fflush(stdout);
    runs[i] = solve(d, e, counts[i]);
    if (runs[i].status != 0 || runs[i].m != n) {
      std::printf(" failed with status %d\n", runs[i].status);
      return 1;
    }
    std::printf(" %.3f s\n", runs[i].seconds);
  }
  const Run &r = runs[1];
  std::printf("  speed-up with %d threads: %.2f\n", threads, runs[0].seconds / r.seconds);
  std::printf("  same eigenvalues on 1 and %d threads: %s\n", threads,
              runs[0].w == r.w ? "yes (bitwise)" : "no");

  // ||T|| <= max row sum; residuals of every pair.
  const double eps = std::numeric_limits<double>::epsilon();
  double tnorm = 0;
  for (int i = 0; i < n; ++i) tnorm = std::max(tnorm, (i > 0 ? e[i - 1] : 0) + e[i]);
  double residual = 0;
  for (int j = 0; j < n; ++j) {
    const double *z = &r.z[static_cast<std::size_t>(j) * n];
    for (int i = 0; i < n; ++i) {
      const double tz = (i > 0 ? e[i - 1] * z[i - 1] : 0) + d[i] * z[i] + (i + 1 < n ? e[i] * z[i + 1] : 0);
      residual = std::max(residual, std::abs(tz - r.w[j] * z[i]));
    }
  }
  // Z^T Z - I, lower triangle.
  std::vector<double> g(static_cast<std::size_t>(n) * n, 0.0);
  const double one = 1, zero = 0;
  dsyrk_("L", "T", &n, &n, &one, r.z.data(), &n, &zero, g.data(), &n, 1, 1);
  double orth = 0;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i)
      orth = std::max(orth, std::abs(g[i + static_cast<std::size_t>(j) * n] - (i == j ? 1 : 0)));

  std::printf("  max |T z - lambda z|   = %.2e  (%.3f n eps ||T||)\n", residual,
              residual / (n * eps * tnorm));
  std::printf("  max |Z^T Z - I|        = %.2e  (%.3f n eps)\n", orth, orth / (n * eps));
  std::printf("  max eigenvalue error   = %.2e  (against the Gauss-Legendre nodes)\n",
              node_error(r.w));
  // The solver's accuracy bounds: a small multiple of n eps (singletons are
  // accepted down to a relative gap of 1e-3, so orthogonality is measured
  // against at least 1000 eps).
  const double bound = 4.0;
  const bool ok = residual <= bound * n * eps * tnorm &&
                  orth <= bound * std::max(n, 1000) * eps;
  std::printf("  %s\n", ok ? "accuracy within 4 n eps: ok" : "ACCURACY NOT WITHIN 4 n eps");
  return ok ? 0 : 1;
}
