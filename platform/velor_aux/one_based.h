// 1-based view of a Fortran-convention array: keeps the index arithmetic of the
// documented algorithms readable without forming pointers before the array.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace velor {

template <class T>
struct OneBased {
  T* base;
  T& operator()(std::ptrdiff_t i) const { return base[i - 1]; }
  // Address of element i, for passing sub-arrays on.
  T* at(std::ptrdiff_t i) const { return base + (i - 1); }
};

template <class T>
OneBased<T> one_based(T* p) {
  return OneBased<T>{p};
}

// Column-major 1-based matrix view.
struct OneBasedMatrix {
  double* base;
  std::ptrdiff_t ld;
  double& operator()(std::ptrdiff_t i, std::ptrdiff_t j) const { return base[(i - 1) + (j - 1) * ld]; }
  double* at(std::ptrdiff_t i, std::ptrdiff_t j) const { return base + (i - 1) + (j - 1) * ld; }
};

// Number of bisection steps that halve `range` down to `floor`, plus two.
// Bounded and defined for non-finite input (a bad matrix must not turn the
// step count into undefined behaviour or an endless loop).
inline int bisection_steps(double range, double floor) {
  const double steps = (std::log(range + floor) - std::log(floor)) / std::log(2.0);
  if (!std::isfinite(steps)) return 2200;  // enough for any double range
  return static_cast<int>(std::clamp(steps, 0.0, 2200.0)) + 2;
}

}  // namespace velor
