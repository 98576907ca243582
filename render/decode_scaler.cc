// ScaledBitmapWriter and cappedSize: separable Lanczos-3 resampling of
// premultiplied ARGB rows as they arrive, and orientation on output.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "render/image_decode.h"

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

namespace {

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1;
  if (x >= 3) return 0;
  double px = std::numbers::pi * x;
  return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// Which source samples make up each target sample, and their weights.
struct Taps {
  std::vector<int> start;   // first source index per target index
  std::vector<int> count;   // number of source samples per target index
  std::vector<int> offset;  // into weights
  std::vector<float> weights;
  int maxCount = 0;
};

Taps makeTaps(int source, int target) {
  Taps taps;
  double scale = static_cast<double>(source) / target;
  double filterScale = std::max(scale, 1.0);
  double support = 3 * filterScale;
  taps.start.reserve(target);
  taps.count.reserve(target);
  taps.offset.reserve(target);
  taps.weights.reserve(static_cast<std::size_t>(target) * static_cast<std::size_t>(2 * support + 2));
  std::vector<double> w;  // one target index's weights before normalising
  for (int i = 0; i < target; ++i) {
    double centre = (i + 0.5) * scale;  // in source coordinates, pixel centres at j + 0.5
    // Source pixels whose centres lie strictly inside the filter's support.
    int first = std::max(0, static_cast<int>(std::floor(centre - support - 0.5)) + 1);
    int last = std::min(source - 1, static_cast<int>(std::ceil(centre + support - 0.5)) - 1);
    w.clear();
    double sum = 0;
    for (int j = first; j <= last; ++j) {
      double value = lanczos3((j + 0.5 - centre) / filterScale);
      w.push_back(value);
      sum += value;
    }
    // Every target index keeps its whole window [first, last], zero weights
    // included, so that windows only ever move forward.
    taps.start.push_back(first);
    taps.count.push_back(last - first + 1);
    taps.offset.push_back(static_cast<int>(taps.weights.size()));
    for (double value : w) taps.weights.push_back(static_cast<float>(sum != 0 ? value / sum : 0));
    taps.maxCount = std::max(taps.maxCount, taps.count.back());
  }
  return taps;
}

// Four channels (a, r, g, b) of one pixel, added and scaled together.
typedef float Pixel4 __attribute__((vector_size(16)));

std::uint32_t packPremultiplied(Pixel4 channels) {
  auto byte = [](float v, int limit) {
    // Lanczos overshoots a little at sharp edges: clamp, then round.
    return static_cast<int>(std::clamp(v, 0.0f, static_cast<float>(limit)) + 0.5f);
  };
  int a = byte(channels[0], 255);
  int r = byte(channels[1], a);
  int g = byte(channels[2], a);
  int b = byte(channels[3], a);
  return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
         static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

}  // namespace

struct ScaledBitmapWriter::Impl {
  int sourceWidth, sourceHeight, targetWidth, targetHeight;
  Orientation orientation;
  std::shared_ptr<Bitmap> out;
  std::vector<std::uint32_t> row;
  bool copying;  // same size: rows are placed as they come

  Taps horizontal, vertical;
  int ringSize = 0;
  std::vector<Pixel4> ring;      // ringSize rows of targetWidth pixels
  std::vector<Pixel4> unpacked;  // the current source row as floats
  std::vector<Pixel4> sum;       // one target row being accumulated
  std::vector<std::uint32_t> packed;
  int rowsReceived = 0;
  int rowsWritten = 0;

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

  void filterRowIntoRing() {
    for (int x = 0; x < sourceWidth; ++x) {
      std::uint32_t p = row[x];
      unpacked[x] = Pixel4{static_cast<float>(p >> 24), static_cast<float>((p >> 16) & 0xFF),
                           static_cast<float>((p >> 8) & 0xFF), static_cast<float>(p & 0xFF)};
    }
    Pixel4* dest = &ring[static_cast<std::size_t>(rowsReceived % ringSize) * targetWidth];
    for (int x = 0; x < targetWidth; ++x) {
      const float* w = &horizontal.weights[horizontal.offset[x]];
      const Pixel4* s = &unpacked[horizontal.start[x]];
      Pixel4 acc{0, 0, 0, 0};
      for (int k = 0; k < horizontal.count[x]; ++k) acc += w[k] * s[k];
      dest[x] = acc;
    }
  }

  // Writes every target row whose source rows have all arrived.
  void emitReadyRows() {
    while (rowsWritten < targetHeight &&
           vertical.start[rowsWritten] + vertical.count[rowsWritten] <= rowsReceived) {
      std::fill(sum.begin(), sum.end(), Pixel4{0, 0, 0, 0});
      const float* w = &vertical.weights[vertical.offset[rowsWritten]];
      for (int k = 0; k < vertical.count[rowsWritten]; ++k) {
        const Pixel4* src =
            &ring[static_cast<std::size_t>((vertical.start[rowsWritten] + k) % ringSize) * targetWidth];
        const float weight = w[k];
        for (int x = 0; x < targetWidth; ++x) sum[x] += weight * src[x];
      }
      for (int x = 0; x < targetWidth; ++x) packed[x] = packPremultiplied(sum[x]);
      place(packed.data(), rowsWritten);
      ++rowsWritten;
    }
  }
};

ScaledBitmapWriter::ScaledBitmapWriter(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                                       Orientation orientation)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.sourceWidth = sourceWidth;
  m.sourceHeight = sourceHeight;
  m.targetWidth = targetWidth;
  m.targetHeight = targetHeight;
  m.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  bool turned = m.orientation >= 5;
  // finish() hands the bitmap out only once every row has been placed.
  m.out = std::make_shared<Bitmap>(turned ? targetHeight : targetWidth, turned ? targetWidth : targetHeight,
                                   Bitmap::unset);
  m.row.assign(sourceWidth, 0);
  m.copying = sourceWidth == targetWidth && sourceHeight == targetHeight;
  if (!m.copying) {
    m.horizontal = makeTaps(sourceWidth, targetWidth);
    m.vertical = makeTaps(sourceHeight, targetHeight);
    m.ringSize = m.vertical.maxCount;
    m.ring.assign(static_cast<std::size_t>(m.ringSize) * targetWidth, Pixel4{0, 0, 0, 0});
    m.unpacked.assign(sourceWidth, Pixel4{0, 0, 0, 0});
    m.sum.assign(targetWidth, Pixel4{0, 0, 0, 0});
    m.packed.assign(targetWidth, 0);
  }
}

ScaledBitmapWriter::~ScaledBitmapWriter() = default;

std::uint32_t* ScaledBitmapWriter::rowBuffer() { return impl_->row.data(); }

void ScaledBitmapWriter::pushRow() {
  Impl& m = *impl_;
  if (m.rowsReceived >= m.sourceHeight) return;
  if (m.copying) {
    m.place(m.row.data(), m.rowsReceived);
    ++m.rowsReceived;
    m.rowsWritten = m.rowsReceived;
    return;
  }
  m.filterRowIntoRing();
  ++m.rowsReceived;
  m.emitReadyRows();
}

BitmapRef ScaledBitmapWriter::finish() {
  Impl& m = *impl_;
  if (m.rowsReceived != m.sourceHeight || m.rowsWritten != m.targetHeight) return nullptr;
  return std::move(m.out);
}

}  // namespace panelora
