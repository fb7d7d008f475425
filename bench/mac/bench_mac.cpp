// Decode throughput of the MacPaint module through the host, in pictures per
// second, for a typical drawing and for the slowest code layouts.
#include "macpaint_encoder.hpp"

#include "pixora/pixora.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The blob only points into `bytes`, so the caller must keep that buffer alive and unchanged for
// the whole run; the callers pass static buffers for this.
void decode_file(benchmark::State &state, const macpaint::Bytes &bytes) {
  SetPixoraModulePath(MAC_MODULE_DIR);
  ImageInfo info;
  // Runs before the format name, blob and length are filled in, so that setting up the defaults
  // cannot overwrite them.
  GetImageInfo(&info);
  std::snprintf(info.format_name, sizeof info.format_name, "MAC");
  info.blob = bytes.data();
  info.length = bytes.size();
  for (auto _ : state) {
    ExceptionInfo exception;
    GetExceptionInfo(&exception);
    Image *image = ReadImage(&info, &exception);
    // A picture that comes back with any recorded exception counts as a failure too, so a partly
    // decoded file never yields a rate. The break is needed because SkipWithError does not leave
    // the loop by itself.
    if (image == nullptr || exception.severity != UndefinedException) {
      state.SkipWithError("decode failed");
      DestroyImageList(image);
      DestroyExceptionInfo(&exception);
      break;
    }
    benchmark::DoNotOptimize(image->colormap);
    DestroyImageList(image);
    DestroyExceptionInfo(&exception);
  }
  state.SetItemsProcessed(state.iterations());
  // Bytes are those of the encoded file, not of the decoded pixels.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

void BM_TypicalDrawing(benchmark::State &state) {
  // Static, so the drawing is encoded once even though the library may call this function several
  // times while it settles the iteration count.
  static const auto bytes = macpaint::file(macpaint::header(),
                                           macpaint::pack_rows(macpaint::drawing()));
  decode_file(state, bytes);
}

void BM_WorstAllLiterals(benchmark::State &state) {
  static const auto bytes =
      macpaint::file(macpaint::header(), macpaint::pack_literals(macpaint::noise(1)));
  decode_file(state, bytes);
}

void BM_WorstSingleByteRuns(benchmark::State &state) {
  static const auto bytes =
      macpaint::file(macpaint::header(), macpaint::pack_single_runs(macpaint::noise(2)));
  decode_file(state, bytes);
}

BENCHMARK(BM_TypicalDrawing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstAllLiterals)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstSingleByteRuns)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
