#include "render/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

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

// Buffers from 4 MiB on, and on Linux from 1 MiB on, take whole 2 MiB pages
// and start on one (the image cache counts them at that size); they may be
// written to the end, and transparent ones are clear.
TEST(PixelMemoryTest, MiddleSizedBuffersTakeWholeHugePages) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Case {
    std::size_t bytes, onLinux, elsewhere;
  } const cases[] = {{1000, 1000, 1000},
                     {kMiB - 4, kMiB - 4, kMiB - 4},
                     {kMiB, 2 * kMiB, kMiB},
                     {3 * kMiB + 4, 4 * kMiB, 3 * kMiB + 4},
                     {4 * kMiB, 4 * kMiB, 4 * kMiB},
                     {5 * kMiB + 4, 6 * kMiB, 6 * kMiB}};
  for (const Case& c : cases) {
#ifdef __linux__
    EXPECT_EQ(pixelMemoryBytes(c.bytes), c.onLinux) << c.bytes;
#else
    EXPECT_EQ(pixelMemoryBytes(c.bytes), c.elsewhere) << c.bytes;
#endif
  }

  for (int side : {512, 600, 1000, 1100}) {  // 1 MiB, 1.4 MiB, 3.8 MiB, 4.6 MiB
    SCOPED_TRACE(side);
    Bitmap used(side, side, Bitmap::unset);
#ifdef __linux__
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(used.pixels.data()) % (2 * kMiB), 0u);
#endif
    std::fill(used.pixels.begin(), used.pixels.end(), 0xFF00FF00u);
    EXPECT_EQ(used.pixels.back(), 0xFF00FF00u);
    Bitmap clear(side, side);
    EXPECT_TRUE(
        std::all_of(clear.pixels.begin(), clear.pixels.end(), [](std::uint32_t p) { return p == 0; }));
  }
}

}  // namespace
}  // namespace panelora
