// gca_: the CELL ARRAY output primitive.  Corners go to normalised
// coordinates; the colours of the chosen sub-array travel row by row to the
// workstation layer in records of at most 128, the corners and dimensions
// only in the first record.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "geo_packages.h"
#include "geonum.h"

namespace {

constexpr int32_t function_id = 16;
constexpr int32_t cell_array_code = 15;
constexpr int32_t chunk_size = 128;
constexpr int32_t invalid_dimensions = 91;

void report(int32_t error) {
  gzerrb_.error_in_progress = 1;
  gerhnd_(&error, &function_id, &gzerrb_.error_file);
  gzerrb_.error_in_progress = 0;
}

// Sends the record; later records carry no corners or dimensions.
// Returns false when the workstation layer answered with an error.
bool send(bool first) {
  if (!first) {
    gzirec_.int_count2 = 0;
    gzirec_.real_count2 = 0;
  }
  gztowk_();
  if (gzirec_.returned_error != 0) {
    report(gzirec_.returned_error);
    return false;
  }
  return true;
}

}  // namespace

extern "C" void gca_(const float *px, const float *py, const float *qx, const float *qy,
                     const int32_t *dimx, const int32_t *dimy, const int32_t *isc,
                     const int32_t *isr, const int32_t *dx, const int32_t *dy,
                     const int32_t *colia) {
  int32_t state_error = 0;
  const int32_t required_state = 5;
  gzckst_(&required_state, &function_id, &state_error);
  if (state_error != 0) return;

  // Besides the array bounds, the start cell and the counts must be
  // positive: anything else would read outside COLIA.
  const int64_t total = static_cast<int64_t>(*dx) * *dy;
  if (*dimx < 1 || *dimy < 1 || *isc < 1 || *isr < 1 || *dx < 1 || *dy < 1 ||
      static_cast<int64_t>(*isr) + *dy - 1 > *dimy || static_cast<int64_t>(*isc) + *dx - 1 > *dimx ||
      total > std::numeric_limits<int32_t>::max()) {
    report(invalid_dimensions);
    return;
  }

  const int32_t one = 1, reset_all = 0, reset_between = 1;
  float p_x, p_y, q_x, q_y, r_x, r_y;
  gzw2nx_(&one, px, &p_x);
  gzw2ny_(&one, py, &p_y);
  gzw2nx_(&one, qx, &q_x);
  gzw2ny_(&one, qy, &q_y);
  gzw2nx_(&one, qx, &r_x);  // R = (QX, PY)
  gzw2ny_(&one, py, &r_y);

  gzroi_(&reset_all);
  gzirec_.function_code = cell_array_code;
  gzirec_.int_count1 = 2;
  gzirec_.int_count2 = 2;
  gzirec_.int_data[0] = *dx;
  gzirec_.int_data[1] = *dy;
  gzirec_.colour_total = static_cast<int32_t>(total);
  gzirec_.real_count1 = 3;
  gzirec_.real_count2 = 3;
  gzirec_.x_data[0] = p_x;
  gzirec_.x_data[1] = q_x;
  gzirec_.x_data[2] = r_x;
  gzirec_.y_data[0] = p_y;
  gzirec_.y_data[1] = q_y;
  gzirec_.y_data[2] = r_y;
  gzirec_.string_count1 = 0;
  gzirec_.string_count2 = 0;

  const bool single = total <= chunk_size;
  gzirec_.continuation = single ? 0 : 1;
  gzirec_.colour_count = single ? static_cast<int32_t>(total) : chunk_size;

  const std::size_t ld = static_cast<std::size_t>(*dimx);
  int64_t stored = 0;
  int32_t position = 0;
  bool first = true;
  for (int32_t row = *isr - 1; row < *isr - 1 + *dy; ++row)
    for (int32_t col = *isc - 1; col < *isc - 1 + *dx; ++col) {
      gzirec_.colour_data[position++] = colia[static_cast<std::size_t>(col) + row * ld];
      ++stored;
      if (stored == total) {
        gzirec_.continuation = 0;
        if (position != chunk_size) gzirec_.colour_count = static_cast<int32_t>(total % chunk_size);
        if (send(first) && !single) gzroi_(&reset_between);
        return;
      }
      if (position == chunk_size) {
        if (!send(first)) return;
        first = false;
        gzroi_(&reset_between);
        position = 0;
      }
    }
}
