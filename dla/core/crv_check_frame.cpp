// The checking frame: stack discipline, counted tests, duplicated copies.
#include "crv_check_frame.hpp"

#include <corvane_kernels.h>

#include <algorithm>
#include <cstring>

#include "crv_kernels_local.hpp"

namespace crv::check {

// Carries the shared steps of the operations' entry and exit checks. An Entry pushes two names,
// records the allocator total, counts failed tests downward from zero and saves operand copies in
// the Member. finish drops only the enter name, so the operation's name stays on the routine stack
// until exit_pops removes it. Entry and exit must therefore run as a pair on the same Member,
// which carries the copies and balance between them.
CRV_Obj duplicate(CRV_Obj obj) {
  CRV_Obj copy = nullptr;
  if (!obj || !CRV_Valid_object(obj)) return nullptr;
  if (CRV_Mscalar_create_conf_to(obj, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, &copy) != 0)
    return nullptr;
  CRV_Copy(obj, copy);
  return copy;
}

// The names go on before the tests run, so a warning from a failed test shows them in its stack
// history.
Entry::Entry(Member &member) : member_(member) {
  CRV_Routine_stack_push(member.operation);
  CRV_Routine_stack_push(member.enter_name);
  // Read before keep allocates anything, so exit_frame has to free the copies before it compares
  // totals.
  member.balance = CRV_Total_size_malloced();
}

void Entry::fail(const std::string &message) {
  CRV_Warning(message.c_str());
  --count_;
}

bool Entry::valid(CRV_Obj obj, const char *name) {
  if (obj && CRV_Valid_object(obj)) return true;
  fail(std::string("Invalid object ") + name);
  return false;
}

// The three properties are tested even after one fails, so a valid 2 by 3 matrix object lowers the
// count by 3.
bool Entry::scalar(CRV_Obj obj, const char *name) {
  if (!valid(obj, name)) return false;
  int objtype = 0, length = 0, width = 0;
  CRV_Obj_objtype(obj, &objtype);
  CRV_Obj_global_length(obj, &length);
  CRV_Obj_global_width(obj, &width);
  bool ok = true;
  if (objtype != CRV_MSCALAR) ok = false, fail(std::string("Invalid objtype for ") + name);
  if (length != 1) ok = false, fail(std::string("Invalid global length for ") + name);
  if (width != 1) ok = false, fail(std::string("Invalid global width for ") + name);
  return ok;
}

bool Entry::matrix(CRV_Obj obj, const char *name) {
  if (!valid(obj, name)) return false;
  int objtype = 0;
  CRV_Obj_objtype(obj, &objtype);
  if (objtype == CRV_MATRIX) return true;
  fail(std::string("Invalid objtype for ") + name);
  return false;
}

bool Entry::vector(CRV_Obj obj, const char *name, int *length) {
  if (!valid(obj, name)) return false;
  const LocalPart p = local_part(obj);
  if (p.objtype != CRV_MVECTOR && p.objtype != CRV_MATRIX && p.objtype != CRV_PMVECTOR) {
    fail(std::string("Invalid objtype for ") + name);
    return false;
  }
  int global_length = 0, global_width = 0;
  CRV_Obj_global_length(obj, &global_length);
  CRV_Obj_global_width(obj, &global_width);
  // With a column projection the width must be 1 and the length is reported; otherwise the roles
  // swap, so a 1 by 8 operand gives 8.
  const bool column = p.project_onto == CRV_ONTO_COL;
  if ((column ? global_width : global_length) != 1) {
    fail(std::string(name) + " is not of width 1");
    return false;
  }
  *length = column ? global_length : global_width;
  return true;
}

// An invalid input still takes its slot, as null, so later operands keep their positions. Inputs
// beyond the sixth are ignored.
void Entry::keep(std::initializer_list<CRV_Obj> inputs) {
  std::size_t slot = 0;
  for (CRV_Obj obj : inputs) {
    if (slot >= member_.copies.size()) break;
    CRV_Obj_free(&member_.copies[slot]);
    member_.copies[slot++] = duplicate(obj);
  }
}

// Reads beta's saved copy, so keep must have filled beta_slot first.
void Entry::keep_output(int slot, CRV_Obj output, int beta_slot) {
  CRV_Obj &copy = member_.copies[static_cast<std::size_t>(slot)];
  CRV_Obj_free(&copy);
  const CRV_Obj beta = member_.copies[static_cast<std::size_t>(beta_slot)];
  if (beta && CRV_Local_equal_zero(beta)) {
    // The output need not hold numbers when beta is zero (NaN may be there).
    if (output && CRV_Valid_object(output))
      CRV_Mscalar_create_conf_to(output, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, &copy);
    CRV_Obj_set_to_zero(copy);
  } else {
    copy = duplicate(output);
  }
}

int Entry::finish() {
  pop_name();
  return count_;
}

void free_copies(Member &member) {
  for (CRV_Obj &copy : member.copies) CRV_Obj_free(&copy);
}

// Both pops happen even when the names are not verified, so the depth returns to its value before
// the entry.
void exit_pops(Member &member) {
  char first[CRV_ROUTINE_NAME_SIZE] = {}, second[CRV_ROUTINE_NAME_SIZE] = {};
  CRV_Routine_stack_pop(first);
  CRV_Routine_stack_pop(second);
  if (!member.verified) return;
  if (std::strcmp(first, member.exit_name) != 0)
    CRV_Warning((std::string(member.exit_name) + ": history stack corrupted").c_str());
  if (std::strcmp(second, member.operation) != 0)
    CRV_Warning((std::string(member.operation) + ": history stack corrupted").c_str());
}

double scale_of(std::initializer_list<CRV_Obj> objs) {
  double scale = 0.0;
  for (CRV_Obj obj : objs) scale = std::max(scale, obj ? CRV_Local_abs_max(obj) : 0.0);
  return scale;
}

// The bound is inclusive and absolute: scale 200 with factor 1e-4 accepts a difference of 0.01 and
// rejects 0.03.
int compare_relative(CRV_Obj parallel_copy, CRV_Obj sequential, double scale, double factor,
                     const char *name) {
  const double d = CRV_Local_abs_diff(parallel_copy, sequential);
  // A NaN difference fails as well.
  if (!(d <= scale * factor)) {
    CRV_Warning((std::string(name) + ": large relative error encountered").c_str());
    return -1;
  }
  return 0;
}

double factor_by_datatype(CRV_Obj obj, double double_factor) {
  MPI_Datatype datatype = MPI_DATATYPE_NULL;
  if (obj) CRV_Obj_datatype(obj, &datatype);
  return datatype == MPI_FLOAT || datatype == MPI_COMPLEX ? 1e-4 : double_factor;
}

}  // namespace crv::check
