#include "render/resample.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace panelora {

namespace {

#if defined(__SSE2__)
// A pixel's four channels as floats, in memory order (blue, green, red,
// alpha on little-endian machines).
inline __m128 channelsOf(std::uint32_t pixel) {
  const __m128i zero = _mm_setzero_si128();
  __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(pixel));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}
#endif

}  // namespace

AreaReducer::Taps AreaReducer::areaTaps(int sourceSize, int targetSize) {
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

AreaReducer::AreaReducer(int sourceWidth, int sourceHeight, int width, int height, int firstRow, int endRow,
                         RowSink sink)
    : columns_(areaTaps(sourceWidth, width)),
      rows_(areaTaps(sourceHeight, height)),
      firstRow_(firstRow),
      endRow_(endRow < 0 ? height : endRow),
      firstSourceRow_(rows_.source[rows_.first[firstRow_]]),
      endSourceRow_(rows_.source[rows_.first[endRow_] - 1] + 1),
      sink_(std::move(sink)),
      // finish() hands it out only when every row is written
      target_(width, sink_ ? 1 : endRow_ - firstRow_, Bitmap::unset),
      line_(static_cast<std::size_t>(width) * 4),
      rowsAdded_(firstSourceRow_),
      nextRow_(firstRow_) {}

void AreaReducer::addRow(const std::uint32_t* source) {
  if (rowsAdded_ >= endSourceRow_) return;
  const int sourceRow = rowsAdded_++;
  const int width = target_.width;
  int x = 0;
#if defined(__SSE2__)
  // The four channels of a pixel at once, each summed in the same order and
  // with the same roundings as below, so that the results are the same.
  for (; x < width; ++x) {
    __m128 sum = _mm_setzero_ps();
    for (int c = columns_.first[x]; c < columns_.first[x + 1]; ++c)
      sum = _mm_add_ps(sum,
                       _mm_mul_ps(_mm_set1_ps(columns_.weight[c]), channelsOf(source[columns_.source[c]])));
    // Blue, green, red, alpha to alpha, red, green, blue.
    _mm_storeu_ps(line_.data() + 4 * x, _mm_shuffle_ps(sum, sum, _MM_SHUFFLE(0, 1, 2, 3)));
  }
#endif
  for (; x < width; ++x) {
    float a = 0, r = 0, g = 0, b = 0;
    for (int c = columns_.first[x]; c < columns_.first[x + 1]; ++c) {
      std::uint32_t pixel = source[columns_.source[c]];
      float w = columns_.weight[c];
      a += w * float(pixel >> 24);
      r += w * float((pixel >> 16) & 0xFF);
      g += w * float((pixel >> 8) & 0xFF);
      b += w * float(pixel & 0xFF);
    }
    float* out = line_.data() + 4 * x;
    out[0] = a, out[1] = r, out[2] = g, out[3] = b;
  }
  // The target rows this source row falls in are consecutive, from the
  // first unfinished one on; each gathers its taps in source order.
  for (int y = nextRow_; y < endRow_; ++y) {
    int firstTap = rows_.first[y], endTap = rows_.first[y + 1];
    if (firstTap < endTap && rows_.source[firstTap] > sourceRow) break;
    std::size_t index = static_cast<std::size_t>(y - nextRow_);
    while (sums_.size() <= index) sums_.emplace_back(line_.size(), 0.0f);
    std::vector<float>& sum = sums_[index];
    for (int t = firstTap; t < endTap; ++t) {
      if (rows_.source[t] != sourceRow) continue;
      float w = rows_.weight[t];
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += w * line_[i];
    }
  }
  // Rows whose last tap this was are complete.
  while (nextRow_ < endRow_) {
    int endTap = rows_.first[nextRow_ + 1];
    if (endTap > rows_.first[nextRow_] && rows_.source[endTap - 1] > sourceRow) break;
    if (sums_.empty()) sums_.emplace_back(line_.size(), 0.0f);
    emitRow(nextRow_++, sums_.front());
    sums_.pop_front();
  }
}

void AreaReducer::emitRow(int y, const std::vector<float>& sum) {
  const int width = target_.width;
  std::uint32_t* out = target_.pixels.data() + (sink_ ? 0 : static_cast<std::size_t>(y - firstRow_) * width);
  for (int x = 0; x < width; ++x) {
    const float* s = sum.data() + 4 * x;
    auto channel = [](float value, float limit) {
      return static_cast<std::uint32_t>(std::clamp(value + 0.5f, 0.0f, limit));
    };
    std::uint32_t a = channel(s[0], 255);
    // Premultiplied: no colour channel above alpha, whatever the rounding.
    out[x] = a << 24 | channel(s[1], float(a)) << 16 | channel(s[2], float(a)) << 8 | channel(s[3], float(a));
  }
  if (sink_) sink_(y, out);
}

Bitmap AreaReducer::finish() {
  if (!complete() || sink_) return Bitmap();
  return std::move(target_);
}

Bitmap resampled(const Bitmap& bitmap, int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (width == bitmap.width && height == bitmap.height) return bitmap;
  AreaReducer reducer(bitmap.width, bitmap.height, width, height);
  for (int y = 0; y < bitmap.height; ++y)
    reducer.addRow(bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width);
  return reducer.finish();
}

}  // namespace panelora
