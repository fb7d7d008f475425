// Householder primitives, the tridiagonal and bidiagonal reductions and the
// SVD test-problem generator, checked on every grid against sequential
// models: reflectors applied one by one to whole copies, reconstructions of
// the input from the reduced form and its orthogonal factors, and singular
// values from a small one-sided Jacobi SVD.
#include "crv_level3_support.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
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

// The stdout of f.
template <class F>
std::string stdout_of(F &&f) {
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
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

// Arguments the primitives cannot serve give a warning and a non-zero
// result with A and x left alone; a NaN in x shows in the reflector.
TEST(CrvHousePrimitives, BadArgumentsAndNaN) {
  CRV_Set_error_checking(1, 1, 0, 0);
  GridScope grid(grids().back());
  ASSERT_TRUE(grid.ok());
  TemplateScope t(2);
  const Global<double> a0 = random_global<double>(5, 5, 90);
  Dist<double> A(t.get(), 5, 5);
  A.fill(a0);
  ObjScope u5, u4, x_complex, not_vector;
  CRV_Mvector_create(MPI_DOUBLE, 5, 1, t.get(), 0, u5.addr());
  CRV_Mvector_create(MPI_DOUBLE, 4, 1, t.get(), 0, u4.addr());
  CRV_Mvector_create(MPI_COMPLEX, 5, 1, t.get(), 0, x_complex.addr());
  CRV_Mvector_create(MPI_DOUBLE, 5, 2, t.get(), 0, not_vector.addr());
  create_random_data(u5.get());
  Scalar<double> beta(t.get(), -1.0);
  Scalar<float> beta_float(t.get(), -1.0f);
  struct Case {
    const char *name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"side", [&] { return CRV_Apply_House_transform(CRV_SIDE_TOP, A.get(), u5.get(), beta.get()); }},
      {"beta datatype",
       [&] { return CRV_Apply_House_transform(CRV_SIDE_LEFT, A.get(), u5.get(), beta_float.get()); }},
      {"u too short", [&] { return CRV_Apply_House_transform(CRV_SIDE_RIGHT, A.get(), u4.get(), beta.get()); }},
      {"uplo", [&] { return CRV_Apply_sym_House(CRV_SHAPE_GENERAL, A.get(), u5.get(), beta.get()); }},
      {"sym u too short", [&] { return CRV_Apply_sym_House(CRV_LOWER_TRIANGULAR, A.get(), u4.get(), beta.get()); }},
      {"complex x", [&] { return CRV_Compute_House_v(x_complex.get(), beta.get()); }},
      {"two vectors", [&] { return CRV_Compute_House_v(not_vector.get(), beta.get()); }},
  };
  for (const Case &c : cases) {
    int rc = 0;
    const std::string out = stdout_of([&] { rc = c.call(); });
    EXPECT_NE(rc, 0) << c.name;
    EXPECT_NE(out.find("warning"), std::string::npos) << c.name << ": " << out;
  }
  EXPECT_EQ(A.gather().data, a0.data);

  ObjScope x;
  CRV_Mvector_create(MPI_DOUBLE, 6, 1, t.get(), 0, x.addr());
  scatter(column<double>({1, 2, std::nan(""), 4, 5, 6}), x.get());
  EXPECT_EQ(CRV_Compute_House_v(x.get(), beta.get()), 0);
  EXPECT_TRUE(std::isnan(first_value<double>(beta.get())));
  EXPECT_TRUE(std::isnan(gather<double>(x.get())(0, 0)));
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


// ------------------------------------------------------------ reductions

// a := (I + beta u u^T) a on rows [first, first + u.size()) (left) or
// a := a (I + beta u u^T) on those columns (right).
void reflect_left(Global<double> &a, const std::vector<double> &u, int first, double beta) {
  for (int j = 0; j < a.cols; ++j) {
    double dot = 0;
    for (size_t i = 0; i < u.size(); ++i) dot += u[i] * a(first + static_cast<int>(i), j);
    for (size_t i = 0; i < u.size(); ++i) a(first + static_cast<int>(i), j) += beta * dot * u[i];
  }
}
void reflect_right(Global<double> &a, const std::vector<double> &u, int first, double beta) {
  for (int i = 0; i < a.rows; ++i) {
    double dot = 0;
    for (size_t j = 0; j < u.size(); ++j) dot += a(i, first + static_cast<int>(j)) * u[j];
    for (size_t j = 0; j < u.size(); ++j) a(i, first + static_cast<int>(j)) += beta * dot * u[j];
  }
}

template <class T>
Global<double> to_double(const Global<T> &g) {
  Global<double> d(g.rows, g.cols);
  for (size_t k = 0; k < g.data.size(); ++k) d.data[k] = static_cast<double>(g.data[k]);
  return d;
}

// Reflector vector stored from (row, col) downwards (column) or rightwards
// (row), with its implicit unit in front.
std::vector<double> stored_vector(const Global<double> &a, int row, int col, bool along_row) {
  std::vector<double> u{1.0};
  if (along_row)
    for (int j = col + 1; j < a.cols; ++j) u.push_back(a(row, j));
  else
    for (int i = row + 1; i < a.rows; ++i) u.push_back(a(i, col));
  return u;
}

double max_diff(const Global<double> &x, const Global<double> &y) {
  double d = 0;
  for (size_t k = 0; k < x.data.size(); ++k) d = std::max(d, std::abs(x.data[k] - y.data[k]));
  return d;
}

template <class T>
Global<T> symmetric_global(int n, unsigned seed) {
  auto g = random_global<T>(n, n, seed);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i) g(i, j) = g(j, i);
  return g;
}

template <class T>
struct Vec {
  ObjScope obj;
  Vec(CRV_Template t, int n) { CRV_Mvector_create(mpi_type<T>(), n, 1, t, 0, obj.addr()); }
  CRV_Obj get() const { return obj.get(); }
};

// Tridiagonal reduction: T on the diagonal and subdiagonal; the stored
// reflectors, applied to the input from both sides one by one, give T and
// zeros elsewhere; Q is orthogonal and Q T Q^T rebuilds the input. The
// timing line is printed with and without Q.
template <class T>
void check_tri_red(CRV_Template t, const std::string &grid) {
  struct Case {
    int n;
    bool form_q;
  };
  const Case cases[] = {{1, true}, {2, true}, {7, true}, {10, true}, {8, false}};
  const double tol = tolerance<T>(10);
  for (const Case &c : cases) {
    const int n = c.n;
    const std::string label = grid + " n=" + std::to_string(n) + (c.form_q ? " with Q" : "");
    const Global<T> input = symmetric_global<T>(n, 40 + n);
    Dist<T> A(t, n, n), Q(t, n, n);
    A.fill(input);
    Vec<T> s(t, n);
    int rc = -1;
    const std::string out = stdout_of(
        [&] { rc = CRV_Tri_red(CRV_LOWER_TRIANGULAR, A.get(), s.get(), c.form_q ? Q.get() : nullptr); });
    EXPECT_EQ(rc, 0) << label;
    EXPECT_EQ(out.rfind(" Form_Q = ", 0), 0u) << label << ": " << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << label << ": " << out;

    const Global<double> a0 = to_double(input), res = to_double(A.gather()),
                         betas = to_double(gather<T>(s.get()));
    Global<double> tri(n, n);
    for (int i = 0; i < n; ++i) {
      tri(i, i) = res(i, i);
      if (i + 1 < n) tri(i + 1, i) = tri(i, i + 1) = res(i + 1, i);
    }
    // Input upper triangle untouched (only the lower one is used).
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < j; ++i) EXPECT_EQ(res(i, j), a0(i, j)) << label << " upper " << i << "," << j;

    Global<double> reduced = a0;
    for (int j = 0; j + 1 < n; ++j) {
      const auto u = stored_vector(res, j + 1, j, false);
      reflect_left(reduced, u, j + 1, betas(j, 0));
      reflect_right(reduced, u, j + 1, betas(j, 0));
    }
    const double scale = std::max(1.0, max_abs(a0));
    EXPECT_LE(max_diff(reduced, tri), tol * scale) << label << ": reflectors do not give T";
    if (!c.form_q) continue;

    const Global<double> q = to_double(Q.gather());
    EXPECT_LE(max_diff(multiply(q, q, 'T', 'N'), identity<double>(n)), tol) << label;
    EXPECT_LE(max_diff(multiply(multiply(q, tri), q, 'N', 'T'), a0), tol * scale) << label;
  }
}

// Bidiagonal reduction: B on the diagonal and superdiagonal; the stored
// left and right reflectors turn the input into B; U and V are orthogonal
// and U B V^T rebuilds the input. Tall, square, wide and one-column matrices.
template <class T>
void check_bi_red(CRV_Template t, const std::string &grid) {
  struct Case {
    int m, n;
  };
  const Case cases[] = {{7, 5}, {6, 6}, {5, 1}, {10, 4}, {1, 1}, {4, 6}};
  const double tol = tolerance<T>(10);
  for (const Case &c : cases) {
    const int m = c.m, n = c.n;
    const std::string label = grid + " " + std::to_string(m) + "x" + std::to_string(n);
    const Global<T> input = random_global<T>(m, n, 50 + m * n);
    Dist<T> A(t, m, n), U(t, m, m), V(t, n, n);
    A.fill(input);
    Vec<T> sl(t, m), sr(t, n);
    // The entry check takes tall matrices only: a wide one runs unchecked.
    CRV_Set_error_checking(m >= n ? 1 : 0, m >= n ? 1 : 0, 0, 0);
    EXPECT_EQ(CRV_Bi_red(CRV_UPPER_TRIANGULAR, A.get(), sl.get(), sr.get(), U.get(), V.get()), 0)
        << label;
    CRV_Set_error_checking(1, 1, 0, 0);
    const Global<double> a0 = to_double(input), res = to_double(A.gather());
    const Global<double> bl = to_double(gather<T>(sl.get())), br = to_double(gather<T>(sr.get()));
    Global<double> bidiag(m, n);
    for (int i = 0; i < std::min(m, n); ++i) {
      bidiag(i, i) = res(i, i);
      if (i + 1 < n) bidiag(i, i + 1) = res(i, i + 1);
    }
    Global<double> reduced = a0;
    for (int j = 0; j < std::min(m, n); ++j) {
      reflect_left(reduced, stored_vector(res, j, j, false), j, bl(j, 0));
      if (j + 1 < n) reflect_right(reduced, stored_vector(res, j, j + 1, true), j + 1, br(j, 0));
    }
    const double scale = std::max(1.0, max_abs(a0));
    EXPECT_LE(max_diff(reduced, bidiag), tol * scale) << label << ": reflectors do not give B";

    const Global<double> u = to_double(U.gather()), v = to_double(V.gather());
    EXPECT_LE(max_diff(multiply(u, u, 'T', 'N'), identity<double>(m)), tol) << label;
    EXPECT_LE(max_diff(multiply(v, v, 'T', 'N'), identity<double>(n)), tol) << label;
    EXPECT_LE(max_diff(multiply(multiply(u, bidiag), v, 'N', 'T'), a0), tol * scale) << label;
  }
}

TEST(CrvReductions, TridiagonalAndBidiagonal) {
  CRV_Set_error_checking(1, 1, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(3);
    const long held = CRV_Total_size_malloced();
    check_tri_red<double>(t.get(), grid_name(g));
    check_tri_red<float>(t.get(), grid_name(g));
    check_bi_red<double>(t.get(), grid_name(g));
    check_bi_red<float>(t.get(), grid_name(g));
    EXPECT_EQ(CRV_Total_size_malloced(), held) << grid_name(g);
  }
}

// ------------------------------------------------------------ SVD problems

// Singular values by one-sided Jacobi (rotations of column pairs until all
// columns are orthogonal), largest first.
std::vector<double> jacobi_singular_values(Global<double> a) {
  if (a.rows < a.cols) {
    Global<double> at(a.cols, a.rows);
    for (int j = 0; j < a.cols; ++j)
      for (int i = 0; i < a.rows; ++i) at(j, i) = a(i, j);
    a = at;
  }
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0;
    for (int p = 0; p < a.cols; ++p)
      for (int q = p + 1; q < a.cols; ++q) {
        double alpha = 0, beta = 0, gamma = 0;
        for (int i = 0; i < a.rows; ++i) {
          alpha += a(i, p) * a(i, p);
          beta += a(i, q) * a(i, q);
          gamma += a(i, p) * a(i, q);
        }
        if (gamma == 0) continue;
        off = std::max(off, std::abs(gamma) / std::sqrt(alpha * beta));
        const double zeta = (beta - alpha) / (2 * gamma);
        const double tan = (zeta >= 0 ? 1.0 : -1.0) / (std::abs(zeta) + std::sqrt(1 + zeta * zeta));
        const double cos = 1 / std::sqrt(1 + tan * tan), sin = cos * tan;
        for (int i = 0; i < a.rows; ++i) {
          const double x = a(i, p), y = a(i, q);
          a(i, p) = cos * x - sin * y;
          a(i, q) = sin * x + cos * y;
        }
      }
    if (off < 1e-15) break;
  }
  std::vector<double> sv;
  for (int j = 0; j < a.cols; ++j) {
    double norm = 0;
    for (int i = 0; i < a.rows; ++i) norm += a(i, j) * a(i, j);
    sv.push_back(std::sqrt(norm));
  }
  std::sort(sv.rbegin(), sv.rend());
  return sv;
}

// The generator's matrix has the requested singular values, equals
// U diag(sigma) V^T with orthogonal U and V, and with k = 0 is diag(sigma)
// itself with U = V = I.
template <class T>
void check_svd_problem(CRV_Template t, const std::string &grid) {
  struct Case {
    int m, n, k;
  };
  const Case cases[] = {{7, 5, 3}, {5, 7, 2}, {6, 6, 6}, {6, 4, 0}};
  const double tol = tolerance<T>(10);
  for (const Case &c : cases) {
    const int m = c.m, n = c.n, r = std::min(m, n);
    const std::string label = grid + " " + std::to_string(m) + "x" + std::to_string(n) +
                              " k=" + std::to_string(c.k);
    Global<T> sigma(r, 1);
    for (int i = 0; i < r; ++i) sigma(i, 0) = static_cast<T>(r - i + 0.5 * i * i);
    Dist<T> A(t, m, n), U(t, m, m), V(t, n, n);
    Vec<T> sig(t, r);
    scatter(sigma, sig.get());
    EXPECT_EQ(CRV_Create_svd_problem(c.k, sig.get(), A.get(), U.get(), V.get()), 0) << label;
    const Global<double> a = to_double(A.gather()), u = to_double(U.gather()),
                         v = to_double(V.gather());
    Global<double> d(m, n);
    for (int i = 0; i < r; ++i) d(i, i) = static_cast<double>(sigma(i, 0));
    if (c.k == 0) {
      EXPECT_EQ(max_diff(a, d), 0.0) << label;
      EXPECT_EQ(max_diff(u, identity<double>(m)), 0.0) << label;
      EXPECT_EQ(max_diff(v, identity<double>(n)), 0.0) << label;
      continue;
    }
    const double scale = max_abs(d);
    EXPECT_LE(max_diff(multiply(multiply(u, d), v, 'N', 'T'), a), tol * scale) << label;
    EXPECT_LE(max_diff(multiply(u, u, 'T', 'N'), identity<double>(m)), tol) << label;
    EXPECT_LE(max_diff(multiply(v, v, 'T', 'N'), identity<double>(n)), tol) << label;
    EXPECT_GT(max_diff(a, d), 0.1) << label << ": no reflector was applied";
    std::vector<double> want(sigma.data.begin(), sigma.data.end());
    std::sort(want.rbegin(), want.rend());
    const std::vector<double> got = jacobi_singular_values(a);
    ASSERT_EQ(got.size(), want.size()) << label;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tol * scale) << label;
  }
}

TEST(CrvReductions, SvdProblemHasRequestedSingularValues) {
  CRV_Set_error_checking(1, 1, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(3);
    const long held = CRV_Total_size_malloced();
    check_svd_problem<double>(t.get(), grid_name(g));
    EXPECT_EQ(CRV_Total_size_malloced(), held) << grid_name(g);
  }
}

// Arguments the reductions and the generator cannot serve are refused with
// a warning naming the routine, and A is left alone: single precision for
// the generator (its dot product is double only), too few scalars or
// singular values, a matrix that is not square, factors of the wrong order,
// operands of different datatypes.
TEST(CrvReductions, BadArgumentsAreRefused) {
  CRV_Set_error_checking(0, 0, 0, 0);
  GridScope grid(grids().back());
  ASSERT_TRUE(grid.ok());
  TemplateScope t(3);
  Dist<double> A(t.get(), 5, 4), U(t.get(), 5, 5), V3(t.get(), 3, 3), S(t.get(), 5, 5);
  Dist<float> Af(t.get(), 5, 4);
  Vec<double> four(t.get(), 4), three(t.get(), 3), two(t.get(), 2);
  Vec<float> four_f(t.get(), 4), five_f(t.get(), 5);
  const Global<double> before = random_global<double>(5, 4, 77), sym = symmetric_global<double>(5, 78);
  A.fill(before);
  S.fill(sym);
  struct Case {
    const char *name, *routine;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"generator, float", "CRV_Create_svd_problem:",
       [&] { return CRV_Create_svd_problem(2, four_f.get(), Af.get(), nullptr, nullptr); }},
      {"generator, short sigma", "CRV_Create_svd_problem:",
       [&] { return CRV_Create_svd_problem(2, three.get(), A.get(), U.get(), nullptr); }},
      {"generator, V of wrong order", "CRV_Create_svd_problem:",
       [&] { return CRV_Create_svd_problem(2, four.get(), A.get(), U.get(), V3.get()); }},
      {"tridiagonal, A not square", "CRV_Tri_red:",
       [&] { return CRV_Tri_red(CRV_LOWER_TRIANGULAR, A.get(), four.get(), nullptr); }},
      {"tridiagonal, short s", "CRV_Tri_red:",
       [&] { return CRV_Tri_red(CRV_LOWER_TRIANGULAR, S.get(), three.get(), nullptr); }},
      {"tridiagonal, s of another datatype", "CRV_Tri_red:",
       [&] { return CRV_Tri_red(CRV_LOWER_TRIANGULAR, S.get(), five_f.get(), nullptr); }},
      {"bidiagonal, short s_right", "CRV_Bi_red:",
       [&] { return CRV_Bi_red(CRV_UPPER_TRIANGULAR, A.get(), four.get(), two.get(), nullptr, nullptr); }},
      {"bidiagonal, V of wrong order", "CRV_Bi_red:",
       [&] { return CRV_Bi_red(CRV_UPPER_TRIANGULAR, A.get(), four.get(), four.get(), U.get(), V3.get()); }},
  };
  for (const Case &c : cases) {
    int rc = 0;
    const std::string out = stdout_of([&] { rc = c.call(); });
    EXPECT_NE(rc, 0) << c.name;
    EXPECT_NE(out.find(c.routine), std::string::npos) << c.name << ": " << out;
  }
  EXPECT_EQ(A.gather().data, before.data);
  EXPECT_EQ(S.gather().data, sym.data);
  CRV_Set_error_checking(1, 1, 0, 0);
}


// ------------------------------------------------------------ exit checks

// Adds `delta` to element (i, j) of a distributed object.
void perturb(CRV_Obj obj, int i, int j, double delta) {
  Global<double> g = gather<double>(obj);
  g(i, j) += delta;
  scatter(g, obj);
}

// The sequential result checks of the reductions and of the SVD: silent
// and 0 on a correct result; a warning and -1 when one number of the result
// (reduced form, stored reflector or factor) is off.
TEST(CrvReductions, ExitChecksCompareWithSequential) {
  GridScope grid(grids().back());
  ASSERT_TRUE(grid.ok());
  TemplateScope t(3);
  const int n = 7, m = 9;
  enum class Op { Tri, Bi, Svd };
  struct Case {
    const char *name;
    Op op;
    bool factors;
    const char *corrupt;  // "" or which object gets a wrong number
  };
  const Case cases[] = {
      {"tri with Q", Op::Tri, true, ""},       {"tri with Q, T off", Op::Tri, true, "A"},
      {"tri with Q, Q off", Op::Tri, true, "Q"}, {"tri", Op::Tri, false, ""},
      {"tri, reflector off", Op::Tri, false, "A"}, {"bi with U V", Op::Bi, true, ""},
      {"bi with U V, U off", Op::Bi, true, "U"}, {"bi", Op::Bi, false, ""},
      {"bi, reflector off", Op::Bi, false, "A"},   {"svd", Op::Svd, true, ""},
      {"svd, V off", Op::Svd, true, "V"},
  };
  for (const Case &c : cases) {
    const int rows = c.op == Op::Tri ? n : m;
    Dist<double> A(t.get(), rows, n), U(t.get(), rows, rows), V(t.get(), n, n);
    Vec<double> s1(t.get(), rows), s2(t.get(), n), d(t.get(), n);
    A.fill(c.op == Op::Tri ? symmetric_global<double>(n, 60) : random_global<double>(m, n, 61));
    if (c.op == Op::Svd) {
      Global<double> sigma(n, 1);
      for (int i = 0; i < n; ++i) sigma(i, 0) = n - i;
      scatter(sigma, d.get());
      CRV_Create_svd_problem(2, d.get(), A.get(), U.get(), V.get());
    }
    CRV_Obj q = c.factors ? U.get() : nullptr, v = c.factors ? V.get() : nullptr;
    // Entry saves the input; the operation runs unchecked; one number is
    // corrupted; the exit compares.
    int rc = 0;
    std::string out = stdout_of([&] {
      CRV_Set_error_checking(1, 1, 1, 0);
      if (c.op == Op::Tri) CRV_Tri_red_enter(CRV_LOWER_TRIANGULAR, A.get(), s1.get(), q);
      if (c.op == Op::Bi) CRV_Bi_red_enter(CRV_UPPER_TRIANGULAR, A.get(), s1.get(), s2.get(), q, v);
      if (c.op == Op::Svd) CRV_SVD_enter(A.get(), U.get(), d.get(), V.get());
      CRV_Set_error_checking(0, 0, 0, 0);
      if (c.op == Op::Tri) CRV_Tri_red(CRV_LOWER_TRIANGULAR, A.get(), s1.get(), q);
      if (c.op == Op::Bi) CRV_Bi_red(CRV_UPPER_TRIANGULAR, A.get(), s1.get(), s2.get(), q, v);
      const std::string which = c.corrupt;
      if (which == "A") perturb(A.get(), 4, 2, 1e-3);  // below the band: a stored reflector entry
      if (which == "A" && c.factors) perturb(A.get(), 3, 3, 1e-3);  // on the diagonal: T itself
      if (which == "Q" || which == "U") perturb(U.get(), 1, 2, 1e-3);
      if (which == "V") perturb(V.get(), 2, 1, 1e-3);
      CRV_Set_error_checking(1, 1, 1, 0);
      if (c.op == Op::Tri) rc = CRV_Tri_red_exit(CRV_LOWER_TRIANGULAR, A.get(), s1.get(), q);
      if (c.op == Op::Bi) rc = CRV_Bi_red_exit(CRV_UPPER_TRIANGULAR, A.get(), s1.get(), s2.get(), q, v);
      if (c.op == Op::Svd) rc = CRV_SVD_exit(A.get(), U.get(), d.get(), V.get());
      CRV_Set_error_checking(1, 1, 0, 0);
    });
    const char *expected = c.op == Op::Tri  ? "CRV_Tri_red: large relative error encountered"
                           : c.op == Op::Bi ? "CRV_Bi_red: large relative error encountered"
                                            : "CRV_SVD: large relative error encountered";
    if (*c.corrupt) {
      EXPECT_EQ(rc, -1) << c.name;
      EXPECT_NE(out.find(expected), std::string::npos) << c.name << ": " << out;
    } else {
      EXPECT_EQ(rc, 0) << c.name;
      EXPECT_EQ(out.find("warning"), std::string::npos) << c.name << ": " << out;
    }
  }
}

// The checked reductions themselves pass their own checks on every grid.
TEST(CrvReductions, CheckedRunsPass) {
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(2);
    Dist<double> S(t.get(), 6, 6), Q(t.get(), 6, 6), A(t.get(), 8, 5), U(t.get(), 8, 8),
        V(t.get(), 5, 5);
    Vec<double> s(t.get(), 6), sl(t.get(), 8), sr(t.get(), 5);
    S.fill(symmetric_global<double>(6, 70));
    A.fill(random_global<double>(8, 5, 71));
    int tri = -1, bi = -1;
    const std::string out = stdout_of([&] {
      CRV_Set_error_checking(1, 1, 1, 0);
      tri = CRV_Tri_red(CRV_LOWER_TRIANGULAR, S.get(), s.get(), Q.get());
      bi = CRV_Bi_red(CRV_UPPER_TRIANGULAR, A.get(), sl.get(), sr.get(), U.get(), V.get());
      CRV_Set_error_checking(1, 1, 0, 0);
    });
    EXPECT_EQ(tri, 0) << grid_name(g);
    EXPECT_EQ(bi, 0) << grid_name(g);
    EXPECT_EQ(out.find("warning"), std::string::npos) << grid_name(g) << ": " << out;
  }
}

// Zeroing below the diagonal / the first subdiagonal, on a distributed
// rectangular matrix.
TEST(CrvReductions, ZeroBelowDiagonalHelpers) {
  GridScope grid(grids().back());
  ASSERT_TRUE(grid.ok());
  TemplateScope t(2);
  const Global<double> g = random_global<double>(7, 5, 80);
  for (int band : {0, 1}) {
    Dist<double> A(t.get(), 7, 5);
    A.fill(g);
    if (band == 0) CRV_Obj_set_to_zero_below_diagonal(A.get());
    else CRV_Obj_set_to_zero_below_first_subdiagonal(A.get());
    const Global<double> got = A.gather();
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 7; ++i) EXPECT_EQ(got(i, j), i > j + band ? 0.0 : g(i, j)) << band;
  }
}

}  // namespace
