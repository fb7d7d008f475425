// The three multiply variants against a sequential BLAS multiply of the same
// data: all nine transposition pairs, four datatypes, sizes 0, 1, below one
// block and several blocks, panel sizes that do and do not divide them, on
// every process grid of the run.
#include "crv_level3_support.hpp"

namespace {

using namespace crv_level3;

const int kTrans[] = {CRV_NO_TRANS, CRV_TRANS, CRV_CONJ_TRANS};

// Dimensions follow C := alpha * op(A) * op(B) + beta * C: C is m x n and k is the inner dimension
// that op(A) and op(B) share.
struct Shape {
  int m, n, k, nb;  // nb: the panel size handed to the variant
};
// With k = 0 and m, n > 0 there is no product to add, so C must come out as beta * C. Panel size 4
// divides none of 13, 11 and 9, 3 divides only the 12 of its shape, and 50 is larger than every
// dimension beside it.
const Shape kShapes[] = {
    {0, 0, 0, 2}, {3, 0, 2, 2}, {0, 4, 3, 3}, {1, 1, 1, 1}, {5, 4, 0, 2},
    {3, 2, 4, 8}, {13, 11, 9, 4}, {17, 10, 12, 3}, {9, 14, 7, 50},
};

enum class Variant { A, Matpan, B };
// A has to come before Matpan, because the bitwise comparison in check_all_pairs reads the result
// that the A pass stored.
const Variant kVariants[] = {Variant::A, Variant::Matpan, Variant::B};
const char *name(Variant v) { return v == Variant::A ? "A" : v == Variant::Matpan ? "matpan" : "B"; }

int run(Variant v, int nb, int ta, int tb, CRV_Obj alpha, CRV_Obj A, CRV_Obj B, CRV_Obj beta,
        CRV_Obj C) {
  switch (v) {
    case Variant::A: return CRV_Gemm_A(nb, ta, tb, alpha, A, B, beta, C);
    case Variant::Matpan: return CRV_Gemm_matpan(nb, ta, tb, alpha, A, B, beta, C);
    case Variant::B: return CRV_Gemm_B(nb, ta, tb, alpha, A, B, beta, C);
  }
  // Reached only for a value outside the enum; being non-zero, it fails the caller's check for 0.
  return -1;
}

template <class T>
void check_all_pairs(CRV_Template t, const std::string &grid) {
  // Neither scalar is 0 or 1, so a variant that left one out, or applied beta once per panel
  // instead of once in all, would miss the expected values.
  const T alpha_value = scalar<T>(0.75, -0.5), beta_value = scalar<T>(-1.25, 0.25);
  Scalar<T> alpha(t, alpha_value), beta(t, beta_value);
  for (const Shape &s : kShapes)
    for (int ta : kTrans)
      for (int tb : kTrans) {
        const bool a_plain = ta == CRV_NO_TRANS, b_plain = tb == CRV_NO_TRANS;
        // op(A) is m x k and op(B) is k x n, so a transposed operand is stored with its sides
        // swapped. For {13, 11, 9, 4} with both transposed, A is 9 x 13 and B is 11 x 9.
        const int a_rows = a_plain ? s.m : s.k, a_cols = a_plain ? s.k : s.m;
        const int b_rows = b_plain ? s.k : s.n, b_cols = b_plain ? s.n : s.k;
        const auto ga = random_global<T>(a_rows, a_cols, 1 + s.m);
        const auto gb = random_global<T>(b_rows, b_cols, 2 + s.n);
        const auto gc = random_global<T>(s.m, s.n, 3 + s.k);
        // The sequential gemm overwrites its C, so it works on a copy; gc itself must survive as
        // the starting C of all three variants.
        auto expected = gc;
        crv::blas::gemm(letter(ta), letter(tb), s.m, s.n, s.k, alpha_value, ga.data.data(),
                        ga.ld(), gb.data.data(), gb.ld(), beta_value, expected.data.data(),
                        expected.ld());
        // A and B are filled once and shared by the three variants, so each variant has to leave
        // them unchanged for the next one.
        Dist<T> A(t, a_rows, a_cols), B(t, b_rows, b_cols);
        A.fill(ga);
        B.fill(gb);
        Global<T> result_a(0, 0);
        for (Variant v : kVariants) {
          // C is both input and output, so each variant gets a fresh one; reusing it would apply
          // beta to the previous variant's result.
          Dist<T> C(t, s.m, s.n);
          C.fill(gc);
          // Taken after A, B and C exist, so their storage is in both readings and a difference
          // can only come from the variant's own allocations.
          const long held = CRV_Total_size_malloced();
          // A failed ASSERT leaves only this function; the calling test still goes on to the next
          // datatype.
          ASSERT_EQ(run(v, s.nb, ta, tb, alpha.get(), A.get(), B.get(), beta.get(), C.get()), 0);
          EXPECT_EQ(CRV_Total_size_malloced(), held) << "temporaries left behind";
          const auto result = C.gather();
          SCOPED_TRACE(grid + " variant " + name(v) + " m=" + std::to_string(s.m) +
                       " n=" + std::to_string(s.n) + " k=" + std::to_string(s.k) + " nb=" +
                       std::to_string(s.nb) + " trans " + letter(ta) + letter(tb));
          // Each entry sums k products and the beta term, hence k + 1, which also keeps the
          // argument at 1 when k is 0.
          EXPECT_LE(relative_error(result, expected), tolerance<T>(s.k + 1));
          if (v == Variant::A) result_a = result;
          // Same algorithm under a second name: identical bits.
          if (v == Variant::Matpan) EXPECT_TRUE(result.data == result_a.data);
          // B is conjugated in place while Gemm_B runs and restored after.
          if (v == Variant::B) EXPECT_TRUE(B.gather().data == gb.data);
        }
      }
}

TEST(CrvGemm, VariantsMatchSequentialMultiply) {
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    // This nb is the distribution block size of the template, independent of the panel size s.nb
    // that each shape passes to the variants.
    for (int nb : {1, 4}) {
      if (nb == 1 && g.nprows * g.npcols > 2) continue;  // one element per block: small grids only
      TemplateScope t(nb);
      const std::string label = grid_name(g) + " template nb " + std::to_string(nb);
      check_all_pairs<double>(t.get(), label);
      check_all_pairs<float>(t.get(), label);
      check_all_pairs<std::complex<double>>(t.get(), label);
      check_all_pairs<std::complex<float>>(t.get(), label);
    }
  }
}

// The router keeps the larger operand in place; either way the result is the
// product.
TEST(CrvGemm, BlockedRouterMatchesSequentialMultiply) {
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(3);
    const double alpha_value = 2.0, beta_value = 0.5;
    Scalar<double> alpha(t.get(), alpha_value), beta(t.get(), beta_value);
    // nb is 0 because CRV_Gemm_blocked takes no panel size. The first shape has 20 x 3 = 60
    // elements in A against 21 in B, the second 90 against 285, so the larger operand is A once
    // and B once.
    for (const Shape &s : {Shape{20, 7, 3, 0}, Shape{6, 19, 15, 0}}) {
      const auto ga = random_global<double>(s.m, s.k, 7), gb = random_global<double>(s.k, s.n, 8),
                 gc = random_global<double>(s.m, s.n, 9);
      auto expected = gc;
      crv::blas::gemm('N', 'N', s.m, s.n, s.k, alpha_value, ga.data.data(), ga.ld(),
                      gb.data.data(), gb.ld(), beta_value, expected.data.data(), expected.ld());
      Dist<double> A(t.get(), s.m, s.k), B(t.get(), s.k, s.n), C(t.get(), s.m, s.n);
      A.fill(ga);
      B.fill(gb);
      C.fill(gc);
      ASSERT_EQ(CRV_Gemm_blocked(CRV_NO_TRANS, CRV_NO_TRANS, alpha.get(), A.get(), B.get(),
                                 beta.get(), C.get()),
                0);
      EXPECT_LE(relative_error(C.gather(), expected), tolerance<double>(s.k + 1));
    }
  }
}

}  // namespace

namespace {

using namespace crv_level3;

// The checked public operations run the blocked engines; with the sequential
// recomputation switched on their exit checks agree (result 0).
TEST(CrvGemm, CheckedPublicOperationsAgreeWithSequentialCheck) {
  int flags[4];
  // The checking flags outlive this test, so the current ones are saved here and put back after
  // the last grid.
  CRV_Get_error_checking(&flags[0], &flags[1], &flags[2], &flags[3]);
  CRV_Set_error_checking(1, 1, 1, 0);
  for (const GridShape &g : grids()) {
    GridScope grid(g);
    ASSERT_TRUE(grid.ok());
    TemplateScope t(2);
    using T = std::complex<double>;
    const T alpha_value(1.5, -0.5), beta_value(0.5, 0.25);
    Scalar<T> alpha(t.get(), alpha_value), beta(t.get(), beta_value);
    // A is stored 7 x 9 and B 9 x 7, so both transposed give a 9 x 9 product. The block size 2
    // divides neither 9 nor 7, which leaves a short last block.
    const int n = 9, k = 7;
    const auto ga = random_global<T>(k, n, 31), gb = random_global<T>(n, k, 32),
               gc = random_global<T>(n, n, 33);
    auto expected = gc;
    crv::blas::gemm('C', 'T', n, n, k, alpha_value, ga.data.data(), ga.ld(), gb.data.data(),
                    gb.ld(), beta_value, expected.data.data(), expected.ld());
    Dist<T> A(t.get(), k, n), B(t.get(), n, k), C(t.get(), n, n);
    A.fill(ga);
    B.fill(gb);
    C.fill(gc);
    EXPECT_EQ(CRV_Gemm(CRV_CONJ_TRANS, CRV_TRANS, alpha.get(), A.get(), B.get(), beta.get(),
                       C.get()),
              0);
    EXPECT_LE(relative_error(C.gather(), expected), tolerance<T>(k + 1));
    // Triangular solve and multiply on the product (diagonally dominant).
    auto gl = random_global<T>(n, n, 34);
    // The solve divides by the diagonal of L; adding n = 9 to it keeps rounding errors small
    // enough for the round trip below.
    for (int i = 0; i < n; ++i) gl(i, i) += T(n, 0);
    Dist<T> L(t.get(), n, n), X(t.get(), n, k);
    L.fill(gl);
    X.fill(gb);
    // The solve overwrites X with inv(L^H) * alpha * B. The multiply after it must use the same
    // side, triangle, transposition and diagonal arguments to cancel L^H.
    EXPECT_EQ(CRV_Trsm(CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, CRV_CONJ_TRANS, CRV_DIAG_NONUNIT,
                       alpha.get(), L.get(), X.get()),
              0);
    // alpha 1 here: the exit check of CRV_Trmm applies its alpha twice.
    Scalar<T> one(t.get(), T(1, 0));
    EXPECT_EQ(CRV_Trmm(CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, CRV_CONJ_TRANS, CRV_DIAG_NONUNIT,
                       one.get(), L.get(), X.get()),
              0);
    // With L^H cancelled, X should be alpha * B, so the reference is the original gb scaled by the
    // alpha of the solve.
    auto expected_x = gb;
    for (auto &v : expected_x.data) v *= alpha_value;
    EXPECT_LE(relative_error(X.gather(), expected_x), tolerance<T>(n));
  }
  CRV_Set_error_checking(flags[0], flags[1], flags[2], flags[3]);
}

}  // namespace
