// read_top: run-input file to topology record.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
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

// Whole file into memory; reads pipes as well as regular files.
std::string slurp(const char *fn) {
  const int fd = ::open(fn, O_RDONLY | O_CLOEXEC);
  if (fd < 0) kvs_fatal(errno, kSource, __LINE__, "Cannot open run input file '%s'", fn);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    kvs_fatal(0, kSource, __LINE__, "Run input file '%s' is a directory", fn);
  std::string text;
  std::size_t want = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 1 << 16;
  std::size_t used = 0;
  for (;;) {
    if (text.size() < used + 1) text.resize(std::max(want, 2 * text.size()));
    const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      kvs_fatal(errno, kSource, __LINE__, "Cannot read run input file '%s'", fn);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  text.resize(used);
  return text;
}

}  // namespace

extern "C" kvs_topology *read_top(const char *fn, int *version) {
  if (fn == nullptr) kvs_fatal(0, kSource, __LINE__, "No run input file name given");
  const std::string text = slurp(fn);
  auto top = std::make_unique<StoredTopology>();
  try {
    top->data = kvs::parse_run_input(text, fn);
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
