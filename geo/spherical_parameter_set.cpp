// csseti_: sets an integer parameter of the spherical cubic-spline package
// by its three-letter name.
#include <cstdint>
#include <string>

#include "fortran_text.h"
#include "geo_packages.h"
#include "geonum.h"

namespace {

// Hands the text to seter_ with its length as a trailing argument, so no terminating NUL is
// needed. Control comes back here, so the caller has to return by itself.
void recoverable(const std::string &message, int32_t number) {
  const int32_t option = 1;
  seter_(message.data(), &number, &option, message.size());
}

// Upper case, lower case or capitalised, as the names are documented.
bool names(std::string_view given, const char *upper) {
  // For "NLS" the accepted spellings are "NLS", "nls" and "Nls"; a mix such as "nLS" matches none.
  // The case shift by 'A' and 'a' needs the argument to be all capital letters.
  const std::string u(upper);
  std::string lower, capital;
  for (char c : u) lower += static_cast<char>(c - 'A' + 'a');
  capital = u.substr(0, 1) + lower.substr(1);
  return given == u || given == lower || given == capital;
}

}  // namespace

extern "C" void csseti_(const char *pnam, const int32_t *ival, size_t pnam_len) {
  csblda_();
  const std::string uncleared = "CSSETI - Uncleared prior error";
  const int32_t uncleared_number = 1;
  // A non-zero result ends the call before any parameter is changed.
  if (icfell_(uncleared.data(), &uncleared_number, uncleared.size()) != 0) return;
  const std::string_view name = geo::fortran_text(pnam, pnam_len);
  if (name.size() < 3) {
    recoverable("CSSETI - Parameter name too short - " + std::string(name), 1);
    return;
  }
  // Characters after the third are ignored, so "NLSX" selects NLS.
  const std::string_view key = name.substr(0, 3);
  // The limit itself passes. This test precedes the name lookup, so an unknown name with too large
  // a value reports 2, not 23.
  if (*ival > 10000000) {
    recoverable("CSSETI - Parameter value out of range for " + std::string(key), 2);
    return;
  }
  if (names(key, "NLS"))
    cscomi_.nls = *ival;
  else if (names(key, "NSG"))
    cscomi_.nsg = *ival;
  else if (names(key, "ISG"))
    cscomi_.isg = *ival;
  else if (names(key, "IGR"))
    cscomi_.igr = *ival;
  else if (names(key, "MVL"))
    cscomi_.mvl = static_cast<double>(*ival);
  else
    recoverable("CSSETI - Parameter name not known - " + std::string(key), 23);
}
