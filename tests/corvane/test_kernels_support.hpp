// Fixtures for the kernel, check and norm tests: whole-held objects filled
// from plain column-major arrays, and a typed loop over the four datatypes.
#pragma once

#include <corvane.h>
#include <corvane_kernels.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "crv_test_support.hpp"

namespace crv_ktest {

template <class T>
MPI_Datatype mpi_type();
template <>
inline MPI_Datatype mpi_type<float>() { return MPI_FLOAT; }
template <>
inline MPI_Datatype mpi_type<double>() { return MPI_DOUBLE; }
template <>
inline MPI_Datatype mpi_type<std::complex<float>>() { return MPI_COMPLEX; }
template <>
inline MPI_Datatype mpi_type<std::complex<double>>() { return MPI_DOUBLE_COMPLEX; }

template <class T>
struct is_cplx : std::false_type {};
template <class T>
struct is_cplx<std::complex<T>> : std::true_type {};

template <class T>
T conj_of(T v) {
  if constexpr (is_cplx<T>::value) return std::conj(v);
  else return v;
}

// Deterministic entry k of a test array (complex entries get both parts).
template <class T>
T value_at(int k, int seed) {
  const double re = std::sin(0.7 * k + seed) * 2.0, im = std::cos(1.3 * k + 2 * seed);
  if constexpr (is_cplx<T>::value) return T(static_cast<typename T::value_type>(re),
                                            static_cast<typename T::value_type>(im));
  else return static_cast<T>(re);
}

// Column-major dense array with its own leading dimension.
template <class T>
struct Dense {
  int rows = 0, cols = 0;
  std::vector<T> v;
  Dense(int r, int c, int seed = 0) : rows(r), cols(c), v(static_cast<std::size_t>(r) * c) {
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = value_at<T>(static_cast<int>(k), seed);
  }
  T &operator()(int i, int j) { return v[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * rows]; }
  T operator()(int i, int j) const { return v[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * rows]; }
};

// A multiscalar held whole by every process, filled from a dense array.
template <class T>
CRV_Obj whole(CRV_Template t, const Dense<T> &d) {
  CRV_Obj obj = nullptr;
  CRV_Mscalar_create(mpi_type<T>(), CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, d.rows, d.cols, t, &obj);
  if (d.rows > 0 && d.cols > 0)
    CRV_Obj_set_local_contents(CRV_NO_TRANS, d.rows, d.cols, d.v.data(), d.rows, 1, obj);
  return obj;
}

template <class T>
CRV_Obj scalar(CRV_Template t, T value) {
  Dense<T> d(1, 1);
  d(0, 0) = value;
  return whole(t, d);
}

// The local part of an object as a dense array.
template <class T>
Dense<T> read(CRV_Obj obj) {
  int m = 0, n = 0;
  CRV_Obj_local_length(obj, &m);
  CRV_Obj_local_width(obj, &n);
  Dense<T> d(m, n);
  if (m > 0 && n > 0) CRV_Obj_get_local_contents(obj, CRV_NO_TRANS, &m, &n, d.v.data(), d.rows, 1);
  return d;
}

template <class T>
double max_diff(const Dense<T> &a, const Dense<T> &b) {
  double largest = a.v.size() == b.v.size() ? 0.0 : 1e300;
  for (std::size_t k = 0; k < a.v.size() && k < b.v.size(); ++k)
    largest = std::max(largest, static_cast<double>(std::abs(a.v[k] - b.v[k])));
  return largest;
}

template <class T>
double tolerance() {
  return std::is_same_v<T, float> || std::is_same_v<T, std::complex<float>> ? 1e-4 : 1e-11;
}

// Handles freed on scope exit.
struct Handles {
  std::vector<CRV_Obj> objs;
  CRV_Obj add(CRV_Obj o) {
    objs.push_back(o);
    return o;
  }
  ~Handles() {
    for (CRV_Obj &o : objs) CRV_Obj_free(&o);
  }
};

// Runs body.template operator()<T>() for the four numerical types.
template <class F>
void for_each_type(F &&body) {
  body.template operator()<float>();
  body.template operator()<double>();
  body.template operator()<std::complex<float>>();
  body.template operator()<std::complex<double>>();
}

template <class T>
std::string type_name() {
  if constexpr (std::is_same_v<T, float>) return "float";
  else if constexpr (std::is_same_v<T, double>) return "double";
  else if constexpr (std::is_same_v<T, std::complex<float>>) return "complex";
  else return "double complex";
}

// Library on the world's default grid plus one template for a test.
class World {
 public:
  explicit World(int nb = 2, int base = 0) : grid_({0, 0}) { CRV_Temp_create(nb, base, &t_); }
  ~World() {
    CRV_Temp_free(&t_);
  }
  World(const World &) = delete;
  World &operator=(const World &) = delete;
  CRV_Template t() const { return t_; }

 private:
  struct Grid {
    explicit Grid(crv_test::GridShape s) { CRV_Init(MPI_COMM_WORLD, s.nprows, s.npcols); }
    ~Grid() { CRV_Finalize(); }
  } grid_;
  CRV_Template t_ = nullptr;
};

// Output of a callable captured from standard output.
template <class F>
std::string captured(F &&f) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

}  // namespace crv_ktest
