// A growable array of plain values for the large arrays of the run input.
//
// Large blocks are mapped on 2 MiB boundaries with huge-page advice before
// anything touches them, so that first-touch faults (a large share of the
// run time on big systems) come a 2 MiB page at a time, even at the ends of
// the block. Room beyond size() may be written through data() before it is
// taken into the array with set_size(): that is how two threads fill two
// parts of one array.
#ifndef KVS_FLAT_ARRAY_HPP
#define KVS_FLAT_ARRAY_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

#include "internal.hpp"

namespace kvs {

template <class T>
class FlatArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  FlatArray() = default;
  FlatArray(const FlatArray &) = delete;
  FlatArray &operator=(const FlatArray &) = delete;
  FlatArray(FlatArray &&other) noexcept { swap(other); }
  FlatArray &operator=(FlatArray &&other) noexcept {
    FlatArray(std::move(other)).swap(*this);
    return *this;
  }
  ~FlatArray() { release(); }

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T *data() { return data_; }
  const T *data() const { return data_; }
  T &operator[](std::size_t i) { return data_[i]; }
  const T &operator[](std::size_t i) const { return data_[i]; }
  const T *begin() const { return data_; }
  const T *end() const { return data_ + size_; }

  // Room for count values in all; throws std::bad_alloc.
  void reserve(std::size_t count) {
    if (count <= capacity_) return;
    FlatArray grown;
    grown.allocate(count);
    if (size_ != 0) std::memcpy(grown.data_, data_, size_ * sizeof(T));
    grown.size_ = size_;
    swap(grown);
  }

  void push_back(const T &value) {
    if (size_ == capacity_) reserve(std::max<std::size_t>(16, 2 * capacity_));
    data_[size_++] = value;
  }

  // Takes the first count values of the room into the array (count <= capacity()).
  void set_size(std::size_t count) { size_ = count; }

  void swap(FlatArray &other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(mapped_bytes_, other.mapped_bytes_);
  }

 private:
  void allocate(std::size_t count) {
    if (count > (SIZE_MAX - 2 * kHugePage) / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kHugePage) {
      data_ = static_cast<T *>(std::malloc(bytes));
      if (data_ == nullptr) throw std::bad_alloc();
    } else {
      // Whole 2 MiB pages, placed on a 2 MiB boundary: map one page more
      // and give back what lies outside the aligned part.
      const std::size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
      void *map = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (map == MAP_FAILED) throw std::bad_alloc();
      const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(map);
      const std::uintptr_t start = (first + kHugePage - 1) & ~(kHugePage - 1);
      if (start != first) ::munmap(map, start - first);
      if (const std::size_t tail = first + length + kHugePage - (start + length); tail != 0)
        ::munmap(reinterpret_cast<void *>(start + length), tail);
      ::madvise(reinterpret_cast<void *>(start), length, MADV_HUGEPAGE);  // advice only
      data_ = reinterpret_cast<T *>(start);
      mapped_bytes_ = length;
    }
    capacity_ = count;
  }

  void release() noexcept {
    if (mapped_bytes_ != 0)
      ::munmap(data_, mapped_bytes_);
    else
      std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = mapped_bytes_ = 0;
  }

  T *data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t mapped_bytes_ = 0;
};

}  // namespace kvs

#endif
