// The frame shared by the entry and exit checks of the parallel operations:
// routine-stack discipline, allocator balance, counted parameter tests and
// whole duplicated copies of the operands for the sequential recomputation.
#pragma once

#include <corvane.h>

#include <array>
#include <initializer_list>
#include <string>

namespace crv::check {

// Names and process-wide state of one operation's pair of checks.
struct Member {
  const char *operation;      // pushed by the entry, e.g. "CRV_Gemm"
  const char *enter_name;     // "CRV_Gemm_enter"
  const char *exit_name;      // "CRV_Gemm_exit"
  const char *report_name;    // prefix of the memory and stack warnings
  bool verified;              // the exit compares the names it pops
  long balance = 0;
  std::array<CRV_Obj, 6> copies{};  // duplicated operands, null when unused
};

// Every process holds the whole operand (null for an invalid handle).
CRV_Obj duplicate(CRV_Obj obj);

// Counted tests of one entry check.
class Entry {
 public:
  explicit Entry(Member &member);
  void fail(const std::string &message);
  bool valid(CRV_Obj obj, const char *name);
  bool scalar(CRV_Obj obj, const char *name);
  bool matrix(CRV_Obj obj, const char *name);
  // Vector operand; its length goes to *length when the tests pass.
  bool vector(CRV_Obj obj, const char *name, int *length);
  bool code(bool ok, const char *message) {
    if (!ok) fail(message);
    return ok;
  }
  bool parameters() const { return CRV_CHECK_PARAMETERS != 0; }
  bool sequential() const { return CRV_CHECK_AGAINST_SEQUENTIAL != 0; }
  // Saves whole copies of the inputs into the member's slots (in order).
  void keep(std::initializer_list<CRV_Obj> inputs);
  // The output's copy: zero when beta's copy is zero, else the output.
  void keep_output(int slot, CRV_Obj output, int beta_slot);
  int finish();
  int count() const { return count_; }

 private:
  Member &member_;
  int count_ = 0;
};

// Common exit: push, compare when asked, free the copies, warn on a changed
// balance, pop (verifying the names where the member says so).
template <class Compare>
int exit_frame(Member &member, Compare &&compare);

void free_copies(Member &member);
void exit_pops(Member &member);

template <class Compare>
int exit_frame(Member &member, Compare &&compare) {
  CRV_Routine_stack_push(member.exit_name);
  int result = 0;
  if (CRV_CHECK_AGAINST_SEQUENTIAL) {
    result = compare();
    free_copies(member);
  }
  if (CRV_Total_size_malloced() != member.balance)
    CRV_Warning((std::string(member.report_name) + ": memory discrepency").c_str());
  exit_pops(member);
  return result;
}

// Largest abs max over the given local parts (copies held whole).
double scale_of(std::initializer_list<CRV_Obj> objs);

// Relative comparison of a parallel result with its recomputation: warns
// "<name>: large relative error encountered" and gives -1 when the largest
// difference exceeds scale * factor.
int compare_relative(CRV_Obj parallel_copy, CRV_Obj sequential, double scale, double factor,
                     const char *name);

// 1e-4 for single precision data, `double_factor` otherwise.
double factor_by_datatype(CRV_Obj obj, double double_factor);

}  // namespace crv::check
