// Helpers for Fortran character arguments (pointer plus hidden length).
#ifndef GEO_FORTRAN_TEXT_H
#define GEO_FORTRAN_TEXT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace geo {

// The text of a character argument; a null pointer reads as empty.
inline std::string_view fortran_text(const char *text, std::size_t length) {
  return text == nullptr ? std::string_view{} : std::string_view(text, length);
}

// The first `count` characters of a character argument, never more than it has.
inline std::string_view fortran_prefix(const char *text, std::size_t length, long long count) {
  if (count <= 0) return {};
  const std::size_t wanted = static_cast<std::size_t>(count);
  return fortran_text(text, wanted < length ? wanted : length);
}

// One line on standard output, flushed so that it interleaves with Fortran I/O.
inline void print_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace geo

#endif
