// Runs one unsupported case of the Householder routines under mpiexec so
// that a test can check what it printed and its exit status. Reaching the
// end is itself a failure.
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
  // Three reflectors in a 5 x 3 matrix (s_j = 0: valid, and enough to reach
  // every dispatch), a 5 x 2 right-hand side, W and Y of one block.
  CRV_Obj a = nullptr, empty = nullptr, s = nullptr, b = nullptr, q = nullptr, w = nullptr;
  CRV_Matrix_create(MPI_DOUBLE, 5, 3, t, 0, 0, &a);
  CRV_Matrix_create(MPI_DOUBLE, 5, 0, t, 0, 0, &empty);
  CRV_Mvector_create(MPI_DOUBLE, 3, 1, t, 0, &s);
  CRV_Matrix_create(MPI_DOUBLE, 5, 2, t, 0, 0, &b);
  CRV_Matrix_create(MPI_DOUBLE, 5, 5, t, 0, 0, &q);
  CRV_Mvector_create(MPI_DOUBLE, 5, 3, t, 0, &w);
  for (CRV_Obj obj : {a, s, b, w}) CRV_Obj_set_to_zero(obj);
  const std::string what = argc > 1 ? argv[1] : "";
  auto solve_mv = [&](int side, int trans) { CRV_Q_solve_mv(side, trans, a, s, b); };
  const std::map<std::string, std::function<void()>> paths = {
      {"form_q_trans", [&] { CRV_Form_Q(CRV_TRANS, a, s, q); }},
      // No reflector, no block: nothing stops.
      {"form_q_trans_no_reflectors", [&] { CRV_Form_Q(CRV_TRANS, empty, s, q); }},
      {"solve_mv_left_trans", [&] { solve_mv(CRV_SIDE_LEFT, CRV_TRANS); }},
      {"solve_mv_left_conj", [&] { solve_mv(CRV_SIDE_LEFT, CRV_CONJ_TRANS); }},
      {"solve_mv_right_notrans", [&] { solve_mv(CRV_SIDE_RIGHT, CRV_NO_TRANS); }},
      {"solve_mv_right_trans", [&] { solve_mv(CRV_SIDE_RIGHT, CRV_TRANS); }},
      {"solve_mv_right_bad_trans", [&] { solve_mv(CRV_SIDE_RIGHT, 0); }},
      {"solve_mv_top", [&] { solve_mv(CRV_SIDE_TOP, CRV_NO_TRANS); }},
      {"apply_wy_trans_top", [&] { CRV_Apply_W_Y_transform(CRV_SIDE_TOP, CRV_TRANS, w, w, b); }},
      {"apply_wy_notrans_top",
       [&] { CRV_Apply_W_Y_transform(CRV_SIDE_TOP, CRV_NO_TRANS, w, w, b); }},
      {"apply_wy_conj", [&] { CRV_Apply_W_Y_transform(CRV_SIDE_LEFT, CRV_CONJ, w, w, b); }},
      {"solve_matrix_right",
       [&] { CRV_Q_solve_matrix(CRV_SIDE_RIGHT, CRV_NO_TRANS, a, s, b); }},
      {"solve_matrix_conj",
       [&] { CRV_Q_solve_matrix(CRV_SIDE_LEFT, CRV_CONJ_TRANS, a, s, b); }},
  };
  const auto path = paths.find(what);
  if (path != paths.end()) path->second();
  std::printf("not aborted\n");
  for (CRV_Obj *obj : {&a, &empty, &s, &b, &q, &w}) CRV_Obj_free(obj);
  CRV_Temp_free(&t);
  CRV_Finalize();
  MPI_Finalize();
  return 0;
}
