// Threaded eigenvector stage: hands the wanted eigenvectors out to the
// processes, splits this process's share into singleton and cluster tasks and
// lets every thread, the calling one included, work the queues empty.
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "twisted_batch.h"
#include "velor_parallel.h"
#include "vlr_tasks.h"

namespace {

// Turns the root representations and approximate eigenvalues into eigenvectors. plarrv sorts the
// eigenvalues of T, gives consecutive chunks to the ranks through owner and column, starts the
// helper threads, and only then lets init_workQ group this rank's eigenvalues into tasks. The
// threads run empty_workQ until the shared counter num_left, which starts at this rank's number of
// eigenvectors, reaches zero. Since tasks can run while init_workQ is still cutting blocks, it
// reads and writes W, Werr, Wgap and Wshifted through load_shared and store_shared.
constexpr const char* kUnit = "src/plarrv";
// Smallest right gap, relative to the shifted eigenvalue, at which two neighbours count as
// separated: for an eigenvalue of 2.0 a gap of 0.003 separates and one of 0.001 does not.
constexpr double kMinRelGap = 1.0e-3;
// Fraction of a block's average gap, spdiam / (isize - 1), above which a large cluster may be cut:
// spdiam 10 and isize 11 give a threshold of 0.8.
constexpr double kClusterSplitFactor = 0.8;

using vlr::load_shared;
using vlr::store_shared;

// Sort key of one eigenvalue; pos leads from the sorted order back to its entry in W, owner and
// column.
struct sort_item_t {
  double lambda;  // eigenvalue of T
  int local_index;
  int block;
  int pos;  // 0-based position in W
};

// Arguments of one thread. The thread owns this record, but the pointers in it are borrowed and
// must stay valid until the thread has been joined.
struct auxarg3_t {
  int tid;
  proc_info* proc;
  eigvals* Wstruct;
  eigvecs* Zstruct;
  tolerances* tolstruct;
  workQ_t* workQ;
  VLR_counter* num_left;
};

// Same block: by in-block index. Different blocks: by eigenvalue, equal ones
// by in-block index and then by block number, so that the order is total
// (two blocks with identical spectra tie on value and index).
int cmpa(const void* a1, const void* a2) {
  const auto* x = static_cast<const sort_item_t*>(a1);
  const auto* y = static_cast<const sort_item_t*>(a2);
  if (x->block == y->block) return x->local_index - y->local_index;
  if (x->lambda < y->lambda) return -1;
  if (x->lambda > y->lambda) return 1;
  // Each process sorts for itself and qsort is not stable, so a tie left open here could give the
  // processes different orders and thus conflicting owners.
  if (x->local_index != y->local_index) return x->local_index < y->local_index ? -1 : 1;
  return x->block < y->block ? -1 : 1;
}

// The caller hands the result to empty_workQ, which deletes it.
auxarg3_t* create_auxarg3(int tid, proc_info* proc, eigvals* Wstruct, eigvecs* Zstruct,
                          tolerances* tolstruct, workQ_t* workQ, VLR_counter* num_left) {
  auto* arg = new (std::nothrow) auxarg3_t{tid, proc, Wstruct, Zstruct, tolstruct, workQ, num_left};
  VLR_ASSERT(kUnit, arg != nullptr, "arg != ((void *)0)");
  return arg;
}

// Queue loop of every thread: remote clusters first, then singletons, then
// local clusters, until this process's eigenvectors are all computed.
void* empty_workQ(void* argin) {
  const std::unique_ptr<auxarg3_t> arg(static_cast<auxarg3_t*>(argin));
  const int tid = arg->tid;
  proc_info* proc = arg->proc;
  eigvals* Wstruct = arg->Wstruct;
  eigvecs* Zstruct = arg->Zstruct;
  tolerances* tolstruct = arg->tolstruct;
  workQ_t* workQ = arg->workQ;
  VLR_counter* num_left = arg->num_left;
  const size_t n = static_cast<size_t>(std::max(Wstruct->n, 1));

  // Scratch space belongs to the thread and is reused from task to task, so tasks on different
  // threads do not share it.
  const std::unique_ptr<double[]> work(new (std::nothrow) double[4 * n]);
  VLR_ASSERT(kUnit, work != nullptr, "work != ((void *)0)");
  const std::unique_ptr<int[]> iwork(new (std::nothrow) int[2 * n]);
  VLR_ASSERT(kUnit, iwork != nullptr, "iwork != ((void *)0)");

  // The counter, not empty queues, ends the loop: init_workQ may not have queued anything yet, and
  // a cluster still in progress on another thread may lead to more tasks.
  while (VLR_get_counter_value(num_left) > 0) {
    VLR_process_r_queue(tid, proc, Wstruct, Zstruct, tolstruct, workQ, num_left, work.get(),
                        iwork.get());
    if (task_t* task = VLR_remove_task_at_front(workQ->s_queue)) {
      const std::unique_ptr<task_t> owned(task);
      VLR_ASSERT(kUnit, task->flag == 0, "task->flag == 0");
      VLR_process_s_task(task->data, tid, proc, Wstruct, Zstruct, tolstruct, num_left,
                         work.get(), iwork.get());
      // Going back to the top serves the remote queue again before another local task is taken.
      continue;
    }
    if (task_t* task = VLR_remove_task_at_front(workQ->c_queue)) {
      const std::unique_ptr<task_t> owned(task);
      VLR_ASSERT(kUnit, task->flag == 1, "task->flag == 1");
      VLR_process_c_task(static_cast<cluster_t*>(task->data), tid, proc, Wstruct, Zstruct,
                         tolstruct, workQ, num_left, work.get(), iwork.get());
      continue;
    }
    // Nothing queued while others still produce work: let them run.
    std::this_thread::yield();
  }
  velor::release_singleton_batches();
  return nullptr;
}

// Owned storage of the stage's temporaries.
struct PthreadAttr {
  pthread_attr_t attr;
  PthreadAttr() {
    pthread_attr_init(&attr);
    // plarrv joins its helpers, so they must not be detached.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
    pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
  }
  ~PthreadAttr() { pthread_attr_destroy(&attr); }
  PthreadAttr(const PthreadAttr&) = delete;
  PthreadAttr& operator=(const PthreadAttr&) = delete;
};

struct WorkQueue {
  workQ_t q{VLR_create_empty_queue(), VLR_create_empty_queue(), VLR_create_empty_queue()};
  // Runs at the end of plarrv's inner scope, after the join, when no helper can still reach the
  // queues.
  ~WorkQueue() {
    VLR_destroy_queue(q.r_queue);
    VLR_destroy_queue(q.s_queue);
    VLR_destroy_queue(q.c_queue);
  }
};

struct CounterHandle {
  VLR_counter* c;
  explicit CounterHandle(int value) : c(VLR_create_counter(value)) {}
  ~CounterHandle() { VLR_destroy_counter(c); }
  // A copy would destroy the same counter twice.
  CounterHandle(const CounterHandle&) = delete;
  CounterHandle& operator=(const CounterHandle&) = delete;
};

// Task creation for every block holding eigenvalues of this process, while
// the workers already run.
void init_workQ(proc_info* proc, tridiag* Dstruct, eigvals* Wstruct, int nz, workQ_t* workQ) {
  const int rank = proc->rank, nranks = proc->nranks;
  double* D = Dstruct->D;
  double* E = Dstruct->E;
  const int* isplit = Dstruct->isplit;
  double* W = Wstruct->W;
  double* Werr = Wstruct->err;
  double* Wgap = Wstruct->gap;
  const double* Wshifted = Wstruct->Wshifted;
  const double* gers = Wstruct->gers;
  const int* owner = Wstruct->owner;
  // Longest run of singletons put into one task, about one thread's share: 100 eigenvectors on 4
  // threads give 25, while 3 on 8 threads round down to 0 and are raised to 1.
  const int max_size = std::max(1, nz / std::max(1, proc->nthreads));

  int ibegin = 0;
  for (int jbl = 0; jbl < Dstruct->nsplit; ++jbl) {
    const int iend = isplit[jbl] - 1;
    const int isize = iend - ibegin + 1;
    // The last E entry of a block holds its shift, not an off-diagonal element.
    const double sigma = E[iend];
    const int bl_begin = ibegin;
    ibegin = iend + 1;

    // Gerschgorin bounds over all rows of the block but its last.
    double gl = gers[2 * bl_begin], gu = gers[2 * bl_begin + 1];
    for (int i = bl_begin + 1; i < iend; ++i) {
      gl = std::min(gl, gers[2 * i]);
      gu = std::max(gu, gers[2 * i + 1]);
    }
    const double spdiam = gu - gl;

    // One contiguous range is enough: the sort keeps a block's eigenvalues in index order and a
    // rank takes a consecutive chunk of it, so its positions within a block are adjacent even when
    // other blocks interleave.
    int my_begin = -1, my_end = -1;
    for (int i = bl_begin; i <= iend; ++i) {
      if (owner[i] == rank) {
        my_begin = i;
        my_end = i;
        while (my_end + 1 <= iend && owner[my_end + 1] == rank) ++my_end;
        break;
      }
    }
    // W of a skipped block stays relative to its shift; stemr_parallel reads back only the entries
    // this rank owns.
    if (my_begin < 0) continue;

    // Root representation, shared by the block's singleton tasks.
    double* DL = static_cast<double*>(std::malloc(sizeof(double) * isize));
    VLR_ASSERT(kUnit, DL != nullptr, "DL != ((void *)0)");
    double* DLL = static_cast<double*>(std::malloc(sizeof(double) * isize));
    VLR_ASSERT(kUnit, DLL != nullptr, "DLL != ((void *)0)");
    // E holds L here, so D = 4 and L = 0.5 give DL = 2 and DLL = 1. The last row is left out
    // because its E entry is the shift.
    for (int j = 0; j < isize - 1; ++j) {
      DL[j] = D[bl_begin + j] * E[bl_begin + j];
      DLL[j] = DL[j] * E[bl_begin + j];
    }
    DL[isize - 1] = DLL[isize - 1] = 0.0;
    VLR_rrr* root = VLR_create_rrr(&D[bl_begin], &E[bl_begin], DL, DLL, isize, 0);
    // Counts this function as a user of root, so that a worker finishing an early task does not
    // release it while later tasks are still being made.
    VLR_increment_rrr_dependencies(root);

    // From here on W holds eigenvalues of T.
    for (int i = bl_begin; i <= iend; ++i) store_shared(&W[i], load_shared(&W[i]) + sigma);

    // Measures against Wshifted because W now includes sigma, which would distort the relative
    // gap.
    auto separated = [&](int i) {
      return load_shared(&Wgap[i]) >= kMinRelGap * std::fabs(load_shared(&Wshifted[i]));
    };
    // The block's first eigenvalue has no left neighbour, so its gap runs from gl to its lower
    // error bound, clamped at zero. Both are on the scale of T because sigma has been added to W.
    auto left_gap = [&](int i) {
      return i == bl_begin ? std::max(0.0, load_shared(&W[bl_begin]) - load_shared(&Werr[bl_begin]) - gl)
                           : load_shared(&Wgap[i - 1]);
    };
    auto make_cluster_task = [&](int c_first, int c_last) {
      // The bounds start reversed so that the first owned entry sets both. Callers pass only
      // ranges overlapping this rank's, so at least one entry is owned.
      int left_rank = nranks - 1, right_rank = 0;
      for (int k = c_first; k <= c_last; ++k) {
        if (owner[k] == -1) continue;
        left_rank = std::min(left_rank, owner[k]);
        right_rank = std::max(right_rank, owner[k]);
      }
      // Unlike singleton tasks, which share root, a cluster task gets a representation record of
      // its own, without DL and DLL.
      VLR_rrr* rrr = VLR_create_rrr(&D[bl_begin], &E[bl_begin], nullptr, nullptr, isize, 0);
      task_t* task = VLR_create_c_task(c_first, c_last, 1, bl_begin, iend, spdiam,
                                       left_gap(c_first), my_begin, my_end, left_rank, right_rank,
                                       rrr);
      // Equal ranks mean that the whole cluster belongs to this process; otherwise it goes to the
      // queue that is served first.
      VLR_insert_task_at_back(left_rank == right_rank ? workQ->c_queue : workQ->r_queue, task);
    };
    auto overlaps_mine = [&](int a, int b) { return b >= my_begin && a <= my_end; };

    bool produced_task = true;
    int run_first = 0, run_last = 0, run_size = 0;
    int first = bl_begin;
    for (int i = bl_begin; i <= iend; ++i) {
      // A group ends at a wide right gap or at the block's end. With five positions and wide gaps
      // after 0 and 3, the groups are 0, 1 to 3, and 4.
      if (i != iend && !separated(i)) continue;
      const int group_first = first;
      first = i + 1;
      if (!overlaps_mine(group_first, i)) continue;

      if (group_first == i) {
        // Starts a new run after a finished task; otherwise the singleton joins the open run.
        if (i == my_begin || produced_task) {
          run_first = run_last = i;
          run_size = 1;
        } else {
          ++run_last;
          ++run_size;
        }
        // Closes the run when it is full, at this rank's last position, or when the next
        // eigenvalue begins a cluster. If i is iend it is also my_end, so the test stops before i
        // + 1 leaves the block.
        if (run_size >= max_size || i == my_end || !separated(i + 1)) {
          // Must precede the insertion, since a worker can take and finish the task at once.
          VLR_increment_rrr_dependencies(root);
          VLR_insert_task_at_back(workQ->s_queue,
                                  VLR_create_s_task(run_first, run_last, 1, bl_begin, iend, spdiam,
                                                    left_gap(run_first), root));
          produced_task = true;
        } else {
          produced_task = false;
        }
        continue;
      }

      const int group_size = i - group_first + 1;
      if (group_size <= 3) {
        make_cluster_task(group_first, i);
      } else {
        // Large clusters are cut at gaps wider than a fraction of the average
        // gap of the block, to balance the work.
        const double split_gap = kClusterSplitFactor * spdiam / (isize - 1);
        int s = group_first;
        // Pieces hold at least two eigenvalues: k != s prevents a cut right after a cut, and the
        // last step at i - 1 takes i along. For positions 10 to 15 with a wide gap after 12, the
        // pieces are 10 to 12 and 13 to 15.
        for (int k = group_first + 1; k <= i - 1; ++k) {
          int sub_last;
          if (k == i - 1) sub_last = i;
          else if (k != s && load_shared(&Wgap[k]) > split_gap) sub_last = k;
          else continue;
          if (overlaps_mine(s, sub_last)) make_cluster_task(s, sub_last);
          // Moves on even when the piece belongs wholly to other ranks and got no task here.
          s = k + 1;
        }
      }
      produced_task = true;
    }

    // Set only after the block's last task is queued, since it declares that root gains no further
    // users from here.
    VLR_set_parent_processed_flag(root);
    VLR_try_destroy_rrr(root);
  }
}

}  // namespace

extern "C" int plarrv(proc_info* proc, tridiag* Dstruct, eigvals* Wstruct, eigvecs* Zstruct,
                      tolerances* tolstruct, int* nzp, int* myfirstp) {
  const int n = Wstruct->n;
  // A thread count below one still means the calling thread alone.
  const int nranks = proc->nranks, nthreads = std::max(1, proc->nthreads);
  const int il = *Wstruct->il, iu = *Wstruct->iu;
  double* W = Wstruct->W;
  int* owner = Wstruct->owner;
  int* column = Zstruct->column;

  // Eigenvalues relative to the representation in use, refined by the tasks.
  const std::unique_ptr<double[]> Wshifted(new (std::nothrow) double[std::max(n, 1)]);
  VLR_ASSERT(kUnit, Wshifted != nullptr, "Wshifted != ((void *)0)");
  // Taken before init_workQ adds the shifts to W, so these values stay relative to the root
  // representations.
  std::copy(W, W + n, Wshifted.get());
  Wstruct->Wshifted = Wshifted.get();
  const std::unique_ptr<pthread_t[]> threads(new (std::nothrow) pthread_t[nthreads]);
  VLR_ASSERT(kUnit, threads != nullptr, "threads != ((void *)0)");

  // Assignment: the wanted eigenvalues of T in ascending order, in
  // consecutive chunks per rank.
  {
    std::unique_ptr<sort_item_t[]> items(new sort_item_t[std::max(n, 1)]);
    for (int k = 0; k < n; ++k) {
      const int blk = Wstruct->block[k];
      items[k] = sort_item_t{Dstruct->E[Dstruct->isplit[blk - 1] - 1] + W[k],
                             Wstruct->local_index[k], blk, k};
    }
    std::qsort(items.get(), n, sizeof(sort_item_t), cmpa);
    for (int s = 0; s < il - 1; ++s) {
      owner[items[s].pos] = -1;
      column[items[s].pos] = -1;
    }
    const int wanted = iu - il + 1;
    // Must match share_of in the driver, which checks the caller's column count by the same rule.
    // Ten eigenvalues on 4 ranks split 3, 3, 2, 2; two on 4 ranks split 1, 1, 0, 0.
    const int chunk = wanted / nranks, rem = wanted % nranks;
    int next = il - 1, last_taken = il - 2;
    *nzp = 0;
    *myfirstp = 0;
    for (int p = 0; p < nranks; ++p) {
      const int start = next;
      int last = p == nranks - 1 ? iu - 1
                                 : std::min(start + std::max(1, chunk + (p < rem ? 1 : 0)) - 1, iu - 1);
      for (int s = start; s <= last; ++s) {
        owner[items[s].pos] = p;
        // Columns count from zero within each rank, as each process fills its own z.
        column[items[s].pos] = s - start;
      }
      const int taken = std::max(0, last - start + 1);
      if (taken > 0) last_taken = last;
      if (p == proc->rank) {
        *myfirstp = start - (il - 1);
        *nzp = taken;
      }
      next = std::min(last + 1, iu);
      if (taken == 0) next = iu;
    }
    // Ranks above the wanted range get no owner, like those below il.
    for (int s = last_taken + 1; s < n; ++s) {
      owner[items[s].pos] = -1;
      column[items[s].pos] = -1;
    }
  }
  Zstruct->nz = *nzp;

  {
    WorkQueue workQ;
    // With no eigenvectors for this rank the counter starts at zero and the threads leave at once.
    CounterHandle num_left(*nzp);
    threads[0] = pthread_self();
    PthreadAttr attr;
    for (int tid = 1; tid < nthreads; ++tid) {
      auxarg3_t* arg = create_auxarg3(tid, proc, Wstruct, Zstruct, tolstruct, &workQ.q, num_left.c);
      const int info = pthread_create(&threads[tid], &attr.attr, empty_workQ, arg);
      VLR_ASSERT(kUnit, info == 0, "info == 0");
    }

    init_workQ(proc, Dstruct, Wstruct, *nzp, &workQ.q);

    // The calling thread becomes worker 0 only after all initial tasks are queued.
    auxarg3_t* arg = create_auxarg3(0, proc, Wstruct, Zstruct, tolstruct, &workQ.q, num_left.c);
    void* status = empty_workQ(arg);
    VLR_ASSERT(kUnit, status == nullptr, "status == ((void *)0)");

    // Must finish before the scope closes, because the helpers use the queues and the counter
    // declared in it.
    for (int tid = 1; tid < nthreads; ++tid) {
      const int info = pthread_join(threads[tid], &status);
      VLR_ASSERT(kUnit, info == 0 && status == nullptr, "info == 0 && status == ((void *)0)");
    }
  }
  // The copy dies here: leave no dangling pointer in the caller's record.
  Wstruct->Wshifted = nullptr;
  return 0;
}
