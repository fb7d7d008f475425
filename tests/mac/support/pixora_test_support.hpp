// Small RAII helpers for tests that drive the host library.
#pragma once

#include "pixora/pixora.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace pixora_test {

// Frees the whole list, so a handle must own the head image; unique_ptr skips the call when it
// holds null.
struct ImageListFree {
  void operator()(Image *image) const { DestroyImageList(image); }
};
using ImageHandle = std::unique_ptr<Image, ImageListFree>;

// Ties the library's init and destroy calls to scope. Copying is deleted because two destructors
// would otherwise destroy the same info.
class ExceptionRecord {
 public:
  ExceptionRecord() { GetExceptionInfo(&info_); }
  ~ExceptionRecord() { DestroyExceptionInfo(&info_); }
  ExceptionRecord(const ExceptionRecord &) = delete;
  ExceptionRecord &operator=(const ExceptionRecord &) = delete;
  ExceptionInfo *get() { return &info_; }
  ExceptionInfo *operator->() { return &info_; }

 private:
  ExceptionInfo info_{};
};

// The result borrows the bytes: blob points into the vector, so the vector must outlive the info
// and must not be resized while it is in use.
inline ImageInfo memory_image_info(const std::vector<unsigned char> &bytes,
                                   const char *name = "memory.mac") {
  ImageInfo info;
  GetImageInfo(&info);
  std::snprintf(info.filename, sizeof info.filename, "%s", name);
  std::snprintf(info.format_name, sizeof info.format_name, "MAC");
  info.blob = bytes.data();
  info.length = bytes.size();
  return info;
}

// A scratch directory removed with everything in it.
class TempDir {
 public:
  TempDir() {
    // The process id keeps parallel test processes apart, and the counter separates directories
    // within one process.
    path_ = std::filesystem::temp_directory_path() /
            ("pixora-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  std::string file(const std::string &name) const { return (path_ / name).string(); }

  std::string write(const std::string &name, const std::vector<unsigned char> &bytes) const {
    const std::string path = file(name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  static int &counter() {
    static int next = 0;
    return next;
  }
  std::filesystem::path path_;
};

}  // namespace pixora_test
