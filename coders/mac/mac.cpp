// MacPaint reader: 576 x 720 one-bit pictures whose 72-byte rows are packed
// with a PackBits-style run-length code.
#include "mac.h"

#include "pixora/pixora.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr const char *kSourceName = "coders/mac";
constexpr const char *kFunctionName = "ReadMACImage";

constexpr unsigned long kColumns = 576;
constexpr unsigned long kRows = 720;
constexpr off_t kPlainDataOffset = 512;     // after the MacPaint header
constexpr off_t kPrefixedDataOffset = 640;  // after a 128-byte prefix and the header

// Fixed report lines: they identify the report in the host's log, so they
// must not move when this file is edited.
constexpr unsigned long kOpenErrorLine = 96;
constexpr unsigned long kHeaderErrorLine = 101;
constexpr unsigned long kMemoryErrorLine = 123;
constexpr unsigned long kEndOfFileLine = 192;

[[noreturn]] void precondition_failed(const char *text) {
  std::fprintf(stderr, "%s: %s: Assertion `%s' failed.\n", kSourceName, kFunctionName, text);
  std::abort();
}

// The failure texts spell each check in C, the form that scripts scanning
// crash logs look for.
#define MAC_REQUIRE(condition, text) \
  do {                               \
    if (!(condition)) precondition_failed(text); \
  } while (0)

struct ImageCloser {
  void operator()(Image *image) const {
    CloseBlob(image);
    DestroyImageList(image);
  }
};
using ImageHandle = std::unique_ptr<Image, ImageCloser>;

struct PixoraBufferFree {
  void operator()(unsigned char *buffer) const { PixoraFree(buffer); }
};
using RowBuffer = std::unique_ptr<unsigned char, PixoraBufferFree>;

void report(ExceptionInfo *exception, ExceptionType severity, long message_id,
            const char *file_name, unsigned long line) {
  ThrowLoggedException(exception, severity, GetLocaleMessageFromID(message_id), file_name,
                       kSourceName, kFunctionName, line);
}

// Errors that end the read are only raised over an empty record, so that the
// first cause of a failure is the one the caller sees.
void report_if_first(ExceptionInfo *exception, ExceptionType severity, long message_id,
                     const char *file_name, unsigned long line) {
  if (exception->severity == UndefinedException)
    report(exception, severity, message_id, file_name, line);
}

enum class Outcome { more, picture_complete, end_of_file, store_failed };

// Gathers decoded bytes into the row buffer and hands each full row to the
// image. Runs and literals may cross row ends, so the fill position lives
// here between codes; it never passes the row length.
class RowAssembler {
 public:
  RowAssembler(Image *image, unsigned char *row, size_t row_length)
      : image_(image), row_(row), row_length_(row_length) {}

  Outcome put_literal_byte(int file_byte) {
    row_[filled_++] = static_cast<unsigned char>(~file_byte);
    return filled_ < row_length_ ? Outcome::more : store_row();
  }

  Outcome put_run(int file_byte, int count) {
    const auto data = static_cast<unsigned char>(~file_byte);
    while (count > 0) {
      const size_t chunk = std::min(static_cast<size_t>(count), row_length_ - filled_);
      std::memset(row_ + filled_, data, chunk);
      filled_ += chunk;
      count -= static_cast<int>(chunk);
      if (filled_ == row_length_) {
        const Outcome stored = store_row();
        if (stored != Outcome::more) return stored;
      }
    }
    return Outcome::more;
  }

 private:
  Outcome store_row() {
    filled_ = 0;
    if (SetImagePixels(image_, 0, static_cast<long>(y_), image_->columns, 1) == nullptr ||
        ImportImagePixelArea(image_, GrayQuantum, 1, row_) == 0 || SyncImagePixels(image_) == 0)
      return Outcome::store_failed;
    ++y_;
    return y_ < image_->rows ? Outcome::more : Outcome::picture_complete;
  }

  Image *image_;
  unsigned char *row_;
  size_t row_length_;
  size_t filled_ = 0;
  unsigned long y_ = 0;
};

// Decodes codes until the picture is complete or the stream or the image
// gives out. A code c >= 1 is followed by c + 1 literal bytes; c <= 0 by one
// byte repeated 1 - c times.
Outcome decode_picture(Image *image, RowAssembler &rows) {
  for (;;) {
    const int code_byte = ReadBlobByte(image);
    if (code_byte == EOF) return Outcome::end_of_file;
    const int code = static_cast<std::int8_t>(code_byte);
    Outcome outcome = Outcome::more;
    if (code >= 1) {
      for (int i = 0; i <= code && outcome == Outcome::more; ++i) {
        const int data = ReadBlobByte(image);
        // Bytes past the end are not picture data: a partial row is dropped.
        if (data == EOF) return Outcome::end_of_file;
        outcome = rows.put_literal_byte(data);
      }
    } else {
      const int data = ReadBlobByte(image);
      if (data == EOF) return Outcome::end_of_file;
      outcome = rows.put_run(data, 1 - code);
    }
    if (outcome != Outcome::more) return outcome;
  }
}

Image *ReadMACImage(const ImageInfo *image_info, ExceptionInfo *exception) {
  MAC_REQUIRE(image_info != nullptr, "image_info != (const ImageInfo *) ((void *)0)");
  MAC_REQUIRE(image_info->signature == PixoraSignature, "image_info->signature == 0xabacadabUL");
  MAC_REQUIRE(exception != nullptr, "exception != (ExceptionInfo *) ((void *)0)");
  MAC_REQUIRE(exception->signature == PixoraSignature, "exception->signature == 0xabacadabUL");

  ImageHandle image(AllocateImage(image_info));
  if (!image || OpenBlob(image_info, image.get(), ReadBinaryBlobMode, exception) == 0) {
    report_if_first(exception, FileOpenError, PixoraMsgUnableToOpenBlob,
                    image ? image->filename : image_info->filename, kOpenErrorLine);
    return nullptr;
  }

  // Byte 0 is always 0; byte 1 is nonzero when a 128-byte prefix comes first.
  const unsigned short header = ReadBlobLSBShort(image.get());
  if ((header & 0xffu) != 0) {
    report_if_first(exception, CorruptImageError, PixoraMsgImproperImageHeader, image->filename,
                    kHeaderErrorLine);
    return nullptr;
  }
  SeekBlob(image.get(), header == 0 ? kPlainDataOffset : kPrefixedDataOffset, SEEK_SET);

  image->columns = kColumns;
  image->rows = kRows;
  image->depth = 1;
  image->colors = 2;
  if (AllocateImageColormap(image.get(), image->colors) == 0) {
    report_if_first(exception, ResourceLimitError, PixoraMsgMemoryAllocationFailed,
                    image->filename, kMemoryErrorLine);
    return nullptr;
  }
  if (image_info->ping) {
    CloseBlob(image.get());
    return image.release();
  }

  const size_t row_length = static_cast<size_t>(image->depth) * image->columns / 8;
  RowBuffer row(row_length == 0 ? nullptr
                                : static_cast<unsigned char *>(PixoraMalloc(row_length)));
  if (!row) {
    report_if_first(exception, ResourceLimitError, PixoraMsgMemoryAllocationFailed,
                    image->filename, kMemoryErrorLine);
    return nullptr;
  }

  RowAssembler rows(image.get(), row.get(), row_length);
  const Outcome outcome = decode_picture(image.get(), rows);
  row.reset();
  if (outcome == Outcome::store_failed) {
    // The host could not take a row: nothing later can be placed correctly,
    // so the read fails like any other allocation failure.
    report_if_first(exception, ResourceLimitError, PixoraMsgMemoryAllocationFailed,
                    image->filename, kMemoryErrorLine);
    return nullptr;
  }
  if (EOFBlob(image.get()))
    report(exception, CorruptImageError, PixoraMsgUnexpectedEndOfFile, image->filename,
           kEndOfFileLine);
  CloseBlob(image.get());
  return image.release();
}

}  // namespace

extern "C" void RegisterMACImage(void) {
  PixoraInfo *entry = SetPixoraInfo("MAC");
  if (entry == nullptr) return;
  entry->decoder = ReadMACImage;
  entry->seekable_stream = 1;
  entry->description = "Mac Paint";
  entry->module = "MAC";
  RegisterPixoraInfo(entry);
}

extern "C" void UnregisterMACImage(void) { UnregisterPixoraInfo("MAC"); }
