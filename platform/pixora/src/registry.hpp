// Registry internals shared with the module loader.
#pragma once

#include "pixora/pixora.h"

#include <string>

namespace pixora {

// Format names compare without regard to case.
std::string format_key(const char *name);

const PixoraInfo *find_format(const std::string &key);

}  // namespace pixora
