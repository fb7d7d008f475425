// Task machinery of the threaded MRRR eigenvector stage: FIFO work queues,
// the count of eigenvectors still to compute, reference-counted
// representations, task records, cluster processing and fatal checks.
//
// The routines keep C linkage (the eigenvector stage calls them by name); the
// objects behind the handles are C++.
#pragma once

#include <atomic>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "velor_parallel.h"

// ---- Fatal checks --------------------------------------------------------

// Prints "<program>: <unit>:<line>: <function>: Assertion `<text>' failed."
// and aborts (non-zero exit status); active in every build type.
extern "C" [[noreturn]] void vlr_assert_fail(const char* unit, int line, const char* function,
                                             const char* text);
#define VLR_ASSERT(unit, cond, text) \
  ((cond) ? static_cast<void>(0) : vlr_assert_fail(unit, __LINE__, __func__, text))

// ---- Representations -------------------------------------------------------

// L*D*L^T of one block with the products D*L and D*L^2. The root
// representation points into the caller's arrays; child representations own
// their storage. Freed once no task uses it and its creator is done with it.
struct VLR_rrr {
  const double* D = nullptr;
  const double* L = nullptr;
  const double* DL = nullptr;
  const double* DLL = nullptr;
  int size = 0;
  int depth = 0;

  std::mutex lock;
  int uses = 0;
  bool parent_processed = false;

  struct FreeDeleter {
    void operator()(double* p) const { std::free(p); }
  };
  std::unique_ptr<double, FreeDeleter> owned_DL, owned_DLL;  // handed over by VLR_create_rrr
  std::vector<double> storage;                               // child representations
};

// ---- Counter, queues, tasks -------------------------------------------------

struct VLR_counter {
  std::atomic<int> value{0};
};

struct task_t {
  void* data;  // singleton_t or cluster_t
  int flag;    // 0 singleton task, 1 cluster task
};

struct VLR_queue {
  std::mutex lock;
  std::deque<task_t*> tasks;
};

// The remote queue holds clusters shared with other processes.
struct workQ_t {
  VLR_queue* r_queue;
  VLR_queue* s_queue;
  VLR_queue* c_queue;
};

struct singleton_t {
  int begin, end;  // 0-based eigenvalue positions
  int depth;
  int bl_begin, bl_end;  // 0-based rows of the block
  double spdiam;
  double lgap;  // gap to the left of begin
  VLR_rrr* rrr;
};

struct cluster_t {
  int begin, end;
  int depth;
  int bl_begin, bl_end;
  double spdiam;
  double lgap;
  int my_begin, my_end;  // this process's eigenvalues in the block
  int left_rank, right_rank;
  VLR_rrr* rrr;
};

extern "C" {

VLR_queue* VLR_create_empty_queue(void);
void VLR_insert_task_at_back(VLR_queue* queue, task_t* task);
task_t* VLR_remove_task_at_front(VLR_queue* queue);
void VLR_destroy_queue(VLR_queue* queue);

task_t* VLR_create_s_task(int begin, int end, int depth, int bl_begin, int bl_end, double spdiam,
                          double lgap, VLR_rrr* rrr);
task_t* VLR_create_c_task(int begin, int end, int depth, int bl_begin, int bl_end, double spdiam,
                          double lgap, int my_begin, int my_end, int left_rank, int right_rank,
                          VLR_rrr* rrr);

// D, L: borrowed; DL, DLL: allocated with malloc (may be null), owned from now on.
VLR_rrr* VLR_create_rrr(double* D, double* L, double* DL, double* DLL, int size, int depth);
void VLR_increment_rrr_dependencies(VLR_rrr* rrr);
void VLR_set_parent_processed_flag(VLR_rrr* rrr);
void VLR_try_destroy_rrr(VLR_rrr* rrr);

VLR_counter* VLR_create_counter(int value);
int VLR_get_counter_value(VLR_counter* counter);
void VLR_decrement_counter(VLR_counter* counter, int amount);
void VLR_destroy_counter(VLR_counter* counter);

void VLR_process_c_task(cluster_t* cl, int tid, proc_info* proc, eigvals* Wstruct,
                        eigvecs* Zstruct, tolerances* tolstruct, workQ_t* workQ,
                        VLR_counter* num_left, double* work, int* iwork);
void VLR_process_r_queue(int tid, proc_info* proc, eigvals* Wstruct, eigvecs* Zstruct,
                         tolerances* tolstruct, workQ_t* workQ, VLR_counter* num_left,
                         double* work, int* iwork);

void velor_dscal(int n, double alpha, double* x, int incx);

}  // extern "C"

namespace vlr {

// Shared eigenvalue arrays (W, err, gap, Wshifted) are read at neighbouring
// positions that another thread may be writing; every access to them goes
// through these (relaxed atomics: either the old or the new value will do).
inline double load_shared(const double* p) {
  return std::atomic_ref<double>(*const_cast<double*>(p)).load(std::memory_order_relaxed);
}
inline void store_shared(double* p, double v) {
  std::atomic_ref<double>(*p).store(v, std::memory_order_relaxed);
}

// Child representation owning its arrays (D, L with the total shift at
// L[size-1], D*L, D*L^2).
VLR_rrr* create_owned_rrr(std::vector<double> storage, int size, int depth);

// Queue a cluster task on the local or the remote queue by its owners.
void queue_cluster_task(workQ_t* workQ, task_t* task, int left_rank, int right_rank);

// Tasks created since the last reset, for tests and benchmarks.
struct TaskStatistics {
  int singleton_tasks = 0;
  int local_cluster_tasks = 0;
  int remote_cluster_tasks = 0;
};
TaskStatistics task_statistics();
void reset_task_statistics();

}  // namespace vlr
