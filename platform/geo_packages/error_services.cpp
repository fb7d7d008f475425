// Error services of the fitting packages: a one-line report for numbered
// errors, and a recoverable-error state (one outstanding error at a time)
// that routines test before doing anything.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fortran_text.h"
#include "geo_packages.h"

namespace {

struct ErrorState {
  int32_t number = 0;
  std::string message;
};

ErrorState &error_state() {
  static ErrorState state;
  return state;
}

std::string trimmed(std::string_view text) {
  const auto end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1));
}

void print_numbered(const std::string &message, int32_t number) {
  geo::print_line(message + " (error " + std::to_string(number) + ")");
}

}  // namespace

extern "C" void cfaerr_(const int32_t *ierr, const char *mess, const int32_t *lmess,
                        size_t mess_len) {
  print_numbered(std::string(geo::fortran_prefix(mess, mess_len, *lmess)), *ierr);
}

// Option 1: recoverable, the error is recorded (the first one stays until
// cleared) and the program goes on.  Any other option: fatal.
extern "C" void seter_(const char *messg, const int32_t *nerr, const int32_t *iopt,
                       size_t messg_len) {
  const std::string message = trimmed(geo::fortran_text(messg, messg_len));
  print_numbered(message, *nerr);
  if (*iopt != 1) std::exit(1);
  ErrorState &state = error_state();
  if (state.number == 0) {
    state.number = *nerr;
    state.message = message;
  }
}

// Returns the number of an outstanding error (0 if none); the outstanding
// error is then re-labelled with the caller's message and number, so the
// report names the routine that refused to run.
extern "C" int32_t icfell_(const char *messg, const int32_t *nerr, size_t messg_len) {
  ErrorState &state = error_state();
  if (state.number == 0) return 0;
  const int32_t previous = state.number;
  state.message = trimmed(geo::fortran_text(messg, messg_len));
  state.number = *nerr;
  print_numbered(state.message, state.number);
  return previous;
}

extern "C" int32_t geoerr_current(char *message, size_t message_capacity) {
  const ErrorState &state = error_state();
  if (message != nullptr && message_capacity > 0) {
    const size_t n = std::min(message_capacity - 1, state.message.size());
    std::memcpy(message, state.message.data(), n);
    message[n] = '\0';
  }
  return state.number;
}

extern "C" void geoerr_clear(void) { error_state() = ErrorState{}; }
