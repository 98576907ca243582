#include "base/memory.h"

#include <algorithm>
#include <array>
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc
#include <cstring>
#include <memory>
#include <new>

#include "base/platform.h"
#include "base/thread_annotations.h"

#if PANELORA_LINUX_CALLS
#include <sys/mman.h>
#endif
#if PANELORA_LINUX_CALLS && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace panelora {

void tuneAllocatorForServer() {
#if PANELORA_LINUX_CALLS && defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From this size on, pixel buffers come from the heap in whole huge pages;
// below it, from kHugePageBufferBytes on, they are mappings of their own, so
// that their rounding up to whole huge pages neither stays in the heap nor
// breaks it up.
constexpr std::size_t kLargeBuffer = 2 * kHugePage;
// Freed large buffers kept for the next one of the same size.
constexpr std::size_t kKeptBuffers = 2;
constexpr std::size_t kKeptBytes = std::size_t{96} << 20;

std::size_t wholeHugePages(std::size_t bytes) {
  if (bytes > SIZE_MAX - kHugePage) throw std::bad_alloc();
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

bool ownMapping(std::size_t bytes) {
  return PANELORA_LINUX_CALLS && bytes >= kHugePageBufferBytes && bytes < kLargeBuffer;
}

// Only a hint: the kernel may ignore it, and nothing depends on it.
void markForHugePages([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t bytes) {
#if PANELORA_LINUX_CALLS
  madvise(memory, bytes, MADV_HUGEPAGE);
#endif
}

void* fillUnset(void* memory, std::size_t bytes) {
  if (PANELORA_SANITIZED) std::memset(memory, kUnsetPixelByte, bytes);
  return memory;
}

struct KeptBuffer {
  void* memory;
  std::size_t bytes;
};

class KeptBuffers {
 public:
  // A kept buffer of exactly `bytes`, or nullptr.
  void* take(std::size_t bytes) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    for (std::size_t i = 0; i < count_; ++i) {
      if (kept_[i].bytes != bytes) continue;
      void* memory = kept_[i].memory;
      held_ -= bytes;
      std::copy(kept_.begin() + i + 1, kept_.begin() + count_, kept_.begin() + i);
      --count_;
      return memory;
    }
    return nullptr;
  }

  // Keeps `memory`, or frees it; frees the oldest kept ones beyond the
  // limits. Allocates nothing.
  void give(void* memory, std::size_t bytes) noexcept EXCLUDES(mutex_) {
    std::array<KeptBuffer, kKeptBuffers + 1> released;
    std::size_t releasedCount = 0;
    {
      MutexLock lock(mutex_);
      if (bytes > kKeptBytes) {
        released[releasedCount++] = {memory, bytes};
      } else {
        if (count_ == kKeptBuffers) released[releasedCount++] = removeOldest();
        kept_[count_++] = {memory, bytes};
        held_ += bytes;
        while (held_ > kKeptBytes) released[releasedCount++] = removeOldest();
      }
    }
    for (std::size_t i = 0; i < releasedCount; ++i)
      ::operator delete (released[i].memory, std::align_val_t{kHugePage});
  }

 private:
  KeptBuffer removeOldest() REQUIRES(mutex_) {
    KeptBuffer oldest = kept_[0];
    std::copy(kept_.begin() + 1, kept_.begin() + count_, kept_.begin());
    --count_;
    held_ -= oldest.bytes;
    return oldest;
  }

  Mutex mutex_;
  std::array<KeptBuffer, kKeptBuffers> kept_ GUARDED_BY(mutex_){};  // oldest first
  std::size_t count_ GUARDED_BY(mutex_) = 0;
  std::size_t held_ GUARDED_BY(mutex_) = 0;
};

// Never destroyed: buffers may be freed by other static objects' destructors.
KeptBuffers& keptBuffers() {
  static auto* buffers = new KeptBuffers;
  return *buffers;
}

}  // namespace

std::size_t pixelMemoryBytes(std::size_t bytes) {
  return ownMapping(bytes) || bytes >= kLargeBuffer ? wholeHugePages(bytes) : bytes;
}

void* allocatePixelMemory(std::size_t bytes) {
#if PANELORA_LINUX_CALLS
  if (ownMapping(bytes)) {
    const std::size_t mapped = wholeHugePages(bytes);
    // A huge page more, so that the buffer can start on a huge page boundary;
    // the ends are given back.
    void* region =
        mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(region);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) munmap(region, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + mapped), kHugePage - (aligned - start));
    void* memory = reinterpret_cast<void*>(aligned);
    markForHugePages(memory, mapped);
    return fillUnset(memory, bytes);
  }
#endif
  if (bytes < kLargeBuffer) return fillUnset(::operator new(bytes), bytes);
  if (void* memory = keptBuffers().take(bytes)) return fillUnset(memory, bytes);
  // Whole huge pages, so that the last part of the buffer is one too.
  const std::size_t reserved = wholeHugePages(bytes);
  void* memory = ::operator new (reserved, std::align_val_t{kHugePage});
  markForHugePages(memory, reserved);
  return fillUnset(memory, bytes);
}

void freePixelMemory(void* memory, std::size_t bytes) noexcept {
#if PANELORA_LINUX_CALLS
  if (ownMapping(bytes)) {
    munmap(memory, wholeHugePages(bytes));
    return;
  }
#endif
  if (bytes < kLargeBuffer) {
    ::operator delete(memory);
    return;
  }
  keptBuffers().give(memory, bytes);
}

std::uint8_t* threadScratch(std::size_t bytes) {
  struct Scratch {
    std::uint8_t* memory = nullptr;
    std::size_t bytes = 0;
    ~Scratch() {
      if (memory != nullptr) freePixelMemory(memory, this->bytes);
    }
  };
  thread_local Scratch scratch;
  if (scratch.bytes < bytes) {
    const std::size_t grown = std::max(bytes, kHugePageBufferBytes);
    auto* memory = static_cast<std::uint8_t*>(allocatePixelMemory(grown));
    if (scratch.memory != nullptr) freePixelMemory(scratch.memory, scratch.bytes);
    scratch.memory = memory;
    scratch.bytes = grown;
  }
  return scratch.memory;
}

}  // namespace panelora
