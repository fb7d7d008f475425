// Fixtures of the level-3 tests: distributed matrices filled from one global
// array every process knows, gathered back whole, and compared with a
// sequential BLAS result of the same data.
#pragma once

#include <cmath>
#include <complex>
#include <limits>
#include <type_traits>
#include <vector>

#include "crv_kernels_blas.hpp"
#include "crv_test_support.hpp"

namespace crv_level3 {

using namespace crv_test;

template <class T>
struct real_of {
  using type = T;
};
template <class T>
struct real_of<std::complex<T>> {
  using type = T;
};
template <class T>
using real_t = typename real_of<T>::type;
template <class T>
constexpr bool is_complex_v = !std::is_same_v<T, real_t<T>>;

template <class T>
MPI_Datatype mpi_type() {
  if constexpr (std::is_same_v<T, float>) return MPI_FLOAT;
  else if constexpr (std::is_same_v<T, double>) return MPI_DOUBLE;
  else if constexpr (std::is_same_v<T, std::complex<float>>) return MPI_COMPLEX;
  else return MPI_DOUBLE_COMPLEX;
}

// Column-major global array.
template <class T>
struct Global {
  int rows = 0, cols = 0;
  std::vector<T> data;
  Global(int m, int n) : rows(m), cols(n), data(static_cast<size_t>(m) * n) {}
  T &operator()(int i, int j) { return data[static_cast<size_t>(i) + static_cast<size_t>(j) * rows]; }
  T operator()(int i, int j) const {
    return data[static_cast<size_t>(i) + static_cast<size_t>(j) * rows];
  }
  int ld() const { return rows > 0 ? rows : 1; }
};

// Deterministic entries in [-1, 1) (both parts for complex data).
template <class T>
Global<T> random_global(int m, int n, unsigned seed) {
  Global<T> g(m, n);
  unsigned state = seed * 2654435761u + 12345u;
  auto next = [&state]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
  };
  for (auto &v : g.data) {
    const double re = next();
    if constexpr (is_complex_v<T>) v = T(static_cast<real_t<T>>(re), static_cast<real_t<T>>(next()));
    else v = static_cast<T>(re);
  }
  return g;
}

// A distributed matrix (0-based, aligned at 0) owned for the scope.
template <class T>
class Dist {
 public:
  Dist(CRV_Template t, int m, int n) : model_(model_of(t)) {
    desc_.kind = Kind::Matrix;
    desc_.length = m;
    desc_.width = n;
    create(desc_, mpi_type<T>(), t, obj_.addr());
    rows_ = model_.local_rows(desc_, t->myrow, t->mycol);
    cols_ = model_.local_cols(desc_, t->myrow, t->mycol);
  }
  CRV_Obj get() const { return obj_.get(); }
  void fill(const Global<T> &g) {
    for (int i : rows_)
      for (int j : cols_) *element<T>(obj_.get(), rows_, cols_, i, j) = g(i, j);
  }
  // The whole matrix on every process.
  Global<T> gather() const {
    Global<T> g(desc_.length, desc_.width);
    for (int i : rows_)
      for (int j : cols_) g(i, j) = *element<T>(obj_.get(), rows_, cols_, i, j);
    const int count = static_cast<int>(g.data.size()) * (is_complex_v<T> ? 2 : 1);
    MPI_Allreduce(MPI_IN_PLACE, g.data.data(), count,
                  std::is_same_v<real_t<T>, float> ? MPI_FLOAT : MPI_DOUBLE, MPI_SUM,
                  MPI_COMM_WORLD);
    return g;
  }

 private:
  Model model_;
  Desc desc_;
  ObjScope obj_;
  std::vector<int> rows_, cols_;
};

// A 1 x 1 multiscalar held by every process.
template <class T>
class Scalar {
 public:
  Scalar(CRV_Template t, T value) {
    CRV_Mscalar_create(mpi_type<T>(), CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, t,
                       obj_.addr());
    void *buffer = nullptr;
    CRV_Obj_local_buffer(obj_.get(), &buffer);
    *static_cast<T *>(buffer) = value;
  }
  CRV_Obj get() const { return obj_.get(); }

 private:
  ObjScope obj_;
};

template <class T>
T scalar(double re, double im) {
  if constexpr (is_complex_v<T>) return T(static_cast<real_t<T>>(re), static_cast<real_t<T>>(im));
  else return static_cast<T>(re);
}

// The n x n identity.
template <class T>
Global<T> identity(int n) {
  Global<T> g(n, n);
  for (int i = 0; i < n; ++i) g(i, i) = T(1);
  return g;
}

// Hermitian positive definite G * G^H + n * I from a random G. With
// upper_sentinel the strictly upper triangle holds 7 - 7i instead: a marker
// that routines reading only the lower triangle must leave unchanged.
template <class T>
Global<T> positive_definite(int n, unsigned seed, bool upper_sentinel) {
  const auto g = random_global<T>(n, n, seed);
  Global<T> a(n, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      if (upper_sentinel && i < j) {
        a(i, j) = scalar<T>(7.0, -7.0);
        continue;
      }
      T sum = i == j ? scalar<T>(n, 0) : T(0);
      for (int k = 0; k < n; ++k) {
        if constexpr (is_complex_v<T>) sum += g(i, k) * std::conj(g(j, k));
        else sum += g(i, k) * g(j, k);
      }
      a(i, j) = sum;
    }
  return a;
}

// max |x - y| / max(1, max |y|)
template <class T>
double relative_error(const Global<T> &x, const Global<T> &y) {
  double diff = 0, size = 1;
  for (size_t k = 0; k < x.data.size(); ++k) {
    if (!std::isfinite(std::abs(x.data[k]))) return std::numeric_limits<double>::infinity();
    diff = std::max(diff, static_cast<double>(std::abs(x.data[k] - y.data[k])));
    size = std::max(size, static_cast<double>(std::abs(y.data[k])));
  }
  return diff / size;
}

template <class T>
double tolerance(int n) {
  return 100.0 * std::numeric_limits<real_t<T>>::epsilon() * std::max(n, 1);
}

inline char letter(int trans) {
  return trans == CRV_NO_TRANS ? 'N' : trans == CRV_TRANS ? 'T' : 'C';
}

// Checked operations recompute sequentially and compare while in scope; the
// previous checking flags come back on scope exit.
class SequentialChecksOn {
 public:
  SequentialChecksOn() {
    CRV_Get_error_checking(&flags_[0], &flags_[1], &flags_[2], &flags_[3]);
    CRV_Set_error_checking(1, 1, 1, 0);
  }
  ~SequentialChecksOn() { CRV_Set_error_checking(flags_[0], flags_[1], flags_[2], flags_[3]); }
  SequentialChecksOn(const SequentialChecksOn &) = delete;
  SequentialChecksOn &operator=(const SequentialChecksOn &) = delete;

 private:
  int flags_[4] = {};
};

// The grids of the run: 1x1, 2x1, 1x2, 2x2 and 3x2 (at most three process
// rows and two process columns keeps the oversubscribed runs short).
inline std::vector<GridShape> grids() {
  std::vector<GridShape> out;
  for (const GridShape &g : grid_shapes())
    if (g.nprows <= 3 && g.npcols <= 2) out.push_back(g);
  return out;
}

}  // namespace crv_level3
