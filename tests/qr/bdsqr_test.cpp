// dbdsqr_x_: singular values against a bisection reference, B = U S VT^T
// with VT accumulated by columns, the NCVT/NRU/NCC combinations, lower
// bidiagonals, splits, failure reporting and argument errors.
#include <gtest/gtest.h>
#include <qrx.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qr_test_support.hpp"

using qrtest::Dense;

namespace {

const double kEps = std::numeric_limits<double>::epsilon();

// Bidiagonal B with diagonal d and off-diagonal e (above the diagonal for
// "U", below for "L"); the routine receives B * 2^scale_exp.
struct Bidiagonal {
  std::string family;
  std::vector<double> d, e;
  int scale_exp = 0;
  bool relative = true;  // singular values to high relative accuracy expected
};

std::vector<Bidiagonal> bidiagonal_families(int n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const int nm1 = std::max(n - 1, 0);
  std::vector<Bidiagonal> out;
  out.push_back({"random", qrtest::uniform(rng, n), qrtest::uniform(rng, nm1)});
  out.push_back({"constant", std::vector<double>(n, 1.0), std::vector<double>(nm1, 1.0)});

  // Graded both ways: chased from the top or from the bottom, zero shifts.
  Bidiagonal down{"graded_decreasing", std::vector<double>(n), std::vector<double>(nm1)};
  for (int k = 0; k < n; ++k) down.d[k] = std::pow(10.0, -24.0 * k / std::max(n - 1, 1));
  for (int k = 0; k < nm1; ++k) down.e[k] = 0.7 * down.d[k];
  Bidiagonal up{"graded_increasing", std::vector<double>(down.d.rbegin(), down.d.rend()),
                std::vector<double>(nm1)};
  for (int k = 0; k < nm1; ++k) up.e[k] = 0.7 * up.d[k + 1];
  out.push_back(down);
  out.push_back(up);

  Bidiagonal split{"zero_offdiagonals", qrtest::uniform(rng, n), qrtest::uniform(rng, nm1)};
  for (int k = 1; k < nm1; k += 4) split.e[k] = 0.0;
  out.push_back(split);

  Bidiagonal singular{"zero_diagonals", qrtest::uniform(rng, n), qrtest::uniform(rng, nm1), 0,
                      false};
  for (int k = 0; k < n; k += 3) singular.d[k] = 0.0;
  out.push_back(singular);

  Bidiagonal tiny = out[0], huge = out[0];
  // Deflation uses the absolute floor 6*N^2*UNFL, so relative accuracy holds
  // only while the entries stay well above it.
  tiny.family = "random_near_underflow";
  tiny.scale_exp = -900;
  huge.family = "random_near_overflow";
  huge.scale_exp = 1000;
  out.push_back(tiny);
  out.push_back(huge);
  return out;
}

Dense identity(int n) {
  Dense x(n, n);
  for (int i = 0; i < n; ++i) x(i, i) = 1.0;
  return x;
}

Dense dense_of(const Bidiagonal &b, bool lower) {
  const int n = static_cast<int>(b.d.size());
  Dense x(n, n);
  for (int i = 0; i < n; ++i) x(i, i) = b.d[i];
  for (int i = 0; i + 1 < n; ++i) (lower ? x(i + 1, i) : x(i, i + 1)) = b.e[i];
  return x;
}

// Inputs and outputs of one call; vt, u and c are stored with leading
// dimensions larger than needed so that writes outside the matrices show.
struct Svd {
  int info = 0;
  std::vector<double> s;   // singular values / 2^scale
  Dense vt{0, 0}, u{0, 0}, c{0, 0};
  bool padding_intact = true;
};

constexpr double kPad = 12345.0;

std::vector<double> padded(const Dense &x, int ld) {
  std::vector<double> out(static_cast<std::size_t>(std::max(ld, 1)) * std::max(x.cols, 1), kPad);
  for (int j = 0; j < x.cols; ++j)
    for (int i = 0; i < x.rows; ++i) out[static_cast<std::size_t>(j) * ld + i] = x(i, j);
  return out;
}

Dense unpad(const std::vector<double> &v, int rows, int cols, int ld, bool &intact) {
  Dense x(rows, cols);
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < ld; ++i) {
      const double value = v[static_cast<std::size_t>(j) * ld + i];
      if (i < rows)
        x(i, j) = value;
      else
        intact = intact && value == kPad;
    }
  return x;
}

Svd svd(const Bidiagonal &b, const char *uplo, const Dense &vt_in, const Dense &u_in,
        const Dense &c_in) {
  const int n = static_cast<int>(b.d.size());
  const int ncvt = vt_in.rows, nru = u_in.rows, ncc = c_in.cols;
  const int ldvt = ncvt + 1, ldu = nru + 2, ldc = n + 1;
  std::vector<double> d(b.d.size()), e(b.e.size());
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = std::ldexp(b.d[i], b.scale_exp);
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = std::ldexp(b.e[i], b.scale_exp);
  std::vector<double> vt = padded(vt_in, ldvt), u = padded(u_in, ldu), c = padded(c_in, ldc);
  std::vector<double> work(static_cast<std::size_t>(4 * n));
  Svd out;
  dbdsqr_x_(uplo, &n, &ncvt, &nru, &ncc, d.data(), e.data(), vt.data(), &ldvt, u.data(), &ldu,
            c.data(), &ldc, work.data(), &out.info, 1);
  for (double x : d) out.s.push_back(std::ldexp(x, -b.scale_exp));
  out.vt = unpad(vt, ncvt, vt_in.cols, ldvt, out.padding_intact);
  out.u = unpad(u, nru, u_in.cols, ldu, out.padding_intact);
  out.c = unpad(c, n, ncc, ldc, out.padding_intact);
  return out;
}

// Full decompositions (U = Q, VT = P, C = Q^T) of every family, size and
// triangle: decreasing non-negative singular values matching bisection,
// B = U S VT^T, orthogonal factors.
TEST(Bdsqr, FullDecompositionOfEveryFamily) {
  for (int n : {1, 2, 3, 10, 41, 120}) {
    for (const Bidiagonal &b : bidiagonal_families(n, 300 + n)) {
      const std::vector<double> ref = qrtest::bisection_singular_values(b.d, b.e);
      double smax = ref.back();
      for (const char *uplo : {"U", "L"}) {
        SCOPED_TRACE(b.family + " n=" + std::to_string(n) + " uplo=" + uplo);
        qrtest::xerbla_log() = {};
        const Svd r = svd(b, uplo, identity(n), identity(n), identity(n));
        ASSERT_EQ(r.info, 0);
        EXPECT_EQ(qrtest::xerbla_log().calls, 0);
        EXPECT_TRUE(r.padding_intact);
        for (int k = 0; k < n; ++k) {
          const double expected = ref[n - 1 - k];
          const double scale = b.relative ? expected : smax;
          EXPECT_NEAR(r.s[k], expected, 8 * n * kEps * scale) << "k=" << k;
          EXPECT_GE(r.s[k], 0.0);
          if (k > 0) {
            EXPECT_GE(r.s[k - 1], r.s[k]);
          }
        }
        Dense us = r.u;
        for (int j = 0; j < n; ++j)
          for (int i = 0; i < n; ++i) us(i, j) *= r.s[j];
        const Dense rebuilt = qrtest::multiply(us, qrtest::transpose(r.vt));
        EXPECT_LE(qrtest::max_abs_diff(rebuilt, dense_of(b, uplo[0] == 'L')), 4 * n * kEps * smax);
        EXPECT_LE(qrtest::orthogonality_error(r.u), 4 * n * kEps);
        EXPECT_LE(qrtest::orthogonality_error(r.vt), 4 * n * kEps);
        EXPECT_LE(qrtest::max_abs_diff(r.c, qrtest::transpose(r.u)), 4 * n * kEps);
      }
    }
  }
}

// Every combination of NCVT, NRU, NCC (zero, fewer and more rows/columns
// than N) with general VT, U, C on entry: VT becomes VT*P, U becomes U*Q and
// C becomes Q^T*C for the P, Q of the full decomposition; without any
// vectors the singular values still match.
TEST(Bdsqr, VectorCombinationsAccumulateTheSameRotations) {
  std::mt19937_64 rng(11);
  for (int n : {2, 7, 33}) {
    for (const Bidiagonal &b : bidiagonal_families(n, 500 + n)) {
      if (b.scale_exp != 0) continue;
      for (const char *uplo : {"U", "L"}) {
        const Svd full = svd(b, uplo, identity(n), identity(n), identity(n));
        ASSERT_EQ(full.info, 0);
        for (int ncvt : {0, 1, n + 2})
          for (int nru : {0, 2 * n})
            for (int ncc : {0, 3}) {
              SCOPED_TRACE(b.family + " n=" + std::to_string(n) + " uplo=" + uplo +
                           " ncvt=" + std::to_string(ncvt) + " nru=" + std::to_string(nru) +
                           " ncc=" + std::to_string(ncc));
              const Dense a_vt = qrtest::random_dense(ncvt, n, rng);
              const Dense a_u = qrtest::random_dense(nru, n, rng);
              const Dense a_c = qrtest::random_dense(n, ncc, rng);
              const Svd r = svd(b, uplo, a_vt, a_u, a_c);
              ASSERT_EQ(r.info, 0);
              EXPECT_TRUE(r.padding_intact);
              const double smax = full.s[0];
              for (int k = 0; k < n; ++k) {
                const double scale = b.relative ? full.s[k] : smax;
                EXPECT_NEAR(r.s[k], full.s[k], 8 * n * kEps * scale) << "k=" << k;
              }
              EXPECT_LE(qrtest::max_abs_diff(r.vt, qrtest::multiply(a_vt, full.vt)), 4 * n * kEps);
              EXPECT_LE(qrtest::max_abs_diff(r.u, qrtest::multiply(a_u, full.u)), 4 * n * kEps);
              EXPECT_LE(qrtest::max_abs_diff(r.c, qrtest::multiply(full.c, a_c)), 4 * n * kEps);
            }
      }
    }
  }
}

// NaN entries never converge: the iteration limit ends the call with the
// number of unconverged off-diagonal entries.
TEST(Bdsqr, NonConvergenceIsReported) {
  const int n = 6, ncvt = n, nru = 0, ncc = 0, ldvt = n, ldu = 1, ldc = 1;
  std::vector<double> d(n, 1.0), e(n - 1, 0.5), vt(n * n, 0.0), u(1), c(1), work(4 * n);
  d[2] = std::numeric_limits<double>::quiet_NaN();
  int info = 0;
  dbdsqr_x_("U", &n, &ncvt, &nru, &ncc, d.data(), e.data(), vt.data(), &ldvt, u.data(), &ldu,
            c.data(), &ldc, work.data(), &info, 1);
  int nonzero = 0;
  for (double x : e) nonzero += x != 0.0;
  EXPECT_GT(info, 0);
  EXPECT_EQ(info, nonzero);
}

// Every argument error: INFO, the name and number given to xerbla_, and
// D untouched; the boundary cases just inside the limits succeed.
TEST(Bdsqr, ArgumentErrors) {
  struct Case {
    const char *uplo;
    int n, ncvt, nru, ncc, ldvt, ldu, ldc, info;
  };
  const Case cases[] = {
      {"X", 3, 0, 0, 0, 1, 1, 1, -1},   {"U", -1, 0, 0, 0, 1, 1, 1, -2},
      {"L", 3, -1, 0, 0, 1, 1, 1, -3},  {"U", 3, 0, -1, 0, 1, 1, 1, -4},
      {"U", 3, 0, 0, -1, 1, 1, 1, -5},  {"U", 3, 3, 0, 0, 2, 1, 1, -9},
      {"U", 3, 0, 0, 0, 0, 1, 1, -9},   {"U", 3, 0, 3, 0, 1, 2, 1, -11},
      {"U", 3, 0, 0, 0, 1, 0, 1, -11},  {"U", 3, 0, 0, 1, 1, 1, 2, -13},
      {"U", 3, 0, 0, 0, 1, 1, 0, -13},  {"U", 0, 0, 0, 1, 1, 1, 0, -13},
      {"X", -1, -1, 0, 0, 0, 0, 0, -1}, {"U", 0, 0, 0, 1, 1, 1, 1, 0},
      {"l", 3, 3, 3, 3, 3, 3, 3, 0},    {"u", 3, 0, 0, 0, 1, 1, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.uplo) + " n=" + std::to_string(c.n) + " expected " +
                 std::to_string(c.info));
    std::vector<double> d = {3, -1, 2}, e = {1, 1}, vt(9, 0.0), u(9, 0.0), cm(9, 0.0), work(12);
    for (int i = 0; i < 3; ++i) vt[i * 4] = u[i * 4] = cm[i * 4] = 1.0;
    qrtest::xerbla_log() = {};
    int info = 99;
    dbdsqr_x_(c.uplo, &c.n, &c.ncvt, &c.nru, &c.ncc, d.data(), e.data(), vt.data(), &c.ldvt,
              u.data(), &c.ldu, cm.data(), &c.ldc, work.data(), &info, 1);
    EXPECT_EQ(info, c.info);
    if (c.info < 0) {
      EXPECT_EQ(qrtest::xerbla_log().calls, 1);
      EXPECT_EQ(qrtest::xerbla_log().name, "DBDSQR_X");
      EXPECT_EQ(qrtest::xerbla_log().arg, -c.info);
      EXPECT_EQ(d, (std::vector<double>{3, -1, 2}));
    } else {
      EXPECT_EQ(qrtest::xerbla_log().calls, 0);
    }
  }
}

}  // namespace
