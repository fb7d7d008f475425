// Timing table of the checking wrappers, its average over the processes and
// its report; and the display of a whole distributed object.
#include <corvane.h>

#include <cstdio>
#include <cstdlib>

#include "crv_core_internal.hpp"

extern "C" {
// Null until CRV_Timings_initialize succeeds; averaging and printing do nothing while it is.
double *CRV_TIMINGS = nullptr;
}

namespace {

// The line is itself the printf format and must take exactly one double.
struct Label {
  int slot;
  const char *line;
};

// Report order of the labelled slots.
constexpr Label kLabels[] = {
    {10, "Local_asum  time = %f\n"},     {11, "Local_axpy  time = %f\n"},
    {12, "Local_copy  time = %f\n"},     {13, "Local_dot   time = %f\n"},
    {14, "Local_iamax time = %f\n"},     {16, "Local_scal  time = %f\n"},
    {20, "Local_Gemv  time = %f\n"},     {21, "Local_Ger   time = %f\n"},
    {22, "Local_Hemv  time = %f\n"},     {23, "Local_Symv  time = %f\n"},
    {24, "Local_Syr   time = %f\n"},     {25, "Local_Trmv  time = %f\n"},
    {26, "Local_Trsv  time = %f\n"},     {30, "Local_Gemm  time = %f\n"},
    {36, "Local_Gemm_imb  time = %f\n"}, {35, "Local_Trsm  time = %f\n"},
    {60, "MPI_Send    time = %f\n"},     {61, "MPI_Recv    time = %f\n"},
    {62, "MPI_Irecv   time = %f\n"},     {63, "MPI_Wait    time = %f\n"},
    {64, "MPI_Bcast   time = %f\n"},     {44, "Iamax time       = %f\n"},
    {50, "Copy time        = %f\n"},     {90, "Local_lu    time = %f\n"},
};

// The format is applied to one number at a time and must suit the element type: an int conversion
// for int, a floating one for the rest. A complex element uses it twice, real part first, so a row
// of 2 complex values prints 4 numbers.
template <class T>
void print_rows(const crv::ObjectRecord &copy, const char *format) {
  for (long i = 0; i < copy.local_length; ++i) {
    for (long j = 0; j < copy.local_width; ++j) {
      const T value = *reinterpret_cast<const T *>(copy.local_at(i, j));
      if constexpr (crv::is_complex<T>::value) {
        std::printf(format, static_cast<double>(value.real()));
        std::printf(format, static_cast<double>(value.imag()));
      } else if constexpr (std::is_same_v<T, int>) {
        std::printf(format, value);
      } else {
        std::printf(format, static_cast<double>(value));
      }
    }
    std::printf("\n");
  }
}

}  // namespace

extern "C" {

// A repeated call keeps the table and only sets it back to zero. Checking is switched on as a side
// effect; if the allocation fails it is left as it was, and the return value is still 0.
int CRV_Timings_initialize(void) {
  if (!CRV_TIMINGS)
    CRV_TIMINGS = static_cast<double *>(std::malloc(CRV_TIMINGS_SLOTS * sizeof(double)));
  if (!CRV_TIMINGS) {
    CRV_Warning("CRV_Timings_initialize: malloc failed");
    return 0;
  }
  for (int k = 0; k < CRV_TIMINGS_SLOTS; ++k) CRV_TIMINGS[k] = 0.0;
  // The timers live in the checking wrappers.
  CRV_ERROR_CHECKING = 1;
  return 0;
}

// Collective over MPI_COMM_WORLD: since a process without a table returns at once, either all or
// none must have initialized, or the reduction cannot complete.
int CRV_Timings_average(void) {
  if (!CRV_TIMINGS) return 0;
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  // MPI allows MPI_IN_PLACE only at the root of a reduction, so the other ranks need a call of
  // their own. Only rank 0 receives the sums: times of 1, 2, 3 and 6 on four processes leave 3 in
  // its slot.
  if (rank == 0)
    MPI_Reduce(MPI_IN_PLACE, CRV_TIMINGS, CRV_TIMINGS_SLOTS, MPI_DOUBLE, MPI_SUM, 0,
               MPI_COMM_WORLD);
  else
    MPI_Reduce(CRV_TIMINGS, nullptr, CRV_TIMINGS_SLOTS, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
  for (int k = 0; k < CRV_TIMINGS_SLOTS; ++k) CRV_TIMINGS[k] /= size;
  return 0;
}

int CRV_Timings_print(void) {
  if (!CRV_TIMINGS) return 0;
  double total = 0.0;
  // Slots that are zero are skipped. The total below runs over the whole table, so it also
  // includes slots without a label and can exceed the sum of the printed lines.
  for (const Label &label : kLabels)
    if (CRV_TIMINGS[label.slot] != 0.0) std::printf(label.line, CRV_TIMINGS[label.slot]);
  for (int k = 0; k < CRV_TIMINGS_SLOTS; ++k) total += CRV_TIMINGS[k];
  std::printf("**TOTAL**   time = %f\n", total);
  std::fflush(stdout);
  return 0;
}

// Copies the object into one that every process holds in full, then lets rank 0 print its own
// copy. All processes must call it, because the copy involves them all even though one prints.
int CRV_Global_show(const char *label, CRV_Obj obj, const char *format, const char *trailer) {
  if (!crv::checked(obj, "CRV_Global_show")) return 1;
  if (!format) {
    CRV_Warning("CRV_Global_show: null format");
    return 1;
  }
  CRV_Obj copy = nullptr;
  if (CRV_Mscalar_create_conf_to(obj, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, &copy) != 0) return 1;
  const int rc = CRV_Copy(obj, copy);
  if (rc == 0 && crv::world_rank() == 0) {
    // The record belongs to the copy, so this reference must not be used after the copy is freed
    // below.
    const crv::ObjectRecord &c = *crv::lookup(copy);
    std::puts(label ? label : "");
    const int supported = crv::with_element_type(c.datatype, [&]<class T>() {
      print_rows<T>(c, format);
      return 0;
    });
    if (supported != 0) CRV_Warning("CRV_Global_show: datatype not supported\n");
    std::printf("\n");
    std::puts(trailer ? trailer : "");
    std::fflush(stdout);
  }
  // Reached whether or not the copy or the printing worked, so the temporary object is released on
  // each process.
  CRV_Obj_free(&copy);
  return rc;
}

}  // extern "C"
