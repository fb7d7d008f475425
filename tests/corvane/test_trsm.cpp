// Triangular solve and multiply with many right-hand sides: the 16 specialised
// members, the two general solves and the routers behind CRV_Trsm / CRV_Trmm
// against sequential BLAS results, and solve-then-multiply round trips. The
// triangle not named and (for unit diagonals) the diagonal hold NaN, so any
// read of them shows in the result.
#include "crv_level3_support.hpp"

namespace {

using namespace crv_level3;

using Solve = int (*)(int, CRV_Obj, CRV_Obj, int);
using Multiply = void (*)(int, CRV_Obj, CRV_Obj, CRV_Obj, int);

// Ties one combination of options to the pair of functions that handle just that combination.
// check_members passes the three options to BLAS and calls the two pointers on the distributed
// copies, so a row whose options and functions disagree would compare two different problems. The
// solve has no alpha argument, while the multiply has one.
struct Member {
  int side, uplo, trans;
  Solve solve;
  Multiply multiply;
};
// Two sides, two triangles and two transpositions give eight rows. The conjugate transpose has no
// row here and is reached through the routers instead.
const Member kMembers[] = {
    {CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, CRV_Trsm_left_lower_notrans,
     CRV_Trmm_left_lower_notrans},
    {CRV_SIDE_LEFT, CRV_UPPER_TRIANGULAR, CRV_NO_TRANS, CRV_Trsm_left_upper_notrans,
     CRV_Trmm_left_upper_notrans},
    {CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, CRV_TRANS, CRV_Trsm_left_lower_trans,
     CRV_Trmm_left_lower_trans},
    {CRV_SIDE_LEFT, CRV_UPPER_TRIANGULAR, CRV_TRANS, CRV_Trsm_left_upper_trans,
     CRV_Trmm_left_upper_trans},
    {CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, CRV_Trsm_right_lower_notrans,
     CRV_Trmm_right_lower_notrans},
    {CRV_SIDE_RIGHT, CRV_UPPER_TRIANGULAR, CRV_NO_TRANS, CRV_Trsm_right_upper_notrans,
     CRV_Trmm_right_upper_notrans},
    {CRV_SIDE_RIGHT, CRV_LOWER_TRIANGULAR, CRV_TRANS, CRV_Trsm_right_lower_trans,
     CRV_Trmm_right_lower_trans},
    {CRV_SIDE_RIGHT, CRV_UPPER_TRIANGULAR, CRV_TRANS, CRV_Trsm_right_upper_trans,
     CRV_Trmm_right_upper_trans},
};

struct Shape {
  int n, other, nb;  // order of A, the other dimension of B, block size
};
// The first two shapes make A or B empty. {3, 5, 8} has a block larger than the whole of A, and
// {13, 7, 4} and {11, 6, 3} leave a short last block, of order 1 (13 = 3 * 4 + 1) and 2 (11 = 3 *
// 3 + 2).
const Shape kShapes[] = {{0, 3, 2}, {4, 0, 2}, {1, 1, 1}, {3, 5, 8}, {13, 7, 4}, {11, 6, 3}};

// Well-conditioned triangle uplo; NaN in the other triangle and, for a unit
// diagonal, on the diagonal.
template <class T>
Global<T> triangular(int n, int uplo, int diag, unsigned seed) {
  auto g = random_global<T>(n, n, seed);
  // Both parts are NaN, so a complex element is spoiled whichever part is read.
  const T nan = scalar<T>(std::nan(""), std::nan(""));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const bool inside = uplo == CRV_LOWER_TRIANGULAR ? i >= j : i <= j;
      // The diagonal has to be tested first: i == j counts as inside either triangle, so it would
      // otherwise only be scaled and get neither the shift by 2 nor the NaN. Dividing the other
      // entries by n keeps the sum of a row's off-diagonal magnitudes below its largest unscaled
      // one, so the solve does not become harder as n grows.
      if (i == j) g(i, j) = diag == CRV_DIAG_UNIT ? nan : g(i, j) + scalar<T>(2.0, 0.0);
      else if (!inside) g(i, j) = nan;
      else g(i, j) = g(i, j) * static_cast<real_t<T>>(1.0 / std::max(n, 1));
    }
  return g;
}

// BLAS option letters. Each helper tests for one constant and gives the second letter for any
// other value.
char side_letter(int side) { return side == CRV_SIDE_LEFT ? 'L' : 'R'; }
char uplo_letter(int uplo) { return uplo == CRV_LOWER_TRIANGULAR ? 'L' : 'U'; }
char diag_letter(int diag) { return diag == CRV_DIAG_UNIT ? 'U' : 'N'; }

// One problem as check sees it: s.n sets the order of A and the tolerance, and label identifies
// the failing combination in the messages.
struct Case {
  int side, uplo, trans, diag;
  Shape s;
  std::string label;
};

// Runs op on distributed copies of (A, B) and compares with the BLAS result;
// returns the gathered result.
template <class T, class Op>
Global<T> check(CRV_Template t, const Case &c, const Global<T> &ga, const Global<T> &gb,
                const Global<T> &expected, Op &&op) {
  // A is square of order n, but B takes its shape from gb, because n is its row count for a
  // left-side problem and its column count for a right-side one.
  Dist<T> A(t, c.s.n, c.s.n), B(t, gb.rows, gb.cols);
  A.fill(ga);
  B.fill(gb);
  // Taken after both operands exist and are filled, so their own storage is part of the count and
  // only what op allocates and keeps can change it.
  const long held = CRV_Total_size_malloced();
  op(A.get(), B.get());
  EXPECT_EQ(CRV_Total_size_malloced(), held) << c.label << ": temporaries left behind";
  auto result = B.gather();
  // n + 1 keeps the argument positive for the empty shapes.
  EXPECT_LE(relative_error(result, expected), tolerance<T>(c.s.n + 1)) << c.label;
  return result;
}

template <class T>
void check_members(CRV_Template t, const std::string &grid) {
  // An alpha other than one makes a missing or repeated scaling visible: in the real case,
  // applying -1.5 twice would give 2.25. The unit scalar is for the round trip, where B must not
  // be scaled.
  const T alpha_value = scalar<T>(-1.5, 0.5), one = scalar<T>(1, 0);
  Scalar<T> alpha(t, alpha_value), unit(t, one);
  for (const Shape &s : kShapes)
    for (int diag : {CRV_DIAG_NONUNIT, CRV_DIAG_UNIT}) {
      for (const Member &m : kMembers) {
        const bool left = m.side == CRV_SIDE_LEFT;
        // The order of A has to match the side it is applied from. For {13, 7, 4}, B is 13 by 7 on
        // the left and 7 by 13 on the right.
        const int rows = left ? s.n : s.other, cols = left ? s.other : s.n;
        Case c{m.side, m.uplo, m.trans, diag, s,
               grid + " " + side_letter(m.side) + uplo_letter(m.uplo) + letter(m.trans) +
                   diag_letter(diag) + " n=" + std::to_string(s.n) +
                   " other=" + std::to_string(s.other) + " nb=" + std::to_string(s.nb)};
        const auto ga = triangular<T>(s.n, m.uplo, diag, 11 + s.n);
        const auto gb = random_global<T>(rows, cols, 12 + s.other);
        // BLAS overwrites its right-hand side, so each reference works on its own copy and gb
        // stays the common input of all checks.
        auto solved = gb, multiplied = gb;
        // The reference uses one as its scale because the member solves take no alpha.
        crv::blas::trsm(side_letter(m.side), uplo_letter(m.uplo), letter(m.trans),
                        diag_letter(diag), rows, cols, one, ga.data.data(), ga.ld(),
                        solved.data.data(), solved.ld());
        crv::blas::trmm(side_letter(m.side), uplo_letter(m.uplo), letter(m.trans),
                        diag_letter(diag), rows, cols, alpha_value, ga.data.data(), ga.ld(),
                        multiplied.data.data(), multiplied.ld());
        check(t, c, ga, gb, solved, [&](CRV_Obj A, CRV_Obj B) {
          EXPECT_EQ(m.solve(diag, A, B, s.nb), 0);
        });
        check(t, c, ga, gb, multiplied, [&](CRV_Obj A, CRV_Obj B) {
          m.multiply(diag, alpha.get(), A, B, s.nb);
        });
        // Solve, then multiply with the same member kind: B comes back.
        check(t, c, ga, gb, gb, [&](CRV_Obj A, CRV_Obj B) {
          // The solve forms inv(op(A)) * B, or B * inv(op(A)) on the right, and the multiply
          // undoes it. This works only with a scale of one and if the solve leaves the named
          // triangle of A as it was, since the multiply reads the same A.
          m.solve(diag, A, B, s.nb);
          m.multiply(diag, unit.get(), A, B, s.nb);
        });
      }
      // Every side, triangle and transposition (the conjugate transpose
      // included) through the routers and the general left solves, with alpha.
      for (int side : {CRV_SIDE_LEFT, CRV_SIDE_RIGHT})
        for (int uplo : {CRV_LOWER_TRIANGULAR, CRV_UPPER_TRIANGULAR})
          for (int trans : {CRV_NO_TRANS, CRV_TRANS, CRV_CONJ_TRANS}) {
            const bool left = side == CRV_SIDE_LEFT;
            const int rows = left ? s.n : s.other, cols = left ? s.other : s.n;
            Case c{side, uplo, trans, diag, s,
                   grid + " router " + side_letter(side) + uplo_letter(uplo) + letter(trans) +
                       diag_letter(diag) + " n=" + std::to_string(s.n)};
            const auto ga = triangular<T>(s.n, uplo, diag, 21 + s.n);
            const auto gb = random_global<T>(rows, cols, 22 + s.other);
            auto solved = gb, multiplied = gb;
            // Here alpha belongs to the reference solve too, which gives the X with op(A) * X =
            // alpha * B, or X * op(A) = alpha * B on the right.
            crv::blas::trsm(side_letter(side), uplo_letter(uplo), letter(trans),
                            diag_letter(diag), rows, cols, alpha_value, ga.data.data(), ga.ld(),
                            solved.data.data(), solved.ld());
            crv::blas::trmm(side_letter(side), uplo_letter(uplo), letter(trans),
                            diag_letter(diag), rows, cols, alpha_value, ga.data.data(), ga.ld(),
                            multiplied.data.data(), multiplied.ld());
            check(t, c, ga, gb, solved, [&](CRV_Obj A, CRV_Obj B) {
              // No block size is passed here, so s.nb influences only the member checks.
              EXPECT_EQ(CRV_Trsm_blocked(side, uplo, trans, diag, alpha.get(), A, B), 0);
            });
            check(t, c, ga, gb, multiplied, [&](CRV_Obj A, CRV_Obj B) {
              EXPECT_EQ(CRV_Trmm_blocked(side, uplo, trans, diag, alpha.get(), A, B), 0);
            });
            // The general solves have no side argument and apply A from the left, so right-side
            // cases cannot be given to them. They must match the same reference as the router.
            if (left)
              check(t, c, ga, gb, solved, [&](CRV_Obj A, CRV_Obj B) {
                // The triangle is chosen by picking the function, while transposition and diagonal
                // remain arguments.
                const auto general =
                    uplo == CRV_LOWER_TRIANGULAR ? CRV_Trsm_left_lower : CRV_Trsm_left_upper;
                EXPECT_EQ(general(trans, diag, alpha.get(), A, B), 0);
              });
          }
    }
}

// The checked operations with alpha = 2 and the sequential recomputation on:
// the exit must apply alpha exactly once, as the parallel result does.
template <class T>
void check_checked_operations(CRV_Template t, const std::string &grid) {
  // With 2, a scaling applied twice gives 4 * B and a forgotten one gives B, so both differ
  // clearly from the reference. The value is real and therefore the same for every element type.
  const T alpha_value = scalar<T>(2, 0);
  Scalar<T> alpha(t, alpha_value);
  const Shape s{9, 5, 4};
  std::vector<int> transes{CRV_NO_TRANS, CRV_TRANS};
  // The conjugate transpose differs from the plain one only for complex elements.
  if (is_complex_v<T>) transes.push_back(CRV_CONJ_TRANS);
  for (int side : {CRV_SIDE_LEFT, CRV_SIDE_RIGHT})
    for (int uplo : {CRV_LOWER_TRIANGULAR, CRV_UPPER_TRIANGULAR})
      for (int trans : transes) {
        const bool left = side == CRV_SIDE_LEFT;
        const int rows = left ? s.n : s.other, cols = left ? s.other : s.n;
        Case c{side, uplo, trans, CRV_DIAG_NONUNIT, s,
               grid + " checked " + side_letter(side) + uplo_letter(uplo) + letter(trans)};
        // No NaN here: the check measures all of A's copy.
        auto ga = random_global<T>(s.n, s.n, 31);
        // Both triangles hold ordinary numbers, so the same matrix serves the lower and the upper
        // cases, and BLAS reads only the triangle it is told to.
        for (int i = 0; i < s.n; ++i) ga(i, i) += scalar<T>(2.0, 0.0);
        const auto gb = random_global<T>(rows, cols, 32);
        auto solved = gb, multiplied = gb;
        crv::blas::trsm(side_letter(side), uplo_letter(uplo), letter(trans), 'N', rows, cols,
                        alpha_value, ga.data.data(), ga.ld(), solved.data.data(), solved.ld());
        crv::blas::trmm(side_letter(side), uplo_letter(uplo), letter(trans), 'N', rows, cols,
                        alpha_value, ga.data.data(), ga.ld(), multiplied.data.data(),
                        multiplied.ld());
        check(t, c, ga, gb, multiplied, [&](CRV_Obj A, CRV_Obj B) {
          EXPECT_EQ(CRV_Trmm(side, uplo, trans, CRV_DIAG_NONUNIT, alpha.get(), A, B), 0)
              << c.label;
        });
        check(t, c, ga, gb, solved, [&](CRV_Obj A, CRV_Obj B) {
          EXPECT_EQ(CRV_Trsm(side, uplo, trans, CRV_DIAG_NONUNIT, alpha.get(), A, B), 0)
              << c.label;
        });
      }
}

TEST(CrvTrsm, CheckedOperationsWithAlphaAgreeWithSequentialCheck) {
  // Declared outside the loop so that it lives until the test ends and covers every grid.
  SequentialChecksOn checks;
  for (const GridShape &g : grids()) {
    // The template is declared after the grid and so is destroyed before it at the end of each
    // pass. Keep this order, since the template is created while the grid exists.
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(3);
    check_checked_operations<double>(t.get(), grid_name(g));
    check_checked_operations<std::complex<double>>(t.get(), grid_name(g));
  }
}

TEST(CrvTrsm, MembersMatchSequentialBlas) {
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(3);
    // Each element type gets its own tolerance in check, so single and double precision are not
    // held to the same bound.
    check_members<double>(t.get(), grid_name(g));
    check_members<float>(t.get(), grid_name(g));
    check_members<std::complex<double>>(t.get(), grid_name(g));
    check_members<std::complex<float>>(t.get(), grid_name(g));
  }
}

}  // namespace
