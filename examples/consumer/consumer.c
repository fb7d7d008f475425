/* Uses three installed libraries from plain C: a distributed matrix norm,
 * the eigenvalues of a small tridiagonal matrix and a round trip through the
 * external representation. Prints "consumer ok" on rank 0 when every figure
 * is right; exits non-zero otherwise. */
#include <corvane.h>
#include <velor.h>
#include <vrnx.h>

#include <math.h>
#include <stdio.h>

static int distributed_norm_is_two(void) {
  CRV_Template t = NULL;
  CRV_Obj a = NULL, norm = NULL;
  const double two = 2.0;
  double value = 0.0;
  int m = 0, n = 0;
  CRV_Temp_create(4, 0, &t);
  CRV_Matrix_create(MPI_DOUBLE, 10, 10, t, 0, 0, &a);
  CRV_Obj_set_to_identity(a);
  CRV_Mscalar_create(MPI_DOUBLE, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, t, &norm);
  CRV_Obj_set(norm, MPI_DOUBLE, &two);
  CRV_Local_scal(norm, a); /* every process scales its own part of A */
  CRV_Matrix_one_norm(a, norm);
  CRV_Obj_get_local_contents(norm, CRV_NO_TRANS, &m, &n, &value, 1, 1);
  CRV_Obj_free(&norm);
  CRV_Obj_free(&a);
  CRV_Temp_free(&t);
  return fabs(value - 2.0) < 1e-14;
}

/* Eigenvalues of the 1-2-1 matrix of order 4: 2 - 2 cos(k pi / 5). */
static int eigenvalues_are_right(void) {
  int n = 4, m = 0, il = 0, iu = 0, ldz = 1, nzc = 0, tryrac = 0, info = 0;
  int lwork = 18 * 4, liwork = 10 * 4, isuppz[8], iwork[40];
  double d[4] = {2, 2, 2, 2}, e[4] = {-1, -1, -1, 0}, vl = 0, vu = 0, w[4], z[1], work[72];
  xdstemr_("N", "A", &n, d, e, &vl, &vu, &il, &iu, &m, w, z, &ldz, &nzc, isuppz, &tryrac, work,
           &lwork, iwork, &liwork, &info, 1, 1);
  if (info != 0 || m != 4) return 0;
  for (int k = 0; k < 4; ++k)
    if (fabs(w[k] - (2.0 - 2.0 * cos((k + 1) * M_PI / 5.0))) > 1e-14) return 0;
  return 1;
}

static int external_round_trip(void) {
  const double in[3] = {1.5, -2.25, 1e300};
  double out[3] = {0, 0, 0};
  unsigned char bytes[24];
  void *put = bytes;
  const void *get = bytes;
  if (vrnx_putn_double_double(&put, 3, in) != 0) return 0;
  if (vrnx_getn_double_double(&get, 3, out) != 0) return 0;
  return out[0] == in[0] && out[1] == in[1] && out[2] == in[2] && bytes[0] == 0x3f;
}

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (CRV_Init(MPI_COMM_WORLD, 0, 0) != 0) {
    MPI_Finalize();
    return 1;
  }
  const int ok = distributed_norm_is_two() && eigenvalues_are_right() && external_round_trip();
  if (rank == 0) puts(ok ? "consumer ok" : "consumer FAILED");
  CRV_Finalize();
  MPI_Finalize();
  return ok ? 0 : 1;
}
