// Raw memory for the C interface; C++ code inside the library uses RAII.
#include "pixora/pixora.h"

#include <cstdlib>

extern "C" void *PixoraMalloc(size_t size) {
  // A zero-byte request is a caller's size bug; answer it as a failure.
  return size == 0 ? nullptr : std::malloc(size);
}

extern "C" void PixoraFree(void *memory) { std::free(memory); }
