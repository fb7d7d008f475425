// pixora-convert IN OUT: reads a MacPaint picture through the host's coder
// modules and writes it as PNG (8-bit gray) or binary PBM (P4), by OUT's
// extension.
//
// Exit status: 0 done; 1 nothing written (bad arguments, unreadable or
// rejected input, output failure); 2 the input was incomplete, the rows read
// were written and the reason was printed.
#include "pixora/pixora.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Arguments and the output suffix are checked before anything is read, so a bad command line costs
// no decoding. The decoded image and the exception record then stay owned by main while one of two
// writers walks the image row by row. Both writers fetch rows through row_pixels, which gives them
// the same white filling for missing rows. A recorded exception beside a usable image does not
// stop the writing; it only changes the exit status.
constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitPartial = 2;

// The deleter frees the whole list an image belongs to, so only one handle may exist per list.
struct ImageListFree {
  void operator()(Image *image) const { DestroyImageList(image); }
};
using ImageHandle = std::unique_ptr<Image, ImageListFree>;

// Owns an exception record for the lifetime of the program's one read.
class ExceptionRecord {
 public:
  ExceptionRecord() { GetExceptionInfo(&info_); }
  ~ExceptionRecord() { DestroyExceptionInfo(&info_); }
  // A copy would share the text pointers, and both destructors would free them.
  ExceptionRecord(const ExceptionRecord &) = delete;
  ExceptionRecord &operator=(const ExceptionRecord &) = delete;
  ExceptionInfo *get() { return &info_; }

 private:
  ExceptionInfo info_{};
};

enum class OutputFormat { png, pbm, unknown };

// Only the path's tail is lowered before comparing, so the suffixes passed in must be lower case.
// "SCAN.PNG" gives png; a path shorter than the suffix cannot match.
OutputFormat format_of(std::string_view path) {
  const auto ends_with = [&](std::string_view suffix) {
    if (path.size() < suffix.size()) return false;
    const std::string_view tail = path.substr(path.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
    return true;
  };
  if (ends_with(".png")) return OutputFormat::png;
  if (ends_with(".pbm")) return OutputFormat::pbm;
  return OutputFormat::unknown;
}

// Dark pixels (below half intensity) are the ink.
bool is_ink(const PixelPacket &pixel) {
  // The channels add up as int, so nothing wraps at 255. The limit is 3 * 256 / 2 = 384: gray 127
  // sums to 381 and is ink, gray 128 sums to 384 and is paper.
  return (pixel.red + pixel.green + pixel.blue) < 3 * (PixoraMaxQuantum + 1) / 2;
}

// Pixels of one row; rows never stored read as paper.
std::vector<PixelPacket> row_pixels(const Image &image, unsigned long y) {
  // The row starts out white because the lookup below gives null when the image holds no pixels at
  // all, and the filling then stands as the result.
  std::vector<PixelPacket> row(image.columns,
                               PixelPacket{PixoraMaxQuantum, PixoraMaxQuantum, PixoraMaxQuantum, 0});
  if (const PixelPacket *stored = AcquireImagePixels(&image, 0, static_cast<long>(y), image.columns, 1))
    std::copy_n(stored, image.columns, row.begin());
  return row;
}

bool write_png(const Image &image, const char *path) {
  std::vector<png_byte> gray(image.columns * image.rows);
  for (unsigned long y = 0; y < image.rows; ++y) {
    const std::vector<PixelPacket> row = row_pixels(image, y);
    // The weights add up to 256, so the shift by 8 brings the sum back to 0..255: white gives 255
    // * 256 >> 8 = 255 and black stays 0.
    for (unsigned long x = 0; x < image.columns; ++x)
      gray[y * image.columns + x] = static_cast<png_byte>(
          (row[x].red * 77u + row[x].green * 150u + row[x].blue * 29u) >> 8);
  }
  // libpng needs the structure zeroed, with the version set, before the write call.
  png_image output{};
  output.version = PNG_IMAGE_VERSION;
  output.width = static_cast<png_uint_32>(image.columns);
  output.height = static_cast<png_uint_32>(image.rows);
  output.format = PNG_FORMAT_GRAY;
  // The stride equals the width because gray holds one byte per pixel with no padding between
  // rows.
  const int written = png_image_write_to_file(&output, path, 0, gray.data(),
                                              static_cast<png_int_32>(image.columns), nullptr);
  if (written == 0) std::fprintf(stderr, "pixora-convert: %s: %s\n", path, output.message);
  png_image_free(&output);
  return written != 0;
}

bool write_pbm(const Image &image, const char *path) {
  // The handle closes the file if an allocation below throws; the normal path releases it so that
  // the result of closing can be checked.
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path, "wb"), std::fclose);
  if (!file) {
    std::fprintf(stderr, "pixora-convert: cannot create %s: %s\n", path, std::strerror(errno));
    return false;
  }
  std::fprintf(file.get(), "P4\n%lu %lu\n", image.columns, image.rows);
  // Rows are padded to whole bytes: 10 columns take (10 + 7) / 8 = 2 bytes, and the last 6 bits
  // stay 0.
  std::vector<unsigned char> packed((image.columns + 7) / 8);
  bool ok = true;
  for (unsigned long y = 0; y < image.rows && ok; ++y) {
    const std::vector<PixelPacket> row = row_pixels(image, y);
    // Bits are only ever set below, so ink from the previous row would remain without this.
    std::fill(packed.begin(), packed.end(), 0);
    // The leftmost pixel is the top bit, and 1 means black in PBM. Column 10 lands in byte 1 with
    // mask 0x80 >> 2 = 0x20.
    for (unsigned long x = 0; x < image.columns; ++x)
      if (is_ink(row[x])) packed[x / 8] |= static_cast<unsigned char>(0x80u >> (x % 8));
    ok = std::fwrite(packed.data(), 1, packed.size(), file.get()) == packed.size();
  }
  // Closing flushes; a full disk shows up here.
  if (std::fclose(file.release()) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "pixora-convert: cannot write %s\n", path);
  return ok;
}

// Each text may be null, so each has a substitute or is left out.
void print_exception(const ExceptionInfo &exception, const char *kind) {
  std::fprintf(stderr, "pixora-convert: %s: %s", kind,
               exception.reason != nullptr ? exception.reason : "unknown problem");
  if (exception.description != nullptr && *exception.description != '\0')
    std::fprintf(stderr, " (%s)", exception.description);
  std::fprintf(stderr, " [severity %d, %s %s line %lu]\n", static_cast<int>(exception.severity),
               exception.module != nullptr ? exception.module : "?",
               exception.function != nullptr ? exception.function : "?", exception.line);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pixora-convert IN OUT   (OUT ending in .png or .pbm)\n");
    return kExitError;
  }
  const char *in_path = argv[1];
  const char *out_path = argv[2];
  const OutputFormat format = format_of(out_path);
  if (format == OutputFormat::unknown) {
    std::fprintf(stderr, "pixora-convert: %s: output must end in .png or .pbm\n", out_path);
    return kExitError;
  }

  ImageInfo image_info;
  // This zeroes the whole structure, so it must run before the file and format names are filled
  // in.
  GetImageInfo(&image_info);
  // The test is >= to leave room for the terminator; a longer name would be cut by snprintf and
  // could name another file.
  if (std::strlen(in_path) >= sizeof image_info.filename) {
    std::fprintf(stderr, "pixora-convert: input file name too long\n");
    return kExitError;
  }
  std::snprintf(image_info.filename, sizeof image_info.filename, "%s", in_path);
  // The only format this tool reads; the loader brings in its module.
  std::snprintf(image_info.format_name, sizeof image_info.format_name, "MAC");

  ExceptionRecord exception;
  ImageHandle image(ReadImage(&image_info, exception.get()));
  if (!image) {
    print_exception(*exception.get(), "error");
    return kExitError;
  }
  // Severity stays 0 until something is recorded, so even a mere warning makes the run partial. It
  // is printed before writing, so the reason shows even if the output then fails.
  const bool partial = exception.get()->severity != UndefinedException;
  if (partial) print_exception(*exception.get(), "warning");

  const bool written =
      format == OutputFormat::png ? write_png(*image, out_path) : write_pbm(*image, out_path);
  // A failed write outranks a partial read: status 1 is returned even when the input was
  // incomplete too.
  if (!written) return kExitError;
  return partial ? kExitPartial : kExitOk;
}
