// Format registry: one entry per image format name, owned by the registry.
#include "registry.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// An entry and the texts its C view points at.
struct Entry {
  PixoraInfo info{};
  std::string name, description, module;

  // Run again after changing any of the strings, since assignment can move their storage. Empty
  // optional texts show as null.
  void point_view_at_texts() {
    info.name = name.c_str();
    info.description = description.empty() ? nullptr : description.c_str();
    info.module = module.empty() ? nullptr : module.c_str();
  }
};

// Entries sit behind unique_ptr so that the addresses of their views stay fixed when ownership
// moves from pending to formats.
struct Registry {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<Entry>> formats;
  std::map<const PixoraInfo *, std::unique_ptr<Entry>> pending;  // made, not yet registered
};

Registry &registry() {
  static Registry instance;
  return instance;
}

}  // namespace

namespace pixora {

// Null becomes the empty key, which no entry can have because SetPixoraInfo rejects empty names.
std::string format_key(const char *name) {
  std::string key = name == nullptr ? std::string() : std::string(name);
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return key;
}

// The lock covers the lookup only; the result is valid until that name is unregistered or
// registered again.
const PixoraInfo *find_format(const std::string &key) {
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  const auto found = r.formats.find(key);
  return found == r.formats.end() ? nullptr : &found->second->info;
}

}  // namespace pixora

// The new entry stays invisible to lookups until RegisterPixoraInfo takes it; the caller fills in
// the view in between.
extern "C" PixoraInfo *SetPixoraInfo(const char *name) {
  if (name == nullptr || *name == '\0') return nullptr;
  try {
    auto entry = std::make_unique<Entry>();
    entry->name = pixora::format_key(name);
    entry->info.signature = PixoraSignature;
    entry->point_view_at_texts();
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    // Taken before the move, which leaves entry null.
    PixoraInfo *view = &entry->info;
    r.pending.emplace(view, std::move(entry));
    return view;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

extern "C" PixoraInfo *RegisterPixoraInfo(PixoraInfo *entry_view) {
  if (entry_view == nullptr || entry_view->signature != PixoraSignature) return nullptr;
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  // Matching by address accepts only views made by SetPixoraInfo, and each just once: a second
  // call with the same view returns null.
  const auto pending = r.pending.find(entry_view);
  if (pending == r.pending.end()) return nullptr;
  std::unique_ptr<Entry> entry = std::move(pending->second);
  r.pending.erase(pending);
  // The module set these fields to its own strings; keep copies so that the
  // entry never points into a module that has been closed.
  entry->description = entry_view->description ? entry_view->description : "";
  entry->module = entry_view->module ? entry_view->module : "";
  // Also resets info.name to the registry's own key, whatever the module stored there.
  entry->point_view_at_texts();
  PixoraInfo *view = &entry->info;
  // A name registered twice keeps the later entry; the earlier one is destroyed, along with its
  // view.
  r.formats[entry->name] = std::move(entry);
  return view;
}

extern "C" unsigned int UnregisterPixoraInfo(const char *name) {
  Registry &r = registry();
  std::lock_guard guard(r.lock);
  return r.formats.erase(pixora::format_key(name)) > 0 ? 1 : 0;
}

// Looks up, loads the module on a miss, then looks up again. The registry lock must not be held
// across the load, because the module's register entry takes it and it is not recursive.
extern "C" const PixoraInfo *GetPixoraInfo(const char *name, ExceptionInfo *exception) {
  const std::string key = pixora::format_key(name);
  if (key.empty()) return nullptr;
  if (const PixoraInfo *info = pixora::find_format(key)) return info;
  if (LoadPixoraModule(key.c_str(), exception) == 0) return nullptr;
  const PixoraInfo *info = pixora::find_format(key);
  // The module loaded, yet no entry has this name, for example because it registered another one.
  if (info == nullptr)
    ThrowLoggedException(exception, ModuleError,
                         GetLocaleMessageFromID(PixoraMsgNoDecoderForFormat), key.c_str(),
                         "pixora/registry", "GetPixoraInfo", __LINE__);
  return info;
}
