// Throughput of the conversion family over 64 MiB arrays, each iteration timed
// against a memcpy of the same 64 MiB in the same run. For cross-type pairs the
// larger of the two arrays is the 64 MiB one. The counter ratio_to_memcpy is
// memcpy time / conversion time (1.0 = as fast as memcpy).
#include <vrnx.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Times array conversions in both directions and reports each beside a plain memcpy. Every
// benchmark builds its arrays once, outside the timed region, and passes a closure doing one pass
// to the shared loop, which times it and then a reference copy. The registrations at the end bind
// each conversion pair to these templates and must request manual time, since the loop supplies
// its own measurements.
constexpr std::size_t kBytes = std::size_t{64} << 20;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Shared loop: `convert` does one pass; memcpy of kBytes runs beside it.
template <class Convert>
void run(benchmark::State &state, Convert convert) {
  // Both vectors are filled here, so their pages are already touched when the first copy is timed.
  std::vector<unsigned char> copy_src(kBytes, 1), copy_dst(kBytes, 0);
  double convert_time = 0, copy_time = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    convert();
    const double elapsed = seconds_since(start);
    // Only the conversion counts as iteration time; the reference copy that follows stays out of
    // the reported figure.
    state.SetIterationTime(elapsed);
    convert_time += elapsed;

    start = Clock::now();
    std::memcpy(copy_dst.data(), copy_src.data(), kBytes);
    benchmark::DoNotOptimize(copy_dst.data());
    copy_time += seconds_since(start);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  // Summed over all iterations: 10 ms of copying against 20 ms of converting gives 0.5.
  state.counters["ratio_to_memcpy"] = copy_time / convert_time;
}

template <class M, std::size_t Width>
struct Arrays {
  // For double in memory and a 4-byte external int this is 8, so n is 8388608: 64 MiB in memory,
  // 32 MiB external.
  static constexpr std::size_t larger = sizeof(M) > Width ? sizeof(M) : Width;
  // Must stay declared before the vectors: members are initialised in declaration order, and both
  // vector sizes are computed from n.
  std::int64_t n = static_cast<std::int64_t>(kBytes / larger);
  std::vector<M> memory;
  std::vector<unsigned char> external;
  Arrays() : memory(static_cast<std::size_t>(n)), external(static_cast<std::size_t>(n) * Width, 0) {
    // Values stay within 0 to 99, so they fit even the one-byte signed types and no conversion
    // meets an out-of-range element.
    for (std::int64_t i = 0; i < n; ++i) memory[static_cast<std::size_t>(i)] = static_cast<M>(i % 100);
  }
};

template <class M, std::size_t Width, int (*Put)(void **, std::int64_t, const M *)>
void BM_putn(benchmark::State &state) {
  Arrays<M, Width> a;
  run(state, [&] {
    // The conversion gets the cursor's address and may change it, so every pass starts with a
    // fresh one at the beginning of the array.
    void *cursor = a.external.data();
    benchmark::DoNotOptimize(Put(&cursor, a.n, a.memory.data()));
  });
}

template <class M, std::size_t Width, int (*Put)(void **, std::int64_t, const M *),
          int (*Get)(const void **, std::int64_t, M *)>
void BM_getn(benchmark::State &state) {
  Arrays<M, Width> a;
  void *out = a.external.data();
  Put(&out, a.n, a.memory.data());  // valid external data to read back
  run(state, [&] {
    const void *cursor = a.external.data();
    benchmark::DoNotOptimize(Get(&cursor, a.n, a.memory.data()));
    // Makes the compiler treat the decoded array as observed, so its stores cannot be dropped.
    benchmark::ClobberMemory();
  });
}

// Baseline that runs memcpy as the conversion, so its ratio should come out near 1.0.
void BM_memcpy(benchmark::State &state) {
  std::vector<unsigned char> src(kBytes, 1), dst(kBytes, 0);
  run(state, [&] {
    std::memcpy(dst.data(), src.data(), kBytes);
    benchmark::DoNotOptimize(dst.data());
  });
}

// ext and mem are pasted into function names and so must be single tokens, while ctype is the real
// C type and may have several words: (int, 4, schar, signed char) selects vrnx_putn_int_schar. The
// get benchmark also takes the put function, to prepare its input.
#define XDR_PAIR(ext, width, mem, ctype)                                                                  \
  BENCHMARK(BM_putn<ctype, width, vrnx_putn_##ext##_##mem>)                                               \
      ->Name("putn_" #ext "_" #mem)                                                                       \
      ->UseManualTime()                                                                                   \
      ->Unit(benchmark::kMillisecond);                                                                    \
  BENCHMARK(BM_getn<ctype, width, vrnx_putn_##ext##_##mem, vrnx_getn_##ext##_##mem>)                      \
      ->Name("getn_" #ext "_" #mem)                                                                       \
      ->UseManualTime()                                                                                   \
      ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_memcpy)->Name("memcpy")->UseManualTime()->Unit(benchmark::kMillisecond);
// Same type: one bulk byte swap.
XDR_PAIR(short, 2, short, short)
XDR_PAIR(int, 4, int, int)
XDR_PAIR(double, 8, double, double)
XDR_PAIR(int64, 8, int64, long long)
// Common cross-type pairs.
XDR_PAIR(int, 4, double, double)
XDR_PAIR(double, 8, int, int)
XDR_PAIR(float, 4, double, double)
XDR_PAIR(double, 8, float, float)
XDR_PAIR(schar, 1, int, int)
XDR_PAIR(int, 4, schar, signed char)

}  // namespace

BENCHMARK_MAIN();
