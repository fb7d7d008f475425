// Runs one fatal path of the level-2 local-part engines under mpiexec so that
// a test can check its message and exit status. Reaching the end is itself a
// failure.
#include <corvane.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  CRV_Init(MPI_COMM_WORLD, 0, 0);
  CRV_Template t = nullptr;
  CRV_Temp_create(2, 0, &t);
  CRV_Obj whole = nullptr, a = nullptr, col_a = nullptr, row_a = nullptr, col_b = nullptr,
          row_b = nullptr;
  CRV_Matrix_create(MPI_DOUBLE, 7, 7, t, 0, 0, &whole);
  auto vectors_for = [&](CRV_Obj matrix) {
    CRV_Pmvector_create_conf_to(matrix, CRV_ONTO_COL, CRV_OWNER_ALL_COLS, 1, &col_a);
    CRV_Pmvector_create_conf_to(matrix, CRV_ONTO_ROW, CRV_OWNER_ALL_ROWS, 1, &row_a);
    CRV_Pmvector_create_conf_to(matrix, CRV_ONTO_COL, CRV_OWNER_ALL_COLS, 1, &col_b);
    CRV_Pmvector_create_conf_to(matrix, CRV_ONTO_ROW, CRV_OWNER_ALL_ROWS, 1, &row_b);
  };
  const std::string what = argc > 1 ? argv[1] : "";
  const std::map<std::string, std::function<void()>> paths = {
      // The conjugated, not transposed, product has no local-part member.
      {"trmv_conj", [&] {
         vectors_for(whole);
         CRV_Trmv_perform_local_part(CRV_LOWER_TRIANGULAR, CRV_CONJ, CRV_DIAG_NONUNIT, whole,
                                     row_a, col_a);
       }},
      // A view whose first row and first column lie at different places.
      {"symv_off_diagonal", [&] {
         CRV_Obj_view(whole, 5, 5, 1, 2, &a);
         vectors_for(a);
         CRV_Symv_perform_local_part(CRV_LOWER_TRIANGULAR, a, row_a, col_a, row_b, col_b);
       }},
  };
  const auto path = paths.find(what);
  if (path != paths.end()) path->second();
  std::printf("not aborted\n");
  for (CRV_Obj *obj : {&whole, &a, &col_a, &row_a, &col_b, &row_b}) CRV_Obj_free(obj);
  CRV_Temp_free(&t);
  CRV_Finalize();
  MPI_Finalize();
  return 0;
}
