// pixora-convert run as a child process: output pixels, exit statuses and
// the messages a user sees.
#include "macpaint_encoder.hpp"
#include "pixora_test_support.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using macpaint::Picture;

namespace {

struct RunResult {
  // Stays -1 when the command did not exit normally, a value no exit status can have.
  int status = -1;
  std::string errors;
};

// The shell splits arguments, so paths passed in it must hold no spaces. The module directory,
// program and error file are put in single quotes and must not contain one themselves.
RunResult convert(const pixora_test::TempDir &dir, const std::string &arguments) {
  const std::string errors_path = dir.file("stderr.txt");
  const std::string command = std::string("PIXORA_MODULE_PATH='") + MAC_MODULE_DIR + "' '" +
                              PIXORA_CONVERT + "' " + arguments + " 2>'" + errors_path + "'";
  const int raw = std::system(command.c_str());
  RunResult result;
  // std::system() returns a wait status, not the exit code: an exit with 2 usually arrives as 512
  // and has to be unpacked.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream errors(errors_path);
  result.errors.assign(std::istreambuf_iterator<char>(errors), {});
  return result;
}

std::string read_all(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gray samples of a PNG, through libpng's own reader.
std::vector<unsigned char> png_gray(const std::string &path, png_uint_32 &width,
                                    png_uint_32 &height) {
  // libpng expects the structure zeroed with its version set before the first call. If the file
  // can't be read, width and height are left alone, which is why the callers start them at 0 and
  // check them before using the samples.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  // Has to be set after the header is read and before the size is computed: PNG_IMAGE_SIZE depends
  // on the format, and this one gives a single 8-bit sample per pixel.
  image.format = PNG_FORMAT_GRAY;
  std::vector<unsigned char> samples(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, samples.data(), 0, nullptr) != 0;
  width = image.width;
  height = image.height;
  png_image_free(&image);
  return ok ? samples : std::vector<unsigned char>{};
}

// Counts differences instead of checking pixels one by one, so a bad picture gives one failure.
// The samples must fill the whole 576 x 720 picture, as the index goes up to 719 * 576 + 575 =
// 414719.
size_t png_mismatches(const std::vector<unsigned char> &gray, const Picture &picture,
                      size_t stored_rows) {
  size_t mismatches = 0;
  for (size_t y = 0; y < macpaint::kRows; ++y)
    for (size_t x = 0; x < macpaint::kColumns; ++x) {
      const bool ink = y < stored_rows && macpaint::ink_at(picture, x, y);
      mismatches += gray[y * macpaint::kColumns + x] != (ink ? 0 : 255);
    }
  return mismatches;
}

TEST(PixoraConvert, WritesPngWithTheDecodedPixels) {
  pixora_test::TempDir dir;
  const Picture picture = macpaint::drawing();
  const std::string in =
      dir.write("in.mac", macpaint::file(macpaint::header(), macpaint::pack_rows(picture)));
  const RunResult run = convert(dir, in + " " + dir.file("out.png"));
  ASSERT_EQ(run.status, 0) << run.errors;
  // A complete picture must leave the error stream empty, so a stray warning fails the test too.
  EXPECT_EQ(run.errors, "");
  png_uint_32 width = 0, height = 0;
  const auto gray = png_gray(dir.file("out.png"), width, height);
  ASSERT_EQ(width, 576u);
  ASSERT_EQ(height, 720u);
  EXPECT_EQ(png_mismatches(gray, picture, macpaint::kRows), 0u);
}

TEST(PixoraConvert, WritesPbmWithInkAsOne) {
  pixora_test::TempDir dir;
  const Picture picture = macpaint::noise(21);
  const std::string in =
      dir.write("in.mac", macpaint::file(macpaint::header(2), macpaint::pack_stream(picture)));
  // The upper-case ending checks that the output kind is chosen without regard to case.
  const RunResult run = convert(dir, in + " " + dir.file("out.PBM"));
  ASSERT_EQ(run.status, 0) << run.errors;
  // In a raw PBM a 1 bit is black, just as in the picture, so the packed bytes appear unchanged
  // after the header. At 576 / 8 = 72 whole bytes per row there is no padding.
  const std::string expected =
      "P4\n576 720\n" + std::string(picture.begin(), picture.end());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 51840 binary
  // bytes.
  EXPECT_TRUE(read_all(dir.file("out.PBM")) == expected);
}

TEST(PixoraConvert, TruncatedInputWritesTheRowsReadAndExitsWithTwo) {
  pixora_test::TempDir dir;
  const Picture picture = macpaint::noise(4);
  const std::string in =
      dir.write("cut.mac", macpaint::file(macpaint::header(), macpaint::pack_rows(picture, 10)));
  const RunResult run = convert(dir, in + " " + dir.file("out.png"));
  // Status 2 sets a picture that was written but is incomplete apart from full success (0) and
  // from failures (1).
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.errors.find("warning: Unexpected end-of-file"), std::string::npos) << run.errors;
  png_uint_32 width = 0, height = 0;
  const auto gray = png_gray(dir.file("out.png"), width, height);
  ASSERT_EQ(height, 720u);
  EXPECT_EQ(png_mismatches(gray, picture, 10), 0u);
}

TEST(PixoraConvert, FailuresExitWithOneAndWriteNothing) {
  pixora_test::TempDir dir;
  const std::string bad = dir.write("bad.mac", {1, 0, 0, 0});
  const std::string good =
      dir.write("good.mac", macpaint::file(macpaint::header(), macpaint::pack_rows(macpaint::drawing())));
  struct Case {
    const char *name;
    std::string arguments;
    const char *message;
  };
  // The messages are searched for as parts of the error output, so a file name around them does no
  // harm. The cases fail at different stages: reading the input, choosing the output kind,
  // creating the output and counting the arguments.
  const Case cases[] = {
      {"bad header", bad + " " + dir.file("a.png"), "error: Improper image header"},
      {"missing input", dir.file("none.mac") + " " + dir.file("b.png"),
       "error: Unable to open blob"},
      {"unknown output kind", good + " " + dir.file("c.gif"), "must end in .png or .pbm"},
      {"output not writable", good + " /nonexistent/dir/d.pbm", "cannot create"},
      {"one argument", good, "usage: pixora-convert IN OUT"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = convert(dir, c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
  }
  // The input is refused in these two cases, so not even an empty output file may be left behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.png")));
}

}  // namespace
