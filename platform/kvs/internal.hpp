// Library-private helpers shared by the kvs sources.
#ifndef KVS_INTERNAL_HPP
#define KVS_INTERNAL_HPP

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>

namespace kvs {

// The running program's name (basename of argv[0]) for banners and errors.
const std::string &program_name();
void set_program_name(const char *argv0);

// "single" or "double": the width of real in this variant.
const char *precision();

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Blocks from this size on are worth huge pages.
inline constexpr std::size_t kLargeBlock = 2 * kHugePage;

// Asks for transparent huge pages on the whole 2 MiB pages inside a large
// block: first-touch page faults are a large share of the run time on big
// systems, and huge pages cut their number by 512. Advice only; errors are
// ignored.
inline void advise_huge_pages(void *block, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = kHugePage;
  if (block == nullptr || bytes < kLargeBlock) return;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t start = (first + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t stop = (first + bytes) & ~(kHuge - 1);
  if (stop > start) ::madvise(reinterpret_cast<void *>(start), stop - start, MADV_HUGEPAGE);
}

}  // namespace kvs

#endif
