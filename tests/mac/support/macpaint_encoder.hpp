// MacPaint writer for tests, benchmarks and examples: headers, the two code
// kinds, and whole-picture coders with different run layouts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace macpaint {

constexpr size_t kRowBytes = 72;
constexpr size_t kColumns = kRowBytes * 8;
constexpr size_t kRows = 720;
constexpr size_t kPictureBytes = kRowBytes * kRows;

using Bytes = std::vector<std::uint8_t>;
// kPictureBytes bytes, rows top to bottom, most significant bit leftmost;
// a set bit is ink (black).
using Picture = Bytes;

inline bool ink_at(const Picture &picture, size_t x, size_t y) {
  return (picture[y * kRowBytes + x / 8] >> (7 - x % 8)) & 1u;
}

// Second byte 0: a plain 512-byte header; otherwise a 128-byte prefix whose
// second byte is that value, followed by the header (640 bytes in all).
inline Bytes header(std::uint8_t second_byte = 0) {
  Bytes bytes(second_byte == 0 ? 512 : 640, 0x5a);
  bytes[0] = 0;
  bytes[1] = second_byte;
  return bytes;
}

// count in 2..128: code count - 1 and the bytes as they are.
inline void append_literal(Bytes &out, const std::uint8_t *data, size_t count) {
  out.push_back(static_cast<std::uint8_t>(count - 1));
  out.insert(out.end(), data, data + count);
}

// count in 1..129: code 1 - count (0 for one copy, 0x80 for 129) and the byte.
inline void append_run(Bytes &out, std::uint8_t value, size_t count) {
  out.push_back(static_cast<std::uint8_t>(static_cast<int>(1 - static_cast<int>(count)) & 0xff));
  out.push_back(value);
}

// Greedy PackBits over data[begin, end): runs of three or more become repeat
// codes, everything else literal codes; a lone byte is a run of one.
inline void pack(Bytes &out, const std::uint8_t *data, size_t size) {
  size_t i = 0;
  while (i < size) {
    size_t run = 1;
    while (i + run < size && run < 129 && data[i + run] == data[i]) ++run;
    if (run >= 3) {
      append_run(out, data[i], run);
      i += run;
      continue;
    }
    size_t literal = 0;
    while (i + literal < size && literal < 128) {
      const size_t at = i + literal;
      if (at + 2 < size && data[at] == data[at + 1] && data[at] == data[at + 2]) break;
      ++literal;
    }
    if (literal == 1) {
      append_run(out, data[i], 1);
    } else {
      append_literal(out, data + i, literal);
    }
    i += literal;
  }
}

// Row by row, as paint programs write it; only the first `rows` rows.
inline Bytes pack_rows(const Picture &picture, size_t rows = kRows) {
  Bytes out;
  for (size_t y = 0; y < rows; ++y) pack(out, picture.data() + y * kRowBytes, kRowBytes);
  return out;
}

// The whole picture as one stream: runs and literals cross row ends.
inline Bytes pack_stream(const Picture &picture) {
  Bytes out;
  pack(out, picture.data(), picture.size());
  return out;
}

// Literal codes only, 128 bytes each (crossing rows): the slowest layout.
inline Bytes pack_literals(const Picture &picture) {
  Bytes out;
  for (size_t i = 0; i < picture.size(); i += 128) {
    const size_t count = std::min<size_t>(128, picture.size() - i);
    if (count == 1) {
      append_run(out, picture[i], 1);
    } else {
      append_literal(out, picture.data() + i, count);
    }
  }
  return out;
}

// Every byte its own code-0 run.
inline Bytes pack_single_runs(const Picture &picture) {
  Bytes out;
  for (std::uint8_t byte : picture) append_run(out, byte, 1);
  return out;
}

inline Bytes file(const Bytes &header_bytes, const Bytes &codes) {
  // Sized once and filled: g++ 12 misreads insert() after a copy as an overrun.
  Bytes out(header_bytes.size() + codes.size());
  std::copy(header_bytes.begin(), header_bytes.end(), out.begin());
  std::copy(codes.begin(), codes.end(), out.begin() + static_cast<std::ptrdiff_t>(header_bytes.size()));
  return out;
}

inline Picture noise(unsigned seed) {
  std::mt19937 generator(seed);
  Picture picture(kPictureBytes);
  for (auto &byte : picture) byte = static_cast<std::uint8_t>(generator());
  return picture;
}

inline Picture solid(std::uint8_t byte) { return Picture(kPictureBytes, byte); }

// Paper with a framed disc and a band of stripes: long runs, short literals.
inline Picture drawing() {
  Picture picture(kPictureBytes, 0);
  const auto set = [&](size_t x, size_t y) {
    picture[y * kRowBytes + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
  };
  for (size_t y = 0; y < kRows; ++y)
    for (size_t x = 0; x < kColumns; ++x) {
      const long dx = static_cast<long>(x) - 288, dy = static_cast<long>(y) - 300;
      const bool frame = x < 8 || x >= kColumns - 8 || y < 8 || y >= kRows - 8;
      const bool disc = dx * dx + dy * dy < 150 * 150;
      const bool stripes = y >= 560 && y < 640 && (x / 4 + y / 4) % 2 == 0;
      if (frame || disc || stripes) set(x, y);
    }
  return picture;
}

}  // namespace macpaint
