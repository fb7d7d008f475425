// What the comparisons with the reference distributed library share: its grid
// and descriptor routines, a block-cyclic matrix of it filled from a function
// of the global indices, the global indices of Corvane's local entries, and
// timing on the slowest process.
#pragma once

#include <corvane.h>

#include <algorithm>
#include <cstddef>
#include <vector>

extern "C" {
void Cblacs_get(int context, int what, int *value);
void Cblacs_gridinit(int *context, const char *order, int nprows, int npcols);
void Cblacs_gridinfo(int context, int *nprows, int *npcols, int *myrow, int *mycol);
void Cblacs_gridexit(int context);
int numroc_(const int *n, const int *nb, const int *iproc, const int *isrcproc, const int *nprocs);
void descinit_(int *desc, const int *m, const int *n, const int *mb, const int *nb,
               const int *irsrc, const int *icsrc, const int *context, const int *lld, int *info);
}

namespace bench_ref {

// The reference library's grid, numbered column-major like Corvane's; the
// caller ends it with Cblacs_gridexit(context) before finalizing MPI.
struct Grid {
  int context = 0, myrow = 0, mycol = 0, nprows = 1, npcols = 1;
  Grid(int nprows_, int npcols_) : nprows(nprows_), npcols(npcols_) {
    int pr = 0, pc = 0;
    Cblacs_get(-1, 0, &context);
    Cblacs_gridinit(&context, "C", nprows, npcols);
    Cblacs_gridinfo(context, &pr, &pc, &myrow, &mycol);
  }
};

// Global index of local index l of a block-cyclic dimension.
inline int ref_global(int l, int nb, int me, int procs) {
  return (l / nb) * nb * procs + me * nb + l % nb;
}

// Global row / column of a local entry of a Corvane matrix: row blocks of nb
// cycle over process rows, column blocks of nb * nprows over process columns.
inline int crv_global_row(CRV_Template t, int li) { return ref_global(li, t->nb, t->myrow, t->nprows); }
inline int crv_global_col(CRV_Template t, int lj) {
  return ref_global(lj, t->nb * t->nprows, t->mycol, t->npcols);
}

// n x n block-cyclic matrix of the reference library (block nb, first block
// on process (0, 0)).
struct RefMatrix {
  std::vector<double> data;
  int desc[9] = {};
  int rows = 0, cols = 0, lld = 1;
  int nb, myrow, mycol, nprows, npcols;
  RefMatrix(const Grid &g, int n, int nb_)
      : nb(nb_), myrow(g.myrow), mycol(g.mycol), nprows(g.nprows), npcols(g.npcols) {
    const int zero = 0;
    rows = numroc_(&n, &nb, &myrow, &zero, &nprows);
    cols = numroc_(&n, &nb, &mycol, &zero, &npcols);
    lld = std::max(1, rows);
    int info = 0;
    descinit_(desc, &n, &n, &nb, &nb, &zero, &zero, &g.context, &lld, &info);
    data.resize(static_cast<std::size_t>(lld) * std::max(1, cols));
  }
  // Every entry (i, j) := entry(i, j) of the global indices.
  template <class Entry>
  void refill(Entry entry) {
    for (int lj = 0; lj < cols; ++lj) {
      const int j = ref_global(lj, nb, mycol, npcols);
      for (int li = 0; li < rows; ++li)
        data[static_cast<std::size_t>(li) + static_cast<std::size_t>(lj) * lld] =
            entry(ref_global(li, nb, myrow, nprows), j);
    }
  }
};

// Wall time of f on the slowest process.
template <class F>
double timed(F &&f) {
  MPI_Barrier(MPI_COMM_WORLD);
  const double start = MPI_Wtime();
  f();
  double elapsed = MPI_Wtime() - start, slowest = 0;
  MPI_Allreduce(&elapsed, &slowest, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return slowest;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace bench_ref
