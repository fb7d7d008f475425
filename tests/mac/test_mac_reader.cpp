// The MacPaint module as the host sees it: loaded from its directory,
// registered, and decoding files made by the test's own encoder.
#include "macpaint_encoder.hpp"
#include "pixora_test_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using macpaint::Bytes;
using macpaint::Picture;
using pixora_test::ExceptionRecord;
using pixora_test::ImageHandle;
using pixora_test::memory_image_info;

namespace {

// Each test gets a new object of this fixture, so exception starts out unset every time. The
// module path is set once for the whole suite, before the first test looks up a format.
class MacReader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetPixoraModulePath(MAC_MODULE_DIR); }

  // A Bytes temporary built in the call to read() lives until the whole statement ends, so it is
  // still there while ReadImage() runs. The tests that must look at info or use a record of their
  // own spell out these steps instead.
  ImageHandle read(const Bytes &bytes, bool ping = false) {
    ImageInfo info = memory_image_info(bytes);
    info.ping = ping ? 1 : 0;
    return ImageHandle(ReadImage(&info, exception.get()));
  }

  ExceptionRecord exception;
};

// Rows [0, stored_rows) must show the picture (ink -> sample 0); later rows
// must still be paper, i.e. never stored.
::testing::AssertionResult shows_picture(const Image &image, const Picture &picture,
                                         size_t stored_rows = macpaint::kRows) {
  // The loops below run over the fixed picture size, so a wrong image size has to end the check
  // here, before a row is asked for.
  if (image.columns != macpaint::kColumns || image.rows != macpaint::kRows)
    return ::testing::AssertionFailure() << "size " << image.columns << "x" << image.rows;
  for (size_t y = 0; y < macpaint::kRows; ++y) {
    const PixelPacket *row = AcquireImagePixels(&image, 0, static_cast<long>(y), image.columns, 1);
    if (row == nullptr) return ::testing::AssertionFailure() << "no pixels for row " << y;
    for (size_t x = 0; x < macpaint::kColumns; ++x) {
      // With stored_rows = 10, row 9 is compared with the picture, while row 10 must be all
      // PixoraMaxQuantum even where the picture has ink.
      const bool ink = y < stored_rows && macpaint::ink_at(picture, x, y);
      const int expected = ink ? 0 : PixoraMaxQuantum;
      if (row[x].red != expected || row[x].green != expected || row[x].blue != expected)
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << ") is " << int{row[x].red} << ", expected "
               << expected;
    }
  }
  return ::testing::AssertionSuccess();
}

// The line number is part of the match: a report with the right text raised from another place
// still fails. The tests below expect 96 for a failed open, 101 for the header, 123 for pixel
// storage and 192 for the end of data.
void expect_report(const ExceptionInfo &exception, ExceptionType severity, const char *reason,
                   const char *description, unsigned long line) {
  EXPECT_EQ(exception.severity, severity);
  EXPECT_STREQ(exception.reason, reason);
  EXPECT_STREQ(exception.description, description);
  EXPECT_STREQ(exception.module, "coders/mac");
  EXPECT_STREQ(exception.function, "ReadMACImage");
  EXPECT_EQ(exception.line, line);
}

TEST_F(MacReader, LoaderRegistersTheFormatEntry) {
  // The lookup uses lower case while the entry found is named "MAC", so this also covers names
  // that differ only in case.
  const PixoraInfo *info = GetPixoraInfo("mac", exception.get());
  ASSERT_NE(info, nullptr) << (exception->description ? exception->description : "");
  EXPECT_STREQ(info->name, "MAC");
  EXPECT_STREQ(info->description, "Mac Paint");
  EXPECT_STREQ(info->module, "MAC");
  EXPECT_EQ(info->seekable_stream, 1u);
  EXPECT_NE(info->decoder, nullptr);

  // Unloading calls the module's unregister entry; the next lookup loads it again.
  UnloadPixoraModules();
  // A result of 0 means there was no entry left to remove, so the unload had already taken it out.
  // The info pointer from the first lookup must not be read from here on.
  EXPECT_EQ(UnregisterPixoraInfo("MAC"), 0u);
  EXPECT_NE(GetPixoraInfo("MAC", exception.get()), nullptr);
  EXPECT_EQ(exception->severity, UndefinedException);
}

TEST_F(MacReader, DecodesEveryRunLayoutAndHeaderKind) {
  struct Case {
    const char *name;
    std::uint8_t header_byte;
    Picture picture;
    // A plain function pointer carries no default arguments. pack_rows() can also take a row
    // count, so its table entry wraps it in a lambda, while the other packers fit as they are.
    Bytes (*pack)(const Picture &);
  };
  const Case cases[] = {
      {"plain header, rows packed one by one", 0, macpaint::drawing(),
       [](const Picture &p) { return macpaint::pack_rows(p); }},
      {"prefix marker 5, runs crossing row ends", 5, macpaint::drawing(), macpaint::pack_stream},
      {"prefix marker 0x80, 128-byte literals crossing rows", 0x80, macpaint::noise(7),
       macpaint::pack_literals},
      {"all ink, 129-copy runs (code -128) crossing rows", 0, macpaint::solid(0xff),
       macpaint::pack_stream},
      {"every byte a code-0 run", 0x01, macpaint::noise(11), macpaint::pack_single_runs},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A record of its own for each case, because a report left by one case would make the severity
    // check of the next one fail.
    ExceptionRecord record;
    const Bytes bytes = macpaint::file(macpaint::header(c.header_byte), c.pack(c.picture));
    ImageInfo info = memory_image_info(bytes);
    ImageHandle image(ReadImage(&info, record.get()));
    ASSERT_TRUE(image);
    EXPECT_EQ(record->severity, UndefinedException);
    EXPECT_EQ(image->depth, 1u);
    EXPECT_EQ(image->colors, 2u);
    EXPECT_TRUE(shows_picture(*image, c.picture));
  }
}

TEST_F(MacReader, ReadsFromAFile) {
  pixora_test::TempDir dir;
  const Picture picture = macpaint::drawing();
  ImageInfo info;
  GetImageInfo(&info);
  const std::string path =
      dir.write("drawing.mac", macpaint::file(macpaint::header(3), macpaint::pack_rows(picture)));
  // Only the file name is set and no blob, so the data comes from disk. snprintf() cuts a path
  // that is longer than the field.
  std::snprintf(info.filename, sizeof info.filename, "%s", path.c_str());  // format from ".mac"
  ImageHandle image(ReadImage(&info, exception.get()));
  ASSERT_TRUE(image);
  EXPECT_STREQ(image->format_name, "MAC");
  EXPECT_TRUE(shows_picture(*image, picture));
}

// Hand-made codes: a code-0 run of 0xFF, a 129-copy run that crosses into the
// second row, and a last run that goes past row 720 and is cut there.
TEST_F(MacReader, CodeZeroAndMinus128AndRunPastTheLastRow) {
  // expected is filled in step with codes, byte for byte. A row is 576 / 8 = 72 bytes, so the 129
  // copies in bytes 1 to 129 run through row 0 (up to byte 71) and into row 1.
  Picture expected(macpaint::kPictureBytes, 0);
  Bytes codes;
  macpaint::append_run(codes, 0xff, 1);  // 0x00 0xFF
  expected[0] = 0xff;
  macpaint::append_run(codes, 0xaa, 129);  // 0x80 0xAA
  std::fill_n(expected.begin() + 1, 129, 0xaa);
  size_t filled = 130;
  // The picture has 72 * 720 = 51840 bytes. From 130 on, 517 runs of 100 bring filled to 51830,
  // which leaves 10. The loop stops with 1 to 100 bytes open, so the run of 129 after it has to
  // overshoot; here 119 copies are cut.
  while (macpaint::kPictureBytes - filled > 100) {
    macpaint::append_run(codes, 0x0f, 100);
    std::fill_n(expected.begin() + static_cast<long>(filled), 100, 0x0f);
    filled += 100;
  }
  macpaint::append_run(codes, 0x3c, 129);  // more than is left
  std::fill(expected.begin() + static_cast<long>(filled), expected.end(), 0x3c);
  // As a code, 0x7f announces 128 literal bytes. Were it read, the data would run out and the
  // severity check below would fail.
  codes.push_back(0x7f);  // never read: the picture is complete

  // These two checks guard the test itself: a run of n copies is stored as the code 1 - n, so 1
  // copy gives 0x00 and 129 copies give -128, which is 0x80. Each run takes two bytes, hence index
  // 2 for the second code.
  ASSERT_EQ(codes[0], 0x00);
  ASSERT_EQ(codes[2], 0x80);
  ImageHandle image = read(macpaint::file(macpaint::header(), codes));
  ASSERT_TRUE(image);
  EXPECT_EQ(exception->severity, UndefinedException);
  EXPECT_TRUE(shows_picture(*image, expected));
}

TEST_F(MacReader, RejectsHeadersAndMissingFiles) {
  {
    SCOPED_TRACE("first byte 1");
    ExceptionRecord record;
    // The two bytes {1, 0} take the place of the header here; valid rows follow, so the start of
    // the file is the only thing to object to.
    const Bytes bytes = macpaint::file({1, 0}, macpaint::pack_rows(macpaint::drawing()));
    ImageInfo info = memory_image_info(bytes, "bad.mac");
    EXPECT_EQ(ReadImage(&info, record.get()), nullptr);
    expect_report(*record.get(), CorruptImageError, "Improper image header", "bad.mac", 101);
  }
  {
    SCOPED_TRACE("a one-byte file holding 0xFF");
    ExceptionRecord record;
    // A file too short to hold a header must give the same header error, not the end-of-file error
    // that belongs to the row data.
    const Bytes bytes = {0xff};
    ImageInfo info = memory_image_info(bytes, "short.mac");
    EXPECT_EQ(ReadImage(&info, record.get()), nullptr);
    expect_report(*record.get(), CorruptImageError, "Improper image header", "short.mac", 101);
  }
  {
    SCOPED_TRACE("missing file");
    ExceptionRecord record;
    ImageInfo info;
    GetImageInfo(&info);
    std::snprintf(info.filename, sizeof info.filename, "/nonexistent/dir/picture.mac");
    EXPECT_EQ(ReadImage(&info, record.get()), nullptr);
    expect_report(*record.get(), FileOpenError, "Unable to open blob",
                  "/nonexistent/dir/picture.mac", 96);
  }
  {
    SCOPED_TRACE("an earlier report is kept");
    ExceptionRecord record;
    // The header failure that follows must leave this milder report in place. A caller therefore
    // has to tell failure from the null image, since the record may describe something older.
    ThrowLoggedException(record.get(), PixoraWarning, "earlier", "x", "test", "test", 1);
    const Bytes bytes = {1, 0};
    ImageInfo info = memory_image_info(bytes);
    EXPECT_EQ(ReadImage(&info, record.get()), nullptr);
    EXPECT_EQ(record->severity, PixoraWarning);
    EXPECT_STREQ(record->reason, "earlier");
  }
}

TEST_F(MacReader, TruncatedFileKeepsTheRowsDecodedSoFar) {
  const Picture picture = macpaint::noise(3);
  {
    SCOPED_TRACE("ends after 10 rows");
    ExceptionRecord record;
    const Bytes bytes = macpaint::file(macpaint::header(), macpaint::pack_rows(picture, 10));
    ImageInfo info = memory_image_info(bytes, "ten.mac");
    ImageHandle image(ReadImage(&info, record.get()));
    ASSERT_TRUE(image);
    EXPECT_TRUE(shows_picture(*image, picture, 10));
    // The image and the error come back together: a cut file yields a usable picture and a
    // CorruptImageError, so a non-null result alone does not mean the file was complete.
    expect_report(*record.get(), CorruptImageError, "Unexpected end-of-file", "ten.mac", 192);
  }
  {
    // Bytes that are not in the file must not reach the picture: the row
    // being filled when the data ran out stays unstored.
    SCOPED_TRACE("ends inside a literal that would finish row 10");
    ExceptionRecord record;
    Bytes codes = macpaint::pack_rows(picture, 10);
    // Code 127 announces 128 literal bytes, but only the 40 bytes from 720 to 759 follow. Byte 720
    // is the start of row 10 (10 * 72), so that row gets 40 of its 72 bytes and must stay paper.
    codes.push_back(127);
    codes.insert(codes.end(), picture.begin() + 720, picture.begin() + 760);
    const Bytes bytes = macpaint::file(macpaint::header(), codes);
    ImageInfo info = memory_image_info(bytes);
    ImageHandle image(ReadImage(&info, record.get()));
    ASSERT_TRUE(image);
    EXPECT_TRUE(shows_picture(*image, picture, 10));
    EXPECT_EQ(record->severity, CorruptImageError);
  }
  {
    SCOPED_TRACE("ends right after a repeat code");
    ExceptionRecord record;
    Bytes codes = macpaint::pack_rows(picture, 10);
    // The code asks for 129 copies, but the byte to copy is missing. Nothing may be stored for it,
    // and the report must come from the same line as for a file that ends between rows.
    codes.push_back(0x80);
    const Bytes bytes = macpaint::file(macpaint::header(), codes);
    ImageInfo info = memory_image_info(bytes);
    ImageHandle image(ReadImage(&info, record.get()));
    ASSERT_TRUE(image);
    EXPECT_TRUE(shows_picture(*image, picture, 10));
    EXPECT_EQ(record->line, 192u);
  }
}

TEST_F(MacReader, PingGivesSizeAndColormapWithoutPixels) {
  // Header only: a full read would run out of data, a ping reads no rows.
  ImageHandle image = read(macpaint::header(9), /*ping=*/true);
  ASSERT_TRUE(image);
  EXPECT_EQ(exception->severity, UndefinedException);
  EXPECT_EQ(image->columns, 576u);
  EXPECT_EQ(image->rows, 720u);
  EXPECT_EQ(image->depth, 1u);
  // ASSERT is needed here and on the next line, because the checks after them index the colormap.
  // Entry 0 is black for ink and entry 1 is white for paper.
  ASSERT_EQ(image->colors, 2u);
  ASSERT_NE(image->colormap, nullptr);
  EXPECT_EQ(image->colormap[0].red, 0);
  EXPECT_EQ(image->colormap[1].red, PixoraMaxQuantum);
  // A null row is the proof that the ping stored no pixels.
  EXPECT_EQ(AcquireImagePixels(image.get(), 0, 0, image->columns, 1), nullptr);
}

TEST_F(MacReader, FailedRowStoreEndsTheReadWithoutOverrun) {
  // The host refuses pixel storage for a whole picture.
  SetPixoraPixelLimit(1000);
  ImageHandle image = read(macpaint::file(macpaint::header(), macpaint::pack_literals(macpaint::noise(5))));
  // The limit is shared by the whole process, so it is put back before the first check. Left at
  // 1000, it would also refuse the pictures of later tests.
  SetPixoraPixelLimit(0);
  EXPECT_FALSE(image);
  expect_report(*exception.get(), ResourceLimitError, "Memory allocation failed", "memory.mac", 123);
}

// EXPECT_DEATH matches a regular expression, and the assertion texts contain parentheses, stars
// and dots that would act as operators. For example "(void *)0" becomes "\(void \*\)0".
std::string as_regex(const std::string &text) {
  std::string escaped;
  for (char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

TEST_F(MacReader, PreconditionsEndTheProcessWithTheirText) {
  // In this style the child process runs the test again from its start, so it looks up the module
  // itself and has its own valid decode pointer.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const PixoraInfo *info = GetPixoraInfo("MAC", exception.get());
  ASSERT_NE(info, nullptr);
  // The decoder is called directly, so that its own assertions are reached without ReadImage() in
  // between.
  const DecoderHandler decode = info->decoder;

  ImageInfo good_info;
  GetImageInfo(&good_info);
  ImageInfo bad_info = good_info;
  bad_info.signature = 0x12345678;
  ExceptionInfo bad_exception = *exception.get();
  bad_exception.signature = 0;

  struct Case {
    const ImageInfo *image_info;
    ExceptionInfo *exception;
    const char *text;
  };
  // Each row breaks one condition and keeps the arguments checked before it valid. The rows for
  // exception use good_info, as a bad image_info would end the process first with another text.
  const Case cases[] = {
      {nullptr, exception.get(), "image_info != (const ImageInfo *) ((void *)0)"},
      {&bad_info, exception.get(), "image_info->signature == 0xabacadabUL"},
      {&good_info, nullptr, "exception != (ExceptionInfo *) ((void *)0)"},
      {&good_info, &bad_exception, "exception->signature == 0xabacadabUL"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DEATH(decode(c.image_info, c.exception),
                 as_regex(std::string("coders/mac: ReadMACImage: Assertion `") + c.text));
  }
}

}  // namespace
