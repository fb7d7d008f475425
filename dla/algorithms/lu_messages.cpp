// Message wrappers of the row and column interchanges: MPI's own calls, with
// their time added to the timing table when timings are on.
#include <corvane.h>

#include "corvane_factor.h"

namespace {

// Forwards five MPI calls with their arguments and return codes unchanged, adding the elapsed
// wall-clock seconds of each to its own slot when CRV_TIMINGS is non-null. The wrappers hand their
// call to timed as a lambda, so it runs exactly once whether or not it is measured. The enum
// values index the table directly, which therefore needs at least 65 entries.
enum Slot { kSend = 60, kRecv = 61, kIrecv = 62, kWait = 63, kBcast = 64 };

template <class Call>
int timed(Slot slot, Call &&call) {
  if (!CRV_TIMINGS) return call();
  const double start = MPI_Wtime();
  const int rc = call();
  CRV_TIMINGS[slot] += MPI_Wtime() - start;
  return rc;
}

}  // namespace

extern "C" {

int CRV_MPI_Send(const void *buf, int count, MPI_Datatype datatype, int dest, int tag,
                 MPI_Comm comm) {
  return timed(kSend, [&] { return MPI_Send(buf, count, datatype, dest, tag, comm); });
}
int CRV_MPI_Recv(void *buf, int count, MPI_Datatype datatype, int source, int tag, MPI_Comm comm,
                 MPI_Status *status) {
  return timed(kRecv, [&] { return MPI_Recv(buf, count, datatype, source, tag, comm, status); });
}
int CRV_MPI_Irecv(void *buf, int count, MPI_Datatype datatype, int source, int tag,
                  MPI_Comm comm, MPI_Request *request) {
  // Measures only the posting of the receive; time spent blocked for the data lands in the kWait
  // slot.
  return timed(kIrecv,
               [&] { return MPI_Irecv(buf, count, datatype, source, tag, comm, request); });
}
int CRV_MPI_Wait(MPI_Request *request, MPI_Status *status) {
  return timed(kWait, [&] { return MPI_Wait(request, status); });
}
int CRV_MPI_Bcast(void *buf, int count, MPI_Datatype datatype, int root, MPI_Comm comm) {
  return timed(kBcast, [&] { return MPI_Bcast(buf, count, datatype, root, comm); });
}

}  // extern "C"
