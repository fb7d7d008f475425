// Cluster tasks: a child representation closer to a group of close
// eigenvalues, their refinement in it, and new tasks one level deeper.
// Clusters shared with other processes are computed redundantly by each
// owning process (same inputs, same representation tree), which keeps only
// the vectors it owns: no messages are needed.
#include <algorithm>
#include <cmath>

#include "velor.h"
#include "vlr_tasks.h"

namespace {

constexpr double kEps = 0x1p-52;
constexpr double kRqtol = 0x1p-51;
constexpr double kMinRelGap = 1.0e-3;
constexpr const char* kUnit = "platform/vlr_tasks/cluster_task";

using vlr::load_shared;
using vlr::store_shared;

}  // namespace

extern "C" void VLR_process_c_task(cluster_t* cl, int tid, proc_info* proc, eigvals* Wstruct,
                                   eigvecs* Zstruct, tolerances* tolstruct, workQ_t* workQ,
                                   VLR_counter* num_left, double* work, int* iwork) {
  const std::unique_ptr<cluster_t> payload(cl);
  VLR_rrr* const parent = cl->rrr;
  const int bl_begin = cl->bl_begin, bl_end = cl->bl_end;
  const int in = bl_end - bl_begin + 1;
  const int first = cl->begin, last = cl->end;
  const int size = last - first + 1;
  const int rank = proc->rank;
  const double pivmin = tolstruct->pivmin;
  const double spdiam = cl->spdiam;
  // A tree deeper than the block is big means the clusters stopped splitting.
  VLR_ASSERT(kUnit, cl->depth <= in, "depth <= size of block");

  double* W = Wstruct->W;
  double* Werr = Wstruct->err;
  double* Wgap = Wstruct->gap;
  double* Wshifted = Wstruct->Wshifted;
  const int* local_index = Wstruct->local_index;
  const int* owner = Wstruct->owner;

  // Products of the parent representation, when it does not carry them.
  const double* D = parent->D;
  const double* L = parent->L;
  std::vector<double> parent_products;
  const double* DL = parent->DL;
  const double* DLL = parent->DLL;
  if (DL == nullptr || DLL == nullptr) {
    parent_products.assign(2 * static_cast<size_t>(in), 0.0);
    for (int j = 0; j + 1 < in; ++j) {
      parent_products[j] = D[j] * L[j];
      parent_products[in + j] = parent_products[j] * L[j];
    }
    DL = parent_products.data();
    DLL = parent_products.data() + in;
  }
  const double sigma = L[in - 1];

  // The cluster's eigenvalues, bounds and gaps belong to this task alone;
  // work on private copies and publish them when done.
  std::vector<double> w(size), err(size), gap(size);
  for (int j = 0; j < size; ++j) {
    w[j] = load_shared(&Wshifted[first + j]);
    err[j] = load_shared(&Werr[first + j]);
    gap[j] = load_shared(&Wgap[first + j]);
  }
  const int offset = local_index[first] - 1;  // local copy starts at index 1
  const int p_first = local_index[first], p_last = local_index[last];

  // Tighten the outer eigenvalues so that the cluster bounds are sharp.
  for (int p : {p_first, p_last}) {
    int info = 0;
    xdlarrb_(&in, D, DLL, &p, &p, &kRqtol, &kRqtol, &offset, w.data(), gap.data(), err.data(),
             work, iwork, &pivmin, &spdiam, &in, &info);
  }

  // Child representation L+ D+ L+^T = L D L^T - tau I near the cluster.
  std::vector<double> child(4 * static_cast<size_t>(in), 0.0);
  double* Dplus = child.data();
  double* Lplus = Dplus + in;
  double* DLplus = Lplus + in;
  double* DLLplus = DLplus + in;
  {
    const int one = 1;
    const double lgap = cl->lgap, rgap = gap[size - 1];
    double tau = 0.0;
    int info = 0;
    xdlarrf_(&in, D, L, DL, &one, &size, w.data(), gap.data(), err.data(), &spdiam, &lgap, &rgap,
             &pivmin, &tau, Dplus, Lplus, work, &info);
    Lplus[in - 1] = sigma + tau;
    for (int j = 0; j < size; ++j) {
      double fudge = 3.0 * kEps * std::fabs(w[j]);
      w[j] -= tau;
      fudge += 4.0 * kEps * std::fabs(w[j]);
      err[j] += fudge;
    }
  }
  for (int j = 0; j + 1 < in; ++j) {
    DLplus[j] = Dplus[j] * Lplus[j];
    DLLplus[j] = DLplus[j] * Lplus[j];
  }
  const double child_sigma = Lplus[in - 1];

  // Refine the whole cluster in the child representation.
  {
    int info = 0;
    xdlarrb_(&in, Dplus, DLLplus, &p_first, &p_last, &tolstruct->rtol1, &tolstruct->rtol2,
             &offset, w.data(), gap.data(), err.data(), work, iwork, &pivmin, &spdiam, &in, &info);
    VLR_ASSERT(kUnit, info == 0, "info == 0");
  }
  // The right edge gap may only grow; the left one belongs to the neighbour.
  if (last < bl_end) {
    const double right_edge = load_shared(&W[last + 1]) - load_shared(&Werr[last + 1]);
    gap[size - 1] = std::max(gap[size - 1], right_edge - (w[size - 1] + child_sigma) - err[size - 1]);
  }
  for (int j = 0; j < size; ++j) {
    store_shared(&Wshifted[first + j], w[j]);
    store_shared(&Werr[first + j], err[j]);
    store_shared(&Wgap[first + j], gap[j]);
    store_shared(&W[first + j], w[j] + child_sigma);
  }

  VLR_rrr* const rep = vlr::create_owned_rrr(std::move(child), in, cl->depth);
  VLR_increment_rrr_dependencies(rep);  // held while children are created

  const int max_run = std::max(1, Zstruct->nz / std::max(1, proc->nthreads));
  auto left_gap_of = [&](int j) { return j == 0 ? cl->lgap : gap[j - 1]; };
  // Owned singletons are collected into runs [run_first, run_last].
  int run_first = -1, run_last = -1;
  auto emit_run = [&]() {
    if (run_first < 0) return;
    VLR_increment_rrr_dependencies(rep);
    VLR_insert_task_at_back(workQ->s_queue,
                            VLR_create_s_task(first + run_first, first + run_last, cl->depth + 1,
                                              bl_begin, bl_end, spdiam, left_gap_of(run_first), rep));
    run_first = run_last = -1;
  };

  int child_first = 0;
  for (int j = 0; j < size; ++j) {
    if (j != size - 1 && gap[j] < kMinRelGap * std::fabs(w[j])) continue;
    const int child_last = j;
    if (child_first == child_last) {
      // Singleton: eigenvalues of other processes need nothing more.
      if (owner[first + j] == rank) {
        if (run_first >= 0 && run_last - run_first + 1 >= max_run) emit_run();
        if (run_first < 0) run_first = j;
        run_last = j;
      } else {
        emit_run();
      }
    } else {
      emit_run();
      int left_rank = proc->nranks - 1, right_rank = 0;
      bool mine = false;
      for (int k = child_first; k <= child_last; ++k) {
        const int o = owner[first + k];
        if (o < 0) continue;
        left_rank = std::min(left_rank, o);
        right_rank = std::max(right_rank, o);
        mine = mine || o == rank;
      }
      if (mine) {
        VLR_increment_rrr_dependencies(rep);
        task_t* task = VLR_create_c_task(first + child_first, first + child_last, cl->depth + 1,
                                         bl_begin, bl_end, spdiam, left_gap_of(child_first),
                                         cl->my_begin, cl->my_end, left_rank, right_rank, rep);
        vlr::queue_cluster_task(workQ, task, left_rank, right_rank);
      }
    }
    child_first = j + 1;
  }
  emit_run();

  VLR_set_parent_processed_flag(rep);
  VLR_try_destroy_rrr(rep);
  VLR_try_destroy_rrr(parent);
}

extern "C" void VLR_process_r_queue(int tid, proc_info* proc, eigvals* Wstruct, eigvecs* Zstruct,
                                    tolerances* tolstruct, workQ_t* workQ, VLR_counter* num_left,
                                    double* work, int* iwork) {
  task_t* task = VLR_remove_task_at_front(workQ->r_queue);
  if (task == nullptr) return;
  const std::unique_ptr<task_t> owned(task);
  VLR_ASSERT(kUnit, task->flag == 1, "task->flag == 1");
  VLR_process_c_task(static_cast<cluster_t*>(task->data), tid, proc, Wstruct, Zstruct, tolstruct,
                     workQ, num_left, work, iwork);
}
