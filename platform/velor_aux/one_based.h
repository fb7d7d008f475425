// 1-based view of a Fortran-convention array: keeps the index arithmetic of the
// documented algorithms readable without forming pointers before the array.
#pragma once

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

}  // namespace velor
