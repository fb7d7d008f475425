// Steps of the twisted factorization that xdlar1v_ and the lane batches of
// the eigenvector stage share: both must give bit-identical vectors, so they
// share these functions rather than repeat the arithmetic. Math names as in
// xdlar1v_ (L+, U-, S, P, gamma), 1-based rows.
#pragma once

namespace velor::twisted_steps {

// The transforms' results as the twist search and the vector read them:
// L+(i), U-(i), S(k) and P(k), `stride` apart (1 for one factorization, the
// number of lanes for interleaved ones).
struct Transforms {
  const double* lplus;  // L+(i) at lplus[(i - 1) * stride]
  const double* uminus;
  const double* s;  // S(k) at s[k * stride], k >= B1 - 1
  const double* p;  // P(k) at p[(k - 1) * stride]
  long stride;
  double LPLUS(int i) const { return lplus[(i - 1) * stride]; }
  double UMINUS(int i) const { return uminus[(i - 1) * stride]; }
  double S(int k) const { return s[k * stride]; }
  double P(int k) const { return p[(k - 1) * stride]; }
};

// Where xdlar1v_ returns its results.
struct TwistedResult {
  double* z;
  int* negcnt;
  double* ztz;
  double* mingma;
  int* r;
  int* isuppz;
  double* nrminv;
  double* resid;
  double* rqcorr;
};

// The twist index with the smallest |gamma(k)| = |S(k-1) + P(k)| in r1..r2,
// the later index on ties, and gamma there.
struct Twist {
  int r;
  double gamma;
  bool first_negative;  // gamma(r1) < 0: one more negative pivot
};
Twist find_twist(const Transforms& f, int r1, int r2, double eps);

// The vector from the twist index outwards, truncated where it is
// negligible, and the outputs of xdlar1v_. `negatives`: the negative pivots
// of the twisted factorization. `bridged`: a transform needed its guarded
// form, so a zero entry of the vector is bridged from its neighbours.
void vector_from_twist(const Transforms& f, int b1, int bn, const Twist& tw, const double* ld,
                       double gaptol, int negatives, bool wantnc, bool bridged,
                       const TwistedResult& out);

}  // namespace velor::twisted_steps
