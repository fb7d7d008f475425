// Any bytes given to the run-input parser either parse into a consistent
// record or raise RunInputError; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "run_input.hpp"

namespace {

// What the tools rely on after a successful parse.
void check_consistent(const kvs::RunInput &ri) {
  const std::size_t ntypes = ri.ftype.size();
  if (ri.params.size() != ntypes) std::abort();
  for (int f = 0; f < KVS_NR_FUNCTYPES; ++f) {
    const auto &list = ri.ilists[static_cast<std::size_t>(f)];
    const std::size_t stride = 1 + static_cast<std::size_t>(interaction_function[f].nratoms);
    if (list.size() % stride != 0) std::abort();
    for (std::size_t k = 0; k < list.size(); k += stride) {
      const int p = list[k];
      if (p < 0 || static_cast<std::size_t>(p) >= ntypes || ri.ftype[static_cast<std::size_t>(p)] != f)
        std::abort();
      for (std::size_t a = 1; a < stride; ++a)
        if (list[k + a] < 0 || static_cast<std::size_t>(list[k + a]) >= ri.atoms.size()) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  try {
    check_consistent(kvs::parse_run_input(text, "fuzz.tpx"));
  } catch (const kvs::RunInputError &) {
  }
  return 0;
}
