#include "render/bitmap.h"

#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace panelora {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBuffer = 2 * kHugePage;

}  // namespace

void* allocatePixelMemory(std::size_t bytes) {
  if (bytes < kLargeBuffer) return ::operator new(bytes);
  void* memory = ::operator new(bytes, std::align_val_t{kHugePage});
#ifdef __linux__
  // Only a hint: the kernel may ignore it, and nothing else depends on it.
  madvise(memory, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
  return memory;
}

void freePixelMemory(void* memory, std::size_t bytes) noexcept {
  if (bytes < kLargeBuffer)
    ::operator delete(memory);
  else
    ::operator delete(memory, std::align_val_t{kHugePage});
}

}  // namespace panelora
