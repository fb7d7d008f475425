// Writes a small MacPaint picture (a framed disc over a striped band), the
// input of the converter demo:
//   write_macpaint_example example.mac
//   PIXORA_MODULE_PATH=<dir of mac.so> pixora-convert example.mac example.png
#include "macpaint_encoder.hpp"

#include <cstdio>
#include <memory>

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : "example.mac";
  const macpaint::Bytes bytes =
      macpaint::file(macpaint::header(), macpaint::pack_rows(macpaint::drawing()));
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path, "wb"), std::fclose);
  if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    std::fprintf(stderr, "write_macpaint_example: cannot write %s\n", path);
    return 1;
  }
  if (std::fclose(file.release()) != 0) {
    std::fprintf(stderr, "write_macpaint_example: cannot write %s\n", path);
    return 1;
  }
  std::printf("wrote %s (%zu bytes, 576 x 720 MacPaint)\n", path, bytes.size());
  return 0;
}
