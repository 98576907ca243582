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

#include "base/memory.h"

namespace panelora {

// The allocator of pixel buffers: from allocatePixelMemory (base/memory.h),
// and new elements of trivial types left uninitialised when no value is given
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
