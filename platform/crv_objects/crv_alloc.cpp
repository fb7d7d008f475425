// Counting allocator: every block carries its size in a header so that the
// balance of bytes held can be compared before and after an operation.
#include <corvane.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crv_object_layer.hpp"

namespace {

long bytes_held = 0;
long bytes_peak = 0;
// Keeps the user's block aligned as malloc's would be.
constexpr std::size_t kHeader = alignof(std::max_align_t);

}  // namespace

namespace crv {

void account_bytes(long delta) {
  bytes_held += delta;
  bytes_peak = std::max(bytes_peak, bytes_held);
}
long peak_bytes() { return bytes_peak; }
void reset_peak_bytes() { bytes_peak = bytes_held; }

CountedBytes counted_bytes(std::size_t bytes) {
  return CountedBytes(static_cast<std::byte *>(CRV_malloc(bytes)));
}

void *storage_calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  if (void *p = node_storage_allocate(count * size)) {
    account_bytes(static_cast<long>(count * size));
    return p;
  }
  return CRV_calloc(count, size);
}

}  // namespace crv

extern "C" {

void *CRV_malloc(size_t bytes) {
  if (bytes > SIZE_MAX - kHeader) return nullptr;
  void *raw = std::malloc(bytes + kHeader);
  if (!raw) return nullptr;
  std::memcpy(raw, &bytes, sizeof bytes);
  crv::account_bytes(static_cast<long>(bytes));
  return static_cast<unsigned char *>(raw) + kHeader;
}

void *CRV_calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void *p = CRV_malloc(count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}

void CRV_free(void *ptr) {
  if (!ptr) return;
  if (long bytes = 0; crv::node_storage_release(ptr, &bytes)) {
    bytes_held -= bytes;
    return;
  }
  unsigned char *raw = static_cast<unsigned char *>(ptr) - kHeader;
  std::size_t bytes = 0;
  std::memcpy(&bytes, raw, sizeof bytes);
  bytes_held -= static_cast<long>(bytes);
  std::free(raw);
}

long CRV_Total_size_malloced(void) { return bytes_held; }

}  // extern "C"
