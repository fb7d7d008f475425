// Byte streams of images: caller-owned memory or a file behind a window buffer.
#include "image_state.hpp"

#include <cstdio>
#include <limits>

namespace pixora {

namespace {
// A blob serves bytes through a window: for memory it is the caller's whole buffer, for a file a
// 64 KiB buffer that refill loads piece by piece. The stream position is window_start_ plus
// cursor_, and seeking resets these rather than reading ahead. The C functions find the blob
// through the image's state and treat a bad image or an unopened stream as one with nothing left.
constexpr size_t kFileWindow = 64 * 1024;

PixoraImageState *checked_state(const Image *image) {
  if (image == nullptr || image->signature != PixoraSignature) return nullptr;
  return image->state;
}

Blob *open_blob_of(const Image *image) {
  PixoraImageState *state = checked_state(image);
  return state == nullptr ? nullptr : state->blob.get();
}
}  // namespace

// The bytes are not copied, so the caller's memory must outlive the blob. Null data counts as
// length 0.
std::unique_ptr<Blob> Blob::over_memory(const void *data, size_t length) {
  auto blob = std::unique_ptr<Blob>(new Blob());
  blob->window_ = static_cast<const unsigned char *>(data);
  blob->window_size_ = data == nullptr ? 0 : length;
  blob->memory_size_ = static_cast<off_t>(blob->window_size_);
  return blob;
}

// window_ points into buffer_, so the buffer must keep its size from here on.
std::unique_ptr<Blob> Blob::over_file(std::unique_ptr<std::FILE, FileCloser> file) {
  auto blob = std::unique_ptr<Blob>(new Blob());
  blob->file_ = std::move(file);
  blob->buffer_.resize(kFileWindow);
  blob->window_ = blob->buffer_.data();
  return blob;
}

bool Blob::refill() {
  if (!file_) return false;
  // The old window's size is added before fread replaces it, which keeps the position right: after
  // one full window the start is 65536. At the end of the file later calls add 0.
  window_start_ += static_cast<off_t>(window_size_);
  window_size_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
  cursor_ = 0;
  return window_size_ > 0;
}

int Blob::read_byte_slow() {
  if (!refill()) {
    eof_ = true;
    return EOF;
  }
  return window_[cursor_++];
}

off_t Blob::seek(off_t offset, int whence) {
  // The file's own position runs ahead of the reader, so SEEK_CUR cannot be passed on to fseeko.
  // After 10 bytes of a large file the reader is at 10, the file at 65536.
  const off_t current = window_start_ + static_cast<off_t>(cursor_);
  off_t base = 0;
  if (whence == SEEK_CUR) {
    base = current;
  } else if (whence == SEEK_END) {
    if (file_) {
      if (fseeko(file_.get(), 0, SEEK_END) != 0) return -1;
      base = ftello(file_.get());
    } else {
      base = memory_size_;
    }
  } else if (whence != SEEK_SET) {
    return -1;
  }
  // The upper bound is tested by subtraction because overflow in a signed addition is undefined.
  // Targets before the start are refused as well.
  if ((offset > 0 && base > std::numeric_limits<off_t>::max() - offset) || base + offset < 0)
    return -1;
  const off_t target = base + offset;
  if (file_) {
    if (fseeko(file_.get(), target, SEEK_SET) != 0) return -1;
    window_start_ = target;
    // Emptying the window makes the next read load from the new position instead of serving old
    // bytes.
    window_size_ = 0;
    cursor_ = 0;
  } else {
    // Memory blobs keep window_start_ at 0; a position past the end simply
    // leaves nothing to read.
    cursor_ = static_cast<size_t>(target);
  }
  // Even a seek to the very end clears the flag; the next failing read sets it again.
  eof_ = false;
  return target;
}

}  // namespace pixora

using pixora::Blob;

extern "C" unsigned int OpenBlob(const ImageInfo *image_info, Image *image, BlobMode mode,
                                 ExceptionInfo *exception) {
  PixoraImageState *state = pixora::checked_state(image);
  if (image_info == nullptr || image_info->signature != PixoraSignature || state == nullptr)
    return 0;
  if (mode != ReadBlobMode && mode != ReadBinaryBlobMode) return 0;
  // No C++ exception may cross the C interface, so a failed allocation becomes a 0 result like a
  // failed open.
  try {
    if (image_info->blob != nullptr) {
      state->blob = Blob::over_memory(image_info->blob, image_info->length);
      return 1;
    }
    std::unique_ptr<std::FILE, pixora::FileCloser> file(std::fopen(image->filename, "rb"));
    if (!file) return 0;
    state->blob = Blob::over_file(std::move(file));
    return 1;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

extern "C" int ReadBlobByte(Image *image) {
  Blob *blob = pixora::open_blob_of(image);
  return blob == nullptr ? EOF : blob->read_byte();
}

extern "C" unsigned short ReadBlobLSBShort(Image *image) {
  Blob *blob = pixora::open_blob_of(image);
  if (blob == nullptr) return 0;
  // Two statements fix the order of the reads. Bytes 0x34 0x12 give 0x1234; if the stream ends
  // after 0x34, the result is 0x0034.
  const int low = blob->read_byte();
  const int high = blob->read_byte();
  const unsigned value = (low == EOF ? 0u : static_cast<unsigned>(low)) |
                         (high == EOF ? 0u : static_cast<unsigned>(high) << 8);
  return static_cast<unsigned short>(value);
}

extern "C" off_t SeekBlob(Image *image, off_t offset, int whence) {
  Blob *blob = pixora::open_blob_of(image);
  return blob == nullptr ? -1 : blob->seek(offset, whence);
}

extern "C" int EOFBlob(const Image *image) {
  const Blob *blob = pixora::open_blob_of(image);
  // A closed or never opened stream has nothing more to give.
  return blob == nullptr ? 1 : blob->eof();
}

extern "C" void CloseBlob(Image *image) {
  // Closing twice does nothing more, and later reads give EOF.
  PixoraImageState *state = pixora::checked_state(image);
  if (state != nullptr) state->blob.reset();
}
