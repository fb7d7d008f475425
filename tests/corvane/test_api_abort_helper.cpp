// Runs one misuse of the application interface or the out-of-core files under mpiexec so that a test
// can check the fatal report and exit status. Reaching the end is a failure.
#include <corvane.h>

#include <cstdio>
#include <cstring>
#include <string>

// Performs one deliberate misuse chosen by the first argument, after building a template, an 8 x 8
// matrix, an 8 x 1 multivector and a 2 x 2 multiscalar that the branches share. Each branch first
// brings the library into the state its misuse needs, such as an active interface or an open
// object, and then makes the failing call. Control should never come back from that call. With a
// missing or unknown argument no branch runs, and the program prints its marker and returns 0.
int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  const std::string what = argc > 1 ? argv[1] : "";
  CRV_Init(MPI_COMM_WORLD, 0, 0);
  CRV_Template t = nullptr;
  CRV_Temp_create(4, 0, &t);
  CRV_Obj a = nullptr, v = nullptr, s = nullptr;
  CRV_Matrix_create(MPI_DOUBLE, 8, 8, t, 0, 0, &a);
  CRV_Mvector_create(MPI_DOUBLE, 8, 1, t, 0, &v);
  CRV_Mscalar_create(MPI_DOUBLE, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 2, 2, t, &s);
  double buffer[64] = {};
  if (what == "begin_twice") {
    CRV_API_begin();
    CRV_API_begin();
  } else if (what == "end_inactive") {
    CRV_API_end();
  } else if (what == "end_open") {
    CRV_API_begin();
    CRV_Obj_API_open(a);
    CRV_API_end();
  } else if (what == "open_twice") {
    CRV_API_begin();
    CRV_Obj_API_open(a);
    CRV_Obj_API_open(a);
  } else if (what == "close_closed") {
    CRV_API_begin();
    CRV_Obj_API_close(a);
  } else if (what == "vector_to_global_stride") {
    CRV_API_axpy_vector_to_global(4, nullptr, buffer, 2, v, 0);
  } else if (what == "global_to_vector_stride") {
    CRV_API_axpy_global_to_vector(4, nullptr, v, 0, buffer, 2);
  } else if (what == "matrix_to_global_type") {
    // s is a multiscalar, which is not a legal target here. Stride and sizes are valid, so the
    // object type is the only thing wrong.
    CRV_API_axpy_matrix_to_global(2, 2, nullptr, buffer, 2, s, 0, 0);
  } else if (what == "global_to_matrix_type") {
    CRV_API_axpy_global_to_matrix(2, 2, nullptr, s, 0, 0, buffer, 2);
  } else if (what == "file_create") {
    int fd = -1;
    // A long path: the message must carry all of it.
    const std::string path = "/nonexistent_crv_dir/" + std::string(3000, 'x');
    CRV_File_create(path.c_str(), MPI_DOUBLE, 10, &fd);
  } else if (what == "file_open") {
    int fd = -1;
    CRV_File_open("/nonexistent_crv_dir/a.dat", MPI_DOUBLE, 0, &fd);
  } else if (what == "file_close") {
    CRV_File_close(-1);
  } else if (what == "file_unlink") {
    CRV_File_unlink("/nonexistent_crv_dir/b.dat");
  } else if (what == "read_seek") {
    // Descriptor -1 is never open, so the seek fails before anything is read into buffer.
    CRV_Read(8, -1, 0, buffer);
  } else if (what == "write_short") {
    CRV_Write(8, buffer, -1, 0);
  } else if (what == "ooc_copy_type") {
    CRV_Obj p = nullptr, ooc = nullptr;
    CRV_Pmvector_create(MPI_DOUBLE, CRV_ONTO_COL, CRV_OWNER_ALL_COLS, 8, 1, t, 0, 0, &p);
    CRV_Matrix_create_ooc(MPI_DOUBLE, 8, 1, t, 0, 0, 0, 0, 0, &ooc);
    CRV_OOC_Copy(p, ooc);
  }
  // The parent test searches the output for this text and fails when it finds it, so the wording
  // must stay the same in both places.
  std::printf("not aborted\n");
  CRV_Obj_free(&s);
  CRV_Obj_free(&v);
  CRV_Obj_free(&a);
  CRV_Temp_free(&t);
  CRV_Finalize();
  MPI_Finalize();
  return 0;
}
