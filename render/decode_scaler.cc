// ScaledBitmapWriter and cappedSize: rows reduced with the area filter of
// render/resample.h as they arrive, and oriented on output.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/image_decode.h"
#include "render/resample.h"

namespace panelora {

Size cappedSize(int width, int height, int maxSide) {
  int longer = std::max(width, height);
  if (longer <= maxSide) return {width, height};
  double factor = static_cast<double>(maxSide) / longer;
  auto scaled = [&](int side) {
    if (side == longer) return maxSide;
    return std::clamp(static_cast<int>(std::lround(side * factor)), 1, maxSide);
  };
  return {scaled(width), scaled(height)};
}

struct ScaledBitmapWriter::Impl {
  int sourceHeight, targetWidth, targetHeight;
  Orientation orientation;
  // The bitmap being written; for an upright reduction, the reducer's own.
  std::shared_ptr<Bitmap> out;
  std::vector<std::uint32_t> row;
  std::unique_ptr<AreaReducer> reducer;  // none when the sizes match
  int rowsReceived = 0;

  // Puts target row y (targetWidth pixels, not yet oriented) into `out`.
  void place(const std::uint32_t* pixels, int y) {
    const int w = targetWidth, h = targetHeight;
    Bitmap& b = *out;
    if (orientation == 1) {
      std::memcpy(&b.pixels[static_cast<std::size_t>(y) * b.width], pixels, sizeof(std::uint32_t) * w);
      return;
    }
    for (int x = 0; x < w; ++x) {
      int ox = x, oy = y;
      switch (orientation) {
        case 2:
          ox = w - 1 - x;
          break;
        case 3:
          ox = w - 1 - x;
          oy = h - 1 - y;
          break;
        case 4:
          oy = h - 1 - y;
          break;
        case 5:
          ox = y;
          oy = x;
          break;
        case 6:
          ox = h - 1 - y;
          oy = x;
          break;
        case 7:
          ox = h - 1 - y;
          oy = w - 1 - x;
          break;
        case 8:
          ox = y;
          oy = w - 1 - x;
          break;
        default:
          break;
      }
      b.pixels[static_cast<std::size_t>(oy) * b.width + ox] = pixels[x];
    }
  }
};

ScaledBitmapWriter::ScaledBitmapWriter(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                                       Orientation orientation)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.sourceHeight = sourceHeight;
  m.targetWidth = targetWidth;
  m.targetHeight = targetHeight;
  m.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  m.row.assign(sourceWidth, 0);
  const bool scaled = sourceWidth != targetWidth || sourceHeight != targetHeight;
  if (scaled && m.orientation == 1) {
    // The reducer's target is the bitmap.
    m.reducer = std::make_unique<AreaReducer>(sourceWidth, sourceHeight, targetWidth, targetHeight);
    return;
  }
  const bool turned = m.orientation >= 5;
  // finish() hands the bitmap out only once every row has been placed.
  m.out = std::make_shared<Bitmap>(turned ? targetHeight : targetWidth, turned ? targetWidth : targetHeight,
                                   Bitmap::unset);
  if (scaled)
    m.reducer = std::make_unique<AreaReducer>(sourceWidth, sourceHeight, targetWidth, targetHeight, 0, -1,
                                              [&m](int y, const std::uint32_t* row) { m.place(row, y); });
}

ScaledBitmapWriter::~ScaledBitmapWriter() = default;

std::uint32_t* ScaledBitmapWriter::rowBuffer() { return impl_->row.data(); }

void ScaledBitmapWriter::pushRow() {
  Impl& m = *impl_;
  if (m.rowsReceived >= m.sourceHeight) return;
  if (m.reducer)
    m.reducer->addRow(m.row.data());
  else
    m.place(m.row.data(), m.rowsReceived);
  ++m.rowsReceived;
}

BitmapRef ScaledBitmapWriter::finish() {
  Impl& m = *impl_;
  if (m.rowsReceived != m.sourceHeight) return nullptr;
  if (!m.out) {
    Bitmap reduced = m.reducer->finish();
    if (reduced.pixels.empty()) return nullptr;
    return std::make_shared<Bitmap>(std::move(reduced));
  }
  if (m.reducer && !m.reducer->complete()) return nullptr;
  return std::move(m.out);
}

}  // namespace panelora
