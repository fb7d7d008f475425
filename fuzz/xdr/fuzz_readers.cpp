// Every reader of the conversion family on arbitrary bytes and counts. Input
// layout: one byte picks the member, eight bytes give a signed count, the rest
// is the external buffer. Counts beyond what the buffer holds are cut to fit
// (callers guarantee the buffer); negative counts must move nothing.
#include <vrnx.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Reader {
  std::int64_t width;
  bool pad;
  // Runs the member with a memory array of exactly n elements; returns status.
  int (*run)(const void **cursor, std::int64_t n);
};

template <class M, int (*Fn)(const void **, std::int64_t, M *)>
int run_reader(const void **cursor, std::int64_t n) {
  std::vector<M> values(static_cast<std::size_t>(n > 0 ? n : 0));
  return Fn(cursor, n, values.empty() ? nullptr : values.data());
}

#define MEMORY_TYPES(X, op, ext, width, pad)                                                          \
  X(op, ext, width, schar, signed char, pad)                                                          \
  X(op, ext, width, uchar, unsigned char, pad)                                                        \
  X(op, ext, width, short, short, pad)                                                                \
  X(op, ext, width, ushort, unsigned short, pad)                                                      \
  X(op, ext, width, int, int, pad)                                                                    \
  X(op, ext, width, uint, unsigned int, pad)                                                          \
  X(op, ext, width, long, long, pad)                                                                  \
  X(op, ext, width, float, float, pad)                                                                \
  X(op, ext, width, double, double, pad)                                                              \
  X(op, ext, width, int64, long long, pad)                                                            \
  X(op, ext, width, uint64, unsigned long long, pad)
#define READER(op, ext, width, mem, ctype, pad) {width, pad, run_reader<ctype, vrnx_##op##_##ext##_##mem>},
#define PADDED(ext, width) MEMORY_TYPES(READER, getn, ext, width, false) MEMORY_TYPES(READER, pad_getn, ext, width, true)
#define UNPADDED(ext, width) MEMORY_TYPES(READER, getn, ext, width, false)

const Reader kReaders[] = {
    PADDED(schar, 1) PADDED(uchar, 1) PADDED(short, 2) PADDED(ushort, 2) UNPADDED(int, 4) UNPADDED(uint, 4)
        UNPADDED(float, 4) UNPADDED(double, 8) UNPADDED(int64, 8) UNPADDED(uint64, 8)
    {4, false, run_reader<long, vrnx_getn_long_long>},
};

std::int64_t padding(const Reader &r, std::int64_t n) {
  if (!r.pad) return 0;
  if (r.width == 1) return (4 - n % 4) % 4;
  return n % 2 ? 2 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 9) return 0;
  const Reader &reader = kReaders[data[0] % (sizeof kReaders / sizeof kReaders[0])];
  std::int64_t n;
  std::memcpy(&n, data + 1, sizeof n);
  // An exact-size copy, so that any read past the run is caught.
  const auto available = static_cast<std::int64_t>(size - 9);
  std::vector<std::uint8_t> buffer(data + 9, data + size);
  if (n > 0) {
    // Largest count whose elements and padding fit the buffer.
    n %= available / reader.width + 1;
    while (n > 0 && n * reader.width + padding(reader, n) > available) --n;
  }
  const void *start = buffer.empty() ? nullptr : buffer.data();
  const void *cursor = start;
  const int status = reader.run(&cursor, n);
  if (status != 0 && status != VRNX_ERANGE) std::abort();
  const std::int64_t expected = n > 0 ? n * reader.width + padding(reader, n) : 0;
  if (static_cast<const std::uint8_t *>(cursor) - static_cast<const std::uint8_t *>(start) != expected)
    std::abort();
  if (n <= 0 && status != 0) std::abort();
  return 0;
}
