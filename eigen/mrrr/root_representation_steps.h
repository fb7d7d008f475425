// Steps of the root stage (xdlarre_) that the parallel driver's eigenvalue
// stage runs too. Both must build bit-identical root representations, so
// they share these functions rather than repeat the arithmetic.
// Names and 1-based indices in the comments follow xdlarre_'s algorithm.
#pragma once

namespace velor::root_steps {

// Bounds of the union of Gerschgorin intervals of a matrix or a block.
struct Bounds {
  double lo = 0.0, hi = 0.0;
};

// Sets E(n) = 0 and stores the Gerschgorin interval of every row of T in
// GERS(2i-1), GERS(2i). Returns the bounds of their union (both starting from
// D(1)); `pivmin` gets SAFMIN * max(1, EMAX^2), EMAX the largest |E(i)|.
Bounds gerschgorin(int n, const double* d, double* e, double* gers, double safmin, double& pivmin);

// How the root stage treats the wanted eigenvalues of one block.
enum class Path {
  kAll,        // every eigenvalue, by dqds
  kDqds,       // most of the block's eigenvalues, by dqds
  kBisection,  // a few, refined by bisection on the representation
};

// The block's wanted eigenvalues: `count` of them, in-block indices
// first..last (1-based), in the interval (vl, vu]. On the bisection path `w`,
// `werr`, `wgap` point at the first of their `count` approximations.
struct Wanted {
  Path path = Path::kAll;
  int count = 1, first = 1, last = 1;
  double vl = 0.0, vu = 0.0;
  const double* w = nullptr;
  const double* werr = nullptr;
  const double* wgap = nullptr;
};

// Root representation of one block.
struct BlockRoot {
  double sigma = 0.0;   // root shift
  double sgndef = 1.0;  // +1: shifted to the left end, -1: to the right end
  // Extremal eigenvalue estimates of the block (on the bisection path, of the
  // wanted ones), and the spectral diameter estimate the later steps use.
  double isleft = 0.0, isrght = 0.0, spdiam = 0.0;
};

// Rows ibegin..iend of T (1-based, at least two rows): chooses the root
// shift, factors T_block - sigma*I = L*D*L^T with retreats until the growth
// is acceptable, and stores D in D(ibegin..iend), L in E(ibegin..iend-1) and
// sigma in E(iend). When more than one eigenvalue is wanted the stored
// representation is perturbed by a few ulps (seed reset for every block, so
// equal input gives equal representations). `n` is the order of the whole
// matrix; `work` holds 3 * (iend - ibegin + 1) entries. Returns 0, -1 when
// the extremal eigenvalue search failed, or 2 when no shift gave an
// acceptable representation (D and E of the block then unchanged).
int block_root(int n, int ibegin, int iend, double* d, double* e, const double* e2,
               const double* gers, double pivmin, const Wanted& wanted, double* work,
               BlockRoot& root);

}  // namespace velor::root_steps
