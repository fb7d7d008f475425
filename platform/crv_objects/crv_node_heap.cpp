// Node-shared storage for large local parts (see NodeHeap).
//
// Every process of a node creates one POSIX shared-memory segment, the
// others map it as well, and the names are removed as soon as everyone has
// mapped them, so nothing outlives the job. A segment is only address space
// until blocks are handed out: pages are reserved when a block first
// reaches them (the allocation fails cleanly, and the caller falls back to
// private memory, when the system has none left) and then kept for the
// blocks that follow, as a process heap keeps freed memory: giving them
// back on every release made the factorizations, which create and free
// panel workspaces at every step, fault every page in again (Cholesky on
// 1x2 fell from 1.0 to 0.75 of the reference library). The pages go back to
// the system when the segments are unmapped.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "crv_object_layer.hpp"

namespace crv {
namespace {

constexpr long kPage = 4096;

long round_up(long n, long to) { return (n + to - 1) / to * to; }

std::string segment_name(long job, int node_index) {
  return "/crv-" + std::to_string(job) + "-" + std::to_string(node_index);
}

}  // namespace

// Bytes of address space per process: the node's shared-memory file system
// divided among its processes (CRV_NODE_HEAP_MB overrides; 0 disables).
long node_heap_bytes(int node_size) {
  if (const char *mb = std::getenv("CRV_NODE_HEAP_MB")) return std::max(0L, std::atol(mb)) << 20;
  struct statvfs fs {};
  if (statvfs("/dev/shm", &fs) != 0) return 0;
  const long total = static_cast<long>(fs.f_blocks) * static_cast<long>(fs.f_frsize);
  return total / std::max(1, node_size) / kPage * kPage;
}

std::unique_ptr<NodeHeap> NodeHeap::make(MPI_Comm node, long bytes) {
  int me = 0, size = 0;
  MPI_Comm_rank(node, &me);
  MPI_Comm_size(node, &size);
  // One size on every process: each maps the others' segments with it.
  bytes = std::max(0L, bytes) / kPage * kPage;
  MPI_Allreduce(MPI_IN_PLACE, &bytes, 1, MPI_LONG, MPI_MIN, node);
  // A name unique to this job on this node: the first process's id.
  long job = static_cast<long>(getpid());
  MPI_Bcast(&job, 1, MPI_LONG, 0, node);
  std::unique_ptr<NodeHeap> heap(new NodeHeap());
  heap->size_ = bytes;
  heap->me_ = me;
  const std::string mine = segment_name(job, me);
  int ok = bytes > 0;
  if (ok) {
    heap->fd_ = shm_open(mine.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ok = heap->fd_ >= 0 && ftruncate(heap->fd_, bytes) == 0;
  }
  int all_ok = 0;
  MPI_Allreduce(&ok, &all_ok, 1, MPI_INT, MPI_MIN, node);
  heap->segments_.assign(static_cast<std::size_t>(size), nullptr);
  if (all_ok) {
    for (int q = 0; q < size; ++q) {
      const int fd = q == me ? heap->fd_ : shm_open(segment_name(job, q).c_str(), O_RDWR, 0);
      void *at = fd < 0 ? MAP_FAILED
                        : mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE,
                               MAP_SHARED | MAP_NORESERVE, fd, 0);
      if (fd >= 0 && q != me) close(fd);
      if (at == MAP_FAILED) {
        ok = 0;
        break;
      }
      heap->segments_[static_cast<std::size_t>(q)] = static_cast<std::byte *>(at);
    }
    MPI_Allreduce(&ok, &all_ok, 1, MPI_INT, MPI_MIN, node);
  }
  if (heap->fd_ >= 0) shm_unlink(mine.c_str());  // everyone has mapped it, or given up
  if (!all_ok) return nullptr;
  heap->free_[0] = bytes;
  return heap;
}

NodeHeap::~NodeHeap() {
  for (std::byte *s : segments_)
    if (s) munmap(s, static_cast<std::size_t>(size_));
  if (fd_ >= 0) close(fd_);
}

void *NodeHeap::allocate(std::size_t bytes) {
  if (bytes == 0 || bytes > static_cast<std::size_t>(size_)) return nullptr;
  const long need = round_up(static_cast<long>(bytes), kPage);
  // First fit.
  auto it =
      std::find_if(free_.begin(), free_.end(), [&](const auto &f) { return f.second >= need; });
  if (it == free_.end()) return nullptr;
  const long at = it->first, rest = it->second - need;
  // Reserve the pages not used before: touching a page the system cannot
  // supply would end the process.
  const long fresh = std::max(at, untouched_);
  if (at + need > fresh && posix_fallocate(fd_, fresh, at + need - fresh) != 0) return nullptr;
  free_.erase(it);
  if (rest > 0) free_[at + need] = rest;
  used_[at] = {need, static_cast<long>(bytes)};
  std::byte *block = segments_[static_cast<std::size_t>(me_)] + at;
  // Pages never used before read as zero; clear the rest.
  if (fresh > at) std::memset(block, 0, std::min(bytes, static_cast<std::size_t>(fresh - at)));
  untouched_ = std::max(untouched_, at + need);
  return block;
}

bool NodeHeap::release(void *p, long *bytes) {
  const long at = offset_of(p);
  if (at < 0) return false;
  const auto it = used_.find(at);
  if (it == used_.end()) return false;
  long start = at, length = it->second.first;
  *bytes = it->second.second;
  used_.erase(it);
  // Merge with the free neighbours.
  auto next = free_.lower_bound(start);
  if (next != free_.end() && next->first == start + length) {
    length += next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto before = std::prev(next);
    if (before->first + before->second == start) {
      start = before->first;
      length += before->second;
      free_.erase(before);
    }
  }
  free_[start] = length;
  return true;
}

long NodeHeap::offset_of(const void *p) const {
  const auto b = reinterpret_cast<std::uintptr_t>(p);
  const auto s = reinterpret_cast<std::uintptr_t>(segments_[static_cast<std::size_t>(me_)]);
  if (b < s || b >= s + static_cast<std::uintptr_t>(size_)) return -1;
  return static_cast<long>(b - s);
}

}  // namespace crv
