// Exception records and the message table.
#include "pixora/pixora.h"

#include <cstdlib>
#include <cstring>

namespace {

// Each record owns heap copies of its four texts, so callers may pass short-lived strings.
// GetExceptionInfo must come first: it nulls the pointers that are later freed and sets the
// signature without which ThrowLoggedException ignores the record. A failed copy leaves a null
// text while the severity is still recorded, so readers must accept null texts.
char *copy_text(const char *text) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(std::malloc(length));
  if (copy != nullptr) std::memcpy(copy, text, length);
  return copy;
}

void release_texts(ExceptionInfo *exception) {
  std::free(exception->reason);
  std::free(exception->description);
  std::free(exception->module);
  std::free(exception->function);
  // Nulling the pointers lets a record be released again or refilled without a double free.
  exception->reason = exception->description = nullptr;
  exception->module = exception->function = nullptr;
}

struct Message {
  long id;
  const char *text;
};

constexpr Message kMessages[] = {
    {PixoraMsgImproperImageHeader, "Improper image header"},
    {PixoraMsgUnexpectedEndOfFile, "Unexpected end-of-file"},
    {PixoraMsgUnableToOpenBlob, "Unable to open blob"},
    {PixoraMsgMemoryAllocationFailed, "Memory allocation failed"},
    {PixoraMsgUnableToLoadModule, "Unable to load coder module"},
    {PixoraMsgNoDecoderForFormat, "No decoder for this image format"},
};

}  // namespace

// Old contents are overwritten, not freed, so a filled record must go through DestroyExceptionInfo
// first.
extern "C" void GetExceptionInfo(ExceptionInfo *exception) {
  if (exception == nullptr) return;
  *exception = ExceptionInfo{};
  exception->signature = PixoraSignature;
}

extern "C" void DestroyExceptionInfo(ExceptionInfo *exception) {
  if (exception == nullptr) return;
  release_texts(exception);
  // The signature is kept, so the emptied record can take new exceptions.
  exception->severity = UndefinedException;
  exception->line = 0;
}

extern "C" void ThrowLoggedException(ExceptionInfo *exception, ExceptionType severity,
                                     const char *reason, const char *description,
                                     const char *module, const char *function,
                                     unsigned long line) {
  if (exception == nullptr || exception->signature != PixoraSignature) return;
  // The first report of the worst problem is the one a caller needs to see.
  if (exception->severity != UndefinedException && severity < exception->severity) return;
  // The old texts go before the new ones are copied, so no argument may point into this record.
  release_texts(exception);
  exception->severity = severity;
  exception->reason = copy_text(reason);
  exception->description = copy_text(description);
  exception->module = copy_text(module);
  exception->function = copy_text(function);
  exception->line = line;
}

// The result is a string literal that the caller must not free or change.
extern "C" const char *GetLocaleMessageFromID(long message_id) {
  for (const Message &message : kMessages)
    if (message.id == message_id) return message.text;
  return "Unknown error";
}
