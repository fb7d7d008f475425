// Byte streams between the processes of one node (see NodeExchange).
//
// Process i's part of one shared window starts with i's announcement (see
// announce()) and holds the rings from i to every other process of the
// node; each ring starts with three counters on cache lines of their own
// (slots written, slots read, direct reads done) followed by its slots.
// The sender packs a piece into a slot and the receiver stores it from
// there straight into the target, so data crosses between the processes
// once, in pieces small enough to stay in the caches, and no side stages a
// whole message.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "crv_object_layer.hpp"

namespace crv {
namespace {

constexpr long kLine = 64;
constexpr long kRingBudget = 16L << 20;  // bytes of rings per process at most

long load_acquire(long *at) { return std::atomic_ref<long>(*at).load(std::memory_order_acquire); }
void store_release(long *at, long v) {
  std::atomic_ref<long>(*at).store(v, std::memory_order_release);
}

struct State {
  MPI_Comm base = MPI_COMM_NULL;
  std::unique_ptr<NodeExchange> exchange;
  long threshold = 256L << 10;
  // The heap of the current CRV_Init last; heaps of earlier ones stay mapped
  // while blocks of them are live.
  std::vector<std::unique_ptr<NodeHeap>> heaps;
  bool heap_open = false;  // whether the last heap belongs to the current CRV_Init
  long storage_threshold = 64L << 10;
};

State &state() {
  static State s;
  return s;
}

}  // namespace

NodeExchange::NodeExchange(MPI_Comm base, MPI_Comm node) : node_(node) {
  int base_size = 0, node_size = 0, me = 0;
  MPI_Comm_size(base, &base_size);
  MPI_Comm_size(node, &node_size);
  MPI_Comm_rank(node, &me);
  MPI_Group base_group = MPI_GROUP_NULL, node_group = MPI_GROUP_NULL;
  MPI_Comm_group(base, &base_group);
  MPI_Comm_group(node, &node_group);
  std::vector<int> ranks(static_cast<std::size_t>(base_size));
  for (int p = 0; p < base_size; ++p) ranks[static_cast<std::size_t>(p)] = p;
  index_.resize(ranks.size());
  MPI_Group_translate_ranks(base_group, base_size, ranks.data(), node_group, index_.data());
  for (int &i : index_)
    if (i == MPI_UNDEFINED) i = -1;
  MPI_Group_free(&base_group);
  MPI_Group_free(&node_group);

  slots_per_ring_ = std::clamp(kRingBudget / (static_cast<long>(node_size) * kSlotBytes), 2L, 8L);
  const long ring_bytes = 3 * kLine + slots_per_ring_ * kSlotBytes;
  // One spare line so that the area can start on a line boundary: the
  // window's base address is the same modulo a page in every process.
  const long area_bytes = kLine + static_cast<long>(node_size) * ring_bytes + kLine;
  MPI_Info info = MPI_INFO_NULL;
  MPI_Info_create(&info);
  MPI_Info_set(info, "alloc_shared_noncontig", "true");
  void *mine = nullptr;
  // An MPI without shared-memory windows leaves the library on messages
  // instead of ending the job; every process of the node must agree.
  MPI_Comm_set_errhandler(node_, MPI_ERRORS_RETURN);
  const int made = MPI_Win_allocate_shared(area_bytes, 1, info, node_, &mine, &win_) == MPI_SUCCESS;
  MPI_Info_free(&info);
  int all_made = 0;
  MPI_Allreduce(&made, &all_made, 1, MPI_INT, MPI_MIN, node_);
  if (!all_made) {
    if (made) MPI_Win_free(&win_);
    win_ = MPI_WIN_NULL;
    return;
  }
  MPI_Win_lock_all(MPI_MODE_NOCHECK, win_);
  me_ = me;
  auto area_of = [&](int owner) {
    MPI_Aint size = 0;
    int unit = 0;
    void *area = nullptr;
    MPI_Win_shared_query(win_, owner, &size, &unit, &area);
    const auto address = reinterpret_cast<std::uintptr_t>(area);
    return static_cast<std::byte *>(area) + (kLine - address % kLine) % kLine;
  };
  auto ring_at = [&](int owner, int partner) {
    std::byte *at = area_of(owner) + kLine + static_cast<long>(partner) * ring_bytes;
    auto line = [&](int k) { return reinterpret_cast<long *>(at + k * kLine); };
    return Ring{line(0), line(1), line(2), at + 3 * kLine};
  };
  out_.resize(static_cast<std::size_t>(node_size));
  in_.resize(out_.size());
  notices_.resize(out_.size());
  for (int q = 0; q < node_size; ++q) {
    out_[static_cast<std::size_t>(q)] = ring_at(me, q);
    in_[static_cast<std::size_t>(q)] = ring_at(q, me);
    auto *notice = reinterpret_cast<long *>(area_of(q));
    notices_[static_cast<std::size_t>(q)] = Notice{notice, notice + 1, notice + 2};
  }
  for (const Ring &r : out_) {
    store_release(r.written, 0);
    store_release(r.read, 0);
    store_release(r.done, 0);
  }
  const Notice &mine_notice = notices_[static_cast<std::size_t>(me)];
  store_release(mine_notice.sequence, 0);
  MPI_Win_sync(win_);
  MPI_Barrier(node_);
  MPI_Win_sync(win_);
}

NodeExchange::~NodeExchange() {
  if (win_ != MPI_WIN_NULL) {
    MPI_Barrier(node_);  // every stream has been read
    MPI_Win_unlock_all(win_);
    MPI_Win_free(&win_);
  }
  MPI_Comm_free(&node_);
}

int NodeExchange::index(int process) const {
  return process >= 0 && static_cast<std::size_t>(process) < index_.size()
             ? index_[static_cast<std::size_t>(process)]
             : -1;
}

std::byte *NodeExchange::free_slot(int process) {
  Ring &r = out_[static_cast<std::size_t>(index(process))];
  if (r.mine - load_acquire(r.read) >= slots_per_ring_) return nullptr;
  return r.slots + (r.mine % slots_per_ring_) * kSlotBytes;
}

void NodeExchange::commit(int process) {
  Ring &r = out_[static_cast<std::size_t>(index(process))];
  store_release(r.written, ++r.mine);
}

const std::byte *NodeExchange::ready_slot(int process) {
  Ring &r = in_[static_cast<std::size_t>(index(process))];
  if (load_acquire(r.written) <= r.mine) return nullptr;
  return r.slots + (r.mine % slots_per_ring_) * kSlotBytes;
}

void NodeExchange::release(int process) {
  Ring &r = in_[static_cast<std::size_t>(index(process))];
  store_release(r.read, ++r.mine);
}

bool NodeExchange::announce(const std::byte *local_part, long ldim) {
  const Notice &n = notices_[static_cast<std::size_t>(me_)];
  const long offset = heap_ && local_part ? heap_->offset_of(local_part) : -1;
  std::atomic_ref<long>(*n.offset).store(offset, std::memory_order_relaxed);
  std::atomic_ref<long>(*n.ldim).store(ldim, std::memory_order_relaxed);
  store_release(n.sequence, ++announced_);
  return offset >= 0;
}

NodeExchange::Announcement NodeExchange::announcement(int process) const {
  const int q = index(process);
  const Notice &n = notices_[static_cast<std::size_t>(q)];
  // Every process announces the same redistributions in the same order; a
  // partner cannot be ahead while this one still reads from it.
  if (load_acquire(n.sequence) < announced_) return {};
  const long offset = std::atomic_ref<long>(*n.offset).load(std::memory_order_relaxed);
  const long ldim = std::atomic_ref<long>(*n.ldim).load(std::memory_order_relaxed);
  return {true, offset >= 0 && heap_ ? heap_->segment(q) + offset : nullptr, ldim};
}

void NodeExchange::finished_reading(int process) {
  Ring &r = in_[static_cast<std::size_t>(index(process))];
  std::atomic_ref<long>(*r.done).fetch_add(1, std::memory_order_acq_rel);
}

void NodeExchange::expect_reader(int process) {
  ++out_[static_cast<std::size_t>(index(process))].readers;
}

bool NodeExchange::readers_finished(int process) const {
  const Ring &r = out_[static_cast<std::size_t>(index(process))];
  return load_acquire(r.done) >= r.readers;
}

void *node_storage_allocate(std::size_t bytes) {
  State &s = state();
  if (!s.heap_open || static_cast<long>(bytes) < s.storage_threshold) return nullptr;
  return s.heaps.back()->allocate(bytes);
}

bool node_storage_release(void *p, long *bytes) {
  State &s = state();
  for (auto it = s.heaps.begin(); it != s.heaps.end(); ++it) {
    if (!(*it)->release(p, bytes)) continue;
    const bool current = s.heap_open && std::next(it) == s.heaps.end();
    if (!current && !(*it)->in_use()) s.heaps.erase(it);
    return true;
  }
  return false;
}

long set_node_storage_threshold(long bytes) {
  return std::exchange(state().storage_threshold, std::max(0L, bytes));
}

void node_exchange_start(MPI_Comm base) {
  State &s = state();
  int rank = 0, node_size = 0;
  MPI_Comm_rank(base, &rank);
  MPI_Comm node = MPI_COMM_NULL;
  if (MPI_Comm_split_type(base, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &node) != MPI_SUCCESS)
    return;
  MPI_Comm_size(node, &node_size);
  if (node_size < 2) {
    MPI_Comm_free(&node);
    return;
  }
  std::unique_ptr<NodeHeap> heap = NodeHeap::make(node, node_heap_bytes(node_size));
  auto exchange = std::make_unique<NodeExchange>(base, node);
  if (!exchange->usable()) return;
  if (heap) {
    exchange->attach_heap(heap.get());
    s.heaps.push_back(std::move(heap));
    s.heap_open = true;
  }
  s.base = base;
  s.exchange = std::move(exchange);
}

void node_exchange_stop() {
  State &s = state();
  s.exchange.reset();
  s.base = MPI_COMM_NULL;
  // Objects still alive keep their heap mapped until they are freed.
  if (s.heap_open && !s.heaps.back()->in_use()) s.heaps.pop_back();
  s.heap_open = false;
}

NodeExchange *node_exchange(MPI_Comm comm, long bytes) {
  State &s = state();
  if (!s.exchange || comm != s.base || bytes < s.threshold) return nullptr;
  return s.exchange.get();
}

long set_node_exchange_threshold(long bytes) {
  return std::exchange(state().threshold, std::max(0L, bytes));
}

}  // namespace crv
