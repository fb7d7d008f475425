// All eigenpairs of symmetric tridiagonal matrices: dsteqr_x_ (implicit QL/QR
// with vectors) side by side with the other tridiagonal solvers a caller could
// pick, on the same matrices, with each result's accuracy.
//
//   OPENBLAS_NUM_THREADS=1 bench_qr [n ...]      (default n = 1000 2000)
#include <qrx.h>
#ifdef QRX_BENCH_WITH_MRRR
#include <velor.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <time.h>
#include <vector>

extern "C" {
void dstevd_(const char *jobz, const int *n, double *d, double *e, double *z, const int *ldz,
             double *work, const int *lwork, int *iwork, const int *liwork, int *info, size_t);
// Two character arguments, hence two hidden lengths at the end.
void dsyrk_(const char *uplo, const char *trans, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *beta, double *c, const int *ldc, size_t,
            size_t);
}

namespace {

// `d` holds the n diagonal entries and `e` the n - 1 off-diagonal ones, so n must be at least 1.
struct Matrix {
  std::string family;
  std::vector<double> d, e;
};

Matrix random_uniform(int n) {
  // The fixed seed makes runs repeatable; adding n gives each order its own sequence rather than a
  // longer piece of the same one.
  std::mt19937_64 rng(2024 + n);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix t{"random", std::vector<double>(n), std::vector<double>(n - 1)};
  for (double &x : t.d) x = u(rng);
  for (double &x : t.e) x = u(rng);
  return t;
}

// Eigenvectors spread over the whole matrix; nothing deflates.
Matrix legendre(int n) {
  Matrix t{"legendre", std::vector<double>(n, 0.0), std::vector<double>(n - 1)};
  // The Jacobi matrix of the Legendre polynomials, whose eigenvalues are the Gauss-Legendre nodes.
  // The entries start at 1/sqrt(3), about 0.577, and fall towards 0.5.
  for (int k = 1; k < n; ++k) t.e[k - 1] = k / std::sqrt((2.0 * k - 1.0) * (2.0 * k + 1.0));
  return t;
}

// Copies of W21 glued by sqrt(eps): tight clusters.
Matrix glued_wilkinson(int n) {
  Matrix t{"glued_wilkinson", std::vector<double>(n), std::vector<double>(n - 1, 1.0)};
  const double glue = std::sqrt(std::numeric_limits<double>::epsilon());
  // Each block of 21 rows runs 10, 9, ..., 0, ..., 9, 10 down the diagonal.
  for (int i = 0; i < n; ++i) t.d[i] = std::abs(i % 21 - 10);
  // Replaces the coupling after the last row of each copy. For n = 42 only e[20] changes: index 41
  // would lie past the last entry, e[40].
  for (int i = 20; i < n - 1; i += 21) t.e[i] = glue;
  return t;
}

// `w` and `z` are judged only when `info` is 0, and an empty `z` means there are no full vectors
// to check. Column j of `z` belongs to `w[j]`.
struct Result {
  double seconds = 0;
  int info = 0;
  std::vector<double> w, z;
};

// Residual max|T z - w z| / (n eps |T|) and orthogonality max|Z^T Z - I| / (n eps).
void accuracy(const Matrix &t, const Result &r, double &res, double &orth) {
  const int n = static_cast<int>(t.d.size());
  const double eps = std::numeric_limits<double>::epsilon();
  double tnorm = 0, worst = 0;
  // The infinity norm of T, its largest absolute row sum; the first and last rows have only one
  // neighbour.
  for (int i = 0; i < n; ++i)
    tnorm = std::max(tnorm, std::abs(t.d[i]) + (i > 0 ? std::abs(t.e[i - 1]) : 0) +
                                (i + 1 < n ? std::abs(t.e[i]) : 0));
  for (int j = 0; j < n; ++j) {
    const double *zj = &r.z[static_cast<size_t>(j) * n];
    for (int i = 0; i < n; ++i) {
      // Row i of T times the vector, using only its three nonzero entries, so the residual of all
      // pairs costs O(n^2).
      double tz = t.d[i] * zj[i];
      if (i > 0) tz += t.e[i - 1] * zj[i - 1];
      if (i + 1 < n) tz += t.e[i] * zj[i + 1];
      worst = std::max(worst, std::abs(tz - r.w[j] * zj[i]));
    }
  }
  res = worst / (n * eps * tnorm);
  std::vector<double> g(static_cast<size_t>(n) * n);
  const double one = 1.0, zero = 0.0;
  // Forms Z^T Z with beta = 0, filling only the upper triangle. The loop below therefore stops at
  // i = j; the entries under the diagonal are still the initial zeros.
  dsyrk_("U", "T", &n, &n, &one, r.z.data(), &n, &zero, g.data(), &n, 1, 1);
  double o = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i)
      o = std::max(o, std::abs(g[static_cast<size_t>(j) * n + i] - (i == j ? 1.0 : 0.0)));
  orth = o / (n * eps);
}

// CPU seconds of the calling thread: every solver here runs in it, and the
// figure stays meaningful on a machine shared with other jobs.
double seconds_of(const std::function<void()> &run) {
  timespec start{}, stop{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  run();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &stop);
  // The nanosecond difference may be negative and still adds up: from 1 s 900,000,000 ns to 2 s
  // 100,000,000 ns gives 1 - 0.8 = 0.2 s.
  return double(stop.tv_sec - start.tv_sec) + 1e-9 * double(stop.tv_nsec - start.tv_nsec);
}

Result run_steqr(const Matrix &t) {
  const int n = static_cast<int>(t.d.size());
  Result r;
  // The solver works in place: `w` goes in as the diagonal and comes out as the eigenvalues.
  r.w = t.d;
  std::vector<double> e = t.e, work(std::max(1, 2 * n - 2));
  r.z.assign(static_cast<size_t>(n) * n, 0.0);
  // The rotations are applied to whatever `z` holds, so it must start as the identity to end up as
  // the eigenvectors of T itself.
  for (int i = 0; i < n; ++i) r.z[static_cast<size_t>(i) * n + i] = 1.0;
  r.seconds = seconds_of([&] {
    dsteqr_x_("V", &n, &n, r.w.data(), e.data(), r.z.data(), &n, work.data(), &r.info, 1);
  });
  return r;
}

// Only the first row of the eigenvector matrix (M = 1), as for Gauss
// quadrature weights: the rotations then cost O(n^2) in all.
Result run_steqr_first_row(const Matrix &t) {
  const int n = static_cast<int>(t.d.size()), m = 1;
  Result r;
  r.w = t.d;
  std::vector<double> e = t.e, work(std::max(1, 2 * n - 2));
  r.z.assign(static_cast<size_t>(n), 0.0);
  // The first row of the identity. With M = 1 the array is a 1 x n matrix, so its leading
  // dimension is 1 as well.
  r.z[0] = 1.0;
  r.seconds = seconds_of([&] {
    dsteqr_x_("V", &m, &n, r.w.data(), e.data(), r.z.data(), &m, work.data(), &r.info, 1);
  });
  // The empty array also tells main to print dashes instead of calling accuracy, which would index
  // a full n x n matrix.
  r.z.clear();  // one row: no residual or orthogonality to report
  return r;
}

// Unlike run_steqr, `z` is pure output here, so its starting zeros do not matter. Copies and
// workspace are set up before the clock starts.
Result run_stevd(const Matrix &t) {
  const int n = static_cast<int>(t.d.size());
  Result r;
  r.w = t.d;
  std::vector<double> e = t.e;
  r.z.assign(static_cast<size_t>(n) * n, 0.0);
  // The n*n term dominates: for n = 2000 this is 4,008,001 doubles, about 32 MB, on top of `z`.
  const int lwork = 1 + 4 * n + n * n, liwork = 3 + 5 * n;
  std::vector<double> work(lwork);
  std::vector<int> iwork(liwork);
  r.seconds = seconds_of([&] {
    dstevd_("V", &n, r.w.data(), e.data(), r.z.data(), &n, work.data(), &lwork, iwork.data(),
            &liwork, &r.info, 1);
  });
  return r;
}

#ifdef QRX_BENCH_WITH_MRRR
Result run_stemr(const Matrix &t) {
  const int n = static_cast<int>(t.d.size());
  Result r;
  r.w.assign(n, 0.0);
  // The eigenvalues come back in `w`, separate from the diagonal, so `d` needs its own writable
  // copy.
  std::vector<double> d = t.d, e = t.e;
  e.push_back(0.0);  // the driver wants N entries of E
  r.z.assign(static_cast<size_t>(n) * n, 0.0);
  std::vector<int> isuppz(2 * static_cast<size_t>(n));
  const double vl = 0, vu = 0;
  const int il = 0, iu = 0;
  int m = 0, tryrac = 1, lwork = -1, liwork = -1, iquery = 0;
  double query = 0;
  // With both lengths at -1 this call is a workspace query: it only puts the needed sizes into
  // `query` and `iquery`, and it stays outside the timed region.
  xdstemr_("V", "A", &n, d.data(), e.data(), &vl, &vu, &il, &iu, &m, r.w.data(), r.z.data(), &n,
           &n, isuppz.data(), &tryrac, &query, &lwork, &iquery, &liwork, &r.info, 1, 1);
  lwork = static_cast<int>(query);
  liwork = iquery;
  std::vector<double> work(std::max(lwork, 1));
  std::vector<int> iwork(std::max(liwork, 1));
  r.seconds = seconds_of([&] {
    xdstemr_("V", "A", &n, d.data(), e.data(), &vl, &vu, &il, &iu, &m, r.w.data(), r.z.data(),
             &n, &n, isuppz.data(), &tryrac, work.data(), &lwork, iwork.data(), &liwork, &r.info,
             1, 1);
  });
  // A marker of this program for a run that reports success but finds fewer than n pairs. It makes
  // main print the info value and skip accuracy, which expects n columns.
  if (r.info == 0 && m != n) r.info = -1000;
  return r;
}
#endif

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 2000};

  struct Solver {
    const char *name;
    Result (*run)(const Matrix &);
  };
  std::vector<Solver> solvers = {
      {"dsteqr_x_", run_steqr}, {"dsteqr_x_ M=1", run_steqr_first_row}, {"dstevd", run_stevd}};
#ifdef QRX_BENCH_WITH_MRRR
  // Added only when the build has the library, so the header and every row gain the column
  // together.
  solvers.push_back({"xdstemr_", run_stemr});
#endif

  std::printf("All eigenpairs, one thread: CPU seconds under each solver, residual/(n eps |T|), "
              "|Z'Z-I|/(n eps)\n");
  std::printf("%-16s %5s", "family", "n");
  for (const Solver &s : solvers) std::printf(" | %13s %6s %6s", s.name, "resid", "orth");
  std::printf("\n");
  for (int n : sizes) {
    // The generators size `e` as n - 1, so order 0 would ask for a negative length, and order 1
    // has no off-diagonal. An argument that is not a number becomes 0 through atoi and is skipped
    // here too.
    if (n < 2) continue;
    for (const Matrix &t : {random_uniform(n), legendre(n), glued_wilkinson(n)}) {
      std::printf("%-16s %5d", t.family.c_str(), n);
      std::fflush(stdout);
      for (const Solver &s : solvers) {
        // Each solver gets the same const matrix and copies it. The result is freed before the
        // next solver starts, so only one n x n `z` is held at a time.
        const Result r = s.run(t);
        double res = 0, orth = 0;
        if (r.info != 0)
          std::printf(" | %13.3f info=%-6d", r.seconds, r.info);
        else if (r.z.empty())
          std::printf(" | %13.3f %6s %6s", r.seconds, "-", "-");
        else {
          // Runs after the solver's clock has stopped, so the O(n^3) product in it does not affect
          // the reported seconds.
          accuracy(t, r, res, orth);
          std::printf(" | %13.3f %6.2f %6.2f", r.seconds, res, orth);
        }
        std::fflush(stdout);
      }
      std::printf("\n");
    }
  }
  return 0;
}
