// ReadMACImage on arbitrary bytes from memory, full read and ping, with the
// module registered directly instead of through the loader.
#include "mac.h"
#include "pixora/pixora.h"

#include <cstdint>
#include <cstdlib>

namespace {

DecoderHandler mac_decoder() {
  RegisterMACImage();
  ExceptionInfo exception;
  GetExceptionInfo(&exception);
  const PixoraInfo *info = GetPixoraInfo("MAC", &exception);
  DestroyExceptionInfo(&exception);
  if (info == nullptr || info->decoder == nullptr) std::abort();
  return info->decoder;
}

void decode_once(DecoderHandler decode, const std::uint8_t *data, size_t size, bool ping) {
  ImageInfo image_info;
  GetImageInfo(&image_info);
  image_info.blob = data;
  image_info.length = size;
  image_info.ping = ping ? 1 : 0;
  ExceptionInfo exception;
  GetExceptionInfo(&exception);
  Image *image = decode(&image_info, &exception);
  // Any picture that comes back has the format's fixed shape.
  if (image != nullptr && (image->columns != 576 || image->rows != 720 || image->colors != 2))
    std::abort();
  if (image == nullptr && exception.severity == UndefinedException) std::abort();
  DestroyImageList(image);
  DestroyExceptionInfo(&exception);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size) {
  static const DecoderHandler decode = mac_decoder();
  decode_once(decode, data, size, /*ping=*/false);
  if (size > 0 && (data[size - 1] & 1) != 0) decode_once(decode, data, size, /*ping=*/true);
  return 0;
}
