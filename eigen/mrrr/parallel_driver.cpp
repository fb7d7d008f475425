// Parallel tridiagonal eigensolver: root representations and eigenvalues,
// then the threaded eigenvector stage for this process's share of the wanted
// eigenpairs. One worker runs the sequential root stage (eigenvalues by
// dqds); several threads or processes build the same root representations
// and split the eigenvalues among themselves (multisection).
#include "parallel_driver.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "parallel_eigenvalues.h"
#include "velor.h"
#include "velor_parallel.h"

namespace {

// Eigenpairs of rank `rank` among K wanted ones split over nranks processes:
// the same rule as the eigenvector stage's assignment.
struct Share {
  int first = 0, count = 0;
};

Share share_of(int wanted, int nranks, int rank) {
  const int chunk = wanted / nranks, rem = wanted % nranks;
  int next = 0;
  Share mine;
  for (int p = 0; p <= rank; ++p) {
    const int start = next;
    const int take = std::max(1, chunk + (p < rem ? 1 : 0));
    const int last = p == nranks - 1 ? wanted - 1 : std::min(start + take - 1, wanted - 1);
    mine = Share{start, std::max(0, last - start + 1)};
    next = std::min(last + 1, wanted);
  }
  return mine;
}

int argument_error(char range, int n, const double* d, const double* e, double vl, double vu,
                   int il, int iu, int nthreads, int rank, int nranks, const int* m,
                   const int* nz, const int* myfirst, const double* w, const double* z, int ldz,
                   int nzc, const int* isuppz) {
  const char r = static_cast<char>(std::toupper(static_cast<unsigned char>(range)));
  if (r != 'A' && r != 'V' && r != 'I') return -1;
  if (n < 0) return -2;
  // Non-finite entries would only surface deep inside the stages.
  auto finite = [](const double* x, int count) {
    return std::all_of(x, x + count, [](double v) { return std::isfinite(v); });
  };
  if (n > 0 && (d == nullptr || !finite(d, n))) return -3;
  if (n > 1 && (e == nullptr || !finite(e, n - 1))) return -4;
  if (r == 'V' && n > 0 && !std::isfinite(vl)) return -5;
  if (r == 'V' && n > 0 && !(vu > vl && std::isfinite(vu))) return -6;
  if (r == 'I' && n > 0 && (il < 1 || il > n)) return -7;
  if (r == 'I' && n > 0 && (iu < il || iu > n)) return -8;
  if (nthreads < 1) return -9;
  if (nranks < 1) return -11;
  if (rank < 0 || rank >= nranks) return -10;
  if (m == nullptr) return -12;
  if (nz == nullptr) return -13;
  if (myfirst == nullptr) return -14;
  if (nzc != -1 && n > 0 && w == nullptr) return -15;
  if (nzc != -1 && n > 0 && z == nullptr) return -16;
  if (ldz < std::max(1, n)) return -17;
  if (nzc < -1) return -18;
  if (nzc != -1 && n > 0 && isuppz == nullptr) return -19;
  return 0;
}

// The sequential solver's root stage: representations and all eigenvalues
// (dqds) in one call.
int sequential_root_stage(int n, std::vector<double>& D, std::vector<double>& E,
                          std::vector<double>& E2, double thresh, double rtol1, double rtol2,
                          velor::RootStage& root) {
  root.reset(n);
  std::vector<double> work(12 * static_cast<size_t>(n));
  std::vector<int> iwork(7 * static_cast<size_t>(n));
  double lo = 0.0, hi = 0.0;
  int dummy_il = 1, dummy_iu = n, all = 0, info = 0;
  root.isplit[0] = n;  // the order-1 case leaves the splitting to the caller
  xdlarre_("A", &n, &lo, &hi, &dummy_il, &dummy_iu, D.data(), E.data(), E2.data(), &rtol1, &rtol2,
           &thresh, &root.nsplit, root.isplit.data(), &all, root.W.data(), root.err.data(),
           root.gap.data(), root.block.data(), root.local_index.data(), root.gers.data(),
           &root.pivmin, work.data(), iwork.data(), &info, 1);
  if (info != 0) return 10 + std::abs(info);
  if (all != n) return 10 + 1;
  return 0;
}

}  // namespace

int velor::stemr_parallel(char range, int n, const double* d, const double* e, double vl,
                          double vu, int il, int iu, int nthreads, int rank, int nranks, int* m,
                          int* nz, int* myfirst, double* w, double* z, int ldz, int nzc,
                          int* isuppz, ProcessExchange* exchange) {
  int bad = argument_error(range, n, d, e, vl, vu, il, iu, nthreads, rank, nranks, m, nz, myfirst,
                           w, z, ldz, nzc, isuppz);
  if (exchange != nullptr) bad = exchange->agree(bad, n, nzc == -1);
  if (bad != 0) return bad;
  const char r = static_cast<char>(std::toupper(static_cast<unsigned char>(range)));
  *m = *nz = *myfirst = 0;
  if (n == 0) return 0;

  std::vector<double> D(d, d + n), E(n, 0.0);
  if (n > 1) std::copy(e, e + n - 1, E.begin());

  // Scale into the safe range, as the sequential driver does.
  const double safmin = xdlamch_("Safe minimum", 12);
  const double eps = xdlamch_("Precision", 9);
  const double smlnum = safmin / eps;
  const double rmin = std::sqrt(smlnum);
  const double rmax = std::min(std::sqrt(1.0 / smlnum), 1.0 / std::sqrt(std::sqrt(safmin)));
  double scale = 1.0;
  const double tnrm = xdlanst_("M", &n, D.data(), E.data(), 1);
  if (tnrm > 0.0 && tnrm < rmin) scale = rmin / tnrm;
  else if (tnrm > rmax) scale = rmax / tnrm;
  if (scale != 1.0) {
    for (double& x : D) x *= scale;
    for (double& x : E) x *= scale;
  }
  const double wl = vl * scale, wu = vu * scale;

  if (nzc == -1) {
    // Column query: this process's share of the wanted count. For a value
    // range the count comes from a Sturm count; the eigenvalues computed later
    // may place one more at an end of the interval, hence one spare column.
    int wanted = n, spare = 0;
    if (r == 'I') {
      wanted = iu - il + 1;
    } else if (r == 'V') {
      int lcnt = 0, rcnt = 0, info = 0;
      xdlarrc_("T", &n, &wl, &wu, D.data(), E.data(), &safmin, &wanted, &lcnt, &rcnt, &info, 1);
      spare = 1;
    }
    *nz = std::min(n, share_of(wanted, nranks, rank).count + spare);
    return 0;
  }

  // Root representations and all eigenvalue approximations (the wanted ones
  // are picked by rank afterwards, so that every row has its eigenvalue).
  // Relative splitting only where the matrix warrants relative accuracy.
  int relative = 1;
  xdlarrr_(&n, D.data(), E.data(), &relative);
  const double thresh = relative == 0 ? eps : -eps;
  std::vector<double> E2(n, 0.0);
  for (int j = 0; j + 1 < n; ++j) E2[j] = E[j] * E[j];
  const double rtol1 = std::sqrt(eps);
  const double rtol2 = std::max(std::sqrt(eps) * 5.0e-3, 4.0 * eps);
  velor::RootStage root;
  const int processes = exchange != nullptr ? nranks : 1;
  if (nthreads == 1 && processes == 1) {
    if (const int status = sequential_root_stage(n, D, E, E2, thresh, rtol1, rtol2, root))
      return status;
  } else {
    // Every worker builds the same representations and computes its share
    // of the eigenvalues, with the error bounds dqds would give them.
    int status = velor::root_representations(n, D.data(), E.data(), E2.data(), thresh, root);
    if (status != 0) status = 10 + std::abs(status);
    const velor::Positions mine = velor::worker_positions(n, processes, exchange ? rank : 0);
    if (status == 0)
      status = velor::root_eigenvalues(D.data(), E.data(), root, mine.first, mine.last, nthreads);
    if (exchange != nullptr) status = exchange->share(status, n, root.W.data(), root.err.data());
    if (status != 0) return status;
    velor::root_gaps(E.data(), root);
  }
  const int nsplit = root.nsplit;
  std::vector<double>& W = root.W;
  std::vector<int>& isplit = root.isplit;
  std::vector<int>& block = root.block;
  std::vector<int> owner(n, -1), column(n, -1);

  // Wanted ranks il..iu among the eigenvalues of T.
  int wil = 1, wiu = n;
  if (r == 'I') {
    wil = il;
    wiu = iu;
  } else if (r == 'V') {
    std::vector<double> lambda(n);
    for (int k = 0; k < n; ++k) lambda[k] = E[isplit[block[k] - 1] - 1] + W[k];
    std::sort(lambda.begin(), lambda.end());
    wil = static_cast<int>(std::upper_bound(lambda.begin(), lambda.end(), wl) - lambda.begin()) + 1;
    wiu = static_cast<int>(std::upper_bound(lambda.begin(), lambda.end(), wu) - lambda.begin());
  }
  const int wanted = wiu - wil + 1;
  *m = std::max(0, wanted);
  if (wanted <= 0) return 0;
  const Share mine = share_of(wanted, nranks, rank);
  if (nzc < mine.count) return -18;

  proc_info proc{rank, nranks, nullptr, nthreads};
  tridiag tri{n, D.data(), E.data(), nsplit, isplit.data()};
  double vl_copy = wl, vu_copy = wu;
  eigvals vals{n,           &vl_copy,          &vu_copy,     &wil,          &wiu,
               W.data(),    root.err.data(),   root.gap.data(), root.local_index.data(),
               block.data(), owner.data(),     nullptr,      root.gers.data()};
  eigvecs vecs{ldz, 0, z, isuppz, column.data()};
  tolerances tol{thresh, rtol1, rtol2, root.pivmin};
  int nzp = 0, myfirstp = 0;
  plarrv(&proc, &tri, &vals, &vecs, &tol, &nzp, &myfirstp);
  *nz = nzp;
  *myfirst = myfirstp;

  const double unscale = 1.0 / scale;
  for (int k = 0; k < n; ++k)
    if (owner[k] == rank) w[column[k]] = scale == 1.0 ? W[k] : W[k] * unscale;

  // Refined eigenvalues of different blocks may swap order: sort the local
  // pairs, vectors and supports following.
  if (nsplit > 1) {
    for (int j = 0; j + 1 < nzp; ++j) {
      int best = j;
      for (int k = j + 1; k < nzp; ++k)
        if (w[k] < w[best]) best = k;
      if (best == j) continue;
      std::swap(w[j], w[best]);
      std::swap_ranges(z + static_cast<size_t>(j) * ldz, z + static_cast<size_t>(j) * ldz + n,
                       z + static_cast<size_t>(best) * ldz);
      std::swap(isuppz[2 * j], isuppz[2 * best]);
      std::swap(isuppz[2 * j + 1], isuppz[2 * best + 1]);
    }
  }
  return 0;
}

extern "C" int velor_stemr_parallel(char range, int n, const double* d, const double* e,
                                    double vl, double vu, int il, int iu, int nthreads, int rank,
                                    int nranks, int* m, int* nz, int* myfirst, double* w,
                                    double* z, int ldz, int nzc, int* isuppz) {
  return velor::stemr_parallel(range, n, d, e, vl, vu, il, iu, nthreads, rank, nranks, m, nz,
                               myfirst, w, z, ldz, nzc, isuppz, nullptr);
}
