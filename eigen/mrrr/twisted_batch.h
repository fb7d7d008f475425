// Twisted factorizations of one representation at several shifts at once,
// for the eigenvector stage: the chains of divisions of one factorization
// are latency bound, so the factorizations of neighbouring eigenvalues run
// in the lanes of one vector at about the cost of one.
#pragma once

#include <utility>
#include <vector>

namespace velor {

class TwistedBatch {
 public:
  // Shifts factored together: 8, 4 or 2 by the vector width of the processor.
  static int width();

  // Factors L*D*L^T - lambda[k]*I, k < count <= width(), over rows 1..n at
  // the twist index twist[k], or with the search for the best one where
  // twist[k] = 0 (xdlar1v_ with B1 = 1, BN = n and R = twist[k] on entry).
  // `tag[k]` names the factorization for `holds`. Nothing is held when n or
  // count is not positive.
  void factor(int n, const double* d, const double* l, const double* ld, const double* lld,
              const double* lambda, const int* twist, const int* tag, int count);

  // Lane of the factorization named `tag` at exactly `lambda` and `twist`,
  // or -1.
  int holds(int tag, double lambda, int twist) const;

  // Lanes in use.
  int lanes() const { return lanes_; }
  int tag(int k) const { return tag_[k]; }
  double shift(int k) const { return lambda_[k]; }

  // Forgets every factorization (the representation changes).
  void clear() {
    lanes_ = 0;
    kept_.clear();
  }

  // Completes lane k as xdlar1v_ would (same arguments as there, with B1 = 1,
  // BN = n, the lane's R on entry and the factorization's representation and
  // shift). A lane whose fast transforms met a NaN is computed afresh by
  // xdlar1v_, using `work` (4n). A vector kept by correction() with the same
  // GAPTOL is copied instead of computed again.
  void complete(int k, const double* d, const double* l, const double* ld, const double* lld,
                double pivmin, double gaptol, double* z, bool wantnc, int* negcnt, double* ztz,
                double* mingma, int* r, int* isuppz, double* nrminv, double* resid,
                double* rqcorr, double* work);

  // The Rayleigh-quotient correction and twist index complete() gives lane k
  // with GAPTOL; the vector is kept for complete(). A lane that met a NaN is
  // computed by xdlar1v_ into `scratch_z` (n), using `work` (4n).
  std::pair<double, int> correction(int k, const double* d, const double* l, const double* ld,
                                    const double* lld, double pivmin, double gaptol,
                                    double* scratch_z, double* work);

 private:
  int n_ = 0, lanes_ = 0, stride_ = 0;
  std::vector<double> lambda_;
  std::vector<int> tag_, fixed_twist_, negatives_, twist_;
  std::vector<double> gamma_;
  std::vector<char> saw_nan_;
  // Lane-interleaved: entry (row i, lane k) at i * stride_ + k.
  std::vector<double> lplus_, uminus_, s_, p_;
  // Vectors completed by correction(), per lane: rows 1..n at k * n_, and
  // the results that go with them.
  struct Kept {
    double gaptol, ztz, nrminv, resid, rqcorr;
    int isuppz[2];
    bool valid = false;
  };
  std::vector<Kept> kept_;
  std::vector<double> kept_z_;
};

// The lane holding the factorization named `tag` at `lambda` and `twist`:
// first in `first` (first factorizations), then in `next`; for a fixed twist
// index that neither holds, `factor_next(tag, lambda, twist)` is asked to
// fill `next` first. {nullptr, -1} when no lane holds it.
template <class FactorNext>
std::pair<TwistedBatch*, int> find_lane(TwistedBatch& first, TwistedBatch& next, int tag,
                                        double lambda, int twist, FactorNext&& factor_next) {
  if (const int lane = first.holds(tag, lambda, twist); lane >= 0) return {&first, lane};
  int lane = next.holds(tag, lambda, twist);
  if (lane < 0 && twist != 0) {
    factor_next(tag, lambda, twist);
    lane = next.holds(tag, lambda, twist);
  }
  return {lane >= 0 ? &next : nullptr, lane};
}

// A singleton needs a further factorization (tag, lambda, twist): factors it
// into `next` together with the ones the singletons still waiting in `first`
// (tags above `tag`) will need if their gaps stay as they are now, at the
// shifts and twist indices their first vectors lead to (correction(), which
// keeps those vectors for their turn). `gaptol_of(tag)` is the support
// cut-off of a waiting singleton. A guess that does not come true costs only
// its lane. Alone, a factorization at a fixed twist is cheaper without lanes:
// `next` is then left as it is. `scratch_z` (n) and `work` (4n) as for
// correction().
template <class GaptolOf>
void factor_with_guesses(TwistedBatch& first, TwistedBatch& next, int n, const double* d,
                         const double* l, const double* ld, const double* lld, double pivmin,
                         int tag, double lambda, int twist, GaptolOf&& gaptol_of,
                         double* scratch_z, double* work) {
  constexpr int kMaxLanes = 8;  // the widest TwistedBatch::width()
  int tags[kMaxLanes] = {tag}, twists[kMaxLanes] = {twist};
  double shifts[kMaxLanes] = {lambda};
  int count = 1;
  for (int lane = 0; lane < first.lanes() && count < TwistedBatch::width(); ++lane) {
    const int waiting = first.tag(lane);
    if (waiting <= tag) continue;
    const auto [rqcorr, guess_twist] =
        first.correction(lane, d, l, ld, lld, pivmin, gaptol_of(waiting), scratch_z, work);
    tags[count] = waiting;
    shifts[count] = first.shift(lane) + rqcorr;
    twists[count] = guess_twist;
    ++count;
  }
  if (count > 1) next.factor(n, d, l, ld, lld, shifts, twists, tags, count);
}

// The singleton tasks of the threaded eigenvector stage keep one pair of
// batches per thread; a thread releases its pair when it leaves the work
// queue.
void release_singleton_batches();

}  // namespace velor
