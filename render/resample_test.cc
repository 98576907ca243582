#include "render/resample.h"

#include <gtest/gtest.h>

namespace panelora {
namespace {

Bitmap bitmapOf(int width, int height, PixelBuffer pixels) {
  Bitmap bitmap(width, height);
  bitmap.pixels = std::move(pixels);
  return bitmap;
}

TEST(ResampledTest, AveragesPremultipliedPixelsByCoveredArea) {
  struct Case {
    Bitmap source;
    int width, height;
    PixelBuffer expected;
  };
  for (const Case& c : {
           // Half transparent, half opaque blue: alpha and blue both average to 128.
           Case{bitmapOf(2, 1, {0xFF0000FF, 0x00000000}), 1, 1, {0x80000080}},
           // 3 to 2: the middle pixel is shared half and half.
           Case{bitmapOf(3, 1, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF}), 2, 1, {0xFFAA5500, 0xFF0055AA}},
           // 2 × 2 to 1 × 1 over both axes.
           Case{bitmapOf(2, 2, {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}), 1, 1, {0xFFBFBFBF}},
           // The same size is a copy.
           Case{bitmapOf(2, 1, {0x80402010, 0xFF00FF00}), 2, 1, {0x80402010, 0xFF00FF00}},
       }) {
    Bitmap result = resampled(c.source, c.width, c.height);
    EXPECT_EQ(result.width, c.width);
    EXPECT_EQ(result.height, c.height);
    EXPECT_EQ(result.pixels, c.expected);
  }
}

TEST(ResampledTest, LargeReductionKeepsTheMeanAndValidPremultipliedPixels) {
  // A fine checkerboard of opaque white and transparent pixels.
  Bitmap source(301, 199);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) source.pixels[y * source.width + x] = (x + y) % 2 ? 0xFFFFFFFF : 0;
  Bitmap result = resampled(source, 7, 5);
  for (std::uint32_t pixel : result.pixels) {
    std::uint32_t a = pixel >> 24;
    EXPECT_NEAR(a, 128, 2);
    EXPECT_LE((pixel >> 16) & 0xFF, a);
    EXPECT_LE(pixel & 0xFF, a);
  }
  EXPECT_EQ(resampled(source, 0, -3).width, 1);  // at least one pixel
}

}  // namespace
}  // namespace panelora
