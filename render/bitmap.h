// Bitmap: a decoded or rendered image in memory, shared and immutable once made.
//
// Pixels are 32-bit premultiplied ARGB in native byte order (0xAARRGGBB read as
// a uint32_t), rows top to bottom with no padding: exactly Cairo's
// CAIRO_FORMAT_ARGB32 layout with stride width * 4, so a Bitmap can be drawn
// by Cairo without copying. Hand out BitmapRef; never change pixels after sharing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace panelora {

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // width * height, premultiplied ARGB

  Bitmap() = default;
  Bitmap(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {}
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  int stride() const { return width * 4; }
};

using BitmapRef = std::shared_ptr<const Bitmap>;

}  // namespace panelora
