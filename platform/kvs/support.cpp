// Banner, closing remark, checked files, checked allocation and fatal errors.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "internal.hpp"
#include "kvs.h"

namespace kvs {

constexpr const char *kSource = "platform/kvs/support.cpp";

namespace {
std::string &program_storage() {
  static std::string name = "kvs";
  return name;
}

// Names of the files opened by ffopen, for messages from ffclose.
std::map<FILE *, std::string> &open_files() {
  static std::map<FILE *, std::string> files;
  return files;
}

// Leaves through exit, so atexit handlers run and open streams are flushed; the status is 1.
[[noreturn]] void stop() {
  std::fflush(stdout);
  std::exit(1);
}
}  // namespace

const std::string &program_name() { return program_storage(); }

// A null or empty argv0 keeps the earlier name. Otherwise only the part after the last slash is
// kept: "/opt/bin/tool" becomes "tool".
void set_program_name(const char *argv0) {
  if (argv0 == nullptr || *argv0 == '\0') return;
  const char *slash = std::strrchr(argv0, '/');
  program_storage() = slash ? slash + 1 : argv0;
}

const char *precision() { return sizeof(real) == sizeof(double) ? "double" : "single"; }

}  // namespace kvs

extern "C" {

void CopyRight(FILE *out, const char *program) {
  kvs::set_program_name(program);
  std::fprintf(out, "%s - Mordax simulation tools, core library kvs 1.0 (%s precision)\n\n",
               kvs::program_name().c_str(), kvs::precision());
}

void thanx(FILE *out) {
  std::fprintf(out, "\n%s is done. Thank you for using the Mordax tools.\n",
               kvs::program_name().c_str());
}

// The error code comes in as an argument, so the flush below cannot change what is reported; 0
// leaves out the system error line. Text beyond 2047 characters is cut off.
void kvs_fatal(int fatal_errno, const char *file, int line, const char *fmt, ...) {
  std::fflush(stdout);
  char message[2048];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  std::fprintf(stderr,
               "\n-------------------------------------------------------\n"
               "Program %s, source %s, line %d\n",
               kvs::program_name().c_str(), file ? file : "?", line);
  if (fatal_errno != 0) std::fprintf(stderr, "System error: %s\n", std::strerror(fatal_errno));
  std::fprintf(stderr,
               "\nFatal error:\n%s\n"
               "-------------------------------------------------------\n",
               message);
  kvs::stop();
}

// A known key is replaced by its phrase, so "range" with "x" gives "value out of range: x"; an
// unknown key is printed as it stands.
void _kvs_error(const char *key, const char *msg, const char *file, int line) {
  static const std::map<std::string, std::string> kinds = {
      {"incons", "internal inconsistency"}, {"range", "value out of range"},
      {"open", "cannot open file"},         {"call", "invalid call"},
      {"memory", "out of memory"},          {"comm", "communication error"}};
  const std::string k = key ? key : "";
  const auto it = kinds.find(k);
  kvs_fatal(0, file, line, "%s: %s", it != kinds.end() ? it->second.c_str() : k.c_str(),
            msg ? msg : "");
}

FILE *ffopen(const char *file, const char *mode) {
  FILE *fp = std::fopen(file, mode);
  if (fp == nullptr) {
    const bool writing = mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a'));
    kvs_fatal(errno, kvs::kSource, __LINE__, "Cannot open file '%s' for %s", file,
              writing ? "writing" : "reading");
  }
  kvs::open_files()[fp] = file;
  return fp;
}

int ffclose(FILE *fp) {
  if (fp == nullptr) return 0;
  std::string name = "(unknown)";
  if (auto it = kvs::open_files().find(fp); it != kvs::open_files().end()) {
    name = it->second;
    // The entry goes before fclose, since a later fopen may reuse the same pointer value. The name
    // was copied first because erasing destroys the stored string.
    kvs::open_files().erase(it);
  }
  // A full disk often shows only now, when the buffered tail is written.
  const bool write_error = std::ferror(fp) != 0;
  const int saved_errno = errno;
  if (std::fclose(fp) != 0 || write_error)
    kvs_fatal(write_error ? saved_errno : errno, kvs::kSource, __LINE__,
              "Error writing or closing file '%s'", name.c_str());
  return 0;
}

void *save_calloc(const char *name, const char *file, int line, size_t nelem, size_t elsize) {
  // Dividing avoids a product that wraps: with 64-bit sizes and 8-byte elements, 2^61 elements
  // would wrap to 0 bytes, but exceed the limit of 2^61 - 1.
  if (elsize != 0 && nelem > SIZE_MAX / elsize)
    kvs_fatal(0, file, line, "Cannot allocate %zu elements of %zu bytes for %s: size overflow",
              nelem, elsize, name);
  // Empty arrays still get a unique non-null block.
  void *p = std::calloc(nelem == 0 || elsize == 0 ? 1 : nelem, elsize == 0 ? 1 : elsize);
  if (p == nullptr)
    kvs_fatal(errno, file, line, "Not enough memory: failed to allocate %zu elements of %zu bytes for %s",
              nelem, elsize, name);
  kvs::advise_huge_pages(p, nelem * elsize);
  return p;
}

void *save_realloc(const char *name, const char *file, int line, void *ptr, size_t nelem,
                   size_t elsize) {
  if (elsize != 0 && nelem > SIZE_MAX / elsize)
    kvs_fatal(0, file, line, "Cannot allocate %zu elements of %zu bytes for %s: size overflow",
              nelem, elsize, name);
  // Zero bytes become one, because realloc to size 0 may free the block and return null, which
  // would look like a failure below.
  const size_t bytes = nelem * elsize == 0 ? 1 : nelem * elsize;
  void *p = nullptr;
  if (ptr == nullptr && bytes >= kvs::kLargeBlock) {
    // A fresh large block starts on a 2 MiB boundary, so that huge pages
    // cover it from its first byte on (realloc and free take it as usual).
    if (const int err = posix_memalign(&p, kvs::kHugePage, bytes); err != 0) {
      // posix_memalign returns its error code instead of setting errno, which the report below
      // reads.
      errno = err;
      p = nullptr;
    }
  } else {
    p = std::realloc(ptr, bytes);
  }
  if (p == nullptr)
    kvs_fatal(errno, file, line,
              "Not enough memory: failed to reallocate %s to %zu elements of %zu bytes", name, nelem,
              elsize);
  kvs::advise_huge_pages(p, bytes);
  return p;
}

}  // extern "C"
