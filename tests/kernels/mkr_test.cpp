// Kernels and drivers against a double-precision reference on padded,
// 64-byte-aligned blocks. Row and column padding holds NaN, so a read past the
// 84 inner elements shows up in the result; padding rows of C hold sentinels
// that must survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mkr.h"
#include "mkr_aux.h"

namespace {

constexpr int kInner = 84;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using Routine = void (*)(int, int, int, float, const float*, int, const float*, int, float, float*,
                         int);

// Exactly-sized aligned storage, so that the sanitizer sees any access past it.
struct AlignedFree {
  void operator()(float* p) const { std::free(p); }
};
struct Floats {
  std::unique_ptr<float[], AlignedFree> data;
  std::size_t size = 0;
  explicit Floats(std::size_t n) : size(n) {
    const std::size_t bytes = (n * sizeof(float) + 63) / 64 * 64;
    data.reset(static_cast<float*>(std::aligned_alloc(64, bytes)));
  }
  float& operator[](std::size_t i) { return data[i]; }
  float operator[](std::size_t i) const { return data[i]; }
  float* get() { return data.get(); }
};

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// `blocks` blocks of `count` vectors of 84 values each, vector v at v*stride;
// the padding past 84 in each vector is NaN.
Floats random_vectors(int blocks, int count, int stride, std::mt19937& rng) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  Floats out(static_cast<std::size_t>(blocks) * count * stride);
  for (std::size_t v = 0; v < out.size / stride; ++v)
    for (int k = 0; k < stride; ++k) out[v * stride + k] = k < kInner ? value(rng) : kNaN;
  return out;
}

double dot(const Floats& a, std::size_t a_off, const Floats& b, std::size_t b_off) {
  double sum = 0.0;
  for (int k = 0; k < kInner; ++k) sum += double(a[a_off + k]) * double(b[b_off + k]);
  return sum;
}
double abs_dot(const Floats& a, std::size_t a_off, const Floats& b, std::size_t b_off) {
  double sum = 0.0;
  for (int k = 0; k < kInner; ++k) sum += std::fabs(double(a[a_off + k]) * double(b[b_off + k]));
  return sum;
}

// Single-precision sums of up to ~90 terms plus a few updates stay well inside
// this fraction of the summed magnitudes.
constexpr double kRelTol = 4e-6;

enum class Kind { b0, b1, bX };
double effective_beta(Kind kind, float beta) {
  return kind == Kind::b0 ? 0.0 : kind == Kind::b1 ? 1.0 : double(beta);
}

// One complex block-update problem with padded strides.
struct ComplexProblem {
  int M, N, lda, ldb, ldc;
  Floats A, B, C;
  ComplexProblem(int m, int n, std::uint32_t seed)
      : M(m), N(n), lda(kInner + 4), ldb(kInner + 8), ldc(m + 3), A(0), B(0), C(0) {
    std::mt19937 rng(seed);
    A = random_vectors(2, M, lda, rng);
    B = random_vectors(2, N, ldb, rng);
    C = Floats(2 * static_cast<std::size_t>(ldc) * N);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (std::size_t i = 0; i < C.size; ++i) C[i] = value(rng);
    mark_padding();
  }
  ComplexProblem(const ComplexProblem& o)
      : M(o.M), N(o.N), lda(o.lda), ldb(o.ldb), ldc(o.ldc), A(o.A.size), B(o.B.size), C(o.C.size) {
    std::copy_n(o.A.data.get(), A.size, A.get());
    std::copy_n(o.B.data.get(), B.size, B.get());
    std::copy_n(o.C.data.get(), C.size, C.get());
  }
  // Rows M..ldc-1 of every column carry a recognisable pattern.
  static float sentinel(std::size_t index) {
    return std::bit_cast<float>(0x7fa00000u | static_cast<std::uint32_t>(index & 0xffff));
  }
  void mark_padding() {
    for (int j = 0; j < N; ++j)
      for (int i = M; i < ldc; ++i)
        for (int part = 0; part < 2; ++part) {
          const std::size_t at = 2 * (i + std::size_t(j) * ldc) + part;
          C[at] = sentinel(at);
        }
  }
  void fill_c(float x) {
    for (std::size_t i = 0; i < C.size; ++i) C[i] = x;
    mark_padding();
  }
  void run(Routine routine, float beta) {
    routine(M, N, kInner, 1.0f, A.get(), lda, B.get(), ldb, beta, C.get(), ldc);
  }
};

// Checks `after` = beta*before + A*B elementwise and that padding kept its bits.
void expect_complex_update(const ComplexProblem& before, const ComplexProblem& after,
                           double beta, const std::string& label) {
  const std::size_t imag = 0, real_a = std::size_t(before.M) * before.lda,
                    real_b = std::size_t(before.N) * before.ldb;
  int failures = 0;
  for (int j = 0; j < before.N && failures < 5; ++j) {
    const std::size_t bi = imag + std::size_t(j) * before.ldb, br = real_b + bi;
    for (int i = 0; i < before.M && failures < 5; ++i) {
      const std::size_t ai = imag + std::size_t(i) * before.lda, ar = real_a + ai;
      const std::size_t at = 2 * (i + std::size_t(j) * before.ldc);
      const double old_re = beta == 0.0 ? 0.0 : before.C[at];
      const double old_im = beta == 0.0 ? 0.0 : before.C[at + 1];
      const double re = dot(before.A, ar, before.B, br) - dot(before.A, ai, before.B, bi) +
                        beta * old_re;
      const double im = dot(before.A, ai, before.B, br) + dot(before.A, ar, before.B, bi) +
                        beta * old_im;
      const double scale_re = abs_dot(before.A, ar, before.B, br) +
                              abs_dot(before.A, ai, before.B, bi) + std::fabs(beta * old_re);
      const double scale_im = abs_dot(before.A, ai, before.B, br) +
                              abs_dot(before.A, ar, before.B, bi) + std::fabs(beta * old_im);
      const bool ok = std::fabs(after.C[at] - re) <= kRelTol * scale_re &&
                      std::fabs(after.C[at + 1] - im) <= kRelTol * scale_im;
      if (!ok) {
        ++failures;
        ADD_FAILURE() << label << " element (" << i << ", " << j << "): got (" << after.C[at]
                      << ", " << after.C[at + 1] << "), expected (" << re << ", " << im << ")";
      }
    }
    for (int i = before.M; i < before.ldc; ++i)
      for (int part = 0; part < 2; ++part) {
        const std::size_t at = 2 * (i + std::size_t(j) * before.ldc) + part;
        if (bits(after.C[at]) != bits(before.C[at]) && failures++ < 5)
          ADD_FAILURE() << label << " padding row " << i << " of column " << j << " changed";
      }
  }
}

const std::vector<int> kRowCounts{4, 8, 10, 12, 14, 20, 28, 40, 70, 9, 1};
const std::vector<int> kColumnCounts{1, 3, 8};
const std::vector<float> kBetas{0.0f, 1.0f, -1.0f, 0.5f};

struct ComplexRoutine {
  const char* name;
  Routine routine;
  Kind kind;
};
const ComplexRoutine kComplexRoutines[] = {
    {"MKR_cpMBmm_b0", MKR_cpMBmm_b0, Kind::b0},   {"MKR_cpMBmm_b1", MKR_cpMBmm_b1, Kind::b1},
    {"MKR_cpMBmm_bX", MKR_cpMBmm_bX, Kind::bX},   {"MKR_cgpMBmm_b0", MKR_cgpMBmm_b0, Kind::b0},
    {"MKR_cgpMBmm_b1", MKR_cgpMBmm_b1, Kind::b1}, {"MKR_cgpMBmm_bX", MKR_cgpMBmm_bX, Kind::bX},
};

// Drivers and general routines give the complex update for every row count
// (each driver family and the general path), with NaN in C for b0.
TEST(ComplexBlockUpdate, MatchesReference) {
  std::uint32_t seed = 1;
  for (const ComplexRoutine& r : kComplexRoutines)
    for (int M : kRowCounts)
      for (int N : kColumnCounts)
        for (float beta : kBetas) {
          ComplexProblem before(M, N, seed++);
          if (r.kind == Kind::b0) before.fill_c(kNaN);  // b0 must never read C
          ComplexProblem after(before);
          after.run(r.routine, beta);
          expect_complex_update(before, after, effective_beta(r.kind, beta),
                                std::string(r.name) + " M=" + std::to_string(M) +
                                    " N=" + std::to_string(N) + " beta=" + std::to_string(beta));
        }
}

// beta = 0 in bX is b0 and beta = 1 in bX is b1, bit for bit; and a row count
// that no kernel family divides goes to the general routine unchanged.
TEST(ComplexBlockUpdate, EquivalentPathsAgreeBitwise) {
  struct Pair {
    const char* what;
    Routine first, second;
    float beta;
  };
  const Pair pairs[] = {
      {"bX(0) vs b0", MKR_cpMBmm_bX, MKR_cpMBmm_b0, 0.0f},
      {"bX(1) vs b1", MKR_cpMBmm_bX, MKR_cpMBmm_b1, 1.0f},
      {"driver vs general b0", MKR_cpMBmm_b0, MKR_cgpMBmm_b0, 0.5f},
      {"driver vs general b1", MKR_cpMBmm_b1, MKR_cgpMBmm_b1, 0.5f},
      {"driver vs general bX", MKR_cpMBmm_bX, MKR_cgpMBmm_bX, 0.5f},
  };
  for (const Pair& p : pairs)
    for (int M : kRowCounts)
      for (int N : kColumnCounts) {
        ComplexProblem one(M, N, 1000u + M * 10u + N), two(one);
        one.run(p.first, p.beta);
        two.run(p.second, p.beta);
        for (std::size_t i = 0; i < one.C.size; ++i)
          ASSERT_EQ(bits(one.C[i]), bits(two.C[i]))
              << p.what << " M=" << M << " N=" << N << " float " << i;
      }
}

struct ComponentKernel {
  const char* name;
  Routine routine;
  Kind kind;
  int row_step;
};
const ComponentKernel kComponentKernels[] = {
    {"MKR_cupMBmm0_10_0_b0", MKR_cupMBmm0_10_0_b0, Kind::b0, 10},
    {"MKR_cupMBmm0_10_0_b1", MKR_cupMBmm0_10_0_b1, Kind::b1, 10},
    {"MKR_cupMBmm0_10_0_bX", MKR_cupMBmm0_10_0_bX, Kind::bX, 10},
    {"MKR_cupMBmm0_14_0_b0", MKR_cupMBmm0_14_0_b0, Kind::b0, 14},
    {"MKR_cupMBmm0_14_0_b1", MKR_cupMBmm0_14_0_b1, Kind::b1, 14},
    {"MKR_cupMBmm0_14_0_bX", MKR_cupMBmm0_14_0_bX, Kind::bX, 14},
    {"MKR_cupMBmm0_4_0_b0", MKR_cupMBmm0_4_0_b0, Kind::b0, 4},
    {"MKR_cupMBmm0_4_0_b1", MKR_cupMBmm0_4_0_b1, Kind::b1, 4},
    {"MKR_cupMBmm0_4_0_bX", MKR_cupMBmm0_4_0_bX, Kind::bX, 4},
};

// Each component kernel updates exactly one component (real through C, imaginary
// through C + 1) and leaves every bit of the other component and of the padding
// rows alone.
TEST(ComponentKernels, UpdateOneComponentOnly) {
  std::uint32_t seed = 5000;
  for (const ComponentKernel& kernel : kComponentKernels)
    for (int M : kRowCounts) {
      if (M % kernel.row_step != 0) continue;
      for (int N : kColumnCounts)
        for (float beta : kBetas)
          for (int part = 0; part < 2; ++part) {
            ComplexProblem before(M, N, seed++);
            for (int j = 0; j < N; ++j)  // other component: NaN payloads by position
              for (int i = 0; i < M; ++i) {
                const std::size_t at = 2 * (i + std::size_t(j) * before.ldc);
                before.C[at + 1 - part] = ComplexProblem::sentinel(at);
                if (kernel.kind == Kind::b0) before.C[at + part] = kNaN;
              }
            ComplexProblem after(before);
            // The kernel reads A and B blocks from their start: use the first
            // (imaginary) blocks.
            kernel.routine(M, N, kInner, 1.0f, after.A.get(), after.lda, after.B.get(), after.ldb,
                           beta, after.C.get() + part, after.ldc);
            const double b = effective_beta(kernel.kind, beta);
            int failures = 0;
            for (int j = 0; j < N; ++j)
              for (int i = 0; i < after.ldc; ++i) {
                const std::size_t at = 2 * (i + std::size_t(j) * after.ldc);
                const std::size_t other = at + 1 - part;
                const bool kept =
                    bits(after.C[other]) == bits(before.C[other]) &&
                    (i < M || bits(after.C[at + part]) == bits(before.C[at + part]));
                bool right = true;
                double expected = 0.0;
                if (i < M) {
                  const std::size_t a = std::size_t(i) * after.lda, bj = std::size_t(j) * after.ldb;
                  const double old = b == 0.0 ? 0.0 : before.C[at + part];
                  expected = dot(before.A, a, before.B, bj) + b * old;
                  const double scale = abs_dot(before.A, a, before.B, bj) + std::fabs(b * old);
                  right = std::fabs(after.C[at + part] - expected) <= kRelTol * scale;
                }
                if ((!kept || !right) && failures++ < 5)
                  ADD_FAILURE() << kernel.name << " M=" << M << " N=" << N << " beta=" << beta
                                << " part=" << part << " row " << i << " col " << j
                                << (kept ? "" : ": untouched float changed")
                                << (right ? "" : ": wrong sum, expected " +
                                                     std::to_string(expected));
              }
          }
    }
}

// The real kernel ignores lda/ldb (fixed 84), overwrites C even when it holds
// NaN, and writes a real column-major C whose columns need not be aligned.
TEST(RealKernel, SquareBlocksIntoRealC) {
  std::uint32_t seed = 9000;
  for (int M : {4, 8, 12, 20, 28, 40, 84})
    for (int N : kColumnCounts)
      for (int ldc : {M, M + 1}) {
        std::mt19937 rng(seed++);
        const Floats A = random_vectors(1, M, kInner, rng);
        const Floats B = random_vectors(1, N, kInner, rng);
        Floats C(static_cast<std::size_t>(ldc) * N);
        for (std::size_t i = 0; i < C.size; ++i) C[i] = kNaN;
        MKR_supMBmm0_4_0_b0(M, N, kInner, 1.0f, A.data.get(), 0, B.data.get(), 0, 0.0f, C.get(),
                            ldc);
        for (int j = 0; j < N; ++j)
          for (int i = 0; i < ldc; ++i) {
            const float got = C[i + std::size_t(j) * ldc];
            if (i >= M) {
              EXPECT_TRUE(std::isnan(got)) << "padding row " << i << " written";
              continue;
            }
            const std::size_t a = std::size_t(i) * kInner, b = std::size_t(j) * kInner;
            EXPECT_NEAR(got, dot(A, a, B, b), kRelTol * abs_dot(A, a, B, b))
                << "M=" << M << " N=" << N << " ldc=" << ldc << " element (" << i << ", " << j
                << ")";
          }
      }
}

}  // namespace
