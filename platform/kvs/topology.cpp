// read_top: run-input file to topology record.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <algorithm>
#include <string_view>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kvs.h"
#include "run_input.hpp"

namespace {

constexpr const char *kSource = "platform/kvs/topology.cpp";

// The record handed out points into this; kvs_done_top finds it again.
struct StoredTopology {
  kvs::RunInput data;
  kvs_topology record{};
};

std::unordered_map<const kvs_topology *, std::unique_ptr<StoredTopology>> &stored() {
  static std::unordered_map<const kvs_topology *, std::unique_ptr<StoredTopology>> tops;
  return tops;
}

// Reads [from, to) of the file into text + from; returns the bytes read
// (fewer when the file ends early) or -1 with errno set.
long long read_range(int fd, char *text, std::size_t from, std::size_t to) {
  std::size_t at = from;
  while (at < to) {
    const ssize_t got = ::pread(fd, text + at, to - at, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    at += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(at - from);
}

// The bytes of a run-input file. A regular file is read into an array of
// huge pages, a large one in two halves at once: on this kind of machine
// the first touch of every 4 kB page of a mapped file costs more than
// copying the file, and a huge-page array fills a 2 MiB page per fault.
// Other files (pipes) are read as they come.
class FileText {
 public:
  explicit FileText(const char *fn) {
    const int fd = ::open(fn, O_RDONLY | O_CLOEXEC);
    if (fd < 0) kvs_fatal(errno, kSource, __LINE__, "Cannot open run input file '%s'", fn);
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) kvs_fatal(errno, kSource, __LINE__, "Cannot read run input file '%s'", fn);
    if (S_ISDIR(st.st_mode))
      kvs_fatal(0, kSource, __LINE__, "Run input file '%s' is a directory", fn);
    try {
      if (S_ISREG(st.st_mode) && st.st_size > 0)
        read_regular(fd, static_cast<std::size_t>(st.st_size));
      else
        read_stream(fd);
    } catch (const std::bad_alloc &) {
      kvs_fatal(0, kSource, __LINE__, "Not enough memory to read run input file '%s'", fn);
    }
    if (read_errno_ != 0)
      kvs_fatal(read_errno_, kSource, __LINE__, "Cannot read run input file '%s'", fn);
  }
  std::string_view text() const { return {text_.data(), text_.size()}; }

 private:
  // Files from this size on are read in two halves.
  static constexpr std::size_t kSplitBytes = std::size_t{8} << 20;

  void read_regular(int fd, std::size_t size) {
    text_.reserve(size);
    char *const text = text_.data();
    // The second half starts on a 2 MiB page: each thread faults its own pages.
    const std::size_t middle = size / 2 & ~((std::size_t{2} << 20) - 1);
    long long second = 0;
    int second_errno = 0;
    std::jthread helper;
    if (size >= kSplitBytes && std::thread::hardware_concurrency() > 1) {
      try {
        helper = std::jthread([&] {
          second = read_range(fd, text, middle, size);
          if (second < 0) second_errno = errno;
        });
      } catch (const std::system_error &) {
      }
    }
    const bool split = helper.joinable();
    const long long first = read_range(fd, text, 0, split ? middle : size);
    if (first < 0) read_errno_ = errno;
    if (split) helper.join();
    if (read_errno_ == 0 && second_errno != 0) read_errno_ = second_errno;
    // A file that shrank meanwhile ends where its bytes stop.
    std::size_t length = first < 0 ? 0 : static_cast<std::size_t>(first);
    if (split && length == middle && second > 0) length += static_cast<std::size_t>(second);
    text_.set_size(length);
  }

  void read_stream(int fd) {
    for (;;) {
      if (text_.size() == text_.capacity())
        text_.reserve(std::max<std::size_t>(std::size_t{1} << 16, 2 * text_.capacity()));
      const ssize_t got = ::read(fd, text_.data() + text_.size(), text_.capacity() - text_.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        read_errno_ = errno;
        return;
      }
      if (got == 0) return;
      text_.set_size(text_.size() + static_cast<std::size_t>(got));
    }
  }

  kvs::FlatArray<char> text_;
  int read_errno_ = 0;
};

}  // namespace

extern "C" kvs_topology *read_top(const char *fn, int *version) {
  if (fn == nullptr) kvs_fatal(0, kSource, __LINE__, "No run input file name given");
  const FileText file(fn);
  auto top = std::make_unique<StoredTopology>();
  try {
    top->data = kvs::parse_run_input(file.text(), fn);
  } catch (const kvs::RunInputError &e) {
    kvs_fatal(0, kSource, __LINE__, "%s", e.what());
  } catch (const std::bad_alloc &) {
    kvs_fatal(0, kSource, __LINE__, "Not enough memory to read run input file '%s'", fn);
  }
  const kvs::RunInput &d = top->data;
  kvs_topology &r = top->record;
  r.title = d.title.c_str();
  r.natoms = static_cast<int>(d.atoms.size());
  r.atom = d.atoms.data();
  r.ff.ntypes = static_cast<int>(d.ftype.size());
  r.ff.ftype = d.ftype.data();
  r.ff.params = d.params.data();
  for (int f = 0; f < KVS_NR_FUNCTYPES; ++f) {
    const auto &list = d.ilists[static_cast<std::size_t>(f)];
    r.ilist[f].nr = static_cast<int>(list.size());
    r.ilist[f].entries = list.data();
  }
  if (version) *version = d.version;
  kvs_topology *handle = &top->record;
  stored().emplace(handle, std::move(top));
  return handle;
}

extern "C" void kvs_done_top(kvs_topology *top) {
  if (top) stored().erase(top);
}
