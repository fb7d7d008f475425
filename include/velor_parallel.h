/* velor parallel: multithreaded (and multi-process) eigenvectors of a real
 * symmetric tridiagonal matrix by the MRRR method.
 *
 * Two levels of entry:
 *  - velor_stemr_parallel: the driver users call. It computes the root
 *    representations of the sequential solver and all eigenvalues (with one
 *    thread by dqds, as the sequential solver; with several, split among the
 *    threads and computed by multisection to the same error bounds), hands
 *    the wanted eigenvectors out to `nranks` cooperating processes and
 *    computes this process's share with `nthreads` threads. No messages are
 *    exchanged: every process gets the same matrix and computes its own part.
 *    The MPI-aware variant (velor_parallel_mpi.h) also splits the
 *    eigenvalues among the processes and gathers them.
 *  - plarrv: the threaded eigenvector stage alone, for callers that have
 *    already run the root-representation stage themselves.
 */
#ifndef VELOR_PARALLEL_H
#define VELOR_PARALLEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Public driver ------------------------------------------------------
 *
 * Computes the eigenvalues selected by `range` of the n x n symmetric
 * tridiagonal matrix T (diagonal d[0..n-1], off-diagonal e[0..n-2]; neither
 * is modified) and the eigenvectors this process owns.
 *
 *   range      'A' all, 'V' eigenvalues in (vl, vu], 'I' the il-th to iu-th
 *              smallest (1-based); case-insensitive
 *   nthreads   threads to use, the calling one included (>= 1)
 *   rank, nranks
 *              this process and the number of cooperating processes; the K
 *              wanted eigenpairs, in ascending order, are split into nranks
 *              consecutive chunks of ceil or floor K/nranks (rank 0 first)
 *   m          out: K, the number of wanted eigenvalues over all processes
 *   nz         out: number of eigenpairs of this process
 *   myfirst    out: 0-based position among the K wanted ones of this
 *              process's first eigenpair (K when it owns none)
 *   w          out: w[0..nz-1] its eigenvalues, ascending
 *   z, ldz, nzc
 *              out: column j (0 <= j < nz) of the column-major n x nzc array
 *              z is the unit eigenvector of w[j]; ldz >= max(1, n).
 *              nzc = -1 is a query: *nz receives the number of columns
 *              this process needs (exact for 'A' and 'I'; for 'V' it is
 *              derived from a Sturm count of (vl, vu], plus one spare) and
 *              nothing else is computed
 *   isuppz     out: eigenvector j is non-zero only in the 1-based rows
 *              isuppz[2j]..isuppz[2j+1]
 *
 * Returns 0 on success; -k when argument k (1-based position) is invalid,
 * which includes non-finite entries of d, e, vl, vu and nzc smaller than the
 * columns this process needs; 10 + k when
 * the root-representation stage failed with status +-k.
 */
int velor_stemr_parallel(char range, int n, const double* d, const double* e, double vl,
                         double vu, int il, int iu, int nthreads, int rank, int nranks, int* m,
                         int* nz, int* myfirst, double* w, double* z, int ldz, int nzc,
                         int* isuppz);

/* ---- Threaded eigenvector stage ----------------------------------------- */

/* This process and its threads. */
typedef struct proc_info {
  int rank;     /* this process */
  int nranks;   /* number of processes */
  void* comm;   /* communication handle of the caller; not read by plarrv */
  int nthreads; /* threads to use, the calling one included */
} proc_info;

/* Root representations of the diagonal blocks: D and E hold L*D*L^T of each
 * block, E at a block's last row its root shift. */
typedef struct tridiag {
  int n;
  double* D;
  double* E;
  int nsplit;
  int* isplit; /* 1-based last row of each block */
} tridiag;

/* Eigenvalue approximations, one entry per row (all n eigenvalues). */
typedef struct eigvals {
  int n;
  double* vl;         /* interval bounds of the caller; not read by plarrv */
  double* vu;
  int* il;            /* 1-based ranks of the first and last wanted eigenvalue */
  int* iu;
  double* W;          /* in: relative to the block's root; out: eigenvalues of T */
  double* err;        /* error bounds */
  double* gap;        /* right gaps */
  int* local_index;   /* 1-based index within the block */
  int* block;         /* 1-based block number */
  int* owner;         /* out: rank computing each eigenvector, -1 for none */
  double* Wshifted;   /* used during the call: eigenvalues relative to the
                         representation in use; null on return */
  double* gers;       /* Gerschgorin intervals, two per row */
} eigvals;

/* This process's eigenvectors. */
typedef struct eigvecs {
  int ldz;
  int nz;        /* out: number of local columns */
  double* Z;     /* local columns, column-major */
  int* support;  /* two 1-based rows per local column */
  int* column;   /* out: local column of each eigenvalue, -1 when not local */
} eigvecs;

/* The first three are the driver's bisection settings (split threshold,
 * relative tolerances of the cluster refinement); the fourth is the minimum
 * pivot. */
typedef struct tolerances {
  double split;
  double rtol1;
  double rtol2;
  double pivmin;
} tolerances;

/* Computes this process's eigenvectors with proc->nthreads threads. Always
 * returns 0; *nzp receives the number of local eigenvectors, *myfirstp the
 * 0-based rank of the first of them within the wanted range. */
int plarrv(proc_info* proc, tridiag* Dstruct, eigvals* Wstruct, eigvecs* Zstruct,
           tolerances* tolstruct, int* nzp, int* myfirstp);

/* Thread-safe count of eigenvectors still to compute (task machinery). */
typedef struct VLR_counter VLR_counter;

/* Singleton task: eigenvectors of a run of well-separated eigenvalues; takes
 * ownership of the payload. Returns null. */
void* VLR_process_s_task(void* singleton, int tid, proc_info* proc, eigvals* Wstruct,
                         eigvecs* Zstruct, tolerances* tolstruct, VLR_counter* num_left,
                         double* work, int* iwork);

#ifdef __cplusplus
}
#endif

#endif /* VELOR_PARALLEL_H */
