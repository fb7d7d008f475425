// Singleton task: the eigenvectors of a run of well-separated eigenvalues
// from twisted factorizations of one representation, each eigenvalue refined
// by Rayleigh-quotient correction or bisection until its vector is accurate.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "twisted_batch.h"
#include "velor.h"
#include "velor_parallel.h"
#include "vlr_tasks.h"

namespace {

constexpr const char* kUnit = "src/process_s_task";
constexpr double kEps = 0x1p-52;
constexpr double kRqtol = 0x1p-51;
constexpr int kMaxPasses = 10;

using vlr::load_shared;
using vlr::store_shared;

// The lane batches of the singleton tasks of one thread: allocated once,
// released when the thread leaves the queue loop.
struct Batches {
  velor::TwistedBatch first_calls, next_calls;
};
thread_local Batches thread_batches;

}  // namespace

void velor::release_singleton_batches() { thread_batches = Batches{}; }

extern "C" void* VLR_process_s_task(void* singleton, int tid, proc_info* proc, eigvals* Wstruct,
                                    eigvecs* Zstruct, tolerances* tolstruct,
                                    VLR_counter* num_left, double* work, int* iwork) {
  const std::unique_ptr<singleton_t> payload(static_cast<singleton_t*>(singleton));
  const int begin = payload->begin, end = payload->end;
  const int bl_begin = payload->bl_begin, bl_end = payload->bl_end;
  const double spdiam = payload->spdiam;
  VLR_rrr* const rrr = payload->rrr;

  const int n = Wstruct->n;
  const int in = bl_end - bl_begin + 1;
  double* W = Wstruct->W;
  double* Werr = Wstruct->err;
  double* Wgap = Wstruct->gap;
  double* Wshifted = Wstruct->Wshifted;
  const int* local_index = Wstruct->local_index;
  const int* owner = Wstruct->owner;
  const int* column = Zstruct->column;
  const size_t ldz = static_cast<size_t>(Zstruct->ldz);
  double* Z = Zstruct->Z;
  int* support = Zstruct->support;

  const double* D = rrr->D;
  const double* L = rrr->L;
  const double* DL = rrr->DL;
  const double* DLL = rrr->DLL;
  const double sigma = L[in - 1];
  const double tol = 4.0 * std::log(static_cast<double>(in)) * kEps;
  const double pivmin = tolstruct->pivmin;

  // The gap of eigenvalue i and the support cut-off of its vector.
  auto gap_of = [&](int i) {
    const double lambda = load_shared(&Wshifted[i]), err = load_shared(&Werr[i]);
    const double edge = kEps * std::max(std::fabs(lambda - err), std::fabs(lambda + err));
    const double lgap =
        i == bl_begin ? edge : (i == begin ? payload->lgap : load_shared(&Wgap[i - 1]));
    const double rgap = i == bl_end ? edge : load_shared(&Wgap[i]);
    const double gap = std::min(lgap, rgap);
    return std::pair{gap, (i == bl_begin || i == bl_end) ? 0.0 : gap * kEps};
  };

  // Twisted factorizations of the next singletons of this process, computed
  // together (see twisted_batch.h): their first ones, and the next ones at
  // the shifts and twist indices those are expected to lead to. Each lane is
  // looked up by eigenvalue, shift and twist index, so a lane whose guess did
  // not come true is simply not used.
  velor::TwistedBatch& first_calls = thread_batches.first_calls;
  velor::TwistedBatch& next_calls = thread_batches.next_calls;
  first_calls.clear();
  next_calls.clear();
  const int lanes = velor::TwistedBatch::width();
  std::vector<double> batch_lambda(lanes), guess_z(in > 1 ? in : 0);
  std::vector<int> batch_index(lanes), batch_twist(lanes);
  auto factor_ahead = [&](int from) {
    int k = 0;
    for (int i = from; i <= end && k < lanes; ++i) {
      if (owner[i] != proc->rank) continue;
      batch_index[k] = i;
      batch_lambda[k] = load_shared(&Wshifted[i]);
      batch_twist[k] = 0;
      ++k;
    }
    first_calls.clear();
    next_calls.clear();
    if (k > 1)
      first_calls.factor(in, D, L, DL, DLL, batch_lambda.data(), batch_twist.data(),
                         batch_index.data(), k);
  };
  auto factor_next = [&](int i, double lambda, int twist) {
    velor::factor_with_guesses(
        first_calls, next_calls, in, D, L, DL, DLL, pivmin, i, lambda, twist,
        [&](int waiting) { return gap_of(waiting).second; }, guess_z.data(), work);
  };

  int count = 0;
  for (int i = begin; i <= end; ++i) {
    if (owner[i] != proc->rank) continue;
    ++count;
    const int c = column[i];
    double* zc = Z + static_cast<size_t>(c) * ldz;
    int* isuppz = support + 2 * static_cast<size_t>(c);
    std::fill(zc, zc + n, 0.0);
    if (in == 1) {
      zc[bl_begin] = 1.0;
      isuppz[0] = isuppz[1] = bl_begin + 1;
      continue;
    }

    double lambda = load_shared(&Wshifted[i]);
    const double err_i = load_shared(&Werr[i]);
    double left = lambda - err_i, right = lambda + err_i;
    const int indeig = local_index[i];
    const auto [gap, gaptol] = gap_of(i);
    const double saved_gap = load_shared(&Wgap[i]);
    store_shared(&Wgap[i], gap);

    int r = 0;
    int isupmn = in, isupmx = 1;
    bool used_bisection = false, used_rq = false, need_bisection = false;
    double best_resid = 0.0, best_lambda = 0.0;
    int negcnt = 0;
    double ztz = 0.0, mingma = 0.0, nrminv = 0.0, resid = 0.0, rqcorr = 0.0;
    const int one = 1;
    if (first_calls.holds(i, lambda, 0) < 0) factor_ahead(i);
    auto twisted = [&]() {
      const int wantnc = used_bisection ? 0 : 1;
      const auto [batch, lane] =
          velor::find_lane(first_calls, next_calls, i, lambda, r, factor_next);
      if (batch != nullptr) {
        batch->complete(lane, D, L, DL, DLL, pivmin, gaptol, zc + bl_begin, wantnc != 0, &negcnt,
                        &ztz, &mingma, &r, isuppz, &nrminv, &resid, &rqcorr, work);
        return;
      }
      xdlar1v_(&in, &one, &in, &lambda, D, L, DL, DLL, &pivmin, &gaptol, zc + bl_begin, &wantnc,
               &negcnt, &ztz, &mingma, &r, isuppz, &nrminv, &resid, &rqcorr, work);
    };
    bool second_step_check = false;
    for (int pass = 1;; ++pass) {
      twisted();
      if (pass == 1 || resid < best_resid) {
        best_resid = resid;
        best_lambda = lambda;
      }
      isupmn = std::min(isupmn, isuppz[0]);
      isupmx = std::max(isupmx, isuppz[1]);

      if (used_bisection) {
        second_step_check = true;
        break;
      }
      if (resid <= tol * gap || std::fabs(rqcorr) <= kRqtol * std::fabs(lambda)) break;

      // Rayleigh-quotient correction when it points the right way and stays
      // inside the bracket, else bisection.
      const double sgndef = indeig <= negcnt ? -1.0 : 1.0;
      if (rqcorr * sgndef >= 0.0 && lambda + rqcorr <= right && lambda + rqcorr >= left) {
        used_rq = true;
        if (sgndef == 1.0) left = lambda;
        else right = lambda;
        store_shared(&Wshifted[i], 0.5 * (left + right));
        lambda += rqcorr;
      } else {
        need_bisection = true;
      }

      bool bisect = false;
      if (kRqtol * std::fabs(lambda) > right - left) {
        used_bisection = true;  // the next pass computes the final vector
        if (pass == kMaxPasses) {
          second_step_check = true;
          break;
        }
        bisect = need_bisection;
      } else if (pass == kMaxPasses - 1) {
        bisect = true;
      } else if (pass == kMaxPasses) {
        break;
      } else {
        bisect = need_bisection;
      }
      if (!bisect) continue;

      // Bisection on private copies: the shared entries are read by
      // neighbouring tasks meanwhile.
      double w_i = load_shared(&Wshifted[i]), gap_i = 0.0, err_b = load_shared(&Werr[i]);
      const int offset = indeig - 1;
      const double rtol1 = 0.0;
      int info = 0;
      xdlarrb_(&in, D, DLL, &indeig, &indeig, &rtol1, &kRqtol, &offset, &w_i, &gap_i, &err_b, work,
               iwork, &pivmin, &spdiam, &r, &info);
      VLR_ASSERT(kUnit, info == 0, "info == 0");
      store_shared(&Wshifted[i], w_i);
      store_shared(&Werr[i], err_b);
      lambda = w_i;
      used_bisection = true;
      r = 0;
    }
    if (second_step_check && used_rq && used_bisection && resid >= best_resid) {
      lambda = best_lambda;
      twisted();
    }

    store_shared(&Wshifted[i], lambda);
    // Support in 1-based rows of T; clear what the iteration's support shrank from.
    isuppz[0] += bl_begin;
    isuppz[1] += bl_begin;
    isupmn += bl_begin;
    isupmx += bl_begin;
    const int zfrom = isuppz[0], zto = isuppz[1];
    for (int row = isupmn; row < zfrom; ++row) zc[row - 1] = 0.0;
    for (int row = zto + 1; row <= isupmx; ++row) zc[row - 1] = 0.0;
    velor_dscal(zto - zfrom + 1, nrminv, zc + (zfrom - 1), 1);
    const double w_t = lambda + sigma;
    store_shared(&W[i], w_t);
    if (i < end) {
      const double next = load_shared(&W[i + 1]) - load_shared(&Werr[i + 1]);
      store_shared(&Wgap[i], std::max(saved_gap, next - w_t - load_shared(&Werr[i])));
    }
  }

  VLR_decrement_counter(num_left, count);
  VLR_try_destroy_rrr(rrr);
  return nullptr;
}
