// Terminal helpers: raw reads from standard input, unterminated text on
// standard output, and a prompt that waits for one keystroke on the terminal.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "geonum.h"

extern "C" int32_t readit_(char *buf, const int32_t *size, size_t buf_len) {
  if (*size <= 0) return 0;
  const size_t wanted = static_cast<size_t>(*size) < buf_len ? static_cast<size_t>(*size) : buf_len;
  return static_cast<int32_t>(::read(0, buf, wanted));
}

extern "C" int32_t writit_(const char *text, const int32_t *len, size_t text_len) {
  // The whole text is written, however long; the trailing blank separates
  // it from what the user types next.
  const size_t count =
      *len <= 0 ? 0 : (static_cast<size_t>(*len) < text_len ? static_cast<size_t>(*len) : text_len);
  std::fwrite(text, 1, count, stdout);
  std::fputc(' ', stdout);
  std::fflush(stdout);
  return 0;
}

extern "C" void frprmp_(const int32_t *prompt, const int32_t *len, int32_t *status2,
                        int32_t *status) {
  *status = 0;
  std::string bytes;
  for (int32_t i = 0; i < *len; ++i) bytes += static_cast<char>(prompt[i] & 0xff);
  const int tty = ::open("/dev/tty", O_RDWR);
  char answer = 0;
  ssize_t got = -1;
  if (tty >= 0) {
    if (!bytes.empty()) (void)!::write(tty, bytes.data(), bytes.size());
    got = ::read(tty, &answer, 1);
    ::close(tty);
  }
  if (got <= 0) *status = 1;
  *status2 = *status;
}
