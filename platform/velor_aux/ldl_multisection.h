// Eigenvalues of a representation L*D*L^T by multisection on a fixed dyadic
// grid, for parallel eigenvalue stages that split the indices among workers.
#pragma once

namespace velor {

// Eigenvalues ifirst..ilast (1-based, ascending) of the n x n L*D*L^T with
// pivots d and lld[i] = d[i]*l[i]^2, to the interval width
// rtol * max(|left|, |right|) (or 2*pivmin, or no representable midpoint).
// Every eigenvalue's interval is the cell of the dyadic grid on [lo, hi]
// that its own Sturm counts lead to, so the result for index i does not
// depend on ifirst and ilast: workers given neighbouring index ranges of the
// same representation and the same [lo, hi] produce bit-identical values.
// [lo, hi] is widened (deterministically) until it holds all n eigenvalues.
// w[i - ifirst] receives the midpoint, werr[i - ifirst] the half width.
// Returns false when no interval holding the whole spectrum could be found.
bool ldl_multisection(int n, const double* d, const double* lld, int ifirst, int ilast,
                      double lo, double hi, double rtol, double pivmin, double* w, double* werr);

}  // namespace velor
