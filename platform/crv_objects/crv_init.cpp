// Library initialisation: the 2-D Cartesian base communicator, its
// column-major one-dimensional twin, the library's private duplicate of the
// latter (with the shared-memory areas of its node), and the block-size
// query.
#include <corvane.h>

#include <cmath>
#include <cstdio>

#include "crv_object_layer.hpp"

namespace {

struct BaseGrid {
  MPI_Comm cart = MPI_COMM_NULL;
  MPI_Comm linear = MPI_COMM_NULL;
  // Same processes and ranks as linear; only the library sends on it, so no
  // receive that a user posts on the base communicators can match its messages.
  MPI_Comm linear_private = MPI_COMM_NULL;
};

BaseGrid &base_grid() {
  static BaseGrid grid;
  return grid;
}

// Near-square factorisation with nprows <= npcols.
void near_square(int size, int &nprows, int &npcols) {
  nprows = static_cast<int>(std::sqrt(static_cast<double>(size)));
  while (nprows > 1 && size % nprows != 0) --nprows;
  if (nprows < 1) nprows = 1;
  npcols = size / nprows;
}

}  // namespace

namespace crv {

MPI_Comm private_comm(MPI_Comm comm) {
  const BaseGrid &grid = base_grid();
  return comm == grid.linear && grid.linear_private != MPI_COMM_NULL ? grid.linear_private : comm;
}

}  // namespace crv

extern "C" {

int CRV_Init(MPI_Comm comm, int nprows, int npcols) {
  BaseGrid &grid = base_grid();
  if (grid.cart != MPI_COMM_NULL) {
    CRV_Warning("CRV_Init: library already initialised");
    return 1;
  }
  int mpi_ready = 0;
  MPI_Initialized(&mpi_ready);
  if (!mpi_ready) {
    CRV_Warning("CRV_Init: MPI not initialised");
    return 1;
  }
  if (comm == MPI_COMM_NULL) {
    CRV_Warning("CRV_Init: null communicator");
    return 1;
  }
  int size = 0;
  MPI_Comm_size(comm, &size);
  if (nprows < 0 || npcols < 0) {
    CRV_Warning("CRV_Init: negative grid dimension");
    return 1;
  }
  if (nprows == 0 && npcols == 0) {
    near_square(size, nprows, npcols);
  } else if (nprows == 0) {
    nprows = size % npcols == 0 ? size / npcols : 0;
  } else if (npcols == 0) {
    npcols = size % nprows == 0 ? size / nprows : 0;
  }
  if (static_cast<long>(nprows) * npcols != size || nprows == 0) {
    char message[160];
    std::snprintf(message, sizeof message,
                  "CRV_Init: a %d x %d grid does not match %d processes", nprows, npcols, size);
    CRV_Warning(message);
    return 1;
  }
  int dims[2] = {nprows, npcols};
  int periods[2] = {0, 0};
  if (MPI_Cart_create(comm, 2, dims, periods, 0, &grid.cart) != MPI_SUCCESS) return 1;
  int coords[2] = {0, 0}, rank = 0;
  MPI_Comm_rank(grid.cart, &rank);
  MPI_Cart_coords(grid.cart, rank, 2, coords);
  // Column-major numbering of the processes: rank = row + column * nprows.
  if (MPI_Comm_split(grid.cart, 0, coords[0] + coords[1] * nprows, &grid.linear) != MPI_SUCCESS)
    return 1;
  if (MPI_Comm_dup(grid.linear, &grid.linear_private) != MPI_SUCCESS) return 1;
  crv::node_exchange_start(grid.linear_private);
  CRV_Routine_stack_initialize();
  return 0;
}

int CRV_Finalize(void) {
  BaseGrid &grid = base_grid();
  crv::node_exchange_stop();
  if (grid.linear_private != MPI_COMM_NULL) MPI_Comm_free(&grid.linear_private);
  if (grid.linear != MPI_COMM_NULL) MPI_Comm_free(&grid.linear);
  if (grid.cart != MPI_COMM_NULL) MPI_Comm_free(&grid.cart);
  return 0;
}

int CRV_Base_comm(MPI_Comm *comm) {
  if (comm) *comm = base_grid().cart;
  return 0;
}

int CRV_Base_comm_1d(MPI_Comm *comm) {
  if (!comm) return 1;
  *comm = base_grid().linear;
  return *comm == MPI_COMM_NULL ? 1 : 0;
}

int CRV_Environ_nb_alg(int op_class, CRV_Template t) {
  if (op_class != CRV_OP_ALG && op_class != CRV_OP_ALG_AUX)
    CRV_Warning("CRV_Environ_nb_alg: unknown operation class");
  // Algorithms block by the distribution block: panels then line up with
  // the owners of the data.
  return t ? t->nb : 1;
}

}  // extern "C"
