#include "render/blur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "base/work_pool.h"
#include "test_util.h"

namespace panelora {
namespace {

TEST(GaussianBoxWidthsTest, ThreeOddBoxesWithTheGaussiansVariance) {
  for (double sigma : {1.0, 2.5, 6.0, 17.3, 120.0}) {
    std::array<int, 3> widths = gaussianBoxWidths(sigma);
    double variance = 0;
    for (int w : widths) {
      EXPECT_EQ(w % 2, 1) << sigma;
      variance += (double(w) * w - 1) / 12;  // variance of a box of w pixels
    }
    EXPECT_NEAR(std::sqrt(variance), sigma, 0.1 * sigma + 0.3) << sigma;
  }
  EXPECT_EQ(gaussianBoxWidths(0.2), (std::array<int, 3>{1, 1, 1}));
  EXPECT_EQ(gaussianBoxWidths(-3), (std::array<int, 3>{1, 1, 1}));
  EXPECT_EQ(blurExtent(0), 0);
  EXPECT_EQ(blurExtent(-5), 0);
}

// Huge and infinite deviations blur as much as the largest one, with widths
// and extents that still fit an int (a cast of 1e300 to int is undefined).
TEST(GaussianBoxWidthsTest, HugeDeviationsAreHeldToTheLargest) {
  const std::array<int, 3> largest = gaussianBoxWidths(kMaxBlurSigma);
  for (int w : largest) EXPECT_GT(w, kMaxBlurSigma);
  for (double sigma : {2 * kMaxBlurSigma, 1e300, HUGE_VAL})
    EXPECT_EQ(gaussianBoxWidths(sigma), largest) << sigma;
  EXPECT_EQ(gaussianBoxWidths(std::nan("")), (std::array<int, 3>{1, 1, 1}));
  const int extent = blurExtent(2 * kMaxBlurSigma);
  EXPECT_GT(extent, 2 * kMaxBlurSigma);
  EXPECT_EQ(blurExtent(1e300), extent);
}

// A mask with its left half covered, blurred: across the edge it must follow
// the Gaussian's cumulative distribution.
TEST(BlurMaskTest, StepEdgeFollowsTheGaussian) {
  const int width = 200, height = 200;
  const double radius = 20, sigma = radius / 2;
  std::vector<std::uint8_t> mask(width * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < 100; ++x) mask[y * width + x] = 255;
  blurMask(mask.data(), width, height, width, radius);
  // Columns are pixel centres: the edge lies at x = 100, between columns 99 and 100.
  for (int x = 70; x < 130; ++x) {
    double distance = (x + 0.5 - 100) / sigma;
    double expected = 255 * 0.5 * std::erfc(distance / std::sqrt(2.0));
    EXPECT_NEAR(mask[100 * width + x], expected, 4) << x;  // far from the top and bottom
  }
  // The blur ends where blurExtent says.
  int extent = blurExtent(radius);
  EXPECT_EQ(mask[100 * width + 100 + extent], 0);
  EXPECT_GT(mask[100 * width + 100 + extent - 6], 0);
}

TEST(BlurMaskTest, SpreadsEvenlyAndKeepsTheAmountOfInk) {
  const int size = 81;
  std::vector<std::uint8_t> mask(size * size, 0);
  for (int y = 35; y < 46; ++y)
    for (int x = 35; x < 46; ++x) mask[y * size + x] = 255;
  long before = std::accumulate(mask.begin(), mask.end(), 0L);
  blurMask(mask.data(), size, size, size, 12);
  long after = std::accumulate(mask.begin(), mask.end(), 0L);
  EXPECT_NEAR(double(after), double(before), 0.02 * before);
  auto at = [&](int x, int y) { return mask[y * size + x]; };
  EXPECT_LT(at(40, 40), 255);
  for (int d : {3, 8, 14}) {
    EXPECT_EQ(at(40 + d, 40), at(40 - d, 40)) << d;
    EXPECT_EQ(at(40, 40 + d), at(40, 40 - d)) << d;
    EXPECT_NEAR(at(40, 40 + d), at(40 + d, 40), 1) << d;  // rounding differs by pass
    EXPECT_GT(at(40 + d, 40), at(40 + d + 3, 40)) << d;   // falling off outwards
  }
}

// Three box passes each way, written plainly: what blurMask must give
// whatever shortcuts it takes.
std::vector<std::uint8_t> plainBoxBlur(std::vector<std::uint8_t> mask, int width, int height, double radius) {
  auto pass = [&](int r, bool across) {
    std::vector<std::uint8_t> out(mask.size());
    int n = 2 * r + 1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint32_t sum = 0;
        for (int k = -r; k <= r; ++k) {
          int sx = across ? x + k : x, sy = across ? y : y + k;
          if (sx >= 0 && sx < width && sy >= 0 && sy < height) sum += mask[sy * width + sx];
        }
        out[y * width + x] = static_cast<std::uint8_t>((sum + n / 2) / n);
      }
    mask = out;
  };
  std::array<int, 3> widths = gaussianBoxWidths(radius / 2);
  for (int w : widths) pass(w / 2, true);
  for (int w : widths) pass(w / 2, false);
  return mask;
}

// A shadow's mask: a large rectangle with cut corners, so that most rows
// repeat. Blurred in parts on the pool's threads, and with the repeated
// rows taken as they are, it must match the plain blur exactly.
TEST(BlurMaskTest, LargeMasksMatchThePlainBlurExactly) {
  const int width = 700, height = 900;
  std::vector<std::uint8_t> mask(width * height, 0);
  for (int y = 40; y < height - 40; ++y) {
    int inset = std::max({0, 100 - y, y - (height - 101)});  // 60-pixel diagonal corners
    for (int x = 40 + inset; x < width - 40 - inset; ++x) mask[y * width + x] = 255;
  }
  std::vector<std::uint8_t> expected = plainBoxBlur(mask, width, height, 30);
  blurMask(mask.data(), width, height, width, 30, &testing::testWorkPool());
  EXPECT_EQ(mask, expected);
}

TEST(BlurMaskTest, NoBlurAndStridePaddingAreLeftAlone) {
  std::vector<std::uint8_t> mask = {0, 255, 0, 7, 255, 0, 255, 7};  // 3 wide, stride 4
  std::vector<std::uint8_t> copy = mask;
  blurMask(mask.data(), 3, 2, 4, 0);
  EXPECT_EQ(mask, copy);
  blurMask(mask.data(), 3, 2, 4, 4);
  EXPECT_NE(mask, copy);
  EXPECT_EQ(mask[3], 7);  // padding bytes untouched
  EXPECT_EQ(mask[7], 7);
}

// ---- A window of a wide blur ----

// The shape's rows as blurWindow asks for them, counting the rows handed out.
ShapeRows rowsOf(const std::vector<std::uint8_t>& shape, int width, std::int64_t* rowsGiven = nullptr) {
  return [&shape, width, rowsGiven](int first, int count, std::uint8_t* rows, int stride) {
    for (int i = 0; i < count; ++i)
      std::memcpy(rows + static_cast<std::size_t>(i) * stride,
                  &shape[static_cast<std::size_t>(first + i) * width], width);
    if (rowsGiven) *rowsGiven += count;
  };
}

// A shape with holes, ragged edges, grey pixels, solid blocks and runs of
// equal rows.
std::vector<std::uint8_t> patchyShape(int width, int height) {
  std::vector<std::uint8_t> shape(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const int source = y % 40 < 12 ? y - y % 40 : y;  // 12 equal rows out of every 40
    for (int x = 0; x < width; ++x) {
      bool solid = y % 40 >= 30 && x >= width / 2 && x < width / 2 + 60;
      bool ink = solid || ((x * 7 + source * 13) % 11 < 8 && (x / 10 + source / 15) % 3 != 1);
      shape[static_cast<std::size_t>(y) * width + x] = ink ? 255 : static_cast<std::uint8_t>(x * source % 97);
    }
  }
  return shape;
}

// blurMask of a mask holding the shape with the whole blur's margin around
// it, read at windows placed in the shape's coordinates.
class WholeBlur {
 public:
  WholeBlur(const std::vector<std::uint8_t>& shape, int width, int height, double radius)
      : extent_(blurExtent(radius)), width_(width + 2 * extent_), height_(height + 2 * extent_) {
    padded_.assign(static_cast<std::size_t>(width_) * height_, 0);
    for (int y = 0; y < height; ++y)
      std::memcpy(&padded_[static_cast<std::size_t>(y + extent_) * width_ + extent_],
                  &shape[static_cast<std::size_t>(y) * width], width);
    blurMask(padded_.data(), width_, height_, width_, radius, &testing::testWorkPool());
  }
  std::vector<std::uint8_t> window(int x0, int y0, int windowWidth, int windowHeight) const {
    std::vector<std::uint8_t> window(static_cast<std::size_t>(windowWidth) * windowHeight, 0);
    for (int y = 0; y < windowHeight; ++y)
      for (int x = 0; x < windowWidth; ++x) {
        const int px = x0 + x + extent_, py = y0 + y + extent_;
        if (px >= 0 && px < width_ && py >= 0 && py < height_)
          window[static_cast<std::size_t>(y) * windowWidth + x] =
              padded_[static_cast<std::size_t>(py) * width_ + px];
      }
    return window;
  }

 private:
  int extent_, width_, height_;
  std::vector<std::uint8_t> padded_;
};

// Byte for byte what blurMask gives with the whole margin, for boxes
// narrower and far wider than the shape, and windows on it, beside it and
// far from it (where the widest blurs leave a faint, nearly even wash).
TEST(BlurWindowTest, EqualsTheBlurWithTheWholeMargin) {
  const int width = 200, height = 160;
  const std::vector<std::uint8_t> shape = patchyShape(width, height);
  struct Window {
    int x, y, width, height;
    int distinctValues;  // at least this many different values in it
  };
  struct Case {
    double radius;
    std::vector<Window> windows;
  } cases[] = {
      {0, {{-5, -5, 210, 170, 50}}},                                // no blur: the shape itself
      {2, {{-3, 150, 206, 13, 50}}},                                // boxes of 1 (none), 1 and 3 pixels
      {7, {{-20, 10, 100, 40, 100}}},                               // boxes narrower than the shape
      {40, {{-70, -70, 340, 300, 120}}},                            // the whole blur
      {300, {{-350, 0, 300, 120, 12}, {150, 100, 40, 40, 3}}},      // beside it, on a corner
      {1200, {{-1200, 40, 1000, 30, 3}, {3000, 3000, 30, 30, 1}}},  // a faint wash; beyond its reach
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    const WholeBlur whole(shape, width, height, c.radius);
    for (const Window& w : c.windows) {
      const std::vector<std::uint8_t> expected = whole.window(w.x, w.y, w.width, w.height);
      std::vector<std::uint8_t> window(expected.size(), 7);
      blurWindow(width, height, rowsOf(shape, width), c.radius, w.x, w.y, w.width, w.height, window.data(),
                 w.width);
      EXPECT_TRUE(window == expected) << w.x << ", " << w.y;
      std::vector<std::uint8_t> values = expected;
      std::sort(values.begin(), values.end());
      EXPECT_GE(std::unique(values.begin(), values.end()) - values.begin(), w.distinctValues);
    }
  }
}

// A shape too tall to blur across for a wide window at once: its rows come
// in bands, and the window's columns are done in strips, each asking for the
// whole shape again.
TEST(BlurWindowTest, TallShapesComeInBandsForStripsOfTheWindow) {
  const int width = 40, height = 40'000;
  const std::vector<std::uint8_t> shape = patchyShape(width, height);
  const int x0 = -900, y0 = 19'980, windowWidth = 1200, windowHeight = 40;  // the shape in the second strip
  const std::vector<std::uint8_t> expected =
      WholeBlur(shape, width, height, 5).window(x0, y0, windowWidth, windowHeight);
  std::vector<std::uint8_t> window(expected.size(), 7);
  std::int64_t rowsGiven = 0;
  blurWindow(width, height, rowsOf(shape, width, &rowsGiven), 5, x0, y0, windowWidth, windowHeight,
             window.data(), windowWidth);
  EXPECT_TRUE(window == expected);
  EXPECT_EQ(rowsGiven, 2 * height);
  EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 200);
}

}  // namespace
}  // namespace panelora
