// Queues, counter, representation objects and task records of the threaded
// eigenvector stage.
#include <cerrno>
#include <cstdio>
#include <new>
#include <thread>

#include "vlr_tasks.h"

namespace {

// Each count goes up when a task record is created, not when it is processed. Relaxed ordering is
// enough because no other data is published through these counters.
std::atomic<int> g_singleton_tasks{0}, g_local_cluster_tasks{0}, g_remote_cluster_tasks{0};

// Frees a task that was never processed, with its payload and its use of a
// representation.
void discard_task(task_t* task) {
  // The pointer is copied out because the payload is freed at the end of its branch, before the
  // use is given back below.
  VLR_rrr* rrr = nullptr;
  if (task->flag == 0) {
    std::unique_ptr<singleton_t> payload(static_cast<singleton_t*>(task->data));
    rrr = payload->rrr;
  } else {
    std::unique_ptr<cluster_t> payload(static_cast<cluster_t*>(task->data));
    rrr = payload->rrr;
  }
  delete task;
  if (rrr != nullptr) VLR_try_destroy_rrr(rrr);
}

}  // namespace

extern "C" void vlr_assert_fail(const char* unit, int line, const char* function,
                                const char* text) {
  std::fprintf(stderr, "%s: %s:%d: %s: Assertion `%s' failed.\n", program_invocation_short_name,
               unit, line, function, text);
  std::fflush(stderr);
  std::abort();
}

// ---- Queues ------------------------------------------------------------------

extern "C" VLR_queue* VLR_create_empty_queue(void) { return new VLR_queue; }

// The queue stores the bare pointer; whoever removes the task must free it, as VLR_process_r_queue
// does.
extern "C" void VLR_insert_task_at_back(VLR_queue* queue, task_t* task) {
  std::lock_guard<std::mutex> guard(queue->lock);
  queue->tasks.push_back(task);
}

extern "C" task_t* VLR_remove_task_at_front(VLR_queue* queue) {
  std::lock_guard<std::mutex> guard(queue->lock);
  // An empty queue gives null at once instead of waiting, so callers have to test the result.
  if (queue->tasks.empty()) return nullptr;
  task_t* task = queue->tasks.front();
  queue->tasks.pop_front();
  return task;
}

// The lock is not taken here, so every thread must have finished with the queue before this call.
extern "C" void VLR_destroy_queue(VLR_queue* queue) {
  if (queue == nullptr) return;
  // The stage leaves no task behind; anything left would otherwise leak.
  for (task_t* task : queue->tasks) discard_task(task);
  delete queue;
}

// ---- Tasks -------------------------------------------------------------------

extern "C" task_t* VLR_create_s_task(int begin, int end, int depth, int bl_begin, int bl_end,
                                     double spdiam, double lgap, VLR_rrr* rrr) {
  // Unlike VLR_create_c_task, this never touches the use count: the caller registers the task's
  // use of rrr itself.
  auto payload = std::make_unique<singleton_t>(
      singleton_t{begin, end, depth, bl_begin, bl_end, spdiam, lgap, rrr});
  auto task = std::make_unique<task_t>(task_t{payload.release(), 0});
  g_singleton_tasks.fetch_add(1, std::memory_order_relaxed);
  return task.release();
}

extern "C" task_t* VLR_create_c_task(int begin, int end, int depth, int bl_begin, int bl_end,
                                     double spdiam, double lgap, int my_begin, int my_end,
                                     int left_rank, int right_rank, VLR_rrr* rrr) {
  {
    // A representation nobody has registered a use of is private to this
    // task (the stage creates a fresh one per top-level cluster): the task
    // holds the only use and no further task will be made from it.
    std::lock_guard<std::mutex> guard(rrr->lock);
    // A fresh representation goes from 0 to 1 use with the flag set, so the single
    // VLR_try_destroy_rrr(parent) ending VLR_process_c_task frees it. A child representation
    // arrives with at least 2 uses, its creator's hold and this task's, and is left alone.
    if (rrr->uses == 0 && !rrr->parent_processed) {
      rrr->uses = 1;
      rrr->parent_processed = true;
    }
  }
  auto payload = std::make_unique<cluster_t>(cluster_t{begin, end, depth, bl_begin, bl_end, spdiam,
                                                       lgap, my_begin, my_end, left_rank,
                                                       right_rank, rrr});
  auto task = std::make_unique<task_t>(task_t{payload.release(), 1});
  (left_rank == right_rank ? g_local_cluster_tasks : g_remote_cluster_tasks)
      .fetch_add(1, std::memory_order_relaxed);
  return task.release();
}

// ---- Representations ---------------------------------------------------------

extern "C" VLR_rrr* VLR_create_rrr(double* D, double* L, double* DL, double* DLL, int size,
                                   int depth) {
  auto rrr = std::make_unique<VLR_rrr>();
  rrr->D = D;
  rrr->L = L;
  // The owning pointers release with free, matching malloc; the plain DL and DLL below are aliases
  // for reading. If either is null, VLR_process_c_task computes both products itself.
  rrr->owned_DL.reset(DL);
  rrr->owned_DLL.reset(DLL);
  rrr->DL = DL;
  rrr->DLL = DLL;
  rrr->size = size;
  rrr->depth = depth;
  return rrr.release();
}

extern "C" void VLR_increment_rrr_dependencies(VLR_rrr* rrr) {
  std::lock_guard<std::mutex> guard(rrr->lock);
  ++rrr->uses;
}

// Setting the flag frees nothing by itself, so the creator sets it before giving up its own use.
extern "C" void VLR_set_parent_processed_flag(VLR_rrr* rrr) {
  std::lock_guard<std::mutex> guard(rrr->lock);
  rrr->parent_processed = true;
}

// Gives back one use. With the creator's hold and two tasks the count is 3; the creator's call
// leaves 2, and the second task to finish reaches 0 and frees the object.
extern "C" void VLR_try_destroy_rrr(VLR_rrr* rrr) {
  // The decision is made under the lock but the deletion waits until the guard is gone, since the
  // mutex is a member of the object being deleted.
  bool last = false;
  {
    std::lock_guard<std::mutex> guard(rrr->lock);
    --rrr->uses;
    last = rrr->uses <= 0 && rrr->parent_processed;
  }
  // Nobody else can reach the object once its last use is gone.
  if (last) delete rrr;
}

namespace vlr {

VLR_rrr* create_owned_rrr(std::vector<double> storage, int size, int depth) {
  auto rrr = std::make_unique<VLR_rrr>();
  rrr->storage = std::move(storage);
  // Taken after the move, so the pointers refer to the vector the object keeps, which must not be
  // resized afterwards. It needs 4 * size values: for size 5 the arrays start at 0, 5, 10 and 15.
  const double* base = rrr->storage.data();
  rrr->D = base;
  rrr->L = base + size;
  rrr->DL = base + 2 * static_cast<size_t>(size);
  rrr->DLL = base + 3 * static_cast<size_t>(size);
  rrr->size = size;
  rrr->depth = depth;
  return rrr.release();
}

void queue_cluster_task(workQ_t* workQ, task_t* task, int left_rank, int right_rank) {
  // Ranks 2 and 2 mean a single owner and the local queue; ranks 1 and 2 mean a shared cluster and
  // the remote queue.
  VLR_insert_task_at_back(left_rank == right_rank ? workQ->c_queue : workQ->r_queue, task);
}

TaskStatistics task_statistics() {
  // The three loads are separate, so the figures may not belong to one moment while tasks are
  // still being created.
  return TaskStatistics{g_singleton_tasks.load(), g_local_cluster_tasks.load(),
                        g_remote_cluster_tasks.load()};
}

void reset_task_statistics() {
  g_singleton_tasks = 0;
  g_local_cluster_tasks = 0;
  g_remote_cluster_tasks = 0;
}

}  // namespace vlr

// ---- Counter -----------------------------------------------------------------

extern "C" VLR_counter* VLR_create_counter(int value) {
  auto counter = std::make_unique<VLR_counter>();
  counter->value.store(value);
  return counter.release();
}

extern "C" int VLR_get_counter_value(VLR_counter* counter) {
  // Acquire pairs with the release half of the decrement: a thread that sees the lowered count
  // also sees what the decrementing thread wrote before it.
  return counter->value.load(std::memory_order_acquire);
}

extern "C" void VLR_decrement_counter(VLR_counter* counter, int amount) {
  counter->value.fetch_sub(amount, std::memory_order_acq_rel);
}

extern "C" void VLR_destroy_counter(VLR_counter* counter) { delete counter; }

// ---- BLAS-like ---------------------------------------------------------------

extern "C" void velor_dscal(int n, double alpha, double* x, int incx) {
  if (n <= 0 || incx <= 0) return;
  // The index is widened before multiplying: n = incx = 50000 reaches 2,499,950,000, which a
  // 32-bit int cannot hold.
  for (int i = 0; i < n; ++i) x[static_cast<size_t>(i) * incx] *= alpha;
}
