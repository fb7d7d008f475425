// Runs one fatal path of the kernels under mpiexec so that a test can check
// its message and exit status. Reaching the end is itself a failure.
#include <corvane.h>

#include <complex>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>

// Looks up the first command-line argument in a table of named closures and runs the match, which
// makes one library call meant to end the process with a fatal message. The closures share the
// template t and the make lambda by reference, so the library and the template must be set up
// before a path is run. If the call returns, or no name matches, control falls through to the "not
// aborted" line and exit status 0, which the calling test counts as a failure.
int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  CRV_Init(MPI_COMM_WORLD, 0, 0);
  CRV_Template t = nullptr;
  CRV_Temp_create(2, 0, &t);
  auto make = [&](MPI_Datatype type, int m, int n) {
    CRV_Obj o = nullptr;
    CRV_Mscalar_create(type, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, m, n, t, &o);
    return o;
  };
  const std::string what = argc > 1 ? argv[1] : "";
  const std::map<std::string, std::function<void()>> paths = {
      {"dot_float", [&] { CRV_Local_dot(make(MPI_FLOAT, 3, 1), make(MPI_FLOAT, 3, 1), make(MPI_FLOAT, 1, 1)); }},
      {"inv_scal_zero", [&] { CRV_Local_inv_scal(make(MPI_COMPLEX, 1, 1), make(MPI_COMPLEX, 2, 2)); }},
      {"symv_complex", [&] {
         CRV_Obj a = make(MPI_COMPLEX, 2, 2);
         CRV_Local_symv(CRV_LOWER_TRIANGULAR, make(MPI_COMPLEX, 1, 1), a, make(MPI_COMPLEX, 2, 1),
                        make(MPI_COMPLEX, 1, 1), make(MPI_COMPLEX, 2, 1));
       }},
      {"hemv_double", [&] {
         CRV_Local_hemv(CRV_LOWER_TRIANGULAR, make(MPI_DOUBLE, 1, 1), make(MPI_DOUBLE, 2, 2),
                        make(MPI_DOUBLE, 2, 1), make(MPI_DOUBLE, 1, 1), make(MPI_DOUBLE, 2, 1));
       }},
      {"iamax_int", [&] {
         CRV_Obj x = nullptr;
         CRV_Mvector_create(MPI_INT, 4, 1, t, 0, &x);
         CRV_Iamax(x, make(MPI_INT, 1, 1), make(MPI_INT, 1, 1));
       }},
      {"elementwise_dims", [&] {
         CRV_Obj x = nullptr, y = nullptr;
         // The row counts agree (3 and 3) and only the columns differ (3 and 2), so the column
         // check is the one that fires.
         CRV_Matrix_create(MPI_DOUBLE, 3, 3, t, 0, 0, &x);
         CRV_Matrix_create(MPI_DOUBLE, 3, 2, t, 0, 0, &y);
         CRV_Elementwise_mult(x, y, x);
       }},
      {"elementwise_int", [&] {
         CRV_Obj x = nullptr;
         CRV_Matrix_create(MPI_INT, 3, 3, t, 0, 0, &x);
         CRV_Elementwise_mult(x, x, x);
       }},
      {"diagonal_right_mvector", [&] {
         CRV_Obj x = nullptr;
         CRV_Mvector_create(MPI_DOUBLE, 3, 1, t, 0, &x);
         CRV_Multiply_by_diagonal(CRV_SIDE_RIGHT, x, x);
       }},
      {"lu_pivots_mscalar", [&] {
         CRV_Obj a = nullptr;
         CRV_Matrix_create(MPI_DOUBLE, 3, 3, t, 0, 0, &a);
         // The pivots have the right element type and length; only the object type, a multiscalar,
         // is wrong.
         CRV_LU_enter(a, make(MPI_INT, 3, 1));
       }},
      {"omp_grid", [&] {
         double a = 1, b = 1, c = 0, one = 1;
         // The 10 x 6 product is backed by single doubles, so the grid check has to end the
         // process before any element is used.
         CRV_OMP_dgemm("N", "N", 10, 6, 1, &one, &a, 10, &b, 1, &one, &c, 10);
       }},
  };
  const auto path = paths.find(what);
  if (path != paths.end()) path->second();
  std::printf("not aborted\n");
  CRV_Temp_free(&t);
  CRV_Finalize();
  MPI_Finalize();
  return 0;
}
