// Reader of the text run-input format (docs/run-input-format.md).
//
// The parser works on text already in memory and reports faults by
// exception, so that read_top can turn them into fatal errors and the fuzz
// target can keep going.
#ifndef KVS_RUN_INPUT_HPP
#define KVS_RUN_INPUT_HPP

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "flat_array.hpp"
#include "kvs.h"

namespace kvs {

// The only version this reader understands.
inline constexpr int kRunInputVersion = 1;

struct RunInput {
  int version = 0;
  std::string title;
  FlatArray<kvs_atom> atoms;
  std::vector<int> ftype;           // per parameter type
  std::vector<kvs_params> params;   // per parameter type
  // Per function type: parameter type then atoms (all 0-based) per interaction.
  std::array<FlatArray<int>, KVS_NR_FUNCTYPES> ilists;
};

// A fault in the input; what() reads "<file>:<line>: <problem>".
class RunInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a whole run-input file; file names the input in messages.
RunInput parse_run_input(std::string_view text, std::string_view file);

}  // namespace kvs

#endif
