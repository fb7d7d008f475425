// Spreads a panel of a distributed matrix to every process column, sums the
// spread copies back into the panel, and shows the result.
//
//   mpiexec -n 4 crv_spread_demo [n] [nb]
#include <corvane.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 6;
  const int nb = argc > 2 ? std::atoi(argv[2]) : 2;
  if (CRV_Init(MPI_COMM_WORLD, 0, 0) != 0) {
    MPI_Finalize();
    return 1;
  }
  CRV_Template t = nullptr;
  CRV_Temp_create(nb, 0, &t);

  CRV_Obj a = nullptr, panel = nullptr, spread = nullptr, one = nullptr;
  CRV_Matrix_create(MPI_DOUBLE, n, n, t, 0, 0, &a);
  CRV_Obj_set_to_identity(a);
  CRV_Obj_vert_split_2(a, 2, &panel, nullptr);
  // The panel's rows, duplicated on every process column.
  CRV_Pmvector_create_conf_to(a, CRV_ONTO_COL, CRV_OWNER_ALL_COLS, 2, &spread);
  CRV_Copy(panel, spread);
  CRV_Global_show("first two columns of the identity:", spread, "%4.1lf ", "");

  // Summing the npcols copies back: the panel becomes npcols times itself.
  CRV_Create_constants_conf_to(a, nullptr, nullptr, &one);
  CRV_Obj_set_to_zero(panel);
  CRV_Reduce_x(CRV_SHAPE_GENERAL, spread, one, panel);
  CRV_Global_show("after summing the copies (npcols on the diagonal):", a, "%4.1lf ", "");

  CRV_Obj_free(&one);
  CRV_Obj_free(&spread);
  CRV_Obj_free(&panel);
  CRV_Obj_free(&a);
  CRV_Temp_free(&t);
  const long leaked = CRV_Total_size_malloced();
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0) std::printf("bytes still held by the library: %ld\n", leaked);
  CRV_Finalize();
  MPI_Finalize();
  return 0;
}
