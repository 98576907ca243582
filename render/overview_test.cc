#include "render/overview.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <thread>

namespace panelora {
namespace {

// ---- Layout ----

TEST(OverviewLayoutTest, ColumnsGiveTheLargestTilesInASquare) {
  struct Case {
    const char* what;
    int screenWidth, screenHeight;
    std::size_t count;
    int longest;
    int columns, rows, tileWidth, tileHeight, gap, width, height;
  };
  for (const Case& c : {
           Case{"ten phones: two rows of five", 1320, 2868, 10, 1600, 5, 2, 310, 674, 8, 1600, 1372},
           Case{"ten phones, smallest size", 1320, 2868, 10, 200, 5, 2, 30, 65, 8, 200, 154},
           Case{"seven phones: four and three", 1320, 2868, 7, 1600, 4, 2, 362, 787, 8, 1488, 1600},
           Case{"five phones: three and two, larger than a row of five", 1320, 2868, 5, 1600, 3, 2, 362, 787,
                8, 1118, 1600},
           Case{"four phones share a row", 1320, 2868, 4, 1600, 4, 1, 390, 847, 8, 1600, 863},
           Case{"ten tablets: rows of four", 2064, 2752, 10, 1600, 4, 3, 390, 520, 8, 1600, 1592},
           Case{"ten landscape screens: rows of three", 2880, 1800, 10, 1600, 3, 4, 520, 325, 10, 1600, 1350},
           Case{"ten banners: rows of two", 1024, 500, 10, 1600, 2, 5, 624, 305, 12, 1284, 1600},
           Case{"three landscape screens stack", 1920, 1080, 3, 1600, 1, 3, 905, 509, 18, 941, 1600},
           Case{"thirty phones: six columns", 1320, 2868, 30, 1600, 6, 5, 142, 309, 8, 908, 1600},
           // Never enlarged: full-size tiles, the image no larger than they need.
           Case{"one small banner", 1024, 500, 1, 1600, 1, 1, 1024, 500, 20, 1064, 540},
           Case{"small screens", 300, 600, 3, 2000, 3, 1, 300, 600, 8, 932, 616},
           // Too many to fit at a pixel each: the squarest grid, past the size.
           Case{"three thousand phones", 1320, 2868, 3000, 200, 55, 55, 1, 2, 8, 503, 558},
       }) {
    SCOPED_TRACE(c.what);
    OverviewLayout layout = overviewLayout(c.screenWidth, c.screenHeight, c.count, c.longest);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_EQ(layout.rows, c.rows);
    EXPECT_EQ(layout.tileWidth, c.tileWidth);
    EXPECT_EQ(layout.tileHeight, c.tileHeight);
    EXPECT_EQ(layout.gap, c.gap);
    EXPECT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.height, c.height);
  }
}

// Whatever the sizes: tiles in order, left to right then down, evenly apart,
// inside the image with at least a gap around them, and the longer side
// exactly the size asked for unless the tiles are at full size.
TEST(OverviewLayoutTest, TilesSitInOrderAGapApartInsideTheImage) {
  for (auto [w, h] : {std::pair{1320, 2868}, std::pair{2064, 2752}, std::pair{2880, 1800},
                      std::pair{1024, 500}, std::pair{3840, 2160}}) {
    for (std::size_t count : {1, 2, 3, 5, 6, 8, 10, 11}) {
      for (int longest : {200, 900, 1600, 2000}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(count) + " at " +
                     std::to_string(longest));
        OverviewLayout l = overviewLayout(w, h, count, longest);
        if (l.tileWidth < w) {
          EXPECT_EQ(std::max(l.width, l.height), longest);
        } else {
          EXPECT_EQ(l.tileWidth, w);
          EXPECT_LE(std::max(l.width, l.height), longest);
        }
        EXPECT_LE(l.columns, 5);
        EXPECT_EQ(static_cast<std::size_t>(l.rows), (count + l.columns - 1) / l.columns);
        EXPECT_NEAR(double(l.tileHeight) / l.tileWidth, double(h) / w, 1.0 / l.tileWidth);
        EXPECT_EQ(l.gap, std::max(8, int(l.tileWidth * 0.02 + 0.5)));
        EXPECT_GE(l.left, l.gap);
        EXPECT_GE(l.top, l.gap);
        for (std::size_t i = 0; i < count; ++i) {
          EXPECT_EQ(l.tileX(i), l.left + int(i % l.columns) * (l.tileWidth + l.gap)) << i;
          EXPECT_EQ(l.tileY(i), l.top + int(i / l.columns) * (l.tileHeight + l.gap)) << i;
        }
        std::size_t last = count - 1;
        EXPECT_GE(l.width - (l.tileX(std::min<std::size_t>(l.columns, count) - 1) + l.tileWidth), l.gap);
        EXPECT_GE(l.height - (l.tileY(last) + l.tileHeight), l.gap);
      }
    }
  }
}

// ---- Placing screens ----

Bitmap solid(int width, int height, std::uint32_t argb) {
  Bitmap bitmap(width, height);
  std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), argb);
  return bitmap;
}

std::array<int, 3> rgbAt(const std::vector<std::uint8_t>& rgb, int width, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

TEST(OverviewTest, ScreensFillTheirTilesOnGrey) {
  // Seven screens of 200 x 400: rows of four and three, the last cell empty.
  const std::array<std::uint32_t, 7> colours{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                             0xFF00FFFF, 0xFFFF00FF, 0xFF000000};
  Overview overview(overviewLayout(200, 400, colours.size(), 600));
  const OverviewLayout& l = overview.layout();
  ASSERT_EQ(l.columns, 4);
  ASSERT_LT(l.tileWidth, 200);
  std::vector<std::thread> threads;  // each tile from a thread of its own
  for (std::size_t i = 0; i < colours.size(); ++i)
    threads.emplace_back([&, i] { EXPECT_TRUE(overview.place(i, solid(200, 400, colours[i]))); });
  for (std::thread& thread : threads) thread.join();

  const std::array<int, 3> grey{0xE5, 0xE5, 0xE5};
  const std::vector<std::uint8_t>& rgb = overview.rgb();
  ASSERT_EQ(rgb.size(), std::size_t(l.width) * l.height * 3);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const std::array<int, 3> colour{int(colours[i] >> 16 & 0xFF), int(colours[i] >> 8 & 0xFF),
                                    int(colours[i] & 0xFF)};
    const int x = l.tileX(i), y = l.tileY(i);
    // Every corner of the tile is the screen's; just outside it, the background.
    EXPECT_EQ(rgbAt(rgb, l.width, x, y), colour) << i;
    EXPECT_EQ(rgbAt(rgb, l.width, x + l.tileWidth - 1, y + l.tileHeight - 1), colour) << i;
    EXPECT_EQ(rgbAt(rgb, l.width, x - 1, y), grey) << i;
    EXPECT_EQ(rgbAt(rgb, l.width, x + l.tileWidth, y + l.tileHeight - 1), grey) << i;
    EXPECT_EQ(rgbAt(rgb, l.width, x, y + l.tileHeight), grey) << i;
  }
  EXPECT_EQ(rgbAt(rgb, l.width, l.tileX(7) + l.tileWidth / 2, l.tileY(7) + l.tileHeight / 2), grey);

  // The JPEG has the layout's size and shows the same.
  std::optional<std::string> jpeg = overview.jpeg();
  ASSERT_TRUE(jpeg);
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  auto* data = reinterpret_cast<const unsigned char*>(jpeg->data());
  ASSERT_EQ(tjDecompressHeader3(handle, data, jpeg->size(), &width, &height, &subsampling, &colorspace), 0);
  EXPECT_EQ(width, l.width);
  EXPECT_EQ(height, l.height);
  std::vector<std::uint8_t> decoded(std::size_t(width) * height * 3);
  ASSERT_EQ(tjDecompress2(handle, data, jpeg->size(), decoded.data(), width, 0, height, TJPF_RGB, 0), 0);
  tjDestroy(handle);
  for (std::size_t i : {0, 2, 6}) {
    std::array<int, 3> middle =
        rgbAt(decoded, width, l.tileX(i) + l.tileWidth / 2, l.tileY(i) + l.tileHeight / 2);
    EXPECT_NEAR(middle[0], int(colours[i] >> 16 & 0xFF), 6) << i;
    EXPECT_NEAR(middle[1], int(colours[i] >> 8 & 0xFF), 6) << i;
    EXPECT_NEAR(middle[2], int(colours[i] & 0xFF), 6) << i;
  }
  EXPECT_NEAR(rgbAt(decoded, width, 2, 2)[0], 0xE5, 3);
}

}  // namespace
}  // namespace panelora
