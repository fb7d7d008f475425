// Templates: the process grid's communicators, this process's coordinates and
// the distribution block size.
#include <corvane.h>

#include <cstdio>

#include "crv_core_internal.hpp"

namespace {

const char *const kSource = "CRV_Temp";

// True means the caller must stop; the warning has then been given.
bool null_template(CRV_Template t, const void *out, const char *routine) {
  if (t && out) return false;
  char message[128];
  std::snprintf(message, sizeof message, "%s: %s", routine,
                t ? "null result address" : "null template");
  CRV_Warning(message);
  return true;
}

}  // namespace

extern "C" {

// Must run on all processes of the base communicator together, since splitting it is collective.
// The caller's handle is written only once the record is complete.
int CRV_Temp_create(int nb, int zero_or_one, CRV_Template *out) {
  if (!out) {
    CRV_Warning("CRV_Temp_create: null result address");
    return 1;
  }
  auto *t = static_cast<CRV_Template_record *>(CRV_malloc(sizeof(CRV_Template_record)));
  if (!t) CRV_Abort("malloc failed", 43, kSource);
  *t = CRV_Template_record{};
  t->comm_all = t->comm_row = t->comm_col = MPI_COMM_NULL;

  MPI_Comm base = MPI_COMM_NULL;
  CRV_Base_comm(&base);
  if (base == MPI_COMM_NULL) CRV_Abort("CRV_Init not called before CRV_Temp_create", 51, kSource);

  t->nb = nb;
  t->comm_all = base;
  // The unsigned cast turns a negative value into a huge one, so a single comparison admits just 0
  // and 1.
  if (static_cast<unsigned>(zero_or_one) > 1u)
    CRV_Abort("Error in CRV_temp_create: zero_or_one", 60, kSource);
  t->zero_or_one = zero_or_one;
  // Tested before the communicators are split, so that the record is all there is to give back.
  if (nb < 1) {
    // Every block computation divides by nb.
    CRV_Warning("CRV_Temp_create: nb must be positive");
    CRV_free(t);
    return 1;
  }

  // Keeping the first grid dimension joins the processes of one grid column. Its size is therefore
  // the number of rows and the rank in it is the row coordinate: on a 3 x 4 grid comm_col has 3
  // members and comm_row 4.
  int remain_col[2] = {1, 0};
  t->comm_col = MPI_COMM_NULL;
  if (MPI_Cart_sub(base, remain_col, &t->comm_col) != MPI_SUCCESS)
    CRV_Abort("Error creating column communicator", 76, kSource);
  int remain_row[2] = {0, 1};
  t->comm_row = MPI_COMM_NULL;
  if (MPI_Cart_sub(base, remain_row, &t->comm_row) != MPI_SUCCESS)
    CRV_Abort("Error creating row communicator", 83, kSource);

  if (MPI_Comm_size(t->comm_col, &t->nprows) != MPI_SUCCESS)
    CRV_Abort("Error computing nprows", 92, kSource);
  if (MPI_Comm_size(t->comm_row, &t->npcols) != MPI_SUCCESS)
    CRV_Abort("Error computing npcols", 96, kSource);
  if (MPI_Comm_rank(t->comm_col, &t->myrow) != MPI_SUCCESS)
    CRV_Abort("Error computing myrow", 105, kSource);
  if (MPI_Comm_rank(t->comm_row, &t->mycol) != MPI_SUCCESS)
    CRV_Abort("Error computing mycol", 109, kSource);
  // Replaces the grid communicator stored above by the one-dimensional one. The rank taken next,
  // me, is the rank in this numbering, so it has to come after.
  if (CRV_Base_comm_1d(&t->comm_all) != 0)
    CRV_Abort("Error returned from CRV_Base_comm_1d", 113, kSource);
  if (MPI_Comm_rank(t->comm_all, &t->me) != MPI_SUCCESS)
    CRV_Abort("Error computing me", 117, kSource);
  // Zero marks a record that owns its row and column communicators; CRV_Temp_free releases them
  // only then.
  t->shared = 0;
  *out = t;
  return 0;
}

// Freeing communicators is collective, so all processes of the grid should call this together.
// comm_all is left alone, as it was obtained from CRV_Base_comm_1d and not split off here. The
// handle is cleared even for a shared record, which makes a second call with it do nothing; other
// copies of the handle are not cleared.
int CRV_Temp_free(CRV_Template *t) {
  if (!t || !*t) return 0;
  if ((*t)->shared == 0) {
    MPI_Comm_free(&(*t)->comm_col);
    MPI_Comm_free(&(*t)->comm_row);
    CRV_free(*t);
  }
  *t = nullptr;
  return 0;
}

// Each accessor returns 1 after a warning and leaves the result unwritten if either pointer is
// null. The routine's name in the warning comes from the macro argument.
#define CRV_TEMP_ACCESSOR(name, type, field)                 \
  int name(CRV_Template t, type *out) {                       \
    if (null_template(t, out, #name)) return 1;               \
    *out = t->field;                                          \
    return 0;                                                 \
  }

CRV_TEMP_ACCESSOR(CRV_Temp_comm_all, MPI_Comm, comm_all)
CRV_TEMP_ACCESSOR(CRV_Temp_comm_row, MPI_Comm, comm_row)
CRV_TEMP_ACCESSOR(CRV_Temp_comm_col, MPI_Comm, comm_col)
CRV_TEMP_ACCESSOR(CRV_Temp_nb, int, nb)
CRV_TEMP_ACCESSOR(CRV_Temp_zero_or_one, int, zero_or_one)
CRV_TEMP_ACCESSOR(CRV_Temp_comm_all_rank, int, me)
CRV_TEMP_ACCESSOR(CRV_Temp_comm_col_rank, int, myrow)
CRV_TEMP_ACCESSOR(CRV_Temp_comm_row_rank, int, mycol)
CRV_TEMP_ACCESSOR(CRV_Temp_comm_col_size, int, nprows)
CRV_TEMP_ACCESSOR(CRV_Temp_comm_row_size, int, npcols)

#undef CRV_TEMP_ACCESSOR

int CRV_Temp_comm_all_size(CRV_Template t, int *size) {
  if (null_template(t, size, "CRV_Temp_comm_all_size")) return 1;
  *size = t->nprows * t->npcols;
  return 0;
}

// The sum counts the failed queries, from 0 to 3. Each result is checked on its own, so one null
// address does not keep the others from being filled; a null template warns three times.
int CRV_Temp_comm_all_info(CRV_Template t, MPI_Comm *comm, int *me, int *size) {
  return CRV_Temp_comm_all(t, comm) + CRV_Temp_comm_all_rank(t, me) +
         CRV_Temp_comm_all_size(t, size);
}

int CRV_Temp_comm_row_info(CRV_Template t, MPI_Comm *comm, int *mycol, int *npcols) {
  return CRV_Temp_comm_row(t, comm) + CRV_Temp_comm_row_rank(t, mycol) +
         CRV_Temp_comm_row_size(t, npcols);
}

int CRV_Temp_comm_col_info(CRV_Template t, MPI_Comm *comm, int *myrow, int *nprows) {
  return CRV_Temp_comm_col(t, comm) + CRV_Temp_comm_col_rank(t, myrow) +
         CRV_Temp_comm_col_size(t, nprows);
}

}  // extern "C"
