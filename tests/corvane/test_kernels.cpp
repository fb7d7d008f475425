// Local kernels against plain loops, for the four datatypes: level-3 and
// level-2 products with every transposition (CRV_CONJ included), level-1
// walks along rows and columns, empty local parts, and the blocked multiply.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <complex>
#include <vector>

#include "crv_omp_gemm.hpp"
#include "test_kernels_support.hpp"

namespace {

using namespace crv_ktest;

// Gives entry (i, j) of op(A) without forming op(A). The two transposed cases read a(j, i), so a
// is stored with the dimensions of op(A) swapped; CRV_CONJ conjugates in place of transposing, and
// CRV_NO_TRANS falls to the default.
template <class T>
T op_at(const Dense<T> &a, int trans, int i, int j) {
  switch (trans) {
    case CRV_TRANS: return a(j, i);
    case CRV_CONJ_TRANS: return conj_of(a(j, i));
    case CRV_CONJ: return conj_of(a(i, j));
    default: return a(i, j);
  }
}
// True when op(A) has the shape of A. The tests use it to choose the stored dimensions of an
// operand, so it has to agree with the cases of op_at that do not swap i and j.
bool plain(int trans) { return trans == CRV_NO_TRANS || trans == CRV_CONJ; }

// m, n and k differ on purpose of the check: with 5, 4 and 3 a swapped dimension or leading
// dimension cannot go unnoticed as it could with square operands.
TEST(CrvLocalKernels, GemmEveryTransposition) {
  World w;
  for_each_type([&]<class T>() {
    const int m = 5, n = 4, k = 3;
    for (int ta : {CRV_NO_TRANS, CRV_TRANS, CRV_CONJ_TRANS, CRV_CONJ})
      for (int tb : {CRV_NO_TRANS, CRV_TRANS, CRV_CONJ_TRANS, CRV_CONJ}) {
        // The stored shapes are chosen so that op(a) is 5 x 3 and op(b) is 3 x 4. With CRV_TRANS
        // for both, a is stored 3 x 5 and b 4 x 3.
        Dense<T> a(plain(ta) ? m : k, plain(ta) ? k : m, 1), b(plain(tb) ? k : n, plain(tb) ? n : k, 2);
        Dense<T> c(m, n, 3), expected = c;
        const T alpha = value_at<T>(7, 4), beta = value_at<T>(9, 5);
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < n; ++j) {
            T sum{};
            for (int l = 0; l < k; ++l) sum += op_at(a, ta, i, l) * op_at(b, tb, l, j);
            // The reference is finished before the kernel runs, from the untouched c, so it holds
            // even for a kernel that overwrites its target.
            expected(i, j) = alpha * sum + beta * c(i, j);
          }
        Handles h;
        CRV_Obj A = h.add(whole(w.t(), a)), B = h.add(whole(w.t(), b)), C = h.add(whole(w.t(), c));
        EXPECT_EQ(CRV_Local_gemm(ta, tb, h.add(scalar(w.t(), alpha)), A, B,
                                 h.add(scalar(w.t(), beta)), C),
                  0);
        EXPECT_LT(max_diff(read<T>(C), expected), tolerance<T>() * 10)
            << type_name<T>() << " " << ta << " " << tb;
        // The zero tolerance is fair: flipping the sign of an imaginary part twice is exact, so a
        // kernel that conjugates A in place for the product must give back the same values.
        EXPECT_EQ(max_diff(read<T>(A), a), 0.0) << "A restored after conjugation";
      }
  });
}

TEST(CrvLocalKernels, Syr2kAndTrsm) {
  World w;
  for_each_type([&]<class T>() {
    const int n = 4, k = 3;
    Handles h;
    // syr2k, lower triangle, no transpose: C := a (A B^T + B A^T) + b C.
    Dense<T> a(n, k, 1), b(n, k, 2), c(n, n, 3), expected = c;
    const T alpha = value_at<T>(1, 1), beta = value_at<T>(2, 2);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        T sum{};
        for (int l = 0; l < k; ++l) sum += a(i, l) * b(j, l) + b(i, l) * a(j, l);
        // The strictly upper entries are expected to keep the value of c, without beta. The sum
        // has no conjugation for complex types either, since this is the symmetric update and not
        // the Hermitian one.
        expected(i, j) = i >= j ? alpha * sum + beta * c(i, j) : c(i, j);
      }
    CRV_Obj C = h.add(whole(w.t(), c));
    CRV_Local_syr2k(CRV_LOWER_TRIANGULAR, CRV_NO_TRANS, h.add(scalar(w.t(), alpha)),
                    h.add(whole(w.t(), a)), h.add(whole(w.t(), b)), h.add(scalar(w.t(), beta)), C);
    EXPECT_LT(max_diff(read<T>(C), expected), tolerance<T>() * 10) << type_name<T>();

    // trsm, left lower non-unit: solving then multiplying back gives alpha * B.
    Dense<T> l(n, n, 4), rhs(n, 2, 5);
    // The solve divides by these entries, so they get extra weight: a tiny pivot would magnify
    // rounding in x beyond the tolerance.
    for (int i = 0; i < n; ++i) l(i, i) += T(4);
    CRV_Obj L = h.add(whole(w.t(), l)), X = h.add(whole(w.t(), rhs));
    const T two(2);
    for (int trans : {CRV_NO_TRANS, CRV_TRANS, CRV_CONJ}) {
      // trsm overwrites X with the solution, so the right-hand side is loaded again for each
      // transposition; otherwise the second solve would start from the first one's result.
      CRV_Obj_set_local_contents(CRV_NO_TRANS, n, 2, rhs.v.data(), n, 1, X);
      CRV_Local_trsm(CRV_SIDE_LEFT, CRV_LOWER_TRIANGULAR, trans, CRV_DIAG_NONUNIT,
                     h.add(scalar(w.t(), two)), L, X);
      const Dense<T> x = read<T>(X);
      Dense<T> back(n, 2);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2; ++j) {
          T sum{};
          for (int q = 0; q < n; ++q) {
            // Entry (i, q) of op(L), with zero for the triangle that trsm must not read.
            // Transposed, op(L) is upper triangular: i = 1, q = 3 reads l(3, 1), while i = 3, q =
            // 1 gives zero. The strictly upper part of l holds generated values, so a kernel that
            // used them would fail here.
            const T lower_iq = trans == CRV_TRANS ? (q >= i ? l(q, i) : T{})
                                                  : (i >= q ? op_at(l, trans, i, q) : T{});
            sum += lower_iq * x(q, j);
          }
          back(i, j) = sum;
        }
      // The solve is op(L) * X = alpha * B, so multiplying back must give 2 * rhs and not rhs
      // itself.
      Dense<T> scaled = rhs;
      for (auto &e : scaled.v) e *= two;
      EXPECT_LT(max_diff(back, scaled), tolerance<T>() * 10) << type_name<T>() << " " << trans;
    }
  });
}

// The rank-k, Hermitian rank-k and rank-2k kernels change triangle uplo of C
// only (beta included): the other triangle holds a sentinel that must
// survive bit for bit, also with k = 0 and beta = 0. op(X) is X (no
// transpose) or X^T; Hermitian updates and the conjugate transpose of
// complex rank-2k use X^H, and the Hermitian one reads alpha and beta by
// their real parts.
TEST(CrvLocalKernels, RankUpdatesWriteOnlyTheirTriangle) {
  // The reference is built entry by entry from three choices: which triangle is inside, whether
  // the operands are stored as k x n, and which factor is conjugated. One formula then serves
  // three kernels, and the exceptions are spelled out below.
  World w;
  enum Kernel { Syrk, Herk, Syr2k };
  for_each_type([&]<class T>() {
    const int n = 5;
    for (Kernel kernel : {Syrk, Herk, Syr2k})
      for (int uplo : {CRV_LOWER_TRIANGULAR, CRV_UPPER_TRIANGULAR})
        for (int trans : {CRV_NO_TRANS, CRV_TRANS, CRV_CONJ_TRANS})
          for (int k : {0, 3})
            for (bool zero_beta : {false, true}) {
              // The conjugate transpose is not an option of a symmetric rank-k update; for complex
              // data that product belongs to herk.
              if (kernel == Syrk && trans == CRV_CONJ_TRANS) continue;
              const bool transposed = trans != CRV_NO_TRANS;
              // For herk both CRV_TRANS and CRV_CONJ_TRANS are expected to mean X^H, so the flag
              // depends on the kernel before it depends on trans.
              const bool conjugate = kernel == Herk || trans == CRV_CONJ_TRANS;
              // With k = 0 the operands have no elements, and the update reduces to scaling the
              // triangle by beta.
              Dense<T> a(transposed ? k : n, transposed ? n : k, 1);
              Dense<T> b(a.rows, a.cols, 2), c(n, n, 3);
              const T sentinel = value_at<T>(7, 7);
              const auto inside = [&](int i, int j) {
                return uplo == CRV_LOWER_TRIANGULAR ? i >= j : i <= j;
              };
              // The sentinel goes into c before expected is copied from it, so both hold the same
              // value outside the triangle and the later max_diff is decided by the inside alone,
              // unless the kernel strays.
              for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                  if (!inside(i, j)) c(i, j) = sentinel;
              const T alpha = value_at<T>(1, 4), beta = zero_beta ? T{} : value_at<T>(2, 5);
              // For complex types alpha and beta are generated as general values and handed to
              // herk as they are; the reference keeps their real parts, so a kernel that used the
              // whole number would differ.
              const T alpha_used = kernel == Herk ? T(std::real(alpha)) : alpha;
              const T beta_used = kernel == Herk ? T(std::real(beta)) : beta;
              // op(X)(i, l) for the n x k operand.
              const auto op = [&](const Dense<T> &x, int i, int l) {
                return transposed ? x(l, i) : x(i, l);
              };
              // Conjugates the right factor, which gives X * X^H for the untransposed Hermitian
              // update. In the other sums that go through it, conjugate is false and the value
              // passes unchanged.
              const auto second = [&](T v) { return conjugate ? conj_of(v) : v; };
              Dense<T> expected = c;
              for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                  if (!inside(i, j)) continue;
                  T sum{};
                  for (int l = 0; l < k; ++l) {
                    // X^H * Y for a conjugate transpose: conjugate the left factor.
                    const bool left_conj = transposed && conjugate && kernel != Herk;
                    // In the conjugate-transposed rank-2k case the conjugate sits on the left
                    // factor: entry (i, j) sums conj(a(l, i)) * b(l, j) + conj(b(l, i)) * a(l, j).
                    // Conjugating the right factor instead would give the conjugate of that sum.
                    const T ai = left_conj ? conj_of(op(a, i, l)) : op(a, i, l);
                    const T aj = left_conj ? op(a, j, l) : second(op(a, j, l));
                    if (kernel == Syr2k) {
                      const T bi = left_conj ? conj_of(op(b, i, l)) : op(b, i, l);
                      const T bj = left_conj ? op(b, j, l) : second(op(b, j, l));
                      // Both products share one alpha, applied after the sum. This is the
                      // symmetric form of the update, where the second term does not take a
                      // conjugated alpha.
                      sum += ai * bj + bi * aj;
                    } else if (kernel == Herk && transposed) {
                      // X^H * X for herk, written out here because left_conj excludes this kernel.
                      // On the diagonal each term is conj(v) * v, which is real.
                      sum += conj_of(op(a, i, l)) * op(a, j, l);
                    } else {
                      sum += ai * aj;
                    }
                  }
                  // With k = 0 and beta = 0 the triangle must become exactly zero; with k = 0 and
                  // a nonzero beta it must still be scaled, so a kernel may not return early just
                  // because there is nothing to add.
                  expected(i, j) = alpha_used * sum + (zero_beta ? T{} : beta_used * c(i, j));
                  // A Hermitian matrix has a real diagonal. The generated c need not have one, so
                  // beta * c(i, i) can carry an imaginary part that the kernel has to drop.
                  if (kernel == Herk && i == j) expected(i, j) = T(std::real(expected(i, j)));
                }
              Handles h;
              CRV_Obj A = h.add(whole(w.t(), a)), B = h.add(whole(w.t(), b)),
                      C = h.add(whole(w.t(), c)), al = h.add(scalar(w.t(), alpha)),
                      be = h.add(scalar(w.t(), beta));
              switch (kernel) {
                case Syrk: CRV_Local_syrk(uplo, trans, al, A, be, C); break;
                case Herk: CRV_Local_herk(uplo, trans, al, A, be, C); break;
                case Syr2k: CRV_Local_syr2k(uplo, trans, al, A, B, be, C); break;
              }
              const Dense<T> result = read<T>(C);
              const std::string label = type_name<T>() + std::string(" kernel ") +
                                        std::to_string(kernel) + " uplo " +
                                        std::to_string(uplo) + " trans " + std::to_string(trans) +
                                        " k " + std::to_string(k) + (zero_beta ? " beta 0" : "");
              EXPECT_LT(max_diff(result, expected), tolerance<T>() * 10) << label;
              for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                  if (!inside(i, j)) {
                    // Compared exactly, as the tolerance above would let a tiny change through. A
                    // failing ASSERT returns from the lambda, which skips the remaining
                    // combinations for this datatype.
                    ASSERT_EQ(result(i, j), sentinel) << label << " " << i << "," << j;
                  }
            }
  });
}

TEST(CrvLocalKernels, GemvGerAndTriangularVectors) {
  World w;
  for_each_type([&]<class T>() {
    const int m = 4, n = 3;
    Handles h;
    const T alpha = value_at<T>(3, 1), beta = value_at<T>(4, 2);
    for (int trans : {CRV_NO_TRANS, CRV_TRANS, CRV_CONJ_TRANS, CRV_CONJ}) {
      // x has the length of op(A)'s columns and y that of its rows: 3 and 4 when the shape is
      // kept, 4 and 3 when it is transposed.
      Dense<T> a(m, n, 1), x(plain(trans) ? n : m, 1, 2), y(plain(trans) ? m : n, 1, 3), expected = y;
      for (int i = 0; i < y.rows; ++i) {
        T sum{};
        for (int l = 0; l < x.rows; ++l) sum += op_at(a, trans, i, l) * x(l, 0);
        expected(i, 0) = alpha * sum + beta * y(i, 0);
      }
      CRV_Obj A = h.add(whole(w.t(), a)), Y = h.add(whole(w.t(), y));
      CRV_Local_gemv(trans, h.add(scalar(w.t(), alpha)), A, h.add(whole(w.t(), x)),
                     h.add(scalar(w.t(), beta)), Y);
      EXPECT_LT(max_diff(read<T>(Y), expected), tolerance<T>() * 10) << type_name<T>() << trans;
      EXPECT_EQ(max_diff(read<T>(A), a), 0.0);
    }
    // ger is unconjugated; x a column, y a 1 x n row walked along ldim.
    Dense<T> a(m, n, 1), x(m, 1, 2), y(1, n, 3), expected = a;
    // The y factor is read as y(0, j): as a 1 x 3 row its neighbours lie one leading dimension
    // apart, so a kernel that assumed stride 1 for each vector would only work by the accident of
    // that dimension being 1.
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) expected(i, j) += alpha * x(i, 0) * y(0, j);
    CRV_Obj A = h.add(whole(w.t(), a));
    CRV_Local_ger(h.add(scalar(w.t(), alpha)), h.add(whole(w.t(), x)), h.add(whole(w.t(), y)), A);
    EXPECT_LT(max_diff(read<T>(A), expected), tolerance<T>() * 10) << type_name<T>();

    // trmv then trsv (upper, unit diagonal) returns the vector.
    Dense<T> u(n, n, 5), v(n, 1, 6);
    CRV_Obj U = h.add(whole(w.t(), u)), V = h.add(whole(w.t(), v));
    // Conjugation without transposition has no letter among the N, T and C of the standard BLAS
    // triangular routines, which makes it the case most worth checking.
    CRV_Local_trmv(CRV_UPPER_TRIANGULAR, CRV_CONJ, CRV_DIAG_UNIT, U, V);
    Dense<T> uv(n, 1);
    for (int i = 0; i < n; ++i) {
      // The unit diagonal contributes v(i) itself. The stored u(i, i) is left out of the
      // reference, so a kernel that read it would be caught.
      uv(i, 0) = v(i, 0);
      for (int j = i + 1; j < n; ++j) uv(i, 0) += conj_of(u(i, j)) * v(j, 0);
    }
    EXPECT_LT(max_diff(read<T>(V), uv), tolerance<T>() * 10) << type_name<T>();
    // Works on the V that trmv has just overwritten, so the order matters: trsv undoes the product
    // and must bring back the original v.
    CRV_Local_trsv(CRV_UPPER_TRIANGULAR, CRV_CONJ, CRV_DIAG_UNIT, U, V);
    EXPECT_LT(max_diff(read<T>(V), v), tolerance<T>() * 10) << type_name<T>();

    // symv for real data, hemv for complex data (lower triangle read).
    Dense<T> s(n, n, 7), sx(n, 1, 8), sy(n, 1, 9), sexp = sy;
    for (int i = 0; i < n; ++i) {
      T sum{};
      for (int j = 0; j < n; ++j) {
        // Reads the lower triangle for both halves: entry (0, 2) comes from conj(s(2, 0)). The
        // generated upper triangle does not match it, so a kernel that read the wrong half would
        // give another result.
        const T sij = i >= j ? s(i, j) : conj_of(s(j, i));
        // hemv takes the diagonal as real, so the imaginary part of the generated s(i, i) is
        // dropped for complex types.
        sum += (i == j && is_cplx<T>::value ? T(std::real(s(i, i))) : sij) * sx(j, 0);
      }
      sexp(i, 0) = alpha * sum + beta * sy(i, 0);
    }
    CRV_Obj SY = h.add(whole(w.t(), sy));
    if constexpr (is_cplx<T>::value)
      CRV_Local_hemv(CRV_LOWER_TRIANGULAR, h.add(scalar(w.t(), alpha)), h.add(whole(w.t(), s)),
                     h.add(whole(w.t(), sx)), h.add(scalar(w.t(), beta)), SY);
    else
      CRV_Local_symv(CRV_LOWER_TRIANGULAR, h.add(scalar(w.t(), alpha)), h.add(whole(w.t(), s)),
                     h.add(whole(w.t(), sx)), h.add(scalar(w.t(), beta)), SY);
    EXPECT_LT(max_diff(read<T>(SY), sexp), tolerance<T>() * 10) << type_name<T>();
  });
}

TEST(CrvLocalKernels, LevelOneWalksAndScaling) {
  World w;
  for_each_type([&]<class T>() {
    using R = decltype(std::abs(T{}));
    Handles h;
    // A 1 x n local vector is walked along its row; an n x 2 one down its
    // first column only.
    for (auto [rows, cols] : {std::pair{1, 5}, std::pair{5, 2}}) {
      Dense<T> x(rows, cols, 1), y(rows, cols, 2);
      const int count = rows == 1 ? cols : rows;
      auto entry = [&](const Dense<T> &d, int e) { return rows == 1 ? d(0, e) : d(e, 0); };
      R asum = 0, sq = 0;
      for (int e = 0; e < count; ++e) {
        const T v = entry(x, e);
        // asum follows the BLAS definition, |re| + |im|, and not the modulus: 3 + 4i adds 7, not
        // 5. The 2-norm below does use the modulus, as std::norm adds 25 for the same value.
        asum += std::abs(std::real(v)) + std::abs(std::imag(v));
        sq += std::norm(v);
      }
      CRV_Obj X = h.add(whole(w.t(), x)), Y = h.add(whole(w.t(), y));
      CRV_Obj result = h.add(scalar(w.t(), T{}));
      CRV_Local_asum(X, result);
      EXPECT_NEAR(std::real(read<T>(result)(0, 0)), asum, 1e-4) << type_name<T>();
      CRV_Local_nrm2(X, result);
      EXPECT_NEAR(std::real(read<T>(result)(0, 0)), std::sqrt(sq), 1e-4);
      CRV_Local_swap(X, Y);
      const Dense<T> xs = read<T>(X), ys = read<T>(Y);
      for (int e = 0; e < count; ++e) {
        // A swap does no arithmetic, so both directions are compared exactly.
        EXPECT_EQ(entry(xs, e), entry(y, e));
        EXPECT_EQ(entry(ys, e), entry(x, e));
      }
      if (rows != 1) EXPECT_EQ(xs(0, 1), x(0, 1)) << "second column untouched";
    }
    // axpy, scal, inv_scal, copy, abs_max, abs_diff on a 3 x 2 part.
    Dense<T> x(3, 2, 3), y(3, 2, 4);
    const T alpha = value_at<T>(5, 6);
    CRV_Obj X = h.add(whole(w.t(), x)), Y = h.add(whole(w.t(), y)), A = h.add(scalar(w.t(), alpha));
    CRV_Local_axpy(A, X, Y);
    Dense<T> expected = y;
    // The storage is walked as one flat array, which covers both columns: unlike the vector
    // kernels above, these treat the whole 3 x 2 part.
    for (std::size_t e = 0; e < y.v.size(); ++e) expected.v[e] = alpha * x.v[e] + y.v[e];
    EXPECT_LT(max_diff(read<T>(Y), expected), tolerance<T>());
    CRV_Local_scal(A, Y);
    // Undoes the scaling just applied, so Y must return to the axpy result held in expected. The
    // wider tolerance covers the extra multiplication and division, and alpha must not be zero.
    CRV_Local_inv_scal(A, Y);
    EXPECT_LT(max_diff(read<T>(Y), expected), tolerance<T>() * 10);
    CRV_Local_add(X, Y);
    // expected is carried on from the axpy step rather than rebuilt, so the sequence of calls on Y
    // has to stay in this order.
    for (std::size_t e = 0; e < y.v.size(); ++e) expected.v[e] += x.v[e];
    EXPECT_LT(max_diff(read<T>(Y), expected), tolerance<T>() * 10);
    double largest = 0, diff = 0;
    // Read after the add, so the reference difference is taken against the same Y that
    // CRV_Local_abs_diff sees. The copy that follows overwrites Y and therefore comes last.
    const Dense<T> got = read<T>(Y);
    for (std::size_t e = 0; e < x.v.size(); ++e) {
      largest = std::max(largest, static_cast<double>(std::abs(x.v[e])));
      diff = std::max(diff, static_cast<double>(std::abs(x.v[e] - got.v[e])));
    }
    EXPECT_NEAR(CRV_Local_abs_max(X), largest, 1e-5);
    EXPECT_NEAR(CRV_Local_abs_diff(X, Y), diff, 1e-5);
    CRV_Local_copy(X, Y);
    EXPECT_EQ(max_diff(read<T>(Y), x), 0.0);
  });
}

TEST(CrvLocalKernels, SmallFacts) {
  World w;
  Handles h;
  // Only negative numbers: the largest magnitude, not 0.
  Dense<double> neg(2, 2);
  neg.v = {-1.0, -7.5, -3.0, -2.0};
  EXPECT_EQ(CRV_Local_abs_max(h.add(whole(w.t(), neg))), 7.5);
  // 1 / (2i) = -0.5i: the imaginary part changes sign.
  const crv_complex r = complex_inverse({0.0f, 2.0f});
  EXPECT_FLOAT_EQ(r.real, 0.0f);
  EXPECT_FLOAT_EQ(r.imag, -0.5f);
  // 1 / (3 + 4i) = (3 - 4i) / 25, which is 0.12 - 0.16i.
  const crv_double_complex z = double_complex_inverse({3.0, 4.0});
  EXPECT_DOUBLE_EQ(z.real, 0.12);
  EXPECT_DOUBLE_EQ(z.imag, -0.16);
  // Dot for double only.
  Dense<double> x(4, 1, 1), y(4, 1, 2);
  double dot = 0;
  for (int i = 0; i < 4; ++i) dot += x(i, 0) * y(i, 0);
  CRV_Obj result = h.add(scalar(w.t(), 0.0));
  CRV_Local_dot(h.add(whole(w.t(), x)), h.add(whole(w.t(), y)), result);
  EXPECT_NEAR(read<double>(result)(0, 0), dot, 1e-14);
  // Datatypes without a routine warn and give 0.
  Dense<int> ints(1, 1);
  CRV_Obj I = nullptr;
  CRV_Mscalar_create(MPI_INT, CRV_OWNER_ALL_ROWS, CRV_OWNER_ALL_COLS, 2, 2, w.t(), &I);
  h.add(I);
  const std::string out = captured([&] { EXPECT_EQ(CRV_Local_abs_max(I), 0.0); });
  // The newline before the final period is part of the expected text.
  EXPECT_NE(out.find("Corvane warning CRV_Local_abs_max: datatype not supported\n."), std::string::npos)
      << out;
}

// A distributed matrix leaves some processes without local data: reductions
// still set their result to zero, and the products do nothing there.
TEST(CrvLocalKernels, EmptyLocalParts) {
  World w(2);
  Handles h;
  CRV_Obj A = nullptr;
  CRV_Matrix_create(MPI_DOUBLE, 2, 2, w.t(), 0, 0, &A);
  h.add(A);
  const double one = 1.0;
  CRV_Obj_set(A, MPI_DOUBLE, &one);
  // Starts at 42 so that a reduction which returned without writing its result would show on a
  // process that has no data.
  CRV_Obj result = h.add(scalar(w.t(), 42.0));
  CRV_Local_asum(A, result);
  int length = 0, width = 0;
  CRV_Obj_local_length(A, &length);
  CRV_Obj_local_width(A, &width);
  // The matrix is all ones and asum walks the first column, so a process holding the full 2 x 2
  // part gets 2, and one with an empty part must get 0.
  EXPECT_EQ(read<double>(result)(0, 0), length * width == 0 ? 0.0 : static_cast<double>(length));
  const std::string out = captured([&] {
    EXPECT_EQ(CRV_Local_gemm(CRV_NO_TRANS, CRV_NO_TRANS, result, A, A, result, A), 0);
  });
  // Local shapes of a distributed operand may disagree on a process without
  // data (the entry check says so); nothing is computed and nothing leaks.
  EXPECT_EQ(out.find("Memory discrepency"), std::string::npos) << out;
  // The routine's name must be gone from the stack history after it returns, also when it returned
  // early for lack of data.
  const std::string history = captured([] { CRV_Print_stack_history(); });
  EXPECT_EQ(history.find("CRV_Local_gemm"), std::string::npos) << history;
}

// Blocks of the blocked multiply, in order, and their product.
std::vector<std::vector<int>> blocks_seen;
// Records the row offset, column offset, row count and column count of a block. The vector is
// shared and has no lock, so the calls have to arrive one at a time, and the test relies on their
// order.
void observe(int ro, int co, int mb, int nb) { blocks_seen.push_back({ro, co, mb, nb}); }

TEST(CrvOmpGemm, BlockOrderAndProduct) {
  struct Case {
    const char *threads, *rows, *cols;
    bool single;
    std::vector<std::vector<int>> blocks;
  };
  // A null string stands for an unset variable. Block sizes are rounded up: 10 rows over 4 give 3,
  // 3, 3 and 1, and 6 columns over 4 give 2, 2, 2 and nothing. In the 2 x 2 grid the row offset
  // runs fastest. With three threads and no grid given, the split is by columns.
  const std::vector<Case> cases = {
      {nullptr, nullptr, nullptr, false, {{0, 0, 10, 6}}},
      {"1", nullptr, nullptr, false, {{0, 0, 10, 6}}},
      {"4", "2", "2", false, {{0, 0, 5, 3}, {5, 0, 5, 3}, {0, 3, 5, 3}, {5, 3, 5, 3}}},
      {"4", "2", "2", true, {{0, 0, 10, 6}}},  // 60 elements < 100 in single precision
      {"3", nullptr, nullptr, false, {{0, 0, 10, 2}, {0, 2, 10, 2}, {0, 4, 10, 2}}},
      {"4", "4", "1", false, {{0, 0, 3, 6}, {3, 0, 3, 6}, {6, 0, 3, 6}, {9, 0, 1, 6}}},
      // Column blocks of 2 leave the fourth block empty: it is skipped.
      {"4", "1", "4", false, {{0, 0, 10, 2}, {0, 2, 10, 2}, {0, 4, 10, 2}}},
  };
  const int m = 10, n = 6, k = 3;
  for (const Case &c : cases) {
    // A null value removes the variable instead of skipping it, or a case would inherit the
    // setting of the one before. The cases also need the multiply to look at the environment again
    // after each change.
    auto set = [](const char *name, const char *value) {
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    };
    set("OMP_NUM_THREADS", c.threads);
    set("CRV_OMP_ROWS", c.rows);
    set("CRV_OMP_COLS", c.cols);
    blocks_seen.clear();
    crv::set_omp_block_observer(observe);
    for (const char *ta : {"N", "T"}) {
      // Each case runs twice, with a plain and with a transposed, and the second run would
      // otherwise find the blocks of the first still in the list.
      blocks_seen.clear();
      // b is stored n x k because it is passed with "T" throughout, so its leading dimension is n
      // = 6. The leading dimension of a follows ta: 10 for N and 3 for T.
      Dense<double> a(ta[0] == 'N' ? m : k, ta[0] == 'N' ? k : m, 1), b(n, k, 2), cm(m, n, 3),
          expected = cm;
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
          double sum = 0;
          for (int l = 0; l < k; ++l) sum += (ta[0] == 'N' ? a(i, l) : a(l, i)) * b(j, l);
          expected(i, j) = 2.0 * sum + 0.5 * cm(i, j);
        }
      const double alpha = 2.0, beta = 0.5;
      if (c.single) {
        // The single-precision branch is there for the block list: 10 x 6 = 60 elements stay in
        // one block although four threads and a 2 x 2 grid are set.
        Dense<float> af(a.rows, a.cols, 1), bf(n, k, 2), cf(m, n, 3);
        const float alpha_f = 2.0f, beta_f = 0.5f;
        CRV_OMP_sgemm(ta, "T", m, n, k, &alpha_f, af.v.data(), af.rows, bf.v.data(), n, &beta_f,
                      cf.v.data(), m);
      } else {
        CRV_OMP_dgemm(ta, "T", m, n, k, &alpha, a.v.data(), a.rows, b.v.data(), n, &beta,
                      cm.v.data(), m);
        EXPECT_LT(max_diff(cm, expected), 1e-12) << (c.threads ? c.threads : "unset");
      }
      // Comparing vectors of vectors checks the order of the blocks as well as their bounds and
      // number.
      EXPECT_EQ(blocks_seen, c.blocks) << (c.threads ? c.threads : "unset") << " " << ta;
    }
  }
  // The observer and the environment outlive this test. Left in place, later multiplies in the
  // process would keep appending to blocks_seen and run with the last case's 1 x 4 grid.
  crv::set_omp_block_observer(nullptr);
  unsetenv("OMP_NUM_THREADS");
  unsetenv("CRV_OMP_ROWS");
  unsetenv("CRV_OMP_COLS");
}

}  // namespace

