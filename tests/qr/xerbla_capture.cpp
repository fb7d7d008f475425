// Error reports of the routines under test are recorded instead of printed,
// so the tests can check the routine name and the argument number.
#include <cstddef>
#include <string>

#include "qr_test_support.hpp"

qrtest::XerblaLog &qrtest::xerbla_log() {
  static XerblaLog log;
  return log;
}

extern "C" void xerbla_(const char *srname, const int *info, std::size_t srname_len) {
  auto &log = qrtest::xerbla_log();
  ++log.calls;
  log.name.assign(srname, srname_len);
  while (!log.name.empty() && log.name.back() == ' ') log.name.pop_back();
  log.arg = *info;
}
