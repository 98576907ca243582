// Bitmap: a decoded or rendered image in memory, shared and immutable once made.
//
// Pixels are 32-bit premultiplied ARGB in native byte order (0xAARRGGBB read as
// a uint32_t), rows top to bottom with no padding: exactly Cairo's
// CAIRO_FORMAT_ARGB32 layout with stride width * 4, so a Bitmap can be drawn
// by Cairo without copying. Hand out BitmapRef; never change pixels after sharing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace panelora {

// Memory for pixel buffers: from 4 MiB on (on Linux, from 1 MiB on) whole
// 2 MiB pages, aligned and marked for huge pages on Linux, so that the first
// touch of a canvas or decoded image takes a fault per 2 MiB instead of one
// per 4 KiB. Buffers from 1 to 4 MiB are mappings of their own, given back
// when freed; larger ones come from the heap, and the last two freed (96 MiB
// at most) are kept, so that the next buffer of the same size reuses their
// pages. Smaller buffers come from operator new as usual. Thread-safe.
void* allocatePixelMemory(std::size_t bytes);
// The size from which a buffer takes whole huge pages everywhere it can: a
// scratch buffer used again and again is best made at least this large.
inline constexpr std::size_t kHugePageBufferBytes = std::size_t{1} << 20;
void freePixelMemory(void* memory, std::size_t bytes) noexcept;
// What a buffer of `bytes` from allocatePixelMemory takes from the system.
std::size_t pixelMemoryBytes(std::size_t bytes);

// The allocator of pixel buffers: large ones from allocatePixelMemory, and
// new elements of trivial types left uninitialised when no value is given
// (resize(n), vector(n)), so that a buffer about to be written in full is
// not first filled with zeros: for a canvas of tens of megabytes that fill
// costs as much as the drawing.
template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) { return static_cast<T*>(allocatePixelMemory(count * sizeof(T))); }
  void deallocate(T* memory, std::size_t count) noexcept { freePixelMemory(memory, count * sizeof(T)); }
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
  template <typename U>
  friend bool operator==(const PixelAllocator&, const PixelAllocator<U>&) noexcept {
    return true;
  }
};

using PixelBuffer = std::vector<std::uint32_t, PixelAllocator<std::uint32_t>>;

struct Bitmap {
  int width = 0;
  int height = 0;
  PixelBuffer pixels;  // width * height, premultiplied ARGB

  // Tells the constructor to leave the pixels unset, for a writer that sets
  // every one of them before anything reads them.
  struct Unset {};
  static constexpr Unset unset{};

  Bitmap() = default;
  // A transparent bitmap.
  Bitmap(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}
  Bitmap(int w, int h, Unset) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  int stride() const { return width * 4; }
};

using BitmapRef = std::shared_ptr<const Bitmap>;

}  // namespace panelora
