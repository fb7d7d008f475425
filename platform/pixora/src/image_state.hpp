// Host-private part of an Image: its byte stream and its pixel storage.
#pragma once

#include "pixora/pixora.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace pixora {

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

// One byte stream over either caller-owned memory or a file read through a
// window buffer; the decoders pull single bytes, so the hot path is a bounds
// check and an index.
class Blob {
 public:
  static std::unique_ptr<Blob> over_memory(const void *data, size_t length);
  static std::unique_ptr<Blob> over_file(std::unique_ptr<std::FILE, FileCloser> file);

  int read_byte() {
    if (cursor_ < window_size_) return window_[cursor_++];
    return read_byte_slow();
  }
  off_t seek(off_t offset, int whence);
  bool eof() const { return eof_; }

 private:
  int read_byte_slow();
  bool refill();

  std::unique_ptr<std::FILE, FileCloser> file_;
  std::vector<unsigned char> buffer_;
  const unsigned char *window_ = nullptr;
  size_t window_size_ = 0;
  size_t cursor_ = 0;
  off_t window_start_ = 0;  // stream position of window_[0]
  off_t memory_size_ = 0;   // memory blobs: whole length
  bool eof_ = false;
};

struct Region {
  unsigned long x = 0, y = 0, columns = 0, rows = 0;
};

struct PixoraImageStateData {
  std::unique_ptr<Blob> blob;
  std::vector<PixelPacket> colormap;
  // All pixels in one block, made on the first store but left untouched
  // until a row is stored in it: short reads fault in only the rows they
  // keep. Rows not marked in row_stored read as paper_row.
  std::unique_ptr<PixelPacket[]> pixels;
  std::vector<unsigned char> row_stored;
  std::vector<PixelPacket> paper_row;
  unsigned long storage_columns = 0;
  unsigned long storage_rows = 0;
  std::vector<PixelPacket> staging;      // multi-row regions handed out by SetImagePixels
  PixelPacket *staged_pixels = nullptr;  // into a stored row, or staging
  Region staged;
  bool has_staged = false;
};

}  // namespace pixora

struct PixoraImageState : pixora::PixoraImageStateData {};
