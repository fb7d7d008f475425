// Graphics-kernel internals used by the output primitives: state check,
// error handler, world-to-normalised conversion, and the interface record
// with its sender.  The sender keeps every record it receives so that a
// program (or a test) can see exactly what the primitives produced.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fortran_text.h"
#include "geo_packages.h"

extern "C" {
geo_gzirec_block gzirec_ = {};
// Error messages go to unit 6 (standard output) unless a program changes it.
geo_gzerrb_block gzerrb_ = {0, 6};
}

namespace {

struct Transformation {
  float wx1 = 0, wx2 = 1, wy1 = 0, wy2 = 1;  // window (world coordinates)
  float vx1 = 0, vx2 = 1, vy1 = 0, vy2 = 1;  // viewport (normalised coordinates)
};

struct KernelState {
  int operating_state = 0;  // 0 closed, 1 open, 2 workstation open, 3 active, 4 segment open
  Transformation transformation;
  std::vector<geo_gzirec_block> sent;
  std::vector<std::pair<std::size_t, int32_t>> planned_failures;
  std::vector<int32_t> errors;
};

KernelState &kernel() {
  static KernelState state;
  return state;
}

// Required-state code 5: a workstation is active (or a segment open).
// Any other code: the kernel is open.
bool state_allows(int32_t required, int state) { return required == 5 ? state >= 3 : state >= 1; }

float to_normalised(float w, float w1, float w2, float v1, float v2) {
  return v1 + (w - w1) * ((v2 - v1) / (w2 - w1));
}

}  // namespace

extern "C" void gzckst_(const int32_t *required_state, const int32_t *fctid, int32_t *errind) {
  *errind = 0;
  if (state_allows(*required_state, kernel().operating_state)) return;
  // The error numbers of the state errors: 5 (no active workstation) or 8 (kernel closed).
  *errind = *required_state == 5 ? 5 : 8;
  gerhnd_(errind, fctid, &gzerrb_.error_file);
}

extern "C" void gerhnd_(const int32_t *errnr, const int32_t *fctid, const int32_t *) {
  kernel().errors.push_back(*errnr);
  geo::print_line("GKS error " + std::to_string(*errnr) + " in function " + std::to_string(*fctid));
}

extern "C" void gzw2nx_(const int32_t *n, const float *wx, float *nx) {
  const Transformation &t = kernel().transformation;
  for (int32_t i = 0; i < *n; ++i) nx[i] = to_normalised(wx[i], t.wx1, t.wx2, t.vx1, t.vx2);
}

extern "C" void gzw2ny_(const int32_t *n, const float *wy, float *ny) {
  const Transformation &t = kernel().transformation;
  for (int32_t i = 0; i < *n; ++i) ny[i] = to_normalised(wy[i], t.wy1, t.wy2, t.vy1, t.vy2);
}

extern "C" void gzroi_(const int32_t *mode) {
  if (*mode == 0) {
    gzirec_ = geo_gzirec_block{};
    return;
  }
  // Between chunks: the header and counts stay, the chunk's data and the
  // previous answer go.
  for (int32_t &c : gzirec_.colour_data) c = 0;
  gzirec_.returned_error = 0;
}

extern "C" void gztowk_(void) {
  KernelState &k = kernel();
  const std::size_t index = k.sent.size();
  k.sent.push_back(gzirec_);
  gzirec_.returned_error = 0;
  for (const auto &[at, error] : k.planned_failures)
    if (at == index) gzirec_.returned_error = error;
}

extern "C" void gz_set_operating_state(int state) { kernel().operating_state = state; }

extern "C" void gz_set_transformation(float wx1, float wx2, float wy1, float wy2, float vx1,
                                      float vx2, float vy1, float vy2) {
  // A window of zero width or height has no inverse; keep the previous one.
  if (wx1 == wx2 || wy1 == wy2) return;
  kernel().transformation = {wx1, wx2, wy1, wy2, vx1, vx2, vy1, vy2};
}

extern "C" size_t gz_sent_count(void) { return kernel().sent.size(); }

extern "C" int gz_sent_record(size_t index, geo_gzirec_block *out) {
  if (index >= kernel().sent.size()) return 0;
  *out = kernel().sent[index];
  return 1;
}

extern "C" void gz_clear_log(void) {
  KernelState &k = kernel();
  k.sent.clear();
  k.planned_failures.clear();
  k.errors.clear();
}

extern "C" void gz_fail_send(size_t send_index, int32_t error_number) {
  kernel().planned_failures.emplace_back(send_index, error_number);
}

extern "C" size_t gz_error_count(void) { return kernel().errors.size(); }

extern "C" int32_t gz_last_error(void) {
  return kernel().errors.empty() ? 0 : kernel().errors.back();
}
