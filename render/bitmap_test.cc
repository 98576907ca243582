#include "render/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace panelora {
namespace {

// Large pixel buffers are kept after use and handed out again for the same
// size; a transparent bitmap is transparent even when it gets a used buffer.
TEST(PixelMemoryTest, LargeBuffersAreReusedAndTransparentBitmapsStayClear) {
  const int side = 2048;  // 16 MiB
  const std::uint32_t* first = nullptr;
  {
    Bitmap used(side, side, Bitmap::unset);
    std::fill(used.pixels.begin(), used.pixels.end(), 0xFFFF00FFu);
    first = used.pixels.data();
  }
  Bitmap clear(side, side);
  EXPECT_EQ(clear.pixels.data(), first);  // the same pages again
  EXPECT_TRUE(std::all_of(clear.pixels.begin(), clear.pixels.end(), [](std::uint32_t p) { return p == 0; }));

  // Another size is not served from a kept buffer of this one.
  const std::uint32_t* kept = clear.pixels.data();
  clear = Bitmap();
  Bitmap other(side, side / 2, Bitmap::unset);
  EXPECT_NE(other.pixels.data(), kept);
}

}  // namespace
}  // namespace panelora
