// Images, colormaps and pixel rows.
#include "image_state.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Each image keeps its pixels in one block that is allocated at the first SetImagePixels and
// painted white row by row on first use. A writer stages a region with SetImagePixels, fills it
// directly or through ImportImagePixelArea, and commits it with SyncImagePixels. A single row is
// edited in place, while several rows go through a separate buffer that the commit copies back. An
// image has one staged region at a time. The pixel limit is shared by all images and is checked
// only when a block is allocated.
std::atomic<unsigned long long> pixel_limit{0};

constexpr PixelPacket kWhite{PixoraMaxQuantum, PixoraMaxQuantum, PixoraMaxQuantum, 0};
constexpr PixelPacket kBlack{0, 0, 0, 0};

PixoraImageState *checked_state(const Image *image) {
  if (image == nullptr || image->signature != PixoraSignature) return nullptr;
  return image->state;
}

void copy_name(char (&target)[PixoraMaxText], const char *source) {
  std::snprintf(target, sizeof target, "%s", source);
}

bool region_inside(const Image &image, long x, long y, unsigned long columns,
                   unsigned long rows) {
  if (x < 0 || y < 0 || columns == 0 || rows == 0) return false;
  const auto ux = static_cast<unsigned long>(x);
  const auto uy = static_cast<unsigned long>(y);
  // Subtracting from the image size avoids a sum that could wrap for huge counts. In a 10-column
  // image, x = 8 allows at most 2 columns; the test of ux comes first so that the subtraction
  // cannot go below 0.
  return ux < image.columns && columns <= image.columns - ux && uy < image.rows &&
         rows <= image.rows - uy;
}

// The block is made on the first store, so that pinged images never pay
// for it.
bool ensure_pixels(const Image &image, PixoraImageState &state) {
  // A caller that resized the image after storing rows gets no stale view.
  if (state.pixels)
    return state.storage_rows == image.rows && state.storage_columns == image.columns;
  // Dividing the largest size checks that the block's byte count fits without computing a product
  // that might overflow. The zero tests must come first to keep the division valid.
  if (image.columns == 0 || image.rows == 0 ||
      image.rows > std::numeric_limits<size_t>::max() / sizeof(PixelPacket) / image.columns)
    return false;
  const unsigned long long count =
      static_cast<unsigned long long>(image.columns) * image.rows;
  // Relaxed order is enough because the limit is a lone number that guards no other data. A block
  // of exactly the limit is allowed.
  const unsigned long long limit = pixel_limit.load(std::memory_order_relaxed);
  if (limit != 0 && count > limit) return false;
  try {
    state.paper_row.assign(image.columns, kWhite);
    state.row_stored.assign(image.rows, 0);
    // The pixels are left uninitialised; the zeros in row_stored record that, and stored_row
    // paints a row before handing it out. This allocation comes last, so a failure leaves pixels
    // empty and a later call can try again.
    state.pixels.reset(new PixelPacket[static_cast<size_t>(count)]);
  } catch (const std::bad_alloc &) {
    state.paper_row.clear();
    state.row_stored.clear();
    return false;
  }
  state.storage_columns = image.columns;
  state.storage_rows = image.rows;
  return true;
}

// The dimensions are public fields that a caller can change, so the block is used only while they
// still equal those it was made for.
bool storage_matches(const Image &image, const PixoraImageState &state) {
  return state.pixels && state.storage_rows == image.rows &&
         state.storage_columns == image.columns;
}

// Row y of the block, painted as paper the first time it is asked for.
PixelPacket *stored_row(PixoraImageState &state, unsigned long y) {
  PixelPacket *row = state.pixels.get() + static_cast<size_t>(y) * state.storage_columns;
  // The whole row is painted even when only part of it is wanted, so columns never written read as
  // white.
  if (state.row_stored[y] == 0) {
    std::fill_n(row, state.storage_columns, kWhite);
    state.row_stored[y] = 1;
  }
  return row;
}

// The bit must be 0 or 1, as it indexes the colormap directly. Without a map of at least two
// entries, 0 is black and 1 is white.
PixelPacket gray_level(const Image &image, unsigned bit) {
  if (image.colors >= 2 && image.colormap != nullptr) return image.colormap[bit];
  return bit != 0 ? kWhite : kBlack;
}

}  // namespace

extern "C" void GetImageInfo(ImageInfo *image_info) {
  if (image_info == nullptr) return;
  std::memset(image_info, 0, sizeof *image_info);
  image_info->signature = PixoraSignature;
}

extern "C" Image *AllocateImage(const ImageInfo *image_info) {
  auto *image = new (std::nothrow) Image{};
  if (image == nullptr) return nullptr;
  // The C struct cannot own a C++ object; AllocateImage and DestroyImageList
  // are the only two places that create and delete the state.
  image->state = new (std::nothrow) PixoraImageState{};
  if (image->state == nullptr) {
    delete image;
    return nullptr;
  }
  // Without a valid image_info the image is still created, with empty names.
  if (image_info != nullptr && image_info->signature == PixoraSignature) {
    copy_name(image->filename, image_info->filename);
    copy_name(image->format_name, image_info->format_name);
  }
  image->signature = PixoraSignature;
  return image;
}

extern "C" void DestroyImageList(Image *image) {
  if (image == nullptr || image->signature != PixoraSignature) return;
  while (image->previous != nullptr) image = image->previous;
  while (image != nullptr) {
    // The link is read before the image holding it is deleted.
    Image *next = image->next;
    delete image->state;
    image->signature = 0;
    delete image;
    image = next;
  }
}

extern "C" unsigned int AllocateImageColormap(Image *image, unsigned long colors) {
  PixoraImageState *state = checked_state(image);
  if (state == nullptr || colors == 0 || colors > 65536) return 0;
  try {
    // Resizing may move the entries, so pointers into an earlier colormap become invalid and
    // image->colormap is set anew below.
    state->colormap.resize(colors);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  // The levels are spread evenly from 0 to 255: 4 colors give 0, 85, 170 and 255. A single color
  // is handled apart because colors - 1 would be a zero divisor.
  for (unsigned long i = 0; i < colors; ++i) {
    const auto level =
        colors == 1 ? Quantum{0} : static_cast<Quantum>(i * PixoraMaxQuantum / (colors - 1));
    state->colormap[i] = PixelPacket{level, level, level, 0};
  }
  image->colors = colors;
  image->colormap = state->colormap.data();
  return 1;
}

extern "C" PixelPacket *SetImagePixels(Image *image, long x, long y, unsigned long columns,
                                       unsigned long rows) {
  PixoraImageState *state = checked_state(image);
  if (state == nullptr || !region_inside(*image, x, y, columns, rows)) return nullptr;
  // The earlier region is dropped before the steps that can fail, so a failure from here on leaves
  // nothing to commit.
  state->has_staged = false;
  if (!ensure_pixels(*image, *state)) return nullptr;
  const pixora::Region region{static_cast<unsigned long>(x), static_cast<unsigned long>(y),
                              columns, rows};
  // Since a single row is edited in place, its changes are visible to readers even before
  // SyncImagePixels.
  if (rows == 1) {
    // One row: the caller writes straight into it and the commit has
    // nothing to copy. Rows are never reallocated once made.
    state->staged_pixels = stored_row(*state, region.y) + region.x;
  } else {
    try {
      // The product cannot overflow, as the region lies inside an image whose full size has been
      // checked. Growing the buffer may invalidate a pointer returned for an earlier region.
      state->staging.resize(columns * rows);
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
    // The current pixels are loaded first, so those the caller leaves alone survive the copy back.
    for (unsigned long row = 0; row < rows; ++row)
      std::copy_n(stored_row(*state, region.y + row) + region.x, columns,
                  state->staging.begin() + static_cast<std::ptrdiff_t>(row * columns));
    state->staged_pixels = state->staging.data();
  }
  state->staged = region;
  state->has_staged = true;
  return state->staged_pixels;
}

extern "C" unsigned int ImportImagePixelArea(Image *image, QuantumType quantum_type,
                                             unsigned int quantum_size,
                                             const unsigned char *source) {
  PixoraImageState *state = checked_state(image);
  if (state == nullptr || !state->has_staged || source == nullptr) return 0;
  if (quantum_type != GrayQuantum || (quantum_size != 1 && quantum_size != 8)) return 0;
  const unsigned long columns = state->staged.columns;
  // The target has no gaps in either case, being part of one row or the tightly packed staging
  // buffer, so it can simply advance across rows.
  PixelPacket *target = state->staged_pixels;
  if (quantum_size == 1) {
    // Both levels are looked up once, so a colormap changed later does not alter pixels already
    // imported.
    const PixelPacket levels[2] = {gray_level(*image, 0), gray_level(*image, 1)};
    // Source rows start on a byte boundary: 10 columns use 2 bytes and the 6 spare bits are
    // skipped.
    const size_t row_bytes = (columns + 7) / 8;
    for (unsigned long row = 0; row < state->staged.rows; ++row) {
      const unsigned char *packed = source + row * row_bytes;
      unsigned long column = 0;
      for (; column + 8 <= columns; column += 8) {
        // The top bit is the leftmost pixel: 0xA0 gives levels 1, 0, 1 and then five times 0.
        const unsigned byte = *packed++;
        for (unsigned bit = 0; bit < 8; ++bit) *target++ = levels[(byte >> (7 - bit)) & 1u];
      }
      // This handles the last partial byte; with 10 columns it takes bits 7 and 6. When columns is
      // a multiple of 8 it does not run, so no byte past the row is read.
      for (unsigned bit = 0; column < columns; ++column, ++bit)
        *target++ = levels[(*packed >> (7 - bit)) & 1u];
    }
  } else {
    const size_t count = columns * state->staged.rows;
    for (size_t i = 0; i < count; ++i) target[i] = PixelPacket{source[i], source[i], source[i], 0};
  }
  return 1;
}

extern "C" unsigned int SyncImagePixels(Image *image) {
  PixoraImageState *state = checked_state(image);
  if (state == nullptr || !state->has_staged) return 0;
  const pixora::Region &region = state->staged;
  // Clearing the flag first makes a region good for one commit; a second call returns 0 until
  // something is staged again.
  state->has_staged = false;
  // The image's dimensions may have changed since staging, so the region is checked again before
  // anything is copied.
  if (!storage_matches(*image, *state) ||
      !region_inside(*image, static_cast<long>(region.x), static_cast<long>(region.y),
                     region.columns, region.rows))
    return 0;
  if (region.rows == 1) return 1;  // written in place
  for (unsigned long row = 0; row < region.rows; ++row)
    std::copy_n(state->staging.begin() + static_cast<std::ptrdiff_t>(row * region.columns),
                region.columns, stored_row(*state, region.y + row) + region.x);
  return 1;
}

extern "C" const PixelPacket *AcquireImagePixels(const Image *image, long x, long y,
                                                 unsigned long columns, unsigned long rows) {
  const PixoraImageState *state = checked_state(image);
  if (state == nullptr || rows != 1 || !storage_matches(*image, *state) ||
      !region_inside(*image, x, y, columns, rows))
    return nullptr;
  const auto row = static_cast<size_t>(y);
  // Rows never stored share one white row, so reading allocates nothing and does not mark them as
  // stored.
  if (state->row_stored[row] == 0) return state->paper_row.data() + x;
  return state->pixels.get() + row * state->storage_columns + static_cast<size_t>(x);
}

extern "C" void SetPixoraPixelLimit(unsigned long long pixels) {
  // Blocks already allocated are unaffected; the new limit counts for images that have yet to
  // store a pixel.
  pixel_limit.store(pixels, std::memory_order_relaxed);
}
