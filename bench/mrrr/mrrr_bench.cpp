// Timing driver: xdstemr_ against LAPACK's divide and conquer (dstevd, all
// eigenpairs) and root-free QR (dsterf, eigenvalues only) on the same
// matrices, one thread, in one run. Prints a table with the time ratios.
// Times are CPU times of the calling thread: on a shared machine they do not
// count the time the process waits for a core, which wall times do.
//
//   OPENBLAS_NUM_THREADS=1 mrrr_bench [n ...]      (default 1000 2000 4000 8000)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "velor.h"

extern "C" {
// The trailing size_t is the hidden length of the Fortran character argument jobz; dsterf_ takes
// no character argument and so has none.
void dstevd_(const char* jobz, const int* n, double* d, double* e, double* z, const int* ldz,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info, size_t);
void dsterf_(const int* n, double* d, double* e, int* info);
}

#include "bench_families.hpp"

namespace {

using bench_families::Matrix;
using bench_families::glued_wilkinson;
using bench_families::uniform_random;
using bench_families::legendre;

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Work that `f` hands to other threads would not be counted, which is why the usage line limits
// the BLAS to one thread.
double seconds(const std::function<void()>& f) {
  const double t0 = thread_cpu_seconds();
  f();
  return thread_cpu_seconds() - t0;
}

// Best of `reps` runs (fewer for the largest orders to keep the run short).
double best_of(int reps, const std::function<void()>& f) {
  // Larger than any real time, so the first run replaces it; `reps` must be at least 1 or this
  // value is returned.
  double best = 1e300;
  for (int r = 0; r < reps; ++r) best = std::min(best, seconds(f));
  return best;
}

// Returns the best CPU time of xdstemr_ for all eigenpairs, or for the eigenvalues alone when
// `vectors` is false. `*orth_err` is written only when vectors are computed and the pointer is not
// null.
double stemr(const Matrix& t, bool vectors, int reps, double* orth_err) {
  const int n = static_cast<int>(t.d.size());
  std::vector<double> w(n), z(vectors ? static_cast<size_t>(n) * n : 1);
  std::vector<int> isuppz(2 * n);
  const int lwork = 18 * n, liwork = 10 * n, ldz = n, nzc = vectors ? n : 1;
  std::vector<double> work(lwork);
  std::vector<int> iwork(liwork);
  int m = 0, info = 0;
  // Range "A" asks for the whole spectrum, so these bounds and indices are mere placeholders.
  const double vl = 0, vu = 0;
  const int il = 0, iu = 0;
  const char jobz = vectors ? 'V' : 'N';
  const double time = best_of(reps, [&] {
    // Each run starts from new copies, because the call gets writable arrays and a later
    // repetition must see the same matrix. The copies are timed too, but cost only O(n).
    std::vector<double> d = t.d, e = t.e;
    int tryrac = 1;
    xdstemr_(&jobz, "A", &n, d.data(), e.data(), &vl, &vu, &il, &iu, &m, w.data(), z.data(), &ldz,
             &nzc, isuppz.data(), &tryrac, work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
  });
  // Reports the state left by the last repetition. The time is still returned, so the table row
  // appears below the message.
  if (info != 0 || m != n) std::printf("  xdstemr_ INFO = %d, M = %d\n", info, m);
  if (orth_err != nullptr && vectors) {
    // Sampled orthogonality: 32 columns against all others.
    double worst = 0.0;
    // The stride keeps the check near 32*n dot products instead of n*n. For n = 1000 it is 31,
    // giving columns 0, 31, ..., 992; below n = 64 it is 1 and every column is checked.
    for (int a = 0; a < n; a += std::max(1, n / 32))
      for (int b = 0; b < n; ++b) {
        double s = 0.0;
        // Columns are stored one after another, n entries each. The cast makes the offset 64-bit,
        // since a product of two ints could overflow for large orders.
        for (int i = 0; i < n; ++i) s += z[i + static_cast<size_t>(a) * n] * z[i + static_cast<size_t>(b) * n];
        // A column against itself should give 1 and against another 0, so this catches poor
        // normalization as well as lost orthogonality.
        worst = std::max(worst, std::fabs(s - (a == b ? 1.0 : 0.0)));
      }
    *orth_err = worst / (n * 2.220446049250313e-16);
  }
  return time;
}

double stevd(const Matrix& t, int reps) {
  const int n = static_cast<int>(t.d.size());
  // Workspace that divide and conquer needs with vectors, quadratic in n: for n = 1000 it is
  // 1,004,001 doubles and 5,003 ints.
  const int lwork = 1 + 4 * n + n * n, liwork = 3 + 5 * n, ldz = n;
  std::vector<double> z(static_cast<size_t>(n) * n), work(lwork);
  std::vector<int> iwork(liwork);
  int info = 0;
  const double time = best_of(reps, [&] {
    std::vector<double> d = t.d, e = t.e;
    dstevd_("V", &n, d.data(), e.data(), z.data(), &ldz, work.data(), &lwork, iwork.data(), &liwork,
            &info, 1);
  });
  if (info != 0) std::printf("  dstevd INFO = %d\n", info);
  return time;
}

// dsterf overwrites the diagonal with the eigenvalues and destroys the off-diagonal, so every
// repetition works on fresh copies.
double sterf(const Matrix& t, int reps) {
  const int n = static_cast<int>(t.d.size());
  int info = 0;
  return best_of(reps, [&] {
    std::vector<double> d = t.d, e = t.e;
    dsterf_(&n, d.data(), e.data(), &info);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1000, 2000, 4000, 8000};
  struct Family {
    const char* name;
    Matrix (*make)(int);
  };
  const Family families[] = {{"random", uniform_random}, {"legendre", legendre},
                             {"glued_wilkinson", glued_wilkinson}};
  std::printf("%-16s %6s | %10s %10s %7s | %10s %10s %7s | %8s\n", "family", "n", "stemr V", "dstevd",
              "ratio", "stemr N", "dsterf", "ratio", "orth/neps");
  for (const Family& f : families) {
    // Reset for each family, so growth is never computed across two different kinds of matrix.
    double previous_v = 0.0;
    int previous_n = 0;
    for (int n : sizes) {
      const Matrix t = f.make(n);
      const int reps = n <= 2000 ? 3 : 1;
      double orth = 0.0;
      const double tv = stemr(t, true, reps, &orth);
      const double td = stevd(t, reps);
      const double tn = stemr(t, false, reps, nullptr);
      const double tf = sterf(t, reps);
      // Ratios below 1 mean xdstemr_ was faster than the LAPACK routine beside it.
      std::printf("%-16s %6d | %9.3fs %9.3fs %7.2f | %9.4fs %9.4fs %7.2f | %8.2f", f.name, n, tv, td,
                  tv / td, tn, tf, tn / tf, orth);
      // Shown only when the order is exactly twice the one before it. A factor near 4 then means
      // quadratic cost and near 8 cubic cost.
      if (previous_n > 0 && n == 2 * previous_n) std::printf("   growth x%.2f", tv / previous_v);
      std::printf("\n");
      // Large orders run for a long time, so each finished row is pushed out at once.
      std::fflush(stdout);
      previous_v = tv;
      previous_n = n;
    }
  }
  return 0;
}
