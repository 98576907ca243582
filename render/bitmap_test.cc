#include "render/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "base/platform.h"

namespace panelora {
namespace {

bool allPixels(const Bitmap& bitmap, std::uint32_t value) {
  return std::all_of(bitmap.pixels.begin(), bitmap.pixels.end(),
                     [value](std::uint32_t p) { return p == value; });
}

// Large pixel buffers are kept after use and handed out again: whatever a
// bitmap gets, it has its own size, may be written to its end, and is clear
// when made transparent, never showing what an earlier one held.
TEST(PixelMemoryTest, LargeBitmapsAfterOthersHaveTheirSizeAndAreClear) {
  const int side = 2048;  // 16 MiB
  struct Size {
    int width, height;
  } const sizes[] = {{side, side}, {side, side}, {side, side / 2}, {side, side + 1}, {side, side}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
    {
      Bitmap used(size.width, size.height, Bitmap::unset);
      ASSERT_EQ(used.pixels.size(), std::size_t(size.width) * size.height);
      std::fill(used.pixels.begin(), used.pixels.end(), 0xFFFF00FFu);
      EXPECT_TRUE(allPixels(used, 0xFFFF00FFu));
    }
    Bitmap clear(size.width, size.height);
    ASSERT_EQ(clear.pixels.size(), std::size_t(size.width) * size.height);
    EXPECT_TRUE(allPixels(clear, 0));
  }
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
#if PANELORA_LINUX_CALLS
    EXPECT_EQ(pixelMemoryBytes(c.bytes), c.onLinux) << c.bytes;
#else
    EXPECT_EQ(pixelMemoryBytes(c.bytes), c.elsewhere) << c.bytes;
#endif
  }

  for (int side : {512, 600, 1000, 1100}) {  // 1 MiB, 1.4 MiB, 3.8 MiB, 4.6 MiB
    SCOPED_TRACE(side);
    Bitmap used(side, side, Bitmap::unset);
#if PANELORA_LINUX_CALLS
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(used.pixels.data()) % (2 * kMiB), 0u);
#endif
    std::fill(used.pixels.begin(), used.pixels.end(), 0xFF00FF00u);
    EXPECT_EQ(used.pixels.back(), 0xFF00FF00u);
    Bitmap clear(side, side);
    EXPECT_TRUE(allPixels(clear, 0));
  }
}

}  // namespace
}  // namespace panelora
