// Symmetric multiply members, the panel-by-panel rank-2k update and the
// local-part engines of the rank-k / Hermitian rank-k / rank-2k updates
// against sequential BLAS results. Unused triangles of A hold NaN; the other
// triangle of C holds a sentinel that must survive every update.
#include "crv_level3_support.hpp"

namespace {

using namespace crv_level3;

char uplo_letter(int uplo) { return uplo == CRV_LOWER_TRIANGULAR ? 'L' : 'U'; }
// Both forms include the diagonal, so entry (i, i) belongs to the lower and to the upper triangle,
// and a sentinel or NaN never lands on it.
bool in_triangle(int uplo, int i, int j) { return uplo == CRV_LOWER_TRIANGULAR ? i >= j : i <= j; }
template <class T>
T conj_value(T v) {
  // The test is made at compile time because std::conj on a real argument returns a std::complex,
  // which does not convert back to a real T.
  if constexpr (is_complex_v<T>) return std::conj(v);
  else return v;
}

using SymmMember = int (*)(CRV_Obj, CRV_Obj, CRV_Obj, CRV_Obj, int);
// Ties one side and triangle to the function that handles it. The functions take alpha, A, B, C
// and a panel width but no beta, so they add to C as it stands.
struct Member {
  int side, uplo;
  SymmMember run;
};
const Member kMembers[] = {
    {CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, CRV_Symm_left_lower},
    {CRV_SIDE_LEFT, CRV_UPPER_TRIANGULAR, CRV_Symm_left_upper},
    {CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, CRV_Symm_right_lower},
    {CRV_SIDE_RIGHT, CRV_UPPER_TRIANGULAR, CRV_Symm_right_upper},
};

template <class T>
void check_symm(CRV_Template t, const std::string &grid) {
  // The value one is the beta given to the BLAS reference, matching members that add alpha times
  // the product to C without scaling it.
  const T alpha_value = scalar<T>(-0.75, 1.25), one = scalar<T>(1, 0);
  Scalar<T> alpha(t, alpha_value);
  struct Shape {
    int n, other, nb;
  };
  // n is the order of the symmetric A and other is the free dimension of B and C. Either one may
  // be zero. The widths cover a panel wider than the matrix (9 against 4) and orders that are no
  // multiple of nb: 13 = 3 * 4 + 1 and 11 = 3 * 3 + 2.
  for (const Shape s : {Shape{0, 3, 2}, Shape{1, 1, 1}, Shape{5, 0, 2}, Shape{4, 6, 9},
                        Shape{13, 7, 4}, Shape{11, 5, 3}})
    for (const Member &m : kMembers) {
      auto ga = random_global<T>(s.n, s.n, 41 + s.n);
      // A NaN spreads through any sum it enters, so a member that reads the wrong triangle spoils
      // its result. The reference gets the same array and stays finite, since BLAS symm reads only
      // the triangle named by its uplo argument.
      for (int j = 0; j < s.n; ++j)
        for (int i = 0; i < s.n; ++i)
          if (!in_triangle(m.uplo, i, j)) ga(i, j) = scalar<T>(std::nan(""), 0);
      const bool left = m.side == CRV_SIDE_LEFT;
      // A stands to the left or right of B, so its order fixes the rows or the columns. With n =
      // 13 and other = 7, B and C are 13 x 7 on the left and 7 x 13 on the right.
      const int rows = left ? s.n : s.other, cols = left ? s.other : s.n;
      const auto gb = random_global<T>(rows, cols, 42), gc = random_global<T>(rows, cols, 43);
      auto expected = gc;
      // symm overwrites its last operand, so it works on a copy and gc stays available to fill the
      // distributed C.
      crv::blas::symm(left ? 'L' : 'R', uplo_letter(m.uplo), rows, cols, alpha_value,
                      ga.data.data(), ga.ld(), gb.data.data(), gb.ld(), one,
                      expected.data.data(), expected.ld());
      Dist<T> A(t, s.n, s.n), B(t, rows, cols), C(t, rows, cols);
      A.fill(ga);
      B.fill(gb);
      C.fill(gc);
      // Sampled once A, B and C exist, so an equal total after the call means that the member gave
      // back the work space it took.
      const long held = CRV_Total_size_malloced();
      EXPECT_EQ(m.run(alpha.get(), A.get(), B.get(), C.get(), s.nb), 0);
      EXPECT_EQ(CRV_Total_size_malloced(), held);
      // Each result entry sums n products and the old entry of C, which is where the n + 1 terms
      // in the tolerance come from.
      EXPECT_LE(relative_error(C.gather(), expected), tolerance<T>(s.n + 1))
          << grid << " side " << (left ? 'L' : 'R') << uplo_letter(m.uplo) << " n=" << s.n
          << " other=" << s.other << " nb=" << s.nb;
    }
}

// The enumerators convert to 0, 1 and 2, and these are the engine numbers in the failure messages.
enum class Engine { Syrk, Herk, Syr2k };

// Reference: triangle uplo of alpha * (X Y^op + Y X^op) + beta C (rank-2k),
// alpha X X^op + beta C otherwise; the other triangle keeps the sentinel.
template <class T>
Global<T> reference(Engine e, int uplo, T alpha, const Global<T> &x, const Global<T> &y, T beta,
                    const Global<T> &c, bool conj_second) {
  // The whole square is computed with general multiplies and cut down to one triangle at the end,
  // so the reference does not depend on a triangular BLAS routine. y is read only for the rank-2k
  // case.
  const int n = c.rows, k = x.cols;
  auto full = c;
  const char op = conj_second ? 'C' : 'T';
  // The same alpha scales both products, also when op conjugates. This differs from the BLAS her2k
  // convention, which puts the conjugate of alpha on the second product.
  if (e == Engine::Syr2k) {
    // Beta goes into the first multiply only and the second one adds with factor 1. Passing beta
    // twice would scale C by its square, for example 2.25 instead of -1.5.
    crv::blas::gemm('N', op, n, n, k, alpha, x.data.data(), x.ld(), y.data.data(), y.ld(), beta,
                    full.data.data(), full.ld());
    crv::blas::gemm('N', op, n, n, k, alpha, y.data.data(), y.ld(), x.data.data(), x.ld(), T(1),
                    full.data.data(), full.ld());
  } else {
    crv::blas::gemm('N', op, n, n, k, alpha, x.data.data(), x.ld(), x.data.data(), x.ld(), beta,
                    full.data.data(), full.ld());
  }
  // Starting from c rather than from full is what leaves the entries outside the triangle at their
  // input values.
  auto out = c;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (in_triangle(uplo, i, j)) out(i, j) = full(i, j);
  return out;
}

template <class T>
Global<T> with_sentinel(Global<T> c, int uplo) {
  // The matrix is taken by value, so the marks go into a copy. Callers mark it before they build
  // the reference and fill C, so both sides start with the same sentinel.
  for (int j = 0; j < c.cols; ++j)
    for (int i = 0; i < c.rows; ++i)
      if (!in_triangle(uplo, i, j)) c(i, j) = scalar<T>(777, -777);
  return c;
}

template <class T>
void check_engines(CRV_Template t, const std::string &grid) {
  // Both scalars have a zero imaginary part because the Hermitian engine shares them, and a
  // Hermitian rank-k update takes real factors.
  const T alpha_value = scalar<T>(0.5, 0), beta_value = scalar<T>(-1.5, 0);
  Scalar<T> alpha(t, alpha_value), beta(t, beta_value);
  const int k = 5;
  // The split size test at the end of these tests expects 192 for order 300 and no split below
  // 256, so 0, 1 and 9 stay on the unsplit path.
  for (int n : {0, 1, 9, 300})
    for (Engine e : {Engine::Syrk, Engine::Herk, Engine::Syr2k})
      for (int uplo : {CRV_LOWER_TRIANGULAR, CRV_UPPER_TRIANGULAR})
        for (bool panels : {false, true}) {
          // Conjugation changes nothing for real types, so the Hermitian engine is run for complex
          // types only.
          if (e == Engine::Herk && !is_complex_v<T>) continue;
          // The recursive split (n >= 256) once per engine and triangle keeps the run short.
          if (n >= 256 && (panels || (is_complex_v<T> && e != Engine::Herk))) continue;
          // The Hermitian engine always updates the lower triangle.
          const int updated = e == Engine::Herk ? CRV_LOWER_TRIANGULAR : uplo;
          const auto gx = random_global<T>(n, k, 51 + n), gy = random_global<T>(n, k, 52 + n);
          // The sentinel follows updated and not uplo, because it has to sit where the engine must
          // not write.
          auto gc = with_sentinel(random_global<T>(n, n, 53), updated);
          // A Hermitian update keeps the diagonal real.
          if (e == Engine::Herk)
            for (int i = 0; i < n; ++i) gc(i, i) = scalar<T>(std::real(gc(i, i)), 0);
          const auto expected =
              reference(e, updated, alpha_value, gx, gy, beta_value, gc, e == Engine::Herk);
          Dist<T> X(t, n, k), Y(t, n, k), C(t, n, n);
          X.fill(gx);
          Y.fill(gy);
          C.fill(gc);
          ObjScope ac, ar, bc, br;
          // The engines take each factor twice: ac and bc as k columns laid out to match the rows
          // of C, ar and br as k rows laid out to match its columns. They must be filled before
          // the engine runs, since it gets no handle to X or Y.
          CRV_Pmvector_create_conf_to(C.get(), CRV_ONTO_COL, CRV_OWNER_ALL_COLS, k, ac.addr());
          CRV_Pmvector_create_conf_to(C.get(), CRV_ONTO_ROW, CRV_OWNER_ALL_ROWS, k, ar.addr());
          CRV_Pmvector_create_conf_to(C.get(), CRV_ONTO_COL, CRV_OWNER_ALL_COLS, k, bc.addr());
          CRV_Pmvector_create_conf_to(C.get(), CRV_ONTO_ROW, CRV_OWNER_ALL_ROWS, k, br.addr());
          CRV_Copy(X.get(), ac.get());
          CRV_Copy(X.get(), ar.get());  // arrives transposed
          CRV_Copy(Y.get(), bc.get());
          CRV_Copy(Y.get(), br.get());
          // The copy into ar gives X^T. Conjugating it makes X^H, the second factor of the
          // Hermitian product; without this step the result would be X X^T.
          if (e == Engine::Herk) CRV_Conjugate(ar.get());
          // Taken after the four spread copies are made, as they live until the end of the
          // iteration and would otherwise count as a leak.
          const long held = CRV_Total_size_malloced();
          // Starts at a failing value, so the check below passes only if the chosen engine was
          // called and returned 0.
          int rc = -1;
          // The plain and the by-panels variant take the same arguments and are held to the same
          // expected result, so either can stand in for the other.
          switch (e) {
            case Engine::Syrk:
              rc = panels ? CRV_Syrk_perform_local_part_by_panels(uplo, alpha.get(), ac.get(),
                                                                  ar.get(), beta.get(), C.get())
                          : CRV_Syrk_perform_local_part(uplo, alpha.get(), ac.get(), ar.get(),
                                                        beta.get(), C.get());
              break;
            case Engine::Herk:
              rc = panels ? CRV_Herk_perform_local_part_by_panels(uplo, alpha.get(), ac.get(),
                                                                  ar.get(), beta.get(), C.get())
                          : CRV_Herk_perform_local_part(uplo, alpha.get(), ac.get(), ar.get(),
                                                        beta.get(), C.get());
              break;
            case Engine::Syr2k:
              rc = panels ? CRV_Syr2k_perform_local_part_by_panels(
                                uplo, alpha.get(), ac.get(), ar.get(), bc.get(), br.get(),
                                beta.get(), C.get())
                          : CRV_Syr2k_perform_local_part(uplo, alpha.get(), ac.get(), ar.get(),
                                                         bc.get(), br.get(), beta.get(), C.get());
              break;
          }
          EXPECT_EQ(rc, 0);
          EXPECT_EQ(CRV_Total_size_malloced(), held);
          // Exact comparison covers the sentinel triangle; the rest to rounding.
          const auto result = C.gather();
          // An updated entry is built from products over the k columns plus the scaled old entry,
          // so the tolerance follows k and not n.
          EXPECT_LE(relative_error(result, expected), tolerance<T>(k + 1))
              << grid << " engine " << static_cast<int>(e) << " uplo " << uplo_letter(uplo)
              << " n=" << n << (panels ? " by panels" : "");
          // ASSERT_EQ returns from this function at the first mismatch. For n = 300 the untouched
          // triangle has 300 * 299 / 2 = 44850 entries, and a stray update would otherwise print a
          // message for each one it hit.
          for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
              if (!in_triangle(updated, i, j)) ASSERT_EQ(result(i, j), gc(i, j)) << i << "," << j;
        }
}

template <class T>
void check_syr2k_panpan(CRV_Template t, const std::string &grid) {
  const T alpha_value = scalar<T>(0.5, 0), beta_value = scalar<T>(2.0, 0);
  Scalar<T> alpha(t, alpha_value), beta(t, beta_value);
  std::vector<int> transes{CRV_NO_TRANS, CRV_TRANS};
  // For real types the conjugate transpose would only repeat the plain transpose, so it is added
  // for complex types alone.
  if (is_complex_v<T>) transes.push_back(CRV_CONJ_TRANS);
  for (int n : {0, 1, 10})
    for (int k : {0, 3, 7})
      for (int trans : transes)
        for (int uplo : {CRV_LOWER_TRIANGULAR, CRV_UPPER_TRIANGULAR}) {
          const bool plain = trans == CRV_NO_TRANS;
          const auto gx = random_global<T>(n, k, 61), gy = random_global<T>(n, k, 62);
          const auto gc = with_sentinel(random_global<T>(n, n, 63), uplo);
          // With a conjugate transpose: alpha (A^H B + B^H A) = alpha (X Y^H + Y X^H).
          const bool conj = trans == CRV_CONJ_TRANS;
          // The reference is built from X and Y and does not look at trans beyond the conjugation.
          // The trans cases differ in how A and B store the same factors.
          const auto expected = reference(Engine::Syr2k, uplo, alpha_value, gx, gy, beta_value,
                                          gc, conj);
          // op(A) = X: A is X itself, X^T or X^H.
          Global<T> ga = gx, gb = gy;
          // The stored shape turns round with the transpose: for n = 10 and k = 3, A is 10 x 3
          // without it and 3 x 10 with it.
          if (!plain) {
            ga = Global<T>(k, n);
            gb = Global<T>(k, n);
            for (int j = 0; j < k; ++j)
              for (int i = 0; i < n; ++i) {
                // Conjugating while transposing stores X^H, so that op(A), the conjugate transpose
                // of A, gives X back.
                ga(j, i) = conj ? conj_value(gx(i, j)) : gx(i, j);
                gb(j, i) = conj ? conj_value(gy(i, j)) : gy(i, j);
              }
          }
          Dist<T> A(t, ga.rows, ga.cols), B(t, gb.rows, gb.cols), C(t, n, n);
          A.fill(ga);
          B.fill(gb);
          C.fill(gc);
          // The panel width 3 meets k = 0, 3 and 7, which gives no panel, one full panel, and two
          // full panels with a single column left over.
          EXPECT_EQ(CRV_Syr2k_panpan(3, uplo, trans, alpha.get(), A.get(), B.get(), beta.get(),
                                     C.get()),
                    0);
          const auto result = C.gather();
          EXPECT_LE(relative_error(result, expected), tolerance<T>(k + 1))
              << grid << " trans " << letter(trans) << uplo_letter(uplo) << " n=" << n
              << " k=" << k;
          for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
              if (!in_triangle(uplo, i, j)) ASSERT_EQ(result(i, j), gc(i, j));
        }
}

// Public rank-k, Hermitian rank-k and rank-2k updates (checked, with the
// sequential recomputation on): result against BLAS on the same data, the
// other triangle of C untouched, and the exit check passing. k = 300 spans
// two panels of the spread.
template <class T>
void check_public_updates(CRV_Template t, const std::string &grid) {
  // The Hermitian update reads alpha and beta by their real parts.
  const T alpha_value = scalar<T>(0.75, 0.25), beta_value = scalar<T>(-1.25, 0.5);
  // The distributed scalars keep their imaginary parts even for the Hermitian update, so that case
  // fails if an imaginary part leaks into the result.
  Scalar<T> alpha(t, alpha_value), beta(t, beta_value);
  struct Shape {
    int n, k;
  };
  std::vector<int> transes{CRV_NO_TRANS, CRV_TRANS};
  if (is_complex_v<T>) transes.push_back(CRV_CONJ_TRANS);
  for (const Shape s : {Shape{0, 3}, Shape{1, 2}, Shape{3, 0}, Shape{3, 5}, Shape{13, 6},
                        Shape{10, 300}})
    for (Engine e : {Engine::Syrk, Engine::Herk, Engine::Syr2k})
      for (int trans : transes)
        for (int uplo : {CRV_LOWER_TRIANGULAR, CRV_UPPER_TRIANGULAR}) {
          // A symmetric rank-k update has no conjugate-transpose form.
          if (e == Engine::Syrk && trans == CRV_CONJ_TRANS) continue;
          // The long k runs for one combination of trans and uplo, so the case with two panels is
          // covered once per engine without repeating the costly exit check.
          if (s.k == 300 && (trans != CRV_TRANS || uplo != CRV_UPPER_TRIANGULAR)) continue;
          const bool plain = trans == CRV_NO_TRANS;
          // The Hermitian update conjugates whatever trans says. With CRV_TRANS its A is therefore
          // stored as X^H, exactly as with CRV_CONJ_TRANS, and both must give the same C.
          const bool conj = e == Engine::Herk || trans == CRV_CONJ_TRANS;
          // For complex types the Hermitian reference uses 0.75 and -1.25, while the other updates
          // use the full complex values.
          const T a_used = e == Engine::Herk ? T(std::real(alpha_value)) : alpha_value;
          const T b_used = e == Engine::Herk ? T(std::real(beta_value)) : beta_value;
          // X = op(A), Y = op(B) (n x k); A and B are stored as X, X^T or X^H.
          const auto gx = random_global<T>(s.n, s.k, 81 + s.k), gy = random_global<T>(s.n, s.k, 82);
          auto gc = with_sentinel(random_global<T>(s.n, s.n, 83), uplo);
          // The reference is a general multiply and would carry an imaginary part of the diagonal
          // along, scaled by beta. A real starting diagonal keeps it comparable with the Hermitian
          // result.
          if (e == Engine::Herk)
            for (int i = 0; i < s.n; ++i) gc(i, i) = scalar<T>(std::real(gc(i, i)), 0);
          // reference() treats everything except Syr2k alike, so the Hermitian case goes in as
          // Syrk and the conj flag alone makes it X X^H.
          const auto expected = reference(e == Engine::Syr2k ? e : Engine::Syrk, uplo, a_used, gx, gy,
                                    b_used, gc, conj);
          Global<T> ga = gx, gb = gy;
          if (!plain) {
            ga = Global<T>(s.k, s.n);
            gb = Global<T>(s.k, s.n);
            for (int j = 0; j < s.k; ++j)
              for (int i = 0; i < s.n; ++i) {
                ga(j, i) = conj ? conj_value(gx(i, j)) : gx(i, j);
                gb(j, i) = conj ? conj_value(gy(i, j)) : gy(i, j);
              }
          }
          Dist<T> A(t, ga.rows, ga.cols), B(t, gb.rows, gb.cols), C(t, s.n, s.n);
          A.fill(ga);
          B.fill(gb);
          C.fill(gc);
          const long held = CRV_Total_size_malloced();
          int rc = -1;
          switch (e) {
            case Engine::Syrk:
              rc = CRV_Syrk(uplo, trans, alpha.get(), A.get(), beta.get(), C.get());
              break;
            case Engine::Herk:
              rc = CRV_Herk(uplo, trans, alpha.get(), A.get(), beta.get(), C.get());
              break;
            case Engine::Syr2k:
              // This is the one call that takes B. It is created and filled for the other two
              // updates as well, so the operands are set up the same way for all three.
              rc = CRV_Syr2k(uplo, trans, alpha.get(), A.get(), B.get(), beta.get(), C.get());
              break;
          }
          const std::string label = grid + " engine " + std::to_string(static_cast<int>(e)) +
                                    " trans " + letter(trans) + uplo_letter(uplo) +
                                    " n=" + std::to_string(s.n) + " k=" + std::to_string(s.k);
          EXPECT_EQ(rc, 0) << label;
          EXPECT_EQ(CRV_Total_size_malloced(), held) << label;
          const auto result = C.gather();
          EXPECT_LE(relative_error(result, expected), tolerance<T>(s.k + 1)) << label;
          for (int j = 0; j < s.n; ++j)
            for (int i = 0; i < s.n; ++i)
              if (!in_triangle(uplo, i, j)) {
                ASSERT_EQ(result(i, j), gc(i, j)) << label;
              }
        }
}

TEST(CrvSymm, PublicRankUpdatesMatchSequentialBlas) {
  // Declared outside the loop so that the sequential recomputation stays on for every grid of the
  // test.
  SequentialChecksOn checks;
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    // The template is declared after the grid, so it is destroyed first and never outlives the
    // grid it was made on.
    TemplateScope t(4);
    const std::string name = grid_name(g);
    check_public_updates<double>(t.get(), name);
    check_public_updates<std::complex<double>>(t.get(), name);
  }
}

// The checked CRV_Symm runs the blocked members; its sequential exit check agrees.
TEST(CrvSymm, CheckedPublicSymmAgreesWithSequentialCheck) {
  SequentialChecksOn checks;
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(2);
    // Here beta differs from one, which covers the scaling of C that the direct member calls above
    // cannot express.
    const double alpha_value = 1.5, beta_value = -0.5;
    Scalar<double> alpha(t.get(), alpha_value), beta(t.get(), beta_value);
    for (int side : {CRV_SIDE_LEFT, CRV_SIDE_RIGHT})
      for (int uplo : {CRV_LOWER_TRIANGULAR, CRV_UPPER_TRIANGULAR}) {
        const int n = 9, other = 6;
        const bool left = side == CRV_SIDE_LEFT;
        const int rows = left ? n : other, cols = left ? other : n;
        // Both triangles of A hold independent random values and are not made symmetric, so
        // reading the wrong one shows up as a wrong product.
        const auto ga = random_global<double>(n, n, 71), gb = random_global<double>(rows, cols, 72),
                   gc = random_global<double>(rows, cols, 73);
        auto expected = gc;
        crv::blas::symm(left ? 'L' : 'R', uplo_letter(uplo), rows, cols, alpha_value,
                        ga.data.data(), ga.ld(), gb.data.data(), gb.ld(), beta_value,
                        expected.data.data(), expected.ld());
        Dist<double> A(t.get(), n, n), B(t.get(), rows, cols), C(t.get(), rows, cols);
        A.fill(ga);
        B.fill(gb);
        C.fill(gc);
        EXPECT_EQ(CRV_Symm(side, uplo, alpha.get(), A.get(), B.get(), beta.get(), C.get()), 0);
        EXPECT_LE(relative_error(C.gather(), expected), tolerance<double>(n + 1));
      }
  }
}

TEST(CrvSymm, SplitSizesOfTheLocalPartEngines) {
  // Each pair is an order and its expected split size, with 0 for no split. The nonzero sizes are
  // multiples of 64 and at least half the order. They fit n / 2 + 64 rounded down to a multiple of
  // 64: 1000 gives 564 and then 512.
  const int cases[][2] = {{0, 0}, {255, 0}, {256, 192}, {300, 192}, {384, 256}, {1000, 512},
                          {1024, 576}};
  for (const auto &c : cases) EXPECT_EQ(CRV_Local_part_split_size(c[0]), c[1]) << c[0];
}

TEST(CrvSymm, MembersEnginesAndRank2kMatchSequentialBlas) {
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(4);
    const std::string name = grid_name(g);
    // The multiply members run for all four element types. The engines and the panel update below
    // run for double and one complex type each, which covers the real and the conjugating paths.
    check_symm<double>(t.get(), name);
    check_symm<float>(t.get(), name);
    check_symm<std::complex<double>>(t.get(), name);
    check_symm<std::complex<float>>(t.get(), name);
    check_engines<double>(t.get(), name);
    check_engines<std::complex<double>>(t.get(), name);
    check_syr2k_panpan<double>(t.get(), name);
    check_syr2k_panpan<std::complex<float>>(t.get(), name);
  }
}

}  // namespace
