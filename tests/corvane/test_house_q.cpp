// Householder blocks, Q and QR on every grid: the WY form and its four
// applications, Q formed from lower- and upper-stored reflectors and the Q
// solves, all against the reflectors applied one at a time to gathered data;
// QR checked by Q^T Q = I and Q R = A, least squares by the normal equations.
// Reflector fixtures are random vectors with s_j = -2 / (y_j^T y_j), which
// makes every H_j orthogonal without any factorization.
#include <algorithm>
#include <string>

#include "crv_level3_support.hpp"

namespace {

using namespace crv_level3;

// The whole of any object on every process, and the reverse.
template <class T>
Global<T> gather_any(CRV_Obj obj) {
  ObjScope dup;
  CRV_Mscalar_create_conf_to(obj, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, dup.addr());
  CRV_Copy(obj, dup.get());
  int m = 0, n = 0, ldim = 1;
  void *buffer = nullptr;
  CRV_Obj_global_length(obj, &m);
  CRV_Obj_global_width(obj, &n);
  CRV_Obj_local_ldim(dup.get(), &ldim);
  CRV_Obj_local_buffer(dup.get(), &buffer);
  Global<T> g(m, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) g(i, j) = static_cast<const T *>(buffer)[i + j * ldim];
  return g;
}

template <class T>
void fill_any(CRV_Obj obj, const Global<T> &g) {
  ObjScope dup;
  CRV_Mscalar_create_conf_to(obj, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, dup.addr());
  int ldim = 1;
  void *buffer = nullptr;
  CRV_Obj_local_ldim(dup.get(), &ldim);
  CRV_Obj_local_buffer(dup.get(), &buffer);
  for (int j = 0; j < g.cols; ++j)
    for (int i = 0; i < g.rows; ++i) static_cast<T *>(buffer)[i + j * ldim] = g(i, j);
  CRV_Copy(dup.get(), obj);
}

// A one-column multivector.
template <class T>
class Column {
 public:
  Column(CRV_Template t, int length) {
    CRV_Mvector_create(mpi_type<T>(), length, 1, t, 0, obj_.addr());
  }
  CRV_Obj get() const { return obj_.get(); }

 private:
  ObjScope obj_;
};

template <class T>
Global<T> transpose(const Global<T> &a) {
  Global<T> g(a.cols, a.rows);
  for (int j = 0; j < a.cols; ++j)
    for (int i = 0; i < a.rows; ++i) g(j, i) = a(i, j);
  return g;
}

template <class T>
Global<T> product(const Global<T> &a, const Global<T> &b) {
  Global<T> c(a.rows, b.cols);
  for (int j = 0; j < b.cols; ++j)
    for (int l = 0; l < a.cols; ++l)
      for (int i = 0; i < a.rows; ++i) c(i, j) += a(i, l) * b(l, j);
  return c;
}

// k lower-stored reflectors in an m x n array (entries on and above the
// diagonal are garbage that must never be read as part of a vector).
template <class T>
struct Reflectors {
  Global<T> a;
  Global<T> s;
  int k;
  Reflectors(int m, int n, unsigned seed)
      : a(random_global<T>(m, n, seed)), s(std::min(m, n), 1), k(std::min(m, n)) {
    for (int j = 0; j < k; ++j) {
      T yty = T(1);
      for (int i = j + 1; i < m; ++i) yty += a(i, j) * a(i, j);
      s(j, 0) = T(-2) / yty;
      a(j, j) = scalar<T>(1e3, -1e3);  // a unit read from storage shows at once
    }
  }
  T y(int j, int i) const { return i < j ? T(0) : i == j ? T(1) : a(i, j); }
  // X := H_j * X (rows of X are A's rows)
  void left(int j, Global<T> &x) const {
    for (int c = 0; c < x.cols; ++c) {
      T dot = T(0);
      for (int i = j; i < a.rows; ++i) dot += y(j, i) * x(i, c);
      for (int i = j; i < a.rows; ++i) x(i, c) += s(j, 0) * dot * y(j, i);
    }
  }
  // Q * X and Q^T * X, the reflectors one at a time.
  Global<T> q_times(Global<T> x) const {
    for (int j = k - 1; j >= 0; --j) left(j, x);
    return x;
  }
  Global<T> qt_times(Global<T> x) const {
    for (int j = 0; j < k; ++j) left(j, x);
    return x;
  }
};

struct Shape {
  int m, n, nb;
};
// Square, tall, wide; nb not dividing the sizes, nb >= k (one block), k = 0.
const Shape kShapes[] = {{13, 13, 3}, {17, 9, 4}, {8, 12, 3}, {6, 5, 8}, {1, 1, 2}, {7, 0, 3}};

std::string label(const std::string &grid, const Shape &s) {
  return grid + " m=" + std::to_string(s.m) + " n=" + std::to_string(s.n) +
         " nb=" + std::to_string(s.nb);
}

// Q formed, Q^T * B and Q * B through the matrix and vector solves, all
// against the reflectors applied one at a time; A and s must stay as they were.
template <class T>
void check_q_and_solves(const GridShape &g) {
  for (const Shape &sh : kShapes) {
    TemplateScope t(sh.nb);
    const std::string what = label(grid_name(g), sh) + (is_complex_v<T> ? " complex" : "");
    const Reflectors<T> r(sh.m, sh.n, 7u + sh.m * 3u + sh.n);
    Dist<T> A(t.get(), sh.m, sh.n);
    A.fill(r.a);
    Column<T> s(t.get(), r.k);
    fill_any(s.get(), r.s);
    const double tol = tolerance<T>(sh.m);
    // Complex Q with plain transposes is orthogonal (Q^T Q = I) but not
    // unitary: round trips lose accuracy in proportion to its size squared.
    const auto q_seq = r.q_times(identity<T>(sh.m));
    double q_size = 1;
    for (const T &v : q_seq.data) q_size = std::max(q_size, static_cast<double>(std::abs(v)));
    const double round_trip_tol = tol * q_size * q_size * sh.m;
    const long held = CRV_Total_size_malloced();
    {
      Dist<T> Q(t.get(), sh.m, sh.m);
      ASSERT_EQ(CRV_Form_Q(CRV_NO_TRANS, A.get(), s.get(), Q.get()), 0) << what;
      EXPECT_LE(relative_error(Q.gather(), q_seq), tol) << what << " Form_Q";

      const auto b0 = random_global<T>(sh.m, 4, 99u + sh.m);
      Dist<T> B(t.get(), sh.m, 4);
      B.fill(b0);
      ASSERT_EQ(CRV_QX_eq_B_solve_matrix(A.get(), s.get(), B.get()), 0) << what;
      const auto qtb = B.gather();
      EXPECT_LE(relative_error(qtb, r.qt_times(b0)), tol) << what << " Q^T B";
      ASSERT_EQ(CRV_QtX_eq_B_solve_matrix(A.get(), s.get(), B.get()), 0) << what;
      EXPECT_LE(relative_error(B.gather(), b0), round_trip_tol) << what << " Q Q^T B";
      // The dispatcher reaches the same two solves.
      ASSERT_EQ(CRV_Q_solve_matrix(CRV_SIDE_LEFT, CRV_TRANS, A.get(), s.get(), B.get()), 0);
      EXPECT_LE(relative_error(B.gather(), r.q_times(b0)), round_trip_tol) << what << " Q B";

      // One column through the vector solve agrees with the matrix solve.
      Global<T> b_col(sh.m, 1);
      for (int i = 0; i < sh.m; ++i) b_col(i, 0) = b0(i, 1);
      Column<T> bv(t.get(), sh.m);
      fill_any(bv.get(), b_col);
      ASSERT_EQ(CRV_Q_solve_mv(CRV_SIDE_LEFT, CRV_NO_TRANS, A.get(), s.get(), bv.get()), 0) << what;
      const auto qtb_col = gather_any<T>(bv.get());
      for (int i = 0; i < sh.m; ++i) b_col(i, 0) = qtb(i, 1);
      EXPECT_LE(relative_error(qtb_col, b_col), tol) << what << " vector solve";
    }

    EXPECT_EQ(relative_error(A.gather(), r.a), 0.0) << what << ": A modified";
    EXPECT_EQ(relative_error(gather_any<T>(s.get()), r.s), 0.0) << what << ": s modified";
    EXPECT_EQ(CRV_Total_size_malloced(), held) << what << ": temporaries left behind";
  }
}

TEST(CrvHouseQ, FormQAndSolvesMatchReflectorsAppliedOneByOne) {
  CRV_Set_error_checking(0, 0, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    check_q_and_solves<double>(g);
    check_q_and_solves<float>(g);
    check_q_and_solves<std::complex<double>>(g);
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

// Compute_WY on a block of b reflectors gives I + W Y^T = H_0 ... H_(b-1)
// with Y the unit lower trapezoid of the vectors; the four applications agree
// with that product from the left and right, plain and transposed.
template <class T>
void check_wy(const GridShape &g) {
  struct Case {
    int m, b, other, nb;
  };
  const Case cases[] = {{11, 4, 5, 3}, {9, 9, 2, 4}, {5, 3, 7, 8}, {6, 1, 3, 2}};
  for (const Case &c : cases) {
    TemplateScope t(c.nb);
    const std::string what = grid_name(g) + " m=" + std::to_string(c.m) +
                             " b=" + std::to_string(c.b) + " nb=" + std::to_string(c.nb);
    const Reflectors<T> r(c.m, c.b, 5u + c.m + c.b);
    ObjScope panel, W, Y, s_dup;
    CRV_Mvector_create(mpi_type<T>(), c.m, c.b, t.get(), 0, panel.addr());
    fill_any(panel.get(), r.a);
    CRV_Mvector_create_conf_to(panel.get(), c.b, W.addr());
    CRV_Mvector_create_conf_to(panel.get(), c.b, Y.addr());
    CRV_Mscalar_create(mpi_type<T>(), CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, c.b, 1, t.get(),
                       s_dup.addr());
    fill_any(s_dup.get(), r.s);
    ASSERT_EQ(CRV_Compute_WY(panel.get(), s_dup.get(), W.get(), Y.get()), 0) << what;

    const auto y = gather_any<T>(Y.get());
    Global<T> y_expected(c.m, c.b);
    for (int j = 0; j < c.b; ++j)
      for (int i = 0; i < c.m; ++i) y_expected(i, j) = r.y(j, i);
    EXPECT_EQ(relative_error(y, y_expected), 0.0) << what << " Y";
    const auto p = r.q_times(identity<T>(c.m));
    auto i_wyt = product(gather_any<T>(W.get()), transpose(y));
    for (int i = 0; i < c.m; ++i) i_wyt(i, i) += T(1);
    const double tol = tolerance<T>(c.m);
    EXPECT_LE(relative_error(i_wyt, p), tol) << what << " I + W Y^T";

    struct Apply {
      int side, trans;
    };
    const Apply applies[] = {{CRV_SIDE_LEFT, CRV_NO_TRANS},
                             {CRV_SIDE_LEFT, CRV_TRANS},
                             {CRV_SIDE_RIGHT, CRV_NO_TRANS},
                             {CRV_SIDE_RIGHT, CRV_TRANS}};
    for (const Apply &a : applies) {
      const bool left = a.side == CRV_SIDE_LEFT;
      const int rows = left ? c.m : c.other, cols = left ? c.other : c.m;
      const auto b0 = random_global<T>(rows, cols, 3u + rows * 7u + cols);
      const auto op = a.trans == CRV_TRANS ? transpose(p) : p;
      const auto expected = left ? product(op, b0) : product(b0, op);
      Dist<T> B(t.get(), rows, cols);
      B.fill(b0);
      ASSERT_EQ(CRV_Apply_W_Y_transform(a.side, a.trans, W.get(), Y.get(), B.get()), 0);
      EXPECT_LE(relative_error(B.gather(), expected), tol)
          << what << (left ? " left" : " right") << (a.trans == CRV_TRANS ? " trans" : "");
    }
  }
}

TEST(CrvHouseQ, WyBlockAndItsFourApplications) {
  CRV_Set_error_checking(0, 0, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    check_wy<double>(g);
    check_wy<float>(g);
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

// Upper (row) storage: reflector j is row j of A from column j on, so Q is
// the lower-storage Q of A^T; CRV_NO_TRANS forms it, CRV_TRANS its transpose.
TEST(CrvHouseQ, FormQxFromRowStoredReflectors) {
  CRV_Set_error_checking(0, 0, 0, 0);
  const Shape shapes[] = {{7, 12, 3}, {9, 9, 4}, {10, 6, 8}};
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    for (const Shape &sh : shapes) {
      TemplateScope t(sh.nb);
      const std::string what = label(grid_name(g), sh);
      const Reflectors<double> r(sh.n, sh.m, 41u + sh.m);  // vectors of A^T
      Dist<double> A(t.get(), sh.m, sh.n);
      A.fill(transpose(r.a));
      Column<double> s(t.get(), r.k);
      fill_any(s.get(), r.s);
      const auto q = r.q_times(identity<double>(sh.n));
      Dist<double> Q(t.get(), sh.n, sh.n);
      ASSERT_EQ(CRV_Form_Q_x(CRV_NO_TRANS, CRV_UPPER_TRIANGULAR, A.get(), s.get(), Q.get()), 0);
      EXPECT_LE(relative_error(Q.gather(), q), tolerance<double>(sh.n)) << what;
      ASSERT_EQ(CRV_Form_Q_x(CRV_TRANS, CRV_UPPER_TRIANGULAR, A.get(), s.get(), Q.get()), 0);
      EXPECT_LE(relative_error(Q.gather(), transpose(q)), tolerance<double>(sh.n)) << what;
      // Lower storage is CRV_Form_Q's business.
      Dist<double> Q_lower(t.get(), sh.m, sh.m), Q_form(t.get(), sh.m, sh.m);
      ASSERT_EQ(CRV_Form_Q_x(CRV_NO_TRANS, CRV_LOWER_TRIANGULAR, A.get(), s.get(), Q_lower.get()),
                0);
      ASSERT_EQ(CRV_Form_Q(CRV_NO_TRANS, A.get(), s.get(), Q_form.get()), 0);
      EXPECT_EQ(relative_error(Q_lower.gather(), Q_form.gather()), 0.0) << what << " lower";
    }
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

// Nothing to apply: an empty B is left alone, whatever side and trans say.
TEST(CrvHouseQ, EmptyOperandsReturnAtOnce) {
  CRV_Set_error_checking(0, 0, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(3);
    const Reflectors<double> r(6, 2, 3u);
    Dist<double> A(t.get(), 6, 2);
    A.fill(r.a);
    Column<double> s(t.get(), 2);
    fill_any(s.get(), r.s);
    Dist<double> B(t.get(), 6, 0);
    EXPECT_EQ(CRV_Apply_W_Y_transform(12345, 6789, A.get(), A.get(), B.get()), 0);
    EXPECT_EQ(CRV_QX_eq_B_solve_matrix(A.get(), s.get(), B.get()), 0);
    EXPECT_EQ(CRV_QtX_eq_B_solve_matrix(A.get(), s.get(), B.get()), 0);
    // No reflector: the transposed request has nothing to stop on.
    Dist<double> none(t.get(), 6, 0);
    Dist<double> Q(t.get(), 6, 6);
    EXPECT_EQ(CRV_Form_Q(CRV_TRANS, none.get(), s.get(), Q.get()), 0);
    EXPECT_EQ(relative_error(Q.gather(), identity<double>(6)), 0.0);
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

// CRV_QR then CRV_Form_Q: Q^T Q = I and Q R = A, with full (m x m) and thin
// (m x k) Q; a zero column gives s_j = 0.
template <class T>
void check_qr(const GridShape &g) {
  for (const Shape &sh : kShapes) {
    for (const bool zero_column : {false, true}) {
      if (zero_column && sh.n < 2) continue;
      TemplateScope t(sh.nb);
      const std::string what = label(grid_name(g), sh) + (zero_column ? " zero column" : "");
      auto a0 = random_global<T>(sh.m, sh.n, 17u + sh.m + 5u * sh.n);
      if (zero_column)
        for (int i = 0; i < sh.m; ++i) a0(i, 1) = T(0);
      const int k = std::min(sh.m, sh.n);
      Dist<T> A(t.get(), sh.m, sh.n);
      A.fill(a0);
      Column<T> s(t.get(), k);
      const long held = CRV_Total_size_malloced();
      ASSERT_EQ(CRV_QR(A.get(), s.get()), 0) << what;
      EXPECT_EQ(CRV_Total_size_malloced(), held) << what << ": temporaries left behind";
      const auto factored = A.gather();
      if (zero_column && sh.m > 1) {
        EXPECT_EQ(gather_any<T>(s.get())(1, 0), T(0)) << what;
      }
      for (const int q_cols : {sh.m, k}) {
        Dist<T> Q(t.get(), sh.m, q_cols);
        ASSERT_EQ(CRV_Form_Q(CRV_NO_TRANS, A.get(), s.get(), Q.get()), 0) << what;
        const auto q = Q.gather();
        Global<T> r(q_cols, sh.n);
        for (int j = 0; j < sh.n; ++j)
          for (int i = 0; i <= std::min(j, q_cols - 1); ++i) r(i, j) = factored(i, j);
        EXPECT_LE(relative_error(product(transpose(q), q), identity<T>(q_cols)), tolerance<T>(sh.m))
            << what << " Q^T Q, Q " << q_cols << " wide";
        EXPECT_LE(relative_error(product(q, r), a0), tolerance<T>(sh.m))
            << what << " Q R, Q " << q_cols << " wide";
      }
    }
  }
}

TEST(CrvHouseQR, QIsOrthogonalAndQTimesRIsA) {
  CRV_Set_error_checking(0, 0, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    check_qr<double>(g);
    check_qr<float>(g);
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

// A and Q as views that start inside distribution blocks: QR panels must
// stop at the blocks' edges, and Q's rows may be spread unlike A's. The
// matrices around the views stay as they were.
template <class T>
void check_qr_on_views(const GridShape &g) {
  struct Case {
    int m, n, nb, a_row, a_col, q_row, q_col;
  };
  const Case cases[] = {
      {13, 10, 3, 1, 2, 1, 0},  // rows of A and Q alike
      {12, 9, 4, 0, 3, 2, 1},   // Q's rows shifted against A's
      {9, 12, 3, 2, 5, 0, 4},   // wide A
  };
  for (const Case &c : cases) {
    TemplateScope t(c.nb);
    const std::string what = grid_name(g) + " m=" + std::to_string(c.m) +
                             " n=" + std::to_string(c.n) + " A at " + std::to_string(c.a_row) +
                             "," + std::to_string(c.a_col) + " Q at " + std::to_string(c.q_row) +
                             "," + std::to_string(c.q_col);
    const int big_m = c.m + 3, big_n = c.n + c.a_col + 2, base = t.get()->zero_or_one;
    const auto big_a0 = random_global<T>(big_m, big_n, 29u + c.m + c.a_col);
    Dist<T> big_A(t.get(), big_m, big_n), big_Q(t.get(), big_m, c.m + c.q_col + 1);
    big_A.fill(big_a0);
    const auto big_q0 = random_global<T>(big_m, c.m + c.q_col + 1, 31u + c.m);
    big_Q.fill(big_q0);
    ObjScope A, Q;
    CRV_Obj_view(big_A.get(), c.m, c.n, c.a_row + base, c.a_col + base, A.addr());
    CRV_Obj_view(big_Q.get(), c.m, c.m, c.q_row + base, c.q_col + base, Q.addr());
    const auto a0 = gather_any<T>(A.get());
    const int k = std::min(c.m, c.n);
    Column<T> s(t.get(), k);
    ASSERT_EQ(CRV_QR(A.get(), s.get()), 0) << what;
    ASSERT_EQ(CRV_Form_Q(CRV_NO_TRANS, A.get(), s.get(), Q.get()), 0) << what;
    const auto factored = gather_any<T>(A.get()), q = gather_any<T>(Q.get());
    Global<T> r(c.m, c.n);
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i <= std::min(j, c.m - 1); ++i) r(i, j) = factored(i, j);
    EXPECT_LE(relative_error(product(transpose(q), q), identity<T>(c.m)), tolerance<T>(c.m))
        << what << " Q^T Q";
    EXPECT_LE(relative_error(product(q, r), a0), tolerance<T>(c.m)) << what << " Q R";
    // Outside the views nothing moved.
    auto big_a = big_A.gather(), big_q = big_Q.gather();
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < c.m; ++i) big_a(c.a_row + i, c.a_col + j) = big_a0(c.a_row + i, c.a_col + j);
    for (int j = 0; j < c.m; ++j)
      for (int i = 0; i < c.m; ++i) big_q(c.q_row + i, c.q_col + j) = big_q0(c.q_row + i, c.q_col + j);
    EXPECT_EQ(relative_error(big_a, big_a0), 0.0) << what << " around A";
    EXPECT_EQ(relative_error(big_q, big_q0), 0.0) << what << " around Q";
  }
}

TEST(CrvHouseQR, ViewsStartingInsideBlocks) {
  CRV_Set_error_checking(0, 0, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    check_qr_on_views<double>(g);
    check_qr_on_views<float>(g);
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

// Columns whose norms cannot be taken from the sums before an update: each
// column a small step from the one before (the update cancels almost all
// of it), and entries whose squares overflow or underflow. Q must stay
// orthogonal and Q R must give A back.
TEST(CrvHouseQR, NearlyDependentAndExtremeColumns) {
  CRV_Set_error_checking(0, 0, 0, 0);
  struct Case {
    const char *what;
    double scale, step;  // a(:, j) = scale * (a(:, j-1) + step * r(:, j)) when step > 0
  };
  const Case cases[] = {{"nearly dependent", 1.0, 1e-9},
                        {"huge", 1e200, 0.0},
                        {"tiny", 1e-200, 0.0},
                        {"huge, nearly dependent", 1e150, 1e-7}};
  const int m = 14, n = 9;
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(3);
    for (const Case &c : cases) {
      const std::string what = grid_name(g) + " " + c.what;
      auto a0 = random_global<double>(m, n, 41u);
      for (int j = 1; j < n && c.step > 0; ++j)
        for (int i = 0; i < m; ++i) a0(i, j) = a0(i, j - 1) + c.step * a0(i, j);
      for (double &v : a0.data) v *= c.scale;
      Dist<double> A(t.get(), m, n), Q(t.get(), m, m);
      A.fill(a0);
      Column<double> s(t.get(), n);
      ASSERT_EQ(CRV_QR(A.get(), s.get()), 0) << what;
      ASSERT_EQ(CRV_Form_Q(CRV_NO_TRANS, A.get(), s.get(), Q.get()), 0) << what;
      const auto factored = A.gather(), q = Q.gather();
      Global<double> r(m, n);
      for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) r(i, j) = factored(i, j);
      EXPECT_LE(relative_error(product(transpose(q), q), identity<double>(m)), tolerance<double>(m))
          << what << " Q^T Q";
      // relative to the largest entry of A
      double biggest = 0, worst = 0;
      const auto qr = product(q, r);
      for (size_t e = 0; e < a0.data.size(); ++e) {
        biggest = std::max(biggest, std::fabs(a0.data[e]));
        worst = std::max(worst, std::fabs(qr.data[e] - a0.data[e]));
      }
      EXPECT_LE(worst / biggest, tolerance<double>(m)) << what << " Q R";
    }
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

// Overdetermined systems: the residual is orthogonal to A's columns,
// A^T (A X - B) = 0 relative to |A| |B|; rows below n hold Q^T's residual part.
template <class T>
void check_least_squares(const GridShape &g) {
  struct Case {
    int m, n, nrhs, nb;
  };
  const Case cases[] = {{20, 7, 3, 3}, {9, 9, 2, 4}, {31, 12, 1, 5}};
  for (const Case &c : cases) {
    TemplateScope t(c.nb);
    const std::string what = grid_name(g) + " m=" + std::to_string(c.m) +
                             " n=" + std::to_string(c.n) + " nb=" + std::to_string(c.nb);
    const auto a0 = random_global<T>(c.m, c.n, 3u + c.m);
    const auto b0 = random_global<T>(c.m, c.nrhs, 11u + c.n);
    Dist<T> A(t.get(), c.m, c.n);
    A.fill(a0);
    Dist<T> B(t.get(), c.m, c.nrhs);
    B.fill(b0);
    Column<T> s(t.get(), c.n);
    ASSERT_EQ(CRV_QR(A.get(), s.get()), 0) << what;
    ASSERT_EQ(CRV_Least_squares(A.get(), s.get(), B.get()), 0) << what;
    const auto out = B.gather();
    Global<T> x(c.n, c.nrhs);
    for (int j = 0; j < c.nrhs; ++j)
      for (int i = 0; i < c.n; ++i) x(i, j) = out(i, j);
    auto residual = product(a0, x);
    for (size_t e = 0; e < residual.data.size(); ++e) residual.data[e] -= b0.data[e];
    const auto normal = product(transpose(a0), residual);
    const Global<T> zero(c.n, c.nrhs);
    EXPECT_LE(relative_error(normal, zero), tolerance<T>(c.m) * c.m) << what;
    // The residual's norm is what is left below row n.
    double below = 0, full = 0;
    for (int j = 0; j < c.nrhs; ++j) {
      for (int i = c.n; i < c.m; ++i) below += std::norm(out(i, j));
      for (int i = 0; i < c.m; ++i) full += std::norm(residual(i, j));
    }
    EXPECT_NEAR(std::sqrt(below), std::sqrt(full), tolerance<T>(c.m) * c.m) << what;
  }
}

TEST(CrvHouseQR, LeastSquaresSatisfiesNormalEquations) {
  CRV_Set_error_checking(0, 0, 0, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    check_least_squares<double>(g);
    check_least_squares<float>(g);
  }
  CRV_Set_error_checking(1, 1, 0, 0);
}

// Arguments QR and least squares cannot work on get a code and leave every
// operand as it was.
TEST(CrvHouseQR, BadArgumentsGetCodesAndChangeNothing) {
  GridScope grid(grids().front());
  ASSERT_TRUE(grid.ok());
  TemplateScope t(2);
  const auto a0 = random_global<double>(6, 3, 5u);
  Dist<double> A(t.get(), 6, 3);
  A.fill(a0);
  Column<double> s(t.get(), 3), s_short(t.get(), 2);
  Dist<double> B(t.get(), 6, 2), B_short(t.get(), 5, 2), wide(t.get(), 3, 6);
  Dist<std::complex<double>> A_complex(t.get(), 6, 3);
  Dist<float> B_float(t.get(), 6, 2);
  Column<double> not_matrix(t.get(), 6);
  CRV_Obj gone = nullptr;

  struct Case {
    const char *what;
    int expected, got;
  };
  const Case cases[] = {
      {"null A", CRV_HOUSE_BAD_OBJECT, CRV_QR(gone, s.get())},
      {"multivector A", CRV_HOUSE_BAD_OBJECT, CRV_QR(not_matrix.get(), s.get())},
      {"complex A", CRV_HOUSE_BAD_DATATYPE, CRV_QR(A_complex.get(), s.get())},
      {"s too short", CRV_HOUSE_BAD_SHAPE, CRV_QR(A.get(), s_short.get())},
      {"B not a matrix", CRV_HOUSE_BAD_OBJECT, CRV_Least_squares(A.get(), s.get(), s.get())},
      {"B float", CRV_HOUSE_BAD_DATATYPE, CRV_Least_squares(A.get(), s.get(), B_float.get())},
      {"B short", CRV_HOUSE_BAD_SHAPE, CRV_Least_squares(A.get(), s.get(), B_short.get())},
      {"A wide", CRV_HOUSE_BAD_SHAPE, CRV_Least_squares(wide.get(), s.get(), B_short.get())},
      {"Form_Q Q short", CRV_HOUSE_BAD_SHAPE,
       CRV_Form_Q(CRV_NO_TRANS, A.get(), s.get(), B_short.get())},
      {"solve B short", CRV_HOUSE_BAD_SHAPE,
       CRV_QX_eq_B_solve_matrix(A.get(), s.get(), B_short.get())},
      {"solve B float", CRV_HOUSE_BAD_DATATYPE,
       CRV_QtX_eq_B_solve_matrix(A.get(), s.get(), B_float.get())},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  EXPECT_EQ(relative_error(A.gather(), a0), 0.0);

  // Rank below the width: a zero column leaves a zero on R's diagonal.
  auto deficient = a0;
  for (int i = 0; i < 6; ++i) deficient(i, 2) = 0.0;
  A.fill(deficient);
  const auto b0 = random_global<double>(6, 2, 8u);
  B.fill(b0);
  ASSERT_EQ(CRV_QR(A.get(), s.get()), 0);
  EXPECT_EQ(CRV_Least_squares(A.get(), s.get(), B.get()), CRV_HOUSE_SINGULAR);
  EXPECT_EQ(relative_error(B.gather(), b0), 0.0);
}

}  // namespace

namespace {

// With the library's default checking on, the kernels' entry checks see the
// same operands: the results must not change.
TEST(CrvHouseQR, DefaultCheckingGivesTheSameResults) {
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(3);
    const auto a0 = random_global<double>(11, 7, 2u);
    const auto b0 = random_global<double>(11, 2, 4u);
    std::vector<Global<double>> results;
    for (const int checking : {0, 1}) {
      CRV_Set_error_checking(checking, checking, 0, 0);
      Dist<double> A(t.get(), 11, 7), B(t.get(), 11, 2), Q(t.get(), 11, 11);
      A.fill(a0);
      B.fill(b0);
      Column<double> s(t.get(), 7);
      EXPECT_EQ(CRV_QR(A.get(), s.get()), 0);
      EXPECT_EQ(CRV_Form_Q(CRV_NO_TRANS, A.get(), s.get(), Q.get()), 0);
      EXPECT_EQ(CRV_Least_squares(A.get(), s.get(), B.get()), 0);
      results.push_back(Q.gather());
      results.push_back(B.gather());
    }
    CRV_Set_error_checking(1, 1, 0, 0);
    EXPECT_LE(relative_error(results[2], results[0]), tolerance<double>(11)) << grid_name(g);
    EXPECT_LE(relative_error(results[3], results[1]), tolerance<double>(11)) << grid_name(g);
  }
}

}  // namespace
