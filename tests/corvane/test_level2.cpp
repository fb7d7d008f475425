// Level-2 local-part engines and one-vector triangular solves on every grid
// up to 3x2, sizes that are not multiples of the block size and views that
// start away from the matrix's origin: the reduced partial results against
// the dense product or solve computed here, sequentially.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crv_level3_support.hpp"
#include "test_kernels_support.hpp"

namespace {

using namespace crv_level3;

// Compares distributed level-2 operations with dense results that are computed sequentially. The
// usual path is to generate a Global array, spread it into a library object with put, run the
// operation, collect the result on every process with take, and measure it against dense_trmv,
// dense_trsv or a loop in the test. Engines that work on local parts leave partial results in
// duplicated copies, which take adds up when sum is true. Obj frees its handle at scope exit, so
// objects are declared after the grid and template scopes and are destroyed before them.
struct ObjFree {
  void operator()(CRV_Obj_head *obj) const {
    // The library frees through the address of a handle, so the pointer is first copied into a
    // local variable. unique_ptr does not call the deleter for a null pointer.
    CRV_Obj handle = obj;
    CRV_Obj_free(&handle);
  }
};
using Obj = std::unique_ptr<CRV_Obj_head, ObjFree>;

// n x n matrix view at (row_offset, col_offset) of a larger matrix.
template <class T>
Obj matrix_view(CRV_Template t, int n, int row_offset, int col_offset) {
  CRV_Obj whole = nullptr, view = nullptr;
  // The outer matrix is just large enough for the view: n = 11 at offset (2, 1) needs 13 x 12.
  CRV_Matrix_create(mpi_type<T>(), n + row_offset, n + col_offset, t, 0, 0, &whole);
  // Offsets are counted from zero here; zero_or_one shifts them to the index base of the template.
  CRV_Obj_view(whole, n, n, row_offset + t->zero_or_one, col_offset + t->zero_or_one, &view);
  // The view is used after this handle is gone, so the helper depends on the library keeping the
  // storage alive for as long as a view refers to it.
  CRV_Obj_free(&whole);
  return Obj(view);
}

// One vector spread along A's rows (col-type) or columns (row-type).
Obj projected(CRV_Obj A, bool row_type) {
  CRV_Obj v = nullptr;
  // The direction and the owner constant must change together: a row-type vector is duplicated
  // over the process rows, a column-type one over the process columns.
  CRV_Pmvector_create_conf_to(A, row_type ? CRV_ONTO_ROW : CRV_ONTO_COL,
                              row_type ? CRV_OWNER_ALL_ROWS : CRV_OWNER_ALL_COLS, 1, &v);
  return Obj(v);
}
// The vector takes its alignment from A, including the offset of a view, which is what the
// one-vector solves demand of their right-hand side.
Obj mvector_along_rows(CRV_Obj A) {
  CRV_Obj v = nullptr;
  CRV_Mvector_create_conf_to(A, 1, &v);
  return Obj(v);
}
// Here the alignment is given explicitly and is independent of any matrix, so a test can also
// place a vector where it does not line up with A.
template <class T>
Obj mvector(CRV_Template t, int n, int align) {
  CRV_Obj v = nullptr;
  CRV_Mvector_create(mpi_type<T>(), n, 1, t, align, &v);
  return Obj(v);
}

// Serves as the staging object for put and take, since each process can fill or read all m x n
// entries locally.
template <class T>
Obj held_everywhere(CRV_Template t, int m, int n) {
  CRV_Obj w = nullptr;
  CRV_Mscalar_create(mpi_type<T>(), CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, m, n, t, &w);
  return Obj(w);
}

// target := g (any kind; a row-type target takes a column g transposed).
template <class T>
void put(CRV_Template t, const Global<T> &g, CRV_Obj target) {
  Obj whole = held_everywhere<T>(t, g.rows, g.cols);
  // Each process fills its own full copy before the distributing copy, so g must hold the same
  // values everywhere.
  CRV_Obj_set_local_contents(CRV_NO_TRANS, g.rows, g.cols, g.data.data(), g.ld(), 1, whole.get());
  CRV_Copy(whole.get(), target);
}

// The whole of source (m x n as a column-vector object) on every process;
// sum: the sum of its duplicated copies (partial results) instead.
template <class T>
Global<T> take(CRV_Template t, CRV_Obj source, int m, int n, bool sum = false) {
  Obj whole = held_everywhere<T>(t, m, n);
  // Duplicated copies of a partial result each hold only some of the contributions, so they have
  // to be added; a plain copy is right only when the source already holds final values.
  if (sum) CRV_Reduce(source, MPI_SUM, whole.get());
  else CRV_Copy(source, whole.get());
  Global<T> g(m, n);
  int rows = 0, cols = 0;
  // The sizes returned in rows and cols are not used; g is already sized from m and n, which must
  // therefore match the source.
  CRV_Obj_get_local_contents(whole.get(), CRV_NO_TRANS, &rows, &cols, g.data.data(), g.ld(), 1);
  return g;
}

// The real case needs its own branch because std::conj of a real number returns a complex one,
// which does not convert back to T.
template <class T>
T conj_of(T v) {
  if constexpr (is_complex_v<T>) return std::conj(v);
  else return v;
}

// Entry (i, j) of the triangle uplo of A with the given diagonal.
template <class T>
T triangle_entry(const Global<T> &A, int uplo, int diag, int i, int j) {
  // The diagonal is settled before the triangle is looked at, so the unit and zero kinds ignore
  // whatever A stores there.
  if (i == j) return diag == CRV_DIAG_UNIT ? T(1) : diag == CRV_DIAG_ZERO ? T(0) : A(i, j);
  const bool inside = uplo == CRV_LOWER_TRIANGULAR ? i > j : i < j;
  return inside ? A(i, j) : T(0);
}

// op(triangle) entry (i, j).
template <class T>
T op_entry(const Global<T> &A, int uplo, int trans, int diag, int i, int j) {
  if (trans == CRV_NO_TRANS) return triangle_entry(A, uplo, diag, i, j);
  // uplo names the stored triangle, not the shape of op(T), so only the indices are swapped. For a
  // transposed lower triangle, entry (0, 2) reads A(2, 0), which is inside the stored part.
  const T v = triangle_entry(A, uplo, diag, j, i);
  return trans == CRV_CONJ_TRANS ? conj_of(v) : v;
}

// Sums over full rows, because op_entry yields 0 outside the triangle. The accumulation needs a
// new Global to start out as zeros.
template <class T>
Global<T> dense_trmv(const Global<T> &A, int uplo, int trans, int diag, const Global<T> &x) {
  const int n = A.rows;
  Global<T> y(n, 1);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) y(i, 0) += op_entry(A, uplo, trans, diag, i, j) * x(j, 0);
  return y;
}

// Substitution in the order the triangle of op(T) allows.
template <class T>
Global<T> dense_trsv(const Global<T> &A, int uplo, int trans, int diag, const Global<T> &b) {
  const int n = A.rows;
  // Transposing turns a lower triangle into an upper one and the reverse. Lower without transpose
  // and upper with transpose both give true and are solved forwards; the other two combinations
  // run backwards.
  const bool lower_op = (uplo == CRV_LOWER_TRIANGULAR) == (trans == CRV_NO_TRANS);
  Global<T> x = b;
  for (int k = 0; k < n; ++k) {
    // For n = 3 the backward order visits rows 2, 1, 0.
    const int i = lower_op ? k : n - 1 - k;
    T s = x(i, 0);
    // x starts as b and is overwritten row by row, so the entries read here are already solved and
    // those not yet solved are skipped.
    for (int j = 0; j < n; ++j)
      if (lower_op ? j < i : j > i) s -= op_entry(A, uplo, trans, diag, i, j) * x(j, 0);
    // A unit diagonal divides by 1. CRV_DIAG_ZERO would divide by 0, so callers pass only the unit
    // and non-unit kinds.
    x(i, 0) = s / op_entry(A, uplo, trans, diag, i, i);
  }
  return x;
}

// Words and values of a case, for failure messages.
template <class... Parts>
std::string label(const Parts &...parts) {
  std::ostringstream out;
  ((out << parts << ' '), ...);
  return out.str();
}

const int kUplos[] = {CRV_LOWER_TRIANGULAR, CRV_UPPER_TRIANGULAR};
// CRV_CONJ is left out because op_entry treats each value other than CRV_NO_TRANS as a transpose;
// the test of the public operations handles it by conjugating the data first.
const int kTrans[] = {CRV_NO_TRANS, CRV_TRANS, CRV_CONJ_TRANS};

// Zero-based position of a view's first entry within the larger matrix.
struct Offset {
  int row, col;
};

// Runs body.template operator()<T>() for double and double complex.
template <class F>
void real_and_complex(F &&body) {
  body.template operator()<double>();
  body.template operator()<std::complex<double>>();
}

TEST(CrvLevel2, TrmvLocalPartSumsToTheTriangularProduct) {
  real_and_complex([]<class T>() {
    for (const GridShape &g : grids()) {
      GridScope grid(g);
      // With block size 3, n = 11 ends in a partial block of 2 rows, and n = 1 leaves processes
      // without data on the larger grids.
      TemplateScope t(3);
      for (int n : {1, 11})
        for (Offset off : {Offset{0, 0}, Offset{2, 1}})  // also a view off the diagonal
          for (int uplo : kUplos)
            for (int trans : kTrans)
              for (int diag : {CRV_DIAG_UNIT, CRV_DIAG_NONUNIT, CRV_DIAG_ZERO}) {
                const std::string at = label(grid_name(g), "n", n, "uplo", uplo, "trans", trans,
                                             "diag", diag, "offset", off.row, off.col);
                const Global<T> a = random_global<T>(n, n, 11), x = random_global<T>(n, 1, 12);
                Obj A = matrix_view<T>(t.get(), n, off.row, off.col);
                put(t.get(), a, A.get());
                const bool plain = trans == CRV_NO_TRANS;
                // Without transpose, x runs along A's columns and y along its rows, so x is
                // row-type and y column-type; a transposed product swaps the two roles.
                Obj xs = projected(A.get(), plain), ys = projected(A.get(), !plain);
                put(t.get(), x, xs.get());
                // Starting from nonzero data exposes an engine that adds to y instead of replacing
                // it.
                put(t.get(), random_global<T>(n, 1, 13), ys.get());  // overwritten
                EXPECT_EQ(
                    CRV_Trmv_perform_local_part(uplo, trans, diag, A.get(), xs.get(), ys.get()), 0);
                // Each copy of y holds just the contribution of the local part of A, hence the
                // summing form of take.
                const Global<T> y = take<T>(t.get(), ys.get(), n, 1, true);
                EXPECT_LT(relative_error(y, dense_trmv(a, uplo, trans, diag, x)), tolerance<T>(n))
                    << at;
                // The strictly triangular product never reaches y's first
                // entry (no-trans lower); 1 x 1 gives 0.
                if (diag == CRV_DIAG_ZERO && ((plain && uplo == CRV_LOWER_TRIANGULAR) || n == 1)) {
                  EXPECT_EQ(y(0, 0), T(0)) << at;
                }
              }
    }
  });
}

TEST(CrvLevel2, SymvLocalPartSharesSumToTheSymmetricProduct) {
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    TemplateScope t(3);
    for (int n : {1, 11, 20})
      for (int offset : {0, 2})
        for (int uplo : kUplos) {
          const std::string at = label(grid_name(g), "n", n, "uplo", uplo, "offset", offset);
          // The matrix is deliberately not symmetric, so an engine that reads the wrong triangle
          // gives a different product.
          Global<double> a = random_global<double>(n, n, 21);
          const Global<double> x = random_global<double>(n, 1, 22);
          Obj A = matrix_view<double>(t.get(), n, offset, offset);
          put(t.get(), a, A.get());
          // Each stored off-diagonal entry is used twice, once as a(i, j) times x(j) and once
          // mirrored times x(i), so x is needed in both projections.
          Obj x_row = projected(A.get(), true), x_col = projected(A.get(), false);
          Obj y_row = projected(A.get(), true), y_col = projected(A.get(), false);
          put(t.get(), x, x_row.get());
          put(t.get(), x, x_col.get());
          EXPECT_EQ(CRV_Symv_perform_local_part(uplo, A.get(), x_row.get(), x_col.get(),
                                                y_row.get(), y_col.get()),
                    0);
          // The engine splits its result between y_col and y_row. Each is summed over its own
          // copies first, and only the two sums added together give the product.
          Global<double> y = take<double>(t.get(), y_col.get(), n, 1, true);
          const Global<double> y_rows = take<double>(t.get(), y_row.get(), n, 1, true);
          for (int i = 0; i < n; ++i) y(i, 0) += y_rows(i, 0);
          // Only the stored triangle counts: the product with its mirror.
          Global<double> expected(n, 1);
          for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
              // With the lower triangle stored, entry (0, 2) is outside it and is taken from a(2,
              // 0).
              const bool stored = uplo == CRV_LOWER_TRIANGULAR ? i >= j : i <= j;
              expected(i, 0) += (stored ? a(i, j) : a(j, i)) * x(j, 0);
            }
          EXPECT_LT(relative_error(y, expected), tolerance<double>(n)) << at;
        }
  }
}

TEST(CrvLevel2, Syr2LocalPartUpdatesOnlyTheStoredTriangle) {
  using Engine = int (*)(int, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj);
  // One signature covers both entry points, so the table can choose which of them a size goes
  // through.
  struct Case {
    const char *name;
    Engine engine;
    int n;
  };
  // The names appear only in failure messages. Nothing here verifies which path a size takes, so a
  // changed cutoff in the engine calls for a fresh look at 29 and 300.
  const Case cases[] = {
      {"by panels", CRV_Syr2_perform_local_part_by_panels, 13},
      {"by panels", CRV_Syr2_perform_local_part_by_panels, 40},
      {"small: by panels", CRV_Syr2_perform_local_part, 29},
      {"recursive split", CRV_Syr2_perform_local_part, 300},
  };
  real_and_complex([&]<class T>() {
    for (const GridShape &g : grids()) {
      GridScope grid(g);
      TemplateScope t(4);
      for (const Case &c : cases)
        for (int uplo : kUplos) {
          const int n = c.n;
          const std::string at = label(grid_name(g), "n", n, c.name, "uplo", uplo);
          const Global<T> a = random_global<T>(n, n, 31), x = random_global<T>(n, 1, 32),
                          y = random_global<T>(n, 1, 33);
          const T alpha = scalar<T>(0.75, -0.5);
          Scalar<T> alpha_obj(t.get(), alpha);
          Obj A = matrix_view<T>(t.get(), n, 0, 0);
          put(t.get(), a, A.get());
          Obj x_col = projected(A.get(), false), x_row = projected(A.get(), true);
          Obj y_col = projected(A.get(), false), y_row = projected(A.get(), true);
          put(t.get(), x, x_col.get());
          put(t.get(), x, x_row.get());
          put(t.get(), y, y_col.get());
          put(t.get(), y, y_row.get());
          // The vectors go in as pairs: x_col with y_row forms x times y transposed, and y_col
          // with x_row forms y times x transposed. Swapping one vector alone would break both
          // products.
          EXPECT_EQ(c.engine(uplo, alpha_obj.get(), x_col.get(), y_row.get(), y_col.get(),
                             x_row.get(), A.get()),
                    0);
          const Global<T> updated = take<T>(t.get(), A.get(), n, n);
          // The update is symmetric, not Hermitian: nothing is conjugated, for complex data as
          // well.
          Global<T> expected = a;
          for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
              if (uplo == CRV_LOWER_TRIANGULAR ? i >= j : i <= j)
                expected(i, j) += alpha * (x(i, 0) * y(j, 0) + y(i, 0) * x(j, 0));
          EXPECT_LT(relative_error(updated, expected), tolerance<T>(n)) << at;
          // Exact equality catches even a tiny write that the relative error would let through.
          // For n = 13 the strict other triangle has 13 * 12 / 2 = 78 entries, and all of them
          // must be unchanged.
          int untouched = 0;
          for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
              if ((uplo == CRV_LOWER_TRIANGULAR ? i < j : i > j) && updated(i, j) == a(i, j))
                ++untouched;
          EXPECT_EQ(untouched, n * (n - 1) / 2) << at << ": the other triangle was written";
        }
    }
  });
}

// A triangle whose solves stay well scaled: off-diagonal entries of order
// 1/n, diagonal entries away from zero.
template <class T>
Global<T> well_scaled_triangle(int n, unsigned seed) {
  Global<T> a = random_global<T>(n, n, seed);
  // For n = 10 an off-diagonal entry is divided by 10 and a diagonal one is raised by 2. The
  // diagonal stays clear of zero only while the random entries are smaller than 2 in magnitude.
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) a(i, j) = i == j ? a(i, j) + T(2) : a(i, j) / T(n);
  return a;
}

TEST(CrvLevel2, OneVectorSolvesAgreeWithSubstitution) {
  using Solve = void (*)(int, CRV_Obj, CRV_Obj);
  struct Member {
    const char *name;
    Solve solve;
    // These two steer only the dense reference. The solve itself receives just diag, so they must
    // describe the triangle and transpose built into the function.
    int uplo, trans;
  };
  const Member members[] = {
      {"ln", [](int d, CRV_Obj A, CRV_Obj x) { CRV_JVTrsv_ln(d, A, x); }, CRV_LOWER_TRIANGULAR,
       CRV_NO_TRANS},
      {"lt", CRV_JVTrsv_lt, CRV_LOWER_TRIANGULAR, CRV_TRANS},
      {"lc", CRV_JVTrsv_lc, CRV_LOWER_TRIANGULAR, CRV_CONJ_TRANS},
      {"un", CRV_JVTrsv_un, CRV_UPPER_TRIANGULAR, CRV_NO_TRANS},
  };
  real_and_complex([&]<class T>() {
    for (const GridShape &g : grids()) {
      GridScope grid(g);
      // On a 3 x 2 grid a panel is 2 * 6 = 12 rows, so the sizes tried are 11, 12, 15 and 25.
      const int nb = 2, panel = nb * g.nprows * g.npcols;
      TemplateScope t(nb);
      // Below, at and above one panel, and across several panels.
      for (int n : {panel - 1, panel, panel + 3, 2 * panel + 1})
        for (int offset : {0, 3})
          for (const Member &m : members)
            for (int diag : {CRV_DIAG_UNIT, CRV_DIAG_NONUNIT}) {
              if (n < 1) continue;
              const std::string at =
                  label(grid_name(g), "n", n, m.name, "diag", diag, "offset", offset);
              const Global<T> a = well_scaled_triangle<T>(n, 41), b = random_global<T>(n, 1, 42);
              Obj A = matrix_view<T>(t.get(), n, offset, offset);
              put(t.get(), a, A.get());
              // Built from the view, so x also follows A when the offset is 3.
              Obj x = mvector_along_rows(A.get());
              put(t.get(), b, x.get());
              m.solve(diag, A.get(), x.get());
              // The solve replaces b with the solution in x. This vector is not a set of partial
              // copies, so it is copied and not summed.
              const Global<T> solved = take<T>(t.get(), x.get(), n, 1);
              EXPECT_LT(relative_error(solved, dense_trsv(a, m.uplo, m.trans, diag, b)),
                        tolerance<T>(n)) << at;
            }
    }
  });
}

TEST(CrvLevel2, OneVectorSolvesLeaveMisplacedOperandsAlone) {
  GridShape g = grids().back();
  GridScope grid(g);
  TemplateScope t(2);
  const int n = 9;
  const Global<double> a = well_scaled_triangle<double>(n, 51), b = random_global<double>(n, 1, 52);
  Obj A = matrix_view<double>(t.get(), n, 0, 0);
  // Starting at row 1 and column 2 puts the view's first entry off the diagonal of the larger
  // matrix.
  Obj off_diagonal = matrix_view<double>(t.get(), n, 1, 2);
  put(t.get(), a, A.get());
  put(t.get(), a, off_diagonal.get());
  // A starts at row 0, so alignment 1 is enough to misplace shifted_x.
  Obj x = mvector_along_rows(A.get()), shifted_x = mvector<double>(t.get(), n, 1);
  struct Case {
    const char *what;
    // Borrowed handles; the Obj variables above own them and outlive the table.
    CRV_Obj A, x;
    const char *warning;
  };
  const Case cases[] = {
      {"x aligned elsewhere", A.get(), shifted_x.get(),
       "x must be one vector aligned with the rows of A"},
      {"A off its diagonal", off_diagonal.get(), x.get(), "A must start on its diagonal"},
  };
  for (const Case &c : cases) {
    // Known values go in before the call so that the later comparison can show whether x was
    // touched.
    put(t.get(), b, c.x);
    const std::string out =
        crv_ktest::captured([&] { CRV_JVTrsv_ln(CRV_DIAG_NONUNIT, c.A, c.x); });
    EXPECT_NE(out.find(std::string("CRV_JVTrsv_ln: ") + c.warning), std::string::npos)
        << c.what << out;
    // The solve returns nothing, so the warning and an unchanged x are the only signs of a
    // refusal. The error must be exactly 0, not merely small.
    EXPECT_EQ(relative_error(take<double>(t.get(), c.x, n, 1), b), 0.0) << c.what;
  }
}

// The public operations spread their vectors and run the engines or the
// solves (the cases they cover), the whole-copy path otherwise: same
// results on every grid, also on views off the diagonal.
TEST(CrvLevel2, PublicOperationsMatchTheDenseResult) {
  real_and_complex([]<class T>() {
    for (const GridShape &g : grids()) {
      GridScope grid(g);
      TemplateScope t(3);
      const int n = 10;
      // The three offsets cover a view at the origin, one further down the diagonal and one off
      // it.
      for (Offset off : {Offset{0, 0}, Offset{2, 2}, Offset{1, 3}})
        for (int uplo : kUplos) {
          const std::string at = label(grid_name(g), "uplo", uplo, "offset", off.row, off.col);
          const Global<T> a = well_scaled_triangle<T>(n, 61), x = random_global<T>(n, 1, 62),
                          y = random_global<T>(n, 1, 63);
          Obj A = matrix_view<T>(t.get(), n, off.row, off.col);
          put(t.get(), a, A.get());
          // Both vectors keep alignment 0 whatever the offset of A, so the public operations
          // cannot count on operands that line up with the view.
          Obj xv = mvector<T>(t.get(), n, 0), yv = mvector<T>(t.get(), n, 0);
          for (int trans : {CRV_NO_TRANS, CRV_TRANS, CRV_CONJ_TRANS, CRV_CONJ})
            for (int diag : {CRV_DIAG_UNIT, CRV_DIAG_NONUNIT}) {
              const std::string which = label(at, "trans", trans, "diag", diag);
              // op(T) for CRV_CONJ: the conjugated triangle, not transposed.
              Global<T> op_a = a;
              if (trans == CRV_CONJ)
                for (auto &v : op_a.data) v = conj_of(v);
              // The dense helpers know no plain conjugate, so they receive the conjugated data
              // together with CRV_NO_TRANS.
              const int op_trans = trans == CRV_CONJ ? CRV_NO_TRANS : trans;
              put(t.get(), x, xv.get());
              CRV_Trmv(uplo, trans, diag, A.get(), xv.get());
              const Global<T> product = dense_trmv(op_a, uplo, op_trans, diag, x);
              EXPECT_LT(relative_error(take<T>(t.get(), xv.get(), n, 1), product), tolerance<T>(n))
                  << "trmv " << which;
              // CRV_Trmv left its product in xv, so x is loaded again for the solve.
              put(t.get(), x, xv.get());
              CRV_Trsv(uplo, trans, diag, A.get(), xv.get());
              const Global<T> solution = dense_trsv(op_a, uplo, op_trans, diag, x);
              EXPECT_LT(relative_error(take<T>(t.get(), xv.get(), n, 1), solution), tolerance<T>(n))
                  << "trsv " << which;
            }
          const T alpha = scalar<T>(1.5, 0.25), beta = scalar<T>(-0.5, 1.0);
          Scalar<T> alpha_obj(t.get(), alpha), beta_obj(t.get(), beta);
          put(t.get(), x, xv.get());
          put(t.get(), y, yv.get());
          // This overwrites the stored triangle of A, so it has to come after the triangular
          // checks, which share the matrix.
          CRV_Syr2(uplo, alpha_obj.get(), xv.get(), yv.get(), A.get());
          Global<T> expected = a;
          for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
              if (uplo == CRV_LOWER_TRIANGULAR ? i >= j : i <= j)
                expected(i, j) += alpha * (x(i, 0) * y(j, 0) + y(i, 0) * x(j, 0));
          EXPECT_LT(relative_error(take<T>(t.get(), A.get(), n, n), expected), tolerance<T>(n))
              << "syr2 " << at;
          if constexpr (!is_complex_v<T>) {  // symmetric products of real data only
            // Undoes the rank-2 update. xv and yv are not reloaded, so this step also depends on
            // CRV_Syr2 leaving its vectors unchanged.
            put(t.get(), a, A.get());
            CRV_Symv(uplo, alpha_obj.get(), A.get(), xv.get(), beta_obj.get(), yv.get());
            Global<T> product(n, 1);
            for (int i = 0; i < n; ++i) {
              // y holds the values from before the call, so the beta term is taken from the
              // original data and the matrix product is added to it.
              product(i, 0) = beta * y(i, 0);
              for (int j = 0; j < n; ++j) {
                const bool stored = uplo == CRV_LOWER_TRIANGULAR ? i >= j : i <= j;
                product(i, 0) += alpha * (stored ? a(i, j) : a(j, i)) * x(j, 0);
              }
            }
            EXPECT_LT(relative_error(take<T>(t.get(), yv.get(), n, 1), product), tolerance<T>(n))
                << "symv " << at;
          }
        }
    }
  });
}

}  // namespace
