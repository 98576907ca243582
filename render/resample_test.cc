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

// Reducers making parts of the target's rows from the source rows those
// cover give, put together, resampled()'s result; so do the rows a reducer
// hands to a sink, each once, in order.
TEST(AreaReducerTest, PartsOfTheTargetPutTogetherGiveTheWholeReduction) {
  Bitmap source(37, 101);
  for (std::size_t i = 0; i < source.pixels.size(); ++i)
    source.pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u & 0xFFFFFF);
  struct Case {
    int width, height;
    std::vector<int> splits;  // target rows where a part begins
  };
  for (const Case& c : {Case{10, 30, {0, 15}}, Case{7, 33, {0, 1, 11, 32}}, Case{37, 101, {0, 50}},
                        Case{5, 200, {0, 99, 100}}}) {
    Bitmap whole = resampled(source, c.width, c.height);
    PixelBuffer joined;
    for (std::size_t p = 0; p < c.splits.size(); ++p) {
      int end = p + 1 < c.splits.size() ? c.splits[p + 1] : c.height;
      AreaReducer reducer(source.width, source.height, c.width, c.height, c.splits[p], end);
      for (int y = reducer.firstSourceRow(); y < reducer.endSourceRow(); ++y)
        reducer.addRow(source.pixels.data() + static_cast<std::size_t>(y) * source.width);
      Bitmap part = reducer.finish();
      ASSERT_EQ(part.height, end - c.splits[p]);
      joined.insert(joined.end(), part.pixels.begin(), part.pixels.end());
    }
    EXPECT_EQ(joined, whole.pixels) << c.width << "x" << c.height;

    PixelBuffer sunk;
    int nextRow = 0;
    AreaReducer reducer(source.width, source.height, c.width, c.height, 0, -1,
                        [&](int y, const std::uint32_t* row) {
                          EXPECT_EQ(y, nextRow++);
                          sunk.insert(sunk.end(), row, row + c.width);
                        });
    for (int y = 0; y < source.height; ++y) {
      EXPECT_FALSE(reducer.complete());
      reducer.addRow(source.pixels.data() + static_cast<std::size_t>(y) * source.width);
    }
    EXPECT_TRUE(reducer.complete());
    EXPECT_EQ(sunk, whole.pixels) << c.width << "x" << c.height << " through a sink";
    EXPECT_TRUE(reducer.finish().pixels.empty());
  }
}

}  // namespace
}  // namespace panelora
