// ReadImage: picks the decoder of a file's format and runs it.
#include "registry.hpp"

#include <cstdio>
#include <cstring>
#include <string>

// Uses the caller's format name or, failing that, the file name's extension, and lets
// GetPixoraInfo find the decoder, which may load a module.
extern "C" Image *ReadImage(const ImageInfo *image_info, ExceptionInfo *exception) {
  if (image_info == nullptr || image_info->signature != PixoraSignature) return nullptr;
  std::string format = image_info->format_name;
  if (format.empty()) {
    const char *dot = std::strrchr(image_info->filename, '.');
    const char *slash = std::strrchr(image_info->filename, '/');
    // A dot in a directory name does not count: "shots.d/photo" has no format, "shots.d/photo.png"
    // gives "png".
    if (dot != nullptr && (slash == nullptr || dot > slash)) format = dot + 1;
  }
  const PixoraInfo *info = GetPixoraInfo(format.c_str(), exception);
  if (info == nullptr || info->decoder == nullptr) {
    // For a non-empty name GetPixoraInfo has already reported the failure, so reporting here would
    // repeat it.
    if (info != nullptr || format.empty())
      ThrowLoggedException(exception, ModuleError,
                           GetLocaleMessageFromID(PixoraMsgNoDecoderForFormat),
                           image_info->filename, "pixora/read", "ReadImage", __LINE__);
    return nullptr;
  }
  Image *image = info->decoder(image_info, exception);
  if (image != nullptr) std::snprintf(image->format_name, sizeof image->format_name, "%s", info->name);
  return image;
}
