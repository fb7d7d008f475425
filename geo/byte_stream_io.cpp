// Byte-stream file access through operating-system descriptors: open,
// line reads through one private buffer, whole-word binary transfers, close.
// These routines never print; results and IOS/STATUS tell the outcome.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "geonum.h"

namespace {

// The file name ends at the first blank (or NUL, or the declared length).
// It is copied rather than terminated in place: callers may pass constants.
std::string file_name(const char *name, size_t length) {
  std::string out;
  for (size_t i = 0; i < length && name[i] != ' ' && name[i] != '\0'; ++i) out += name[i];
  return out;
}

// An environment variable of that name redirects to another path.
std::string resolve_path(const std::string &name) {
  if (const char *value = std::getenv(name.c_str())) return value;
  return name;
}

int32_t finish_open(int fd, int32_t *fd_out, int32_t *ios, int32_t *status) {
  if (fd < 0) {
    *status = 1;
    *ios = 1;
    return 1;
  }
  *fd_out = fd;
  *ios = 0;
  return 0;
}

// One read buffer for every descriptor, as callers read one text file at a time.
struct LineBuffer {
  char bytes[512];
  ssize_t count = 0;
  ssize_t position = 0;
};
LineBuffer line_buffer;

int32_t transfer_result(ssize_t done, size_t wanted, int32_t *ios, int32_t *status) {
  const bool complete = done >= 0 && static_cast<size_t>(done) == wanted;
  *ios = *status = complete ? 0 : 1;
  return complete ? 0 : 1;
}

// Byte count of NWORDS 4-byte words, or false when it cannot be a request.
bool word_bytes(int32_t nwords, size_t &bytes) {
  if (nwords < 0) return false;
  bytes = static_cast<size_t>(nwords) * 4;
  return true;
}

int32_t close_descriptor(const int32_t *fd, int32_t *ios, int32_t *status) {
  *ios = 0;
  *status = 0;
  return ::close(*fd);
}

}  // namespace

extern "C" int32_t chropn_(int32_t *fd, char *name, int32_t *ios, int32_t *status,
                           size_t name_len) {
  *status = 0;
  const std::string path = resolve_path(file_name(name, name_len));
  return finish_open(::open(path.c_str(), O_RDONLY), fd, ios, status);
}

extern "C" int32_t binopn_(int32_t *fd, char *name, int32_t *ios, int32_t *status,
                           size_t name_len) {
  *status = 0;
  const std::string path = resolve_path(file_name(name, name_len));
  // Data files are not executable: read/write bits only, before the umask.
  return finish_open(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), fd, ios, status);
}

extern "C" int32_t chrred_(const int32_t *fd, const int32_t *len, char *line, int32_t *ios,
                           int32_t *nread, int32_t *status, size_t line_len) {
  *status = 0;
  *nread = 0;
  // Never past the caller's declared length, whatever LEN says.
  const size_t limit =
      *len <= 0 ? 0 : (static_cast<size_t>(*len) < line_len ? static_cast<size_t>(*len) : line_len);
  for (size_t i = 0; i < limit; ++i) line[i] = ' ';
  LineBuffer &b = line_buffer;
  size_t copied = 0;
  while (copied < limit) {
    if (b.position >= b.count) {
      b.count = ::read(*fd, b.bytes, sizeof b.bytes);
      b.position = 0;
      if (b.count <= 0) {
        b.count = 0;
        *status = 1;
        return -1;
      }
    }
    const char c = b.bytes[b.position++];
    if (c == '\r' || c == '\n') break;
    line[copied++] = c;
  }
  *nread = static_cast<int32_t>(copied);
  *ios = 1;
  return 0;
}

extern "C" int32_t binred_(const int32_t *fd, const int32_t *nwords, void *buf, int32_t *ios,
                           int32_t *status) {
  size_t bytes = 0;
  if (!word_bytes(*nwords, bytes)) return transfer_result(-1, 0, ios, status);
  return transfer_result(::read(*fd, buf, bytes), bytes, ios, status);
}

extern "C" int32_t binwri_(const int32_t *fd, const int32_t *nwords, const void *buf,
                           int32_t *ios, int32_t *status) {
  size_t bytes = 0;
  if (!word_bytes(*nwords, bytes)) return transfer_result(-1, 0, ios, status);
  return transfer_result(::write(*fd, buf, bytes), bytes, ios, status);
}

extern "C" int32_t chrcls_(const int32_t *fd, int32_t *ios, int32_t *status) {
  return close_descriptor(fd, ios, status);
}

extern "C" int32_t bincls_(const int32_t *fd, int32_t *ios, int32_t *status) {
  return close_descriptor(fd, ios, status);
}

extern "C" int32_t bclred_(const int32_t *fd, int32_t *ios, int32_t *status) {
  return close_descriptor(fd, ios, status);
}
