// read_top: run-input file to topology record.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <algorithm>
#include <string_view>
#include <string>
#include <unordered_map>

#include <fcntl.h>
#include <sys/mman.h>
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

// The bytes of a run-input file: mapped when it is a regular file (no copy,
// no zero-fill of a buffer as large as the file), read otherwise (pipes).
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
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
      const std::size_t size = static_cast<std::size_t>(st.st_size);
      void *map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (map != MAP_FAILED) {
        map_ = map;
        map_size_ = size;
        view_ = std::string_view(static_cast<const char *>(map), size);
        return;
      }
    }
    std::size_t used = 0;
    for (;;) {
      if (copy_.size() < used + 1) copy_.resize(std::max<std::size_t>(1 << 16, 2 * copy_.size()));
      const ssize_t got = ::read(fd, copy_.data() + used, copy_.size() - used);
      if (got < 0) {
        if (errno == EINTR) continue;
        kvs_fatal(errno, kSource, __LINE__, "Cannot read run input file '%s'", fn);
      }
      if (got == 0) break;
      used += static_cast<std::size_t>(got);
    }
    copy_.resize(used);
    view_ = copy_;
  }
  FileText(const FileText &) = delete;
  FileText &operator=(const FileText &) = delete;
  ~FileText() {
    if (map_) ::munmap(map_, map_size_);
  }
  std::string_view text() const { return view_; }

 private:
  void *map_ = nullptr;
  std::size_t map_size_ = 0;
  std::string copy_;
  std::string_view view_;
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
