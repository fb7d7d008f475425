// Byte-stream files and terminal helpers, in a temporary directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "geonum.h"
#include "test_support.h"

namespace {

// The stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete before it is opened for reading. Binary mode keeps CR LF as written.
void write_file(const std::filesystem::path &path, const std::string &content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A file name as a Fortran caller passes it: blank-terminated, padded.
std::string fortran_name(const std::string &name) { return name + "    "; }

// Opens through chropn_, passing the padded length as the trailing argument that Fortran adds for
// a string. The starting values of -1 show that the call really set ios and status. EXPECT is used
// since ASSERT cannot return from a function that gives a value.
int32_t open_for_reading(const std::string &name) {
  std::string padded = fortran_name(name);
  int32_t fd = -1, ios = -1, status = -1;
  EXPECT_EQ(chropn_(&fd, padded.data(), &ios, &status, padded.size()), 0);
  EXPECT_EQ(ios, 0);
  EXPECT_EQ(status, 0);
  return fd;
}

// What one chrred_ call gave back: its return value, the count, the end-of-file flag and the whole
// buffer, including the part beyond the requested length.
struct LineRead {
  int32_t result, nread, status;
  std::string line;
};

LineRead read_line(int32_t fd, int32_t len, size_t declared = 16) {
  // The '#' fill marks bytes that chrred_ did not write. The buffer length is separate from len,
  // so a test can make either one the smaller.
  std::string line(declared, '#');
  int32_t ios = 0, nread = -1, status = -1;
  const int32_t result = chrred_(&fd, &len, line.data(), &ios, &nread, &status, line.size());
  return {result, nread, status, line};
}

}  // namespace

TEST(ByteStream, TextLinesWithCrLfLongLinesAndUnterminatedEnd) {
  geotest::TempDir dir;
  const auto path = dir.path() / "lines.txt";
  write_file(path, "abc\r\ndefghij\n\nlast");
  const int32_t fd = open_for_reading(path.string());
  struct Expect {
    int32_t len, result, nread, status;
    std::string line;
  };
  // The rows are consecutive reads of one descriptor, so each depends on those before it. With LEN
  // 4, "defghij" yields "defg" and the next read continues with "hij". The unterminated "last" is
  // delivered although the result is -1 and the count 0, so the count alone does not tell whether
  // text arrived. Reading again at the end gives blanks and the same codes.
  const Expect expected[] = {
      {8, 0, 3, 0, "abc     "},   {8, 0, 0, 0, "        "},  // CR LF gives an empty line
      {4, 0, 4, 0, "defg"},       {8, 0, 3, 0, "hij     "},  // rest of the long line
      {8, 0, 0, 0, "        "},   {8, -1, 0, 1, "last    "},  // unterminated last line
      {8, -1, 0, 1, "        "},
  };
  for (const Expect &e : expected) {
    const LineRead r = read_line(fd, e.len);
    EXPECT_EQ(r.result, e.result);
    EXPECT_EQ(r.nread, e.nread);
    EXPECT_EQ(r.status, e.status);
    EXPECT_EQ(r.line.substr(0, e.len), e.line);
    EXPECT_EQ(r.line.substr(e.len), std::string(16 - e.len, '#'));  // nothing past LEN
  }
  // Starting from 9 shows that a successful close sets ios to 0.
  int32_t ios = 9, status = 9;
  EXPECT_EQ(chrcls_(&fd, &ios, &status), 0);
  EXPECT_EQ(ios, 0);
}

TEST(ByteStream, LinesSpanningBufferRefillsAndLenBeyondDeclaredLength) {
  geotest::TempDir dir;
  const auto path = dir.path() / "long.txt";
  const std::string long_line(700, 'x');
  write_file(path, long_line + "\nshort\n");
  const int32_t fd = open_for_reading(path.string());
  // Both lengths exceed the line, so the count of 700 shows that the line feed ended the read and
  // not a limit.
  LineRead r = read_line(fd, 1000, 1000);
  EXPECT_EQ(r.nread, 700);
  EXPECT_EQ(r.line.substr(0, 700), long_line);
  // LEN larger than the declared length stops at the declared length.
  r = read_line(fd, 50, 3);
  EXPECT_EQ(r.nread, 3);
  EXPECT_EQ(r.line, "sho");
  // The read that stopped at "sho" used up only three characters, so "rt" is still waiting and
  // gives a count of 2.
  r = read_line(fd, 10);
  EXPECT_EQ(r.nread, 2);
  r = read_line(fd, 10);
  EXPECT_EQ(r.result, -1);
  int32_t ios, status;
  bclred_(&fd, &ios, &status);
}

TEST(ByteStream, BinaryRoundTripShortReadAndPermissions) {
  geotest::TempDir dir;
  const std::string path = (dir.path() / "words.bin").string();
  // The mask is fixed so that the expected mode does not depend on the environment: a request for
  // 0666 becomes 0644, while 0777 would become 0755.
  const mode_t old_mask = ::umask(022);
  std::string name = fortran_name(path);
  int32_t fd = -1, ios = -1, status = -1;
  ASSERT_EQ(binopn_(&fd, name.data(), &ios, &status, name.size()), 0);
  ::umask(old_mask);
  const std::vector<int32_t> words = {1, -2, 0x7fffffff, 42};
  const int32_t nwords = 4;
  EXPECT_EQ(binwri_(&fd, &nwords, words.data(), &ios, &status), 0);
  EXPECT_EQ(ios + status, 0);
  // The file is closed before its mode is checked and before it is opened again for reading.
  EXPECT_EQ(bincls_(&fd, &ios, &status), 0);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);  // no execute bits on data files

  // The descriptor from the character open also serves the binary reads.
  const int32_t in = open_for_reading(path);
  std::vector<int32_t> back(8, 0);
  EXPECT_EQ(binred_(&in, &nwords, back.data(), &ios, &status), 0);
  EXPECT_EQ(std::vector<int32_t>(back.begin(), back.begin() + 4), words);
  const int32_t more = 1;
  // The four words used up all 16 bytes, so asking for one more meets the end of the file.
  EXPECT_EQ(binred_(&in, &more, back.data(), &ios, &status), 1);  // end of file
  EXPECT_EQ(ios, 1);
  EXPECT_EQ(status, 1);
  // A negative count is refused with the same return value as the end of file.
  const int32_t negative = -1;
  EXPECT_EQ(binred_(&in, &negative, back.data(), &ios, &status), 1);
  EXPECT_EQ(bclred_(&in, &ios, &status), 0);
}

TEST(ByteStream, EnvironmentVariableNamesAndOpenFailures) {
  geotest::TempDir dir;
  const auto path = dir.path() / "target.txt";
  write_file(path, "via environment\n");
  ::setenv("GEO_STREAM_TEST_FILE", path.c_str(), 1);
  // The name given is that of the variable, and the file opened is the one its value points to.
  const int32_t fd = open_for_reading("GEO_STREAM_TEST_FILE");
  // "via environment" is exactly 15 characters, so the line fills the buffer with no padding.
  const LineRead r = read_line(fd, 15, 15);
  EXPECT_EQ(r.line, "via environment");
  // The read buffer is shared by all descriptors: drain it before moving on.
  while (read_line(fd, 15).result == 0) {
  }
  int32_t ios, status;
  chrcls_(&fd, &ios, &status);
  ::unsetenv("GEO_STREAM_TEST_FILE");

  std::string missing = fortran_name((dir.path() / "missing.txt").string());
  int32_t out_fd = -5;
  // Cleared first so that the ones below must come from this call. The descriptor keeps its -5, so
  // a failed open does not overwrite it.
  ios = status = 0;
  EXPECT_EQ(chropn_(&out_fd, missing.data(), &ios, &status, missing.size()), 1);
  EXPECT_EQ(ios, 1);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out_fd, -5);
  std::string in_missing_dir = fortran_name((dir.path() / "no" / "file").string());
  // binopn_ creates a new file, as the round trip above relies on, but not a directory that is
  // missing.
  EXPECT_EQ(binopn_(&out_fd, in_missing_dir.data(), &ios, &status, in_missing_dir.size()), 1);
  // A name without a blank ends at its declared length.
  const std::string exact = path.string();
  std::string copy = exact;
  EXPECT_EQ(chropn_(&out_fd, copy.data(), &ios, &status, copy.size()), 0);
  EXPECT_EQ(copy, exact);  // the caller's string is left as it was
  chrcls_(&out_fd, &ios, &status);
}

TEST(Terminal, WritesTextWithTrailingBlank) {
  const std::string long_text(120, 'y');
  // The count is limited by the declared length: 5 cuts "hello world" to "hello", 120 passes the
  // whole text, and 200 is reduced to the 3 characters of "abc". Each call adds one blank.
  const int32_t five = 5, all = 120, too_many = 200;
  geotest::StdoutCapture out;
  EXPECT_EQ(writit_("hello world", &five, 11), 0);
  EXPECT_EQ(writit_(long_text.data(), &all, long_text.size()), 0);
  EXPECT_EQ(writit_("abc", &too_many, 3), 0);
  EXPECT_EQ(out.text(), "hello " + long_text + " abc ");
}

TEST(Terminal, ReadsStandardInputWithinTheBuffer) {
  geotest::TempDir dir;
  const auto path = dir.path() / "stdin.txt";
  write_file(path, "typed input");
  // Replacing descriptor 0 affects the whole process, so it is done in a child and the test
  // program keeps its own standard input.
  const auto result = geotest::run_in_child([&] {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ::dup2(fd, 0);
    char buf[4];
    // The size asked for exceeds the 4-byte buffer, and the length passed last has to limit the
    // read to "type".
    const int32_t size = 100;
    const int32_t got = readit_(buf, &size, sizeof buf);
    // The precision is needed because the four bytes fill buf and leave no terminator.
    std::printf("%d:%.4s", got, buf);
  });
  EXPECT_EQ(result.out, "4:type");
}

TEST(Terminal, PromptWithoutTerminalReportsFailure) {
  const auto result = geotest::run_in_child([] {
    ::setsid();  // no controlling terminal: /dev/tty cannot be opened
    // The prompt holds one character per integer, and the added 0x100 sets a bit above the byte
    // that holds 'o'.
    const int32_t prompt[3] = {'o' + 0x100, 'k', '?'}, len = 3;
    int32_t status = 7, status2 = 7;
    frprmp_(prompt, &len, &status2, &status);
    std::printf("%d %d", status, status2);
  });
  EXPECT_EQ(result.out, "1 1");
}
