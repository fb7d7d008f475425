// Shared codes: validation predicates, the error-checking flags, the routine
// stack, and the two reporting paths (warning and fatal abort).
#include <corvane.h>

#include <array>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crv_core_internal.hpp"

extern "C" {
int CRV_ERROR_CHECKING = 1;
int CRV_CHECK_PARAMETERS = 1;
int CRV_CHECK_AGAINST_SEQUENTIAL = 0;
int CRV_CHECK_AGAINST_R12 = 0;
}

namespace {

// The table keeps only the first slots; the depth counts every push so that
// pops pair up with pushes even beyond the table.
struct RoutineStack {
  std::array<std::array<char, CRV_ROUTINE_NAME_SIZE>, CRV_ROUTINE_STACK_SLOTS> names{};
  int depth = 0;
};

RoutineStack &routine_stack() {
  static RoutineStack stack;
  return stack;
}

}  // namespace

namespace crv {

int world_rank() {
  int initialized = 0, finalized = 0;
  MPI_Initialized(&initialized);
  MPI_Finalized(&finalized);
  if (!initialized || finalized) return 0;
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

}  // namespace crv

extern "C" {

int CRV_Valid_objtype(int objtype) {
  return objtype == CRV_MVECTOR || objtype == CRV_MATRIX || objtype == CRV_MSCALAR ||
         objtype == CRV_PMVECTOR;
}

int CRV_Valid_object(CRV_Obj obj) {
  // Only records the object layer handed out are read: a stray pointer would
  // otherwise be dereferenced.
  if (!crv::is_live(obj)) return 0;
  return CRV_Valid_objtype(obj->objtype);
}

int CRV_Valid_datatype(MPI_Datatype datatype) {
  return datatype == MPI_FLOAT || datatype == MPI_DOUBLE || datatype == MPI_COMPLEX ||
         datatype == MPI_DOUBLE_COMPLEX || datatype == MPI_INT;
}

int CRV_Valid_template(CRV_Template) { return 1; }

int CRV_Valid_side_parameter(int side) { return side == CRV_SIDE_LEFT || side == CRV_SIDE_RIGHT; }

int CRV_Valid_trans_parameter(int trans) { return trans >= CRV_NO_TRANS && trans <= CRV_CONJ; }

int CRV_Valid_uplo_parameter(int uplo) {
  return uplo == CRV_UPPER_TRIANGULAR || uplo == CRV_LOWER_TRIANGULAR;
}

int CRV_Valid_diag_parameter(int diag) { return diag == CRV_DIAG_UNIT || diag == CRV_DIAG_NONUNIT; }

int CRV_Set_error_checking(int error_checking, int check_parameters, int check_against_sequential,
                           int check_against_r12) {
  auto apply = [](int value, int &flag) {
    if (value >= 0) flag = value > 0 ? 1 : 0;
  };
  apply(error_checking, CRV_ERROR_CHECKING);
  apply(check_parameters, CRV_CHECK_PARAMETERS);
  apply(check_against_sequential, CRV_CHECK_AGAINST_SEQUENTIAL);
  apply(check_against_r12, CRV_CHECK_AGAINST_R12);
  return 0;
}

int CRV_Get_error_checking(int *error_checking, int *check_parameters,
                           int *check_against_sequential, int *check_against_r12) {
  if (error_checking) *error_checking = CRV_ERROR_CHECKING;
  if (check_parameters) *check_parameters = CRV_CHECK_PARAMETERS;
  if (check_against_sequential) *check_against_sequential = CRV_CHECK_AGAINST_SEQUENTIAL;
  if (check_against_r12) *check_against_r12 = CRV_CHECK_AGAINST_R12;
  return 0;
}

int CRV_Print_objtype(CRV_Obj obj) {
  int objtype = 0;
  if (!crv::is_live(obj) || CRV_Obj_objtype(obj, &objtype) != 0) return 0;
  switch (objtype) {
    case CRV_MVECTOR: std::printf("MVECTOR"); break;
    case CRV_MATRIX: std::printf("MATRIX"); break;
    case CRV_MSCALAR: std::printf("MSCALAR"); break;
    case CRV_PMVECTOR: std::printf("PMVECTOR"); break;
    default: break;
  }
  return 0;
}

int CRV_Routine_stack_initialize(void) {
  routine_stack().depth = 0;
  return 0;
}

int CRV_Routine_stack_push(const char *name) {
  RoutineStack &stack = routine_stack();
  if (stack.depth >= 0 && stack.depth < CRV_ROUTINE_STACK_SLOTS) {
    auto &slot = stack.names[static_cast<std::size_t>(stack.depth)];
    // Longer names are cut to the slot rather than overrunning it.
    std::snprintf(slot.data(), slot.size(), "%s", name ? name : "");
  }
  ++stack.depth;
  return 0;
}

int CRV_Routine_stack_pop(char *name_out) {
  RoutineStack &stack = routine_stack();
  if (stack.depth <= 0) {
    // A pop on an empty stack is a caller error: it leaves the depth at 0.
    CRV_Warning("CRV_Routine_stack_pop: routine stack is empty");
    if (name_out) name_out[0] = '\0';
    return -1;
  }
  --stack.depth;
  const char *name = stack.depth < CRV_ROUTINE_STACK_SLOTS
                         ? stack.names[static_cast<std::size_t>(stack.depth)].data()
                         : "ROUTINE_STACK_EXCEEDED";
  if (name_out) std::snprintf(name_out, CRV_ROUTINE_NAME_SIZE, "%s", name);
  return 0;
}

int CRV_Print_stack_history(void) {
  const RoutineStack &stack = routine_stack();
  const int rank = crv::world_rank();
  std::printf("%3d: Stack history:\n", rank);
  for (int level = stack.depth - 1; level >= 0; --level) {
    if (level < CRV_ROUTINE_STACK_SLOTS)
      std::printf("%3d: %s\n", rank, stack.names[static_cast<std::size_t>(level)].data());
    else
      std::printf("%3d: ...\n", rank);
  }
  std::fflush(stdout);
  return 0;
}

int CRV_Warning(const char *message) {
  std::printf("%3d: Corvane warning %s.\n", crv::world_rank(), message ? message : "");
  CRV_Print_stack_history();
  return 0;
}

int CRV_Abort(const char *message, int line, const char *source) {
  std::printf("aborting!!!\n");
  std::printf("%3d: Corvane fatal error %s.\n in %s line %d\n", crv::world_rank(),
              message ? message : "", source ? source : "", line);
  CRV_Print_stack_history();
  std::fflush(stdout);
  std::fflush(stderr);
  // A fatal abort is a failure of this process: non-zero status, and no
  // MPI_Abort (the other processes are not told).
  std::_Exit(EXIT_FAILURE);
}

int CRV_Compare_local_arrays(int m, int n, const double *buffer1, int ldim1, const double *buffer2,
                             int ldim2) {
  if (m <= 0 || n <= 0) return 1;
  if (!buffer1 || !buffer2 || ldim1 < m || ldim2 < m) return 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i)
      if (buffer1[i + static_cast<std::ptrdiff_t>(j) * ldim1] !=
          buffer2[i + static_cast<std::ptrdiff_t>(j) * ldim2])
        return 0;
  return 1;
}

}  // extern "C"
