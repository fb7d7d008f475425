/* Selected eigenpairs of a symmetric tridiagonal matrix with xdstemr_:
 * the five smallest eigenvalues of the 1-2-1 matrix of order 100 and their
 * eigenvectors, with a workspace query first. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "velor.h"

int main(void) {
  const int n = 100, il = 1, iu = 5, ldz = 100;
  const double vl = 0.0, vu = 0.0;
  double d[100], e[100], w[100];
  for (int i = 0; i < n; ++i) {
    d[i] = 2.0;
    e[i] = -1.0;
  }
  int m = 0, info = 0, tryrac = 1, nzc = -1, lwork = -1, liwork = -1, iwork_query = 0;
  double work_query = 0.0, z_query = 0.0;
  int isuppz_query[2];

  /* Workspace and column query. */
  xdstemr_("V", "I", &n, d, e, &vl, &vu, &il, &iu, &m, w, &z_query, &ldz, &nzc, isuppz_query,
           &tryrac, &work_query, &lwork, &iwork_query, &liwork, &info, 1, 1);
  lwork = (int)work_query;
  liwork = iwork_query;
  nzc = (int)z_query;
  double* work = malloc(sizeof(double) * lwork);
  int* iwork = malloc(sizeof(int) * liwork);
  double* z = malloc(sizeof(double) * ldz * nzc);
  int* isuppz = malloc(sizeof(int) * 2 * nzc);

  xdstemr_("V", "I", &n, d, e, &vl, &vu, &il, &iu, &m, w, z, &ldz, &nzc, isuppz, &tryrac, work,
           &lwork, iwork, &liwork, &info, 1, 1);
  if (info != 0) {
    printf("xdstemr_ failed, INFO = %d\n", info);
    return 1;
  }
  const double pi = acos(-1.0);
  for (int j = 0; j < m; ++j) {
    const double exact = 2.0 - 2.0 * cos((j + 1) * pi / (n + 1));
    printf("lambda_%d = %.15f  (exact %.15f)  support %d..%d\n", j + 1, w[j], exact,
           isuppz[2 * j], isuppz[2 * j + 1]);
  }
  free(work);
  free(iwork);
  free(z);
  free(isuppz);
  return 0;
}
