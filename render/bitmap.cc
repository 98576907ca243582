#include "render/bitmap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace panelora {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// From this size on, a buffer takes whole huge pages of its own. A fresh
// 4 KiB page costs a fault (some 15 us each where the machine is virtual:
// 500 of them for a 1024x500 canvas); a huge page, one fault for 512 of them.
constexpr std::size_t kHugePageBuffer = kHugePageBufferBytes;
// Buffers from this size on come from the heap, aligned to huge pages (their
// inner huge pages marked as such); smaller ones of kHugePageBuffer and more
// are mappings of their own, given back when freed, so that their rounding up
// to whole huge pages neither stays in the heap nor breaks it up.
constexpr std::size_t kLargeBuffer = 2 * kHugePage;

std::size_t wholeHugePages(std::size_t bytes) {
  if (bytes > SIZE_MAX - kHugePage) throw std::bad_alloc();
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

#ifdef __linux__
bool ownMapping(std::size_t bytes) { return bytes >= kHugePageBuffer && bytes < kLargeBuffer; }
#else
bool ownMapping(std::size_t) { return false; }
#endif

// Large buffers freed lately, kept for reuse: the next buffer of the same size
// (the next canvas of a group, the next decode of a screenshot of that size)
// takes pages that are already mapped instead of fresh ones the kernel must
// fault in and clear. At most kKeptBuffers buffers of kKeptBytes in all.
constexpr std::size_t kKeptBuffers = 2;
constexpr std::size_t kKeptBytes = std::size_t{96} << 20;

struct KeptBuffer {
  void* memory;
  std::size_t bytes;
};

class KeptBuffers {
 public:
  // A kept buffer of exactly `bytes`, or nullptr.
  void* take(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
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
  void give(void* memory, std::size_t bytes) noexcept {
    std::array<KeptBuffer, kKeptBuffers + 1> released;
    std::size_t releasedCount = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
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
  // Under the lock.
  KeptBuffer removeOldest() {
    KeptBuffer oldest = kept_[0];
    std::copy(kept_.begin() + 1, kept_.begin() + count_, kept_.begin());
    --count_;
    held_ -= oldest.bytes;
    return oldest;
  }

  std::mutex mutex_;
  std::array<KeptBuffer, kKeptBuffers> kept_{};  // oldest first
  std::size_t count_ = 0;
  std::size_t held_ = 0;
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
#ifdef __linux__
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
    madvise(memory, mapped, MADV_HUGEPAGE);  // only a hint
    return memory;
  }
#endif
  if (bytes < kLargeBuffer) return ::operator new(bytes);
  if (void* memory = keptBuffers().take(bytes)) return memory;
  // Whole huge pages, so that the last part of the buffer is one too.
  const std::size_t reserved = wholeHugePages(bytes);
  void* memory = ::operator new (reserved, std::align_val_t{kHugePage});
#ifdef __linux__
  // Only a hint: the kernel may ignore it, and nothing else depends on it.
  madvise(memory, reserved, MADV_HUGEPAGE);
#endif
  return memory;
}

void freePixelMemory(void* memory, std::size_t bytes) noexcept {
#ifdef __linux__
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

}  // namespace panelora
