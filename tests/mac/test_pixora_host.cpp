// Host library pieces the coder modules rely on: blobs, pixel rows, the
// registry, exception records and the module loader's guards.
#include "pixora_test_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

using pixora_test::ExceptionRecord;
using pixora_test::ImageHandle;

namespace {

using Bytes = std::vector<unsigned char>;

// An image with its blob opened over bytes, from memory or from a file.
struct OpenedBlob {
  // With from_file false, info.blob points into the caller's vector, which must outlive this
  // object and not be resized. Otherwise the bytes go to a file in dir and only the name is set.
  OpenedBlob(const Bytes &bytes, bool from_file) {
    GetImageInfo(&info);
    if (from_file) {
      std::snprintf(info.filename, sizeof info.filename, "%s",
                    dir.write("blob.bin", bytes).c_str());
    } else {
      info.blob = bytes.data();
      info.length = bytes.size();
    }
    image.reset(AllocateImage(&info));
    // The null check comes first, so a failed AllocateImage() leaves opened false instead of
    // passing a null image on.
    opened = image && OpenBlob(&info, image.get(), ReadBinaryBlobMode, exception.get()) != 0;
  }
  pixora_test::TempDir dir;
  ImageInfo info;
  ExceptionRecord exception;
  // Members are destroyed in reverse order, so the image goes before the info, the record and the
  // directory that holds its file.
  ImageHandle image;
  bool opened = false;
};

// The parameter picks the source: false for memory, true for a file. Both must give the same
// answers to the same calls.
class BlobSource : public ::testing::TestWithParam<bool> {};

TEST_P(BlobSource, BytesShortsSeekAndEndOfFile) {
  const Bytes bytes = {0x34, 0x12, 0xff, 0x00, 0x7e};
  OpenedBlob blob(bytes, GetParam());
  ASSERT_TRUE(blob.opened);
  Image *image = blob.image.get();
  // The low byte comes first: 0x34, 0x12 reads as 0x1234.
  EXPECT_EQ(ReadBlobLSBShort(image), 0x1234);
  EXPECT_EQ(ReadBlobByte(image), 0xff);
  EXPECT_EQ(ReadBlobByte(image), 0x00);
  EXPECT_EQ(EOFBlob(image), 0);
  // One byte left: the missing high byte counts as 0 and the stream is at its end.
  EXPECT_EQ(ReadBlobLSBShort(image), 0x007e);
  EXPECT_NE(EOFBlob(image), 0);
  EXPECT_EQ(ReadBlobByte(image), EOF);

  // A seek back into the data has to clear the end-of-file state that the reads above left behind.
  EXPECT_EQ(SeekBlob(image, 2, SEEK_SET), 2);
  EXPECT_EQ(EOFBlob(image), 0);
  EXPECT_EQ(ReadBlobByte(image), 0xff);
  // Reading offset 2 left the position at 3, so one step on is 4, the last byte. After that is
  // read the position is 5, and a move by -6 would end at -1, which is refused.
  EXPECT_EQ(SeekBlob(image, 1, SEEK_CUR), 4);
  EXPECT_EQ(ReadBlobByte(image), 0x7e);
  EXPECT_EQ(SeekBlob(image, -6, SEEK_CUR), -1);
  // A seek beyond the five bytes is accepted; only the read after it reports the end.
  EXPECT_EQ(SeekBlob(image, 512, SEEK_SET), 512);
  EXPECT_EQ(ReadBlobByte(image), EOF);
  EXPECT_NE(EOFBlob(image), 0);

  CloseBlob(image);
  EXPECT_EQ(ReadBlobByte(image), EOF);
  EXPECT_NE(EOFBlob(image), 0);
}

TEST_P(BlobSource, LongStreamsReadBackExactly) {
  // Longer than the file window, so refills and seeks across windows count.
  Bytes bytes(200000);
  // i * 7 alone repeats after 256 bytes. The slowly growing i / 251 breaks that: byte 0 is 0 but
  // byte 256 is 1, so a refill that is off by 256 bytes shows up as a mismatch.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
  OpenedBlob blob(bytes, GetParam());
  ASSERT_TRUE(blob.opened);
  size_t mismatches = 0;
  for (unsigned char expected : bytes) mismatches += ReadBlobByte(blob.image.get()) != expected;
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(ReadBlobByte(blob.image.get()), EOF);
  // Goes back from the end and then reads offsets 131071 and 131072, one on each side of 2 *
  // 65536.
  EXPECT_EQ(SeekBlob(blob.image.get(), 131071, SEEK_SET), 131071);
  EXPECT_EQ(ReadBlobByte(blob.image.get()), bytes[131071]);
  EXPECT_EQ(ReadBlobByte(blob.image.get()), bytes[131072]);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, BlobSource, ::testing::Values(false, true),
                         [](const auto &param) { return param.param ? "File" : "Memory"; });

TEST(PixoraBlob, RefusesWriteModesAndMissingFiles) {
  ImageInfo info;
  GetImageInfo(&info);
  std::snprintf(info.filename, sizeof info.filename, "/nonexistent/x.mac");
  ExceptionRecord exception;
  ImageHandle image(AllocateImage(&info));
  ASSERT_TRUE(image);
  EXPECT_EQ(OpenBlob(&info, image.get(), ReadBinaryBlobMode, exception.get()), 0u);
  EXPECT_EQ(OpenBlob(&info, image.get(), static_cast<BlobMode>(4), exception.get()), 0u);
  // An image whose blob never opened must report its end, so a read loop that tests EOFBlob()
  // stops.
  EXPECT_NE(EOFBlob(image.get()), 0);
}

class PixelRows : public ::testing::Test {
 protected:
  void SetUp() override {
    ImageInfo info;
    GetImageInfo(&info);
    image.reset(AllocateImage(&info));
    ASSERT_TRUE(image);
    image->columns = 20;
    image->rows = 3;
    ASSERT_NE(AllocateImageColormap(image.get(), 2), 0u);
  }
  ImageHandle image;
};

TEST_F(PixelRows, ImportsOneBitGrayIntoARegion) {
  // Columns 4..15 of row 1: bits 1010 0000 1111 -> white, black, white, ...
  const unsigned char packed[] = {0xa0, 0xf0};
  // Three steps in fixed order: SetImagePixels() stages a region, the import fills it, and
  // SyncImagePixels() commits it. The 12 columns use all of 0xa0 and the upper four bits of 0xf0;
  // the rest is ignored.
  ASSERT_NE(SetImagePixels(image.get(), 4, 1, 12, 1), nullptr);
  ASSERT_NE(ImportImagePixelArea(image.get(), GrayQuantum, 1, packed), 0u);
  ASSERT_NE(SyncImagePixels(image.get()), 0u);

  const PixelPacket *row = AcquireImagePixels(image.get(), 0, 1, 20, 1);
  ASSERT_NE(row, nullptr);
  const std::string expected = "....#.#.....####....";  // '#' white, '.' black (unstored: white)
  std::string seen;
  for (int x = 0; x < 20; ++x) seen += row[x].red == PixoraMaxQuantum ? '#' : '.';
  // Only the 12 stored columns are taken from expected. The four columns on each side were never
  // stored and read as white, so they become '#'.
  const std::string unstored_white = "####" + expected.substr(4, 12) + "####";
  EXPECT_EQ(seen, unstored_white);
  // Once one row has been stored, the others can be read as well, and they are white.
  const PixelPacket *untouched = AcquireImagePixels(image.get(), 0, 0, 20, 1);
  ASSERT_NE(untouched, nullptr);
  EXPECT_EQ(untouched[7].red, PixoraMaxQuantum);
}

TEST_F(PixelRows, RefusesRegionsOutsideAndUnstagedCommits) {
  // Nothing has been staged so far, so reading, committing and importing must each be refused.
  EXPECT_EQ(AcquireImagePixels(image.get(), 0, 0, 20, 1), nullptr);  // nothing stored yet
  EXPECT_EQ(SyncImagePixels(image.get()), 0u);
  const unsigned char packed[3] = {};
  EXPECT_EQ(ImportImagePixelArea(image.get(), GrayQuantum, 1, packed), 0u);
  // Rows run from 0 to 2, so row 3 is just outside. The next calls cover columns 1 to 20 where 19
  // is the last, a negative start and an empty width.
  EXPECT_EQ(SetImagePixels(image.get(), 0, 3, 20, 1), nullptr);
  EXPECT_EQ(SetImagePixels(image.get(), 1, 0, 20, 1), nullptr);
  EXPECT_EQ(SetImagePixels(image.get(), -1, 0, 2, 1), nullptr);
  EXPECT_EQ(SetImagePixels(image.get(), 0, 0, 0, 1), nullptr);
  ASSERT_NE(SetImagePixels(image.get(), 0, 0, 20, 1), nullptr);
  // The region is staged properly this time, so the refusal is down to the depth of 4.
  EXPECT_EQ(ImportImagePixelArea(image.get(), GrayQuantum, 4, packed), 0u);
  // Resizing between staging and commit must not write out of bounds.
  image->columns = 10;
  EXPECT_EQ(SyncImagePixels(image.get()), 0u);
}

TEST(PixoraExceptions, KeepTheWorstReportAndKnowTheMessageTexts) {
  ExceptionRecord record;
  ThrowLoggedException(record.get(), CorruptImageError, "first", "a", "m", "f", 1);
  // The milder report is dropped whole, while the worse one after it replaces the text and the
  // line together.
  ThrowLoggedException(record.get(), PixoraWarning, "milder", "b", "m", "f", 2);
  EXPECT_STREQ(record->reason, "first");
  ThrowLoggedException(record.get(), FileOpenError, "worse", "c", "m", "f", 3);
  EXPECT_STREQ(record->reason, "worse");
  EXPECT_EQ(record->line, 3u);

  EXPECT_STREQ(GetLocaleMessageFromID(107), "Improper image header");
  EXPECT_STREQ(GetLocaleMessageFromID(132), "Unexpected end-of-file");
  EXPECT_STREQ(GetLocaleMessageFromID(178), "Unable to open blob");
  EXPECT_STREQ(GetLocaleMessageFromID(358), "Memory allocation failed");
  EXPECT_STREQ(GetLocaleMessageFromID(-1), "Unknown error");
  EXPECT_EQ(PixoraMalloc(0), nullptr);
}

// Never called; the entry just needs a decoder to point to.
Image *decode_nothing(const ImageInfo *, ExceptionInfo *) { return nullptr; }

TEST(PixoraRegistry, EntriesOwnTheirTextsAndNamesIgnoreCase) {
  char description[] = "Test format";
  PixoraInfo *entry = SetPixoraInfo("tst");
  ASSERT_NE(entry, nullptr);
  entry->description = description;
  entry->decoder = decode_nothing;
  const PixoraInfo *registered = RegisterPixoraInfo(entry);
  ASSERT_NE(registered, nullptr);
  // Changes the caller's buffer after registration. The description found below must still start
  // with 'T', which shows that the entry holds its own copy.
  description[0] = 'X';
  ExceptionRecord record;
  const PixoraInfo *found = GetPixoraInfo("Tst", record.get());
  ASSERT_EQ(found, registered);
  EXPECT_STREQ(found->name, "TST");
  EXPECT_STREQ(found->description, "Test format");
  EXPECT_EQ(RegisterPixoraInfo(nullptr), nullptr);
  // Removes the entry again so that later tests do not find it; the second call shows that
  // removing an absent name returns 0.
  EXPECT_EQ(UnregisterPixoraInfo("TST"), 1u);
  EXPECT_EQ(UnregisterPixoraInfo("TST"), 0u);
}

TEST(PixoraModules, UnknownOrUnsafeTagsAreReported) {
  SetPixoraModulePath(MAC_MODULE_DIR);
  // Tags with path separators must fail just like an unknown one, so that a tag can't lead the
  // loader out of the module directory.
  for (const char *tag : {"NOSUCH", "../mac", "", "m/a"}) {
    SCOPED_TRACE(tag);
    ExceptionRecord record;
    EXPECT_EQ(LoadPixoraModule(tag, record.get()), 0u);
    EXPECT_EQ(record->severity, ModuleError);
    EXPECT_STREQ(record->reason, "Unable to load coder module");
  }
  ExceptionRecord record;
  ImageInfo info;
  GetImageInfo(&info);
  // The format is taken from the file name's ending, so the loader's error has to come back
  // through ReadImage().
  std::snprintf(info.filename, sizeof info.filename, "picture.nosuch");
  EXPECT_EQ(ReadImage(&info, record.get()), nullptr);
  EXPECT_EQ(record->severity, ModuleError);
}

}  // namespace
