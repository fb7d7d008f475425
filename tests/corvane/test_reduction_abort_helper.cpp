// Runs one unsupported case of the reductions under mpiexec so that a test
// can check its message and exit status. Reaching the end is itself a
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
  CRV_Obj a = nullptr, s = nullptr, s2 = nullptr;
  CRV_Matrix_create(MPI_DOUBLE, 4, 4, t, 0, 0, &a);
  CRV_Mvector_create(MPI_DOUBLE, 4, 1, t, 0, &s);
  CRV_Mvector_create(MPI_DOUBLE, 4, 1, t, 0, &s2);
  const std::string what = argc > 1 ? argv[1] : "";
  // "checked" runs with the entry and exit checks on, the others without.
  const std::map<std::string, std::function<void()>> paths = {
      {"tri_red_upper", [&] { CRV_Tri_red(CRV_UPPER_TRIANGULAR, a, s, nullptr); }},
      {"tri_red_upper_checked", [&] { CRV_Tri_red(CRV_UPPER_TRIANGULAR, a, s, nullptr); }},
      {"bi_red_lower", [&] { CRV_Bi_red(CRV_LOWER_TRIANGULAR, a, s, s2, nullptr, nullptr); }},
      {"bi_red_lower_checked",
       [&] { CRV_Bi_red(CRV_LOWER_TRIANGULAR, a, s, s2, nullptr, nullptr); }},
  };
  const bool checked = what.find("_checked") != std::string::npos;
  CRV_Set_error_checking(checked ? 1 : 0, checked ? 1 : 0, 0, 0);
  const auto path = paths.find(what);
  if (path != paths.end()) path->second();
  std::printf("not aborted\n");
  CRV_Obj_free(&s2);
  CRV_Obj_free(&s);
  CRV_Obj_free(&a);
  CRV_Temp_free(&t);
  CRV_Finalize();
  MPI_Finalize();
  return 0;
}
