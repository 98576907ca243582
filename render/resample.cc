#include "render/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace panelora {

namespace {

// Source pixels covering one target pixel along one axis, with weights that
// add up to 1.
struct Taps {
  std::vector<int> first;     // per target pixel: index of its first tap
  std::vector<int> source;    // per tap
  std::vector<float> weight;  // per tap
};

Taps areaTaps(int sourceSize, int targetSize) {
  Taps taps;
  taps.first.reserve(targetSize + 1);
  double step = double(sourceSize) / targetSize;
  for (int i = 0; i < targetSize; ++i) {
    taps.first.push_back(static_cast<int>(taps.source.size()));
    double begin = i * step, end = (i + 1) * step;
    int low = static_cast<int>(std::floor(begin));
    int high = std::min(sourceSize - 1, static_cast<int>(std::ceil(end)) - 1);
    for (int s = low; s <= high; ++s) {
      double overlap = std::min(end, s + 1.0) - std::max(begin, double(s));
      if (overlap <= 0) continue;
      taps.source.push_back(s);
      taps.weight.push_back(static_cast<float>(overlap / step));
    }
  }
  taps.first.push_back(static_cast<int>(taps.source.size()));
  return taps;
}

}  // namespace

Bitmap resampled(const Bitmap& bitmap, int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (width == bitmap.width && height == bitmap.height) return bitmap;
  Bitmap target(width, height, Bitmap::unset);  // every row is written below
  const Taps columns = areaTaps(bitmap.width, width);
  const Taps rows = areaTaps(bitmap.height, height);

  // One source row resampled across (kept while consecutive target rows
  // share it), and the target row being gathered; four floats per pixel.
  std::vector<float> line(static_cast<std::size_t>(width) * 4);
  std::vector<float> sum(static_cast<std::size_t>(width) * 4);
  int lineRow = -1;
  for (int y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (int t = rows.first[y]; t < rows.first[y + 1]; ++t) {
      int sourceRow = rows.source[t];
      if (sourceRow != lineRow) {
        const std::uint32_t* source =
            bitmap.pixels.data() + static_cast<std::size_t>(sourceRow) * bitmap.width;
        for (int x = 0; x < width; ++x) {
          float a = 0, r = 0, g = 0, b = 0;
          for (int c = columns.first[x]; c < columns.first[x + 1]; ++c) {
            std::uint32_t pixel = source[columns.source[c]];
            float w = columns.weight[c];
            a += w * float(pixel >> 24);
            r += w * float((pixel >> 16) & 0xFF);
            g += w * float((pixel >> 8) & 0xFF);
            b += w * float(pixel & 0xFF);
          }
          float* out = line.data() + 4 * x;
          out[0] = a, out[1] = r, out[2] = g, out[3] = b;
        }
        lineRow = sourceRow;
      }
      float w = rows.weight[t];
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += w * line[i];
    }
    std::uint32_t* out = target.pixels.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const float* s = sum.data() + 4 * x;
      auto channel = [](float value, float limit) {
        return static_cast<std::uint32_t>(std::clamp(value + 0.5f, 0.0f, limit));
      };
      std::uint32_t a = channel(s[0], 255);
      // Premultiplied: no colour channel above alpha, whatever the rounding.
      out[x] =
          a << 24 | channel(s[1], float(a)) << 16 | channel(s[2], float(a)) << 8 | channel(s[3], float(a));
    }
  }
  return target;
}

}  // namespace panelora
