// Complex block products of the drivers against the 4-lane single-precision
// multiply-add peak of this core and against the BLAS cgemm on the same
// blocks, in one run:
//
//   OPENBLAS_NUM_THREADS=1 build/bench/kernels/mkr_bench --benchmark_min_time=0.2
//       --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Each iteration multiplies every A block of a set that fits in L2 by one B
// panel: 8*M*N*84 flops per complex block.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <complex>
#include <cstdlib>
#include <memory>
#include <random>
#include <time.h>
#include <vector>

#include "mkr.h"

extern "C" {
void cgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const std::complex<float>* alpha, const std::complex<float>* a, const int* lda,
            const std::complex<float>* b, const int* ldb, const std::complex<float>* beta,
            std::complex<float>* c, const int* ldc, std::size_t transa_len,
            std::size_t transb_len);
void openblas_set_num_threads(int threads);
}

namespace {

constexpr int kInner = 84;
constexpr int kPanelColumns = 84;  // N of every block product
constexpr int kBlocks = 6;         // A blocks per set: 6 x 47 KB + B + C stays in L2

struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
std::unique_ptr<T[], AlignedFree> aligned_array(std::size_t n) {
  const std::size_t bytes = (n * sizeof(T) + 63) / 64 * 64;
  return std::unique_ptr<T[], AlignedFree>(static_cast<T*>(std::aligned_alloc(64, bytes)));
}

double block_flops(int M) { return 8.0 * M * kPanelColumns * kInner; }

// --- 4-lane multiply-add peak ----------------------------------------------
// The pattern of the kernels' inner loop without the memory traffic: each step
// copies an operand into a fresh register, multiplies it (no chain through the
// multiplier) and adds the product to one of eight accumulators, enough
// independent additions to cover their latency. SSE has no fused multiply-add,
// so a multiply plus an add is the kernels' multiply-add: 8 flops per 4 lanes.
// Written in assembly because the compiler would otherwise hoist or merge the
// loop-invariant multiplies.
constexpr double kPeakFlopsPerStep = 8.0 * 8;

#define MKR_PEAK_STEP(acc, tmp)              \
  "movaps %[x], %%" tmp "\n\t"              \
  "mulps %[m], %%" tmp "\n\t"               \
  "addps %%" tmp ", %[" acc "]\n\t"

[[gnu::noinline]] void peak_loop(long steps, float factor, float increment, float* out) {
  __m128 a0 = _mm_set1_ps(0.0f), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
  const __m128 x = _mm_set1_ps(increment), m = _mm_set1_ps(factor);
  for (long step = 0; step < steps; ++step) {
    __asm__(MKR_PEAK_STEP("a0", "xmm12") MKR_PEAK_STEP("a1", "xmm13")
            MKR_PEAK_STEP("a2", "xmm14") MKR_PEAK_STEP("a3", "xmm15")
            MKR_PEAK_STEP("a4", "xmm12") MKR_PEAK_STEP("a5", "xmm13")
            MKR_PEAK_STEP("a6", "xmm14") MKR_PEAK_STEP("a7", "xmm15")
            : [a0] "+x"(a0), [a1] "+x"(a1), [a2] "+x"(a2), [a3] "+x"(a3), [a4] "+x"(a4),
              [a5] "+x"(a5), [a6] "+x"(a6), [a7] "+x"(a7)
            : [x] "x"(x), [m] "x"(m)
            : "xmm12", "xmm13", "xmm14", "xmm15");
  }
  const __m128 all = _mm_add_ps(_mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3)),
                                _mm_add_ps(_mm_add_ps(a4, a5), _mm_add_ps(a6, a7)));
  _mm_storeu_ps(out, all);
}
#undef MKR_PEAK_STEP

// Seconds of CPU time of this thread: the machine is shared, and the rates
// below (like the benchmark library's default) count only time on the core.
double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// The peak in GFLOP/s, timed once per process so that every kernel benchmark
// can report its fraction of it.
double peak_gflops() {
  static const double peak = [] {
    alignas(16) float sink[4];
    volatile float factor = 1.0f, increment = 1e-7f;
    peak_loop(1 << 16, factor, increment, sink);  // warm up the clock
    double best = 0.0;
    for (int trial = 0; trial < 20; ++trial) {
      const long steps = 1 << 22;
      const double start = thread_seconds();
      peak_loop(steps, factor, increment, sink);
      best = std::max(best, steps * kPeakFlopsPerStep / (thread_seconds() - start) * 1e-9);
    }
    benchmark::DoNotOptimize(sink);
    return best;
  }();
  return peak;
}

void BM_Peak4LaneMulAdd(benchmark::State& state) {
  alignas(16) float sink[4];
  volatile float factor = 1.0f, increment = 1e-7f;
  const long steps = 1 << 17;
  for (auto _ : state) {
    peak_loop(steps, factor, increment, sink);
    benchmark::DoNotOptimize(sink);
  }
  state.counters["GFLOP/s"] = benchmark::Counter(steps * kPeakFlopsPerStep * 1e-9,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
// On a shared machine other work only ever slows a run down: with
// --benchmark_repetitions the "max" row is the figure to compare.
double best_of(const std::vector<double>& runs) { return *std::max_element(runs.begin(), runs.end()); }

BENCHMARK(BM_Peak4LaneMulAdd)->ComputeStatistics("max", best_of);

// --- drivers ----------------------------------------------------------------
// A set of complex blocks in the drivers' layout: per block the imaginary then
// the real M x 84 rows; one B panel the same way; one C per block.
struct DriverSet {
  int M;
  std::unique_ptr<float[], AlignedFree> A, B, C;
  explicit DriverSet(int m) : M(m) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    const std::size_t a_floats = 2ul * M * kInner * kBlocks, b_floats = 2ul * kPanelColumns * kInner;
    A = aligned_array<float>(a_floats);
    B = aligned_array<float>(b_floats);
    const std::size_t c_floats = 2ul * M * kPanelColumns * kBlocks;
    C = aligned_array<float>(c_floats);
    std::fill_n(C.get(), c_floats, 0.0f);  // the bX driver reads C
    for (std::size_t i = 0; i < a_floats; ++i) A[i] = value(rng);
    for (std::size_t i = 0; i < b_floats; ++i) B[i] = value(rng);
  }
  const float* a_block(int b) const { return A.get() + 2ul * M * kInner * b; }
  float* c_block(int b) const { return C.get() + 2ul * M * kPanelColumns * b; }
};

template <void (*Driver)(int, int, int, float, const float*, int, const float*, int, float,
                         float*, int)>
void BM_Driver(benchmark::State& state) {
  const int M = static_cast<int>(state.range(0));
  DriverSet set(M);
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; ++b)
      Driver(M, kPanelColumns, kInner, 1.0f, set.a_block(b), kInner, set.B.get(), kInner, 0.5f,
             set.c_block(b), M);
    benchmark::ClobberMemory();
  }
  const double flops = block_flops(M) * kBlocks;
  state.counters["GFLOP/s"] =
      benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_GFLOP/s"] = peak_gflops();
  // A fraction of the peak; the library labels every iteration-invariant rate "/s".
  state.counters["of_peak"] = benchmark::Counter(
      flops * 1e-9 / peak_gflops(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Driver<MKR_cpMBmm_b0>)
    ->Name("MKR_cpMBmm_b0")
    ->Arg(70)
    ->Arg(84)
    ->Arg(40)
    ->Arg(12)
    ->ComputeStatistics("max", best_of);
BENCHMARK(BM_Driver<MKR_cpMBmm_bX>)
    ->Name("MKR_cpMBmm_bX")
    ->Arg(70)
    ->Arg(84)
    ->ComputeStatistics("max", best_of);

// --- peer: cgemm on the same block sizes --------------------------------------
// Interleaved complex operands; A is stored K x M and used transposed, as the
// drivers' A rows run along K.
void BM_Cgemm(benchmark::State& state) {
  static const bool single_thread = (openblas_set_num_threads(1), true);
  (void)single_thread;
  const int M = static_cast<int>(state.range(0)), N = kPanelColumns, K = kInner;
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<std::complex<float>> A(std::size_t(K) * M * kBlocks), B(std::size_t(K) * N),
      C(std::size_t(M) * N * kBlocks);
  for (auto& x : A) x = {value(rng), value(rng)};
  for (auto& x : B) x = {value(rng), value(rng)};
  const std::complex<float> alpha(1.0f, 0.0f), beta(0.0f, 0.0f);
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; ++b)
      cgemm_("T", "N", &M, &N, &K, &alpha, A.data() + std::size_t(K) * M * b, &K, B.data(), &K,
             &beta, C.data() + std::size_t(M) * N * b, &M, 1, 1);
    benchmark::ClobberMemory();
  }
  const double flops = block_flops(M) * kBlocks;
  state.counters["GFLOP/s"] =
      benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["of_peak"] = benchmark::Counter(
      flops * 1e-9 / peak_gflops(), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Cgemm)
    ->Name("cgemm")
    ->Arg(70)
    ->Arg(84)
    ->Arg(40)
    ->Arg(12)
    ->ComputeStatistics("max", best_of);

}  // namespace

BENCHMARK_MAIN();
