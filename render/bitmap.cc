#include "render/bitmap.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace panelora {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBuffer = 2 * kHugePage;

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

void* allocatePixelMemory(std::size_t bytes) {
  if (bytes < kLargeBuffer) return ::operator new(bytes);
  if (void* memory = keptBuffers().take(bytes)) return memory;
  void* memory = ::operator new (bytes, std::align_val_t{kHugePage});
#ifdef __linux__
  // Only a hint: the kernel may ignore it, and nothing else depends on it.
  madvise(memory, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
  return memory;
}

void freePixelMemory(void* memory, std::size_t bytes) noexcept {
  if (bytes < kLargeBuffer) {
    ::operator delete(memory);
    return;
  }
  keptBuffers().give(memory, bytes);
}

}  // namespace panelora
