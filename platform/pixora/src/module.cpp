// Coder module loader: finds <tag>.so in the module path and calls its
// Register<TAG>Image entry.
#include "registry.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#ifndef PIXORA_DEFAULT_MODULE_DIR
// Used when neither SetPixoraModulePath nor the environment gives a path; a build may define its
// own, and it may be a colon-separated list.
#define PIXORA_DEFAULT_MODULE_DIR "/usr/local/lib/pixora/coders"
#endif

namespace {

using EntryPoint = void (*)();

// The handle stays open while the module's decoders may be called. unregister is null when the
// module has no such entry.
struct LoadedModule {
  void *handle = nullptr;
  EntryPoint unregister = nullptr;
};

struct Loader {
  std::recursive_mutex lock;  // a module's register entry may look up formats
  std::string path;           // set by SetPixoraModulePath; empty: not set
  std::map<std::string, LoadedModule> modules;
};

Loader &loader() {
  static Loader instance;
  return instance;
}

// Tags become file and symbol names; anything but letters and digits could
// walk out of the module directory.
bool valid_tag(const std::string &tag) {
  if (tag.empty() || tag.size() > 32) return false;
  for (unsigned char c : tag)
    if (!std::isalnum(c)) return false;
  return true;
}

// Call with the loader lock held, since it reads path. An empty environment variable counts as
// unset.
std::string search_path(const Loader &state) {
  if (!state.path.empty()) return state.path;
  if (const char *env = std::getenv("PIXORA_MODULE_PATH"); env != nullptr && *env != '\0')
    return env;
  return PIXORA_DEFAULT_MODULE_DIR;
}

// Empty parts are dropped: "a::b" gives "a" and "b". Clamping npos to the size makes the last part
// end the loop, because start then passes the size.
std::vector<std::string> split_dirs(const std::string &path) {
  std::vector<std::string> dirs;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find(':', start), path.size());
    if (end > start) dirs.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

bool is_regular_file(const std::string &file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void report_load_failure(ExceptionInfo *exception, const std::string &what) {
  ThrowLoggedException(exception, ModuleError, GetLocaleMessageFromID(PixoraMsgUnableToLoadModule),
                       what.c_str(), "pixora/module", "LoadPixoraModule", __LINE__);
}

}  // namespace

// Affects later loads only; modules already loaded stay. Null or "" goes back to the environment
// or the default.
extern "C" void SetPixoraModulePath(const char *path) {
  Loader &state = loader();
  std::lock_guard guard(state.lock);
  state.path = path == nullptr ? "" : path;
}

extern "C" unsigned int LoadPixoraModule(const char *tag_text, ExceptionInfo *exception) {
  const std::string tag = pixora::format_key(tag_text);
  if (!valid_tag(tag)) {
    report_load_failure(exception, tag_text == nullptr ? "(null)" : tag_text);
    return 0;
  }
  Loader &state = loader();
  std::lock_guard guard(state.lock);
  if (state.modules.count(tag) != 0) return 1;

  std::string file_name;
  for (char c : tag) file_name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  file_name += ".so";

  std::string last_error = file_name + " not found in " + search_path(state);
  for (const std::string &dir : split_dirs(search_path(state))) {
    const std::string file = dir + "/" + file_name;
    if (!is_regular_file(file)) continue;
    // RTLD_NOW makes an unresolved function fail here, where the next directory can still be
    // tried, and not at the first call. RTLD_LOCAL keeps one module's symbols from satisfying
    // another's.
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char *why = dlerror();
      last_error = why != nullptr ? why : file;
      continue;
    }
    // POSIX guarantees that object pointers from dlsym convert to functions.
    auto register_entry =
        reinterpret_cast<EntryPoint>(dlsym(handle, ("Register" + tag + "Image").c_str()));
    auto unregister_entry =
        reinterpret_cast<EntryPoint>(dlsym(handle, ("Unregister" + tag + "Image").c_str()));
    if (register_entry == nullptr) {
      last_error = file + ": no Register" + tag + "Image entry";
      dlclose(handle);
      continue;
    }
    // Runs under the loader lock, which is why that lock is recursive.
    register_entry();
    state.modules[tag] = LoadedModule{handle, unregister_entry};
    return 1;
  }
  // Only the last candidate's error is reported; the "not found" text remains when no directory
  // held the file.
  report_load_failure(exception, last_error);
  return 0;
}

extern "C" void UnloadPixoraModules(void) {
  Loader &state = loader();
  std::lock_guard guard(state.lock);
  for (auto &[tag, module] : state.modules) {
    // Must come before dlclose, which may unmap the function's code.
    if (module.unregister != nullptr) module.unregister();
    dlclose(module.handle);
  }
  state.modules.clear();
}
