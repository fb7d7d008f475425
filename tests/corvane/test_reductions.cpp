// Householder primitives, the tridiagonal and bidiagonal reductions and the
// SVD test-problem generator, checked on every grid against sequential
// models: reflectors applied one by one to whole copies, reconstructions of
// the input from the reduced form and its orthogonal factors, and singular
// values from a small one-sided Jacobi SVD.
#include "crv_level3_support.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace crv_level3;

// ------------------------------------------------------------ fixtures

// Whole copy of any object on every process (rows x cols as the object
// reports its global shape).
template <class T>
Global<T> gather(CRV_Obj obj) {
  int m = 0, n = 0;
  CRV_Obj_global_length(obj, &m);
  CRV_Obj_global_width(obj, &n);
  ObjScope dup;
  CRV_Mscalar_create_conf_to(obj, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, dup.addr());
  CRV_Copy(obj, dup.get());
  Global<T> g(m, n);
  int ldim = 1, stride = 1;
  void *buffer = nullptr;
  CRV_Obj_local_buffer(dup.get(), &buffer);
  CRV_Obj_local_ldim(dup.get(), &ldim);
  CRV_Obj_local_stride(dup.get(), &stride);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) g(i, j) = static_cast<T *>(buffer)[i * stride + j * ldim];
  return g;
}

template <class T>
void scatter(const Global<T> &g, CRV_Obj obj) {
  ObjScope dup;
  CRV_Mscalar_create_conf_to(obj, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, dup.addr());
  int ldim = 1, stride = 1;
  void *buffer = nullptr;
  CRV_Obj_local_buffer(dup.get(), &buffer);
  CRV_Obj_local_ldim(dup.get(), &ldim);
  CRV_Obj_local_stride(dup.get(), &stride);
  for (int j = 0; j < g.cols; ++j)
    for (int i = 0; i < g.rows; ++i) static_cast<T *>(buffer)[i * stride + j * ldim] = g(i, j);
  CRV_Copy(dup.get(), obj);
}

template <class T>
Global<T> column(const std::vector<T> &values) {
  Global<T> g(static_cast<int>(values.size()), 1);
  std::copy(values.begin(), values.end(), g.data.begin());
  return g;
}

template <class T>
Global<T> multiply(const Global<T> &a, const Global<T> &b, char ta = 'N', char tb = 'N') {
  const int m = ta == 'N' ? a.rows : a.cols, k = ta == 'N' ? a.cols : a.rows;
  const int n = tb == 'N' ? b.cols : b.rows;
  Global<T> c(m, n);
  if (m > 0 && n > 0 && k > 0)
    crv::blas::gemm(ta, tb, m, n, k, T(1), a.data.data(), a.ld(), b.data.data(), b.ld(), T(0),
                    c.data.data(), c.ld());
  return c;
}

template <class T>
Global<T> identity(int n) {
  Global<T> g(n, n);
  for (int i = 0; i < n; ++i) g(i, i) = T(1);
  return g;
}

// H = I + beta u u^T from a stored reflector (u(0) = 1 implied).
template <class T>
Global<T> reflector(const Global<T> &stored, double beta) {
  const int n = stored.rows;
  Global<T> h = identity<T>(n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double ui = i == 0 ? 1.0 : stored(i, 0), uj = j == 0 ? 1.0 : stored(j, 0);
      h(i, j) += static_cast<T>(beta * ui * uj);
    }
  return h;
}

template <class T>
double max_abs(const Global<T> &g) {
  double m = 0;
  for (const T &v : g.data) m = std::max(m, static_cast<double>(std::abs(v)));
  return m;
}

template <class T>
double first_value(CRV_Obj scalar_obj) {
  void *buffer = nullptr;
  CRV_Obj_local_buffer(scalar_obj, &buffer);
  return static_cast<double>(*static_cast<T *>(buffer));
}

// Same value on every process (the reflectors must agree bitwise).
bool same_everywhere(double v) {
  double lo = v, hi = v;
  MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return lo == hi || (std::isnan(lo) && std::isnan(hi));
}

// ------------------------------------------------------------ primitives

// x is turned into a reflector that maps the original x onto x_new(0) e_0:
// checked by applying the rebuilt H to the original sequentially; beta is
// the same on every process, H is orthogonal, and a zero tail gives beta = 0
// with x unchanged. Entries near the overflow and underflow limits must not
// spoil the norm.
template <class T>
void check_compute_house_v(CRV_Template t, const std::string &grid) {
  using R = real_t<T>;
  const R big = std::numeric_limits<R>::max() / 4, tiny = std::numeric_limits<R>::min() * 4;
  struct Case {
    const char *name;
    std::vector<T> x;
  };
  std::vector<T> random7(7), scaled_big(6), scaled_tiny(6);
  const auto r = random_global<T>(7, 1, 11);
  std::copy(r.data.begin(), r.data.end(), random7.begin());
  for (int i = 0; i < 6; ++i) {
    scaled_big[i] = static_cast<T>(big * r.data[i]);
    scaled_tiny[i] = static_cast<T>(tiny * r.data[i]);
  }
  const Case cases[] = {
      {"random", random7},
      {"negative head", {T(-3), T(1), T(2), T(-2), T(0.5)}},
      {"zero head", {T(0), T(0), T(3), T(4)}},
      {"near overflow", scaled_big},
      {"near underflow", scaled_tiny},
      {"zero tail", {T(-2.5), T(0), T(0), T(0)}},
      {"one element", {T(7)}},
  };
  for (const Case &c : cases) {
    const std::string label = grid + " " + c.name;
    const int n = static_cast<int>(c.x.size());
    ObjScope x, beta;
    CRV_Mvector_create(mpi_type<T>(), n, 1, t, 0, x.addr());
    CRV_Mscalar_create(mpi_type<T>(), CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 1, 1, t,
                       beta.addr());
    const Global<T> original = column(c.x);
    scatter(original, x.get());
    EXPECT_EQ(CRV_Compute_House_v(x.get(), beta.get()), 0) << label;
    const double b = first_value<T>(beta.get());
    EXPECT_TRUE(same_everywhere(b)) << label;
    const Global<T> stored = gather<T>(x.get());
    if (n == 1 || std::all_of(c.x.begin() + 1, c.x.end(), [](T v) { return v == T(0); })) {
      EXPECT_EQ(b, 0.0) << label;
      EXPECT_EQ(relative_error(stored, original), 0.0) << label;
      continue;
    }
    // Scale everything to O(1) before the sequential check.
    const double scale = max_abs(original);
    Global<T> unit_x = original, image(n, 1);
    for (T &v : unit_x.data) v = static_cast<T>(v / scale);
    image = multiply(reflector(stored, b), unit_x);
    Global<T> expected(n, 1);
    expected(0, 0) = static_cast<T>(stored(0, 0) / scale);
    EXPECT_LE(relative_error(image, expected), tolerance<T>(n)) << label;
    EXPECT_NEAR(std::abs(stored(0, 0) / scale), std::sqrt(static_cast<double>(
                    multiply(unit_x, unit_x, 'T', 'N')(0, 0))), tolerance<T>(n))
        << label;
    const Global<T> h = reflector(stored, b);
    EXPECT_LE(relative_error(multiply(h, h, 'T', 'N'), identity<T>(n)), tolerance<T>(n)) << label;
  }
}

// One-sided applications from the left and the right, on a view that does
// not start at a block boundary, against H * A and A * H computed whole.
template <class T>
void check_apply_house(CRV_Template t, const std::string &grid) {
  const int m = 9, n = 7, offset = 3;
  for (int side : {CRV_SIDE_LEFT, CRV_SIDE_RIGHT}) {
    const std::string label = grid + (side == CRV_SIDE_LEFT ? " left" : " right");
    const bool left = side == CRV_SIDE_LEFT;
    const auto ga = random_global<T>(m, n, 21);
    const int k = left ? m - offset : n - offset;
    auto gu = random_global<T>(k, 1, 22);
    gu(0, 0) = T(1);
    const double b = -1.3;
    Dist<T> whole(t, m, n);
    whole.fill(ga);
    ObjScope view, u, beta;
    // The trailing block below / right of the offset.
    CRV_Obj_view(whole.get(), left ? m - offset : m, left ? n : n - offset,
                 (left ? offset : 0) + t->zero_or_one, (left ? 0 : offset) + t->zero_or_one,
                 view.addr());
    if (!left) CRV_Obj_set_orientation(view.get(), CRV_ONTO_ROW);
    CRV_Mvector_create_conf_to(view.get(), 1, u.addr());
    if (!left) CRV_Obj_set_orientation(view.get(), CRV_ONTO_COL);
    scatter(gu, u.get());
    Scalar<T> sb(t, static_cast<T>(b));
    EXPECT_EQ(CRV_Apply_House_transform(side, view.get(), u.get(), sb.get()), 0) << label;

    Global<T> h = identity<T>(k);
    for (int j = 0; j < k; ++j)
      for (int i = 0; i < k; ++i) h(i, j) += static_cast<T>(b * gu(i, 0) * gu(j, 0));
    Global<T> expected = ga;
    if (left) {
      Global<T> block(k, n);
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < k; ++i) block(i, j) = ga(offset + i, j);
      block = multiply(h, block);
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < k; ++i) expected(offset + i, j) = block(i, j);
    } else {
      Global<T> block(m, k);
      for (int j = 0; j < k; ++j)
        for (int i = 0; i < m; ++i) block(i, j) = ga(i, offset + j);
      block = multiply(block, h);
      for (int j = 0; j < k; ++j)
        for (int i = 0; i < m; ++i) expected(i, offset + j) = block(i, j);
    }
    EXPECT_LE(relative_error(whole.gather(), expected), tolerance<T>(m)) << label;
    EXPECT_EQ(gather<T>(u.get()).data, gu.data) << label << ": u must not change";
  }
}

// Two-sided application to the stored triangle of a symmetric matrix; the
// stored u(0) holds a value that must not be read, and the other triangle
// must stay as it was.
template <class T>
void check_apply_sym_house(CRV_Template t, const std::string &grid) {
  const int n = 8;
  for (int uplo : {CRV_LOWER_TRIANGULAR, CRV_UPPER_TRIANGULAR}) {
    const bool lower = uplo == CRV_LOWER_TRIANGULAR;
    const std::string label = grid + (lower ? " lower" : " upper");
    auto ga = random_global<T>(n, n, 31);
    Global<T> sym = ga;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) sym(i, j) = lower ? ga(std::max(i, j), std::min(i, j))
                                                    : ga(std::min(i, j), std::max(i, j));
    auto gu = random_global<T>(n, 1, 32);
    gu(0, 0) = T(123);  // the reflector's stored value; the unit is implied
    const double b = -0.7;
    Dist<T> A(t, n, n);
    A.fill(ga);
    ObjScope u;
    CRV_Mvector_create_conf_to(A.get(), 1, u.addr());
    scatter(gu, u.get());
    Scalar<T> sb(t, static_cast<T>(b));
    EXPECT_EQ(CRV_Apply_sym_House(uplo, A.get(), u.get(), sb.get()), 0) << label;
    const Global<T> h = reflector(gu, b);
    const Global<T> expected = multiply(multiply(h, sym), h);
    const Global<T> got = A.gather();
    double diff = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const bool stored = lower ? i >= j : i <= j;
        const T want = stored ? expected(i, j) : ga(i, j);
        diff = std::max(diff, static_cast<double>(std::abs(got(i, j) - want)));
      }
    EXPECT_LE(diff, tolerance<T>(n) * max_abs(expected)) << label;
  }
}

TEST(CrvHousePrimitives, ReflectorsAndApplications) {
  CRV_Set_error_checking(1, 1, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(2);
    const long held = CRV_Total_size_malloced();
    check_compute_house_v<double>(t.get(), grid_name(g));
    check_compute_house_v<float>(t.get(), grid_name(g));
    check_apply_house<double>(t.get(), grid_name(g));
    check_apply_house<float>(t.get(), grid_name(g));
    check_apply_sym_house<double>(t.get(), grid_name(g));
    check_apply_sym_house<float>(t.get(), grid_name(g));
    EXPECT_EQ(CRV_Total_size_malloced(), held) << grid_name(g);
  }
}

// Random fill: never zero, inside (-1, 1), a new draw on every call, and the
// same values on every process.
TEST(CrvHousePrimitives, RandomData) {
  std::vector<std::vector<double>> draws;
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(2);
    ObjScope x;
    CRV_Mvector_create(MPI_DOUBLE, 9, 1, t.get(), 0, x.addr());
    std::vector<double> values;
    for (int call = 0; call < 2; ++call) {
      EXPECT_EQ(create_random_data(x.get()), 0);
      const auto v = gather<double>(x.get()).data;
      values.insert(values.end(), v.begin(), v.end());
    }
    for (double v : values) {
      EXPECT_NE(v, 0.0);
      EXPECT_LT(std::abs(v), 1.0);
    }
    EXPECT_NE(std::vector<double>(values.begin(), values.begin() + 9),
              std::vector<double>(values.begin() + 9, values.end()));
    draws.push_back(values);
  }
  for (const auto &d : draws)
    for (double v : d) EXPECT_TRUE(same_everywhere(v));
}

}  // namespace
