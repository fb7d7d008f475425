// Library-private helpers shared by the kvs sources.
#ifndef KVS_INTERNAL_HPP
#define KVS_INTERNAL_HPP

#include <string>

namespace kvs {

// The running program's name (basename of argv[0]) for banners and errors.
const std::string &program_name();
void set_program_name(const char *argv0);

// "single" or "double": the width of real in this variant.
const char *precision();

}  // namespace kvs

#endif
