#include "render/caption_text.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "render/cairo_handles.h"
#include "render/fonts.h"

namespace panelora {
namespace {

// What one caption drawn by showCaption puts on a transparent A8 canvas of
// its block's width (plus a margin all round): the sum of its alpha
// (the stroke weight), and the box of pixels it touched, in block
// coordinates.
struct DrawnInk {
  double alpha = 0;
  Rect box;
  int width = 0;                      // of the canvas, margins included
  std::vector<unsigned char> pixels;  // alpha, row by row
};

constexpr int kInkMargin = 40;

DrawnInk drawnInk(const LaidOutCaption& laid, double blockWidth, const RGBAColor& colour = {0, 0, 0, 1}) {
  const int width = static_cast<int>(std::ceil(blockWidth)) + 2 * kInkMargin;
  const int height = static_cast<int>(std::ceil(laid.extents.logical.height)) + 2 * kInkMargin;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
  {
    Context cr(cairo_create(surface.get()));
    cairo_set_source_rgba(cr.get(), colour.red, colour.green, colour.blue, colour.alpha);
    cairo_move_to(cr.get(), kInkMargin, kInkMargin);
    showCaption(cr.get(), laid);
  }
  cairo_surface_flush(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  DrawnInk ink;
  ink.width = width;
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char a = data[y * stride + x];
      ink.pixels.push_back(a);
      if (a == 0) continue;
      ink.alpha += a / 255.0;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  if (right >= 0)
    ink.box = Rect{double(left - kInkMargin), double(top - kInkMargin), double(right - left + 1),
                   double(bottom - top + 1)};
  return ink;
}

Caption captionOf(const std::string& text, TextDesign design, TextWeight weight) {
  Caption caption;
  caption.text = text;
  caption.design = design;
  caption.weight = weight;
  return caption;
}

// The drawn pixels lie inside the ink the layout reports, and fill it but
// for the antialiasing's fraction of a pixel at each side.
void expectInkAsReported(const Rect& reported, const Rect& drawn, const std::string& what) {
  EXPECT_GE(drawn.x, std::floor(reported.x) - 1) << what;
  EXPECT_GE(drawn.y, std::floor(reported.y) - 1) << what;
  EXPECT_LE(drawn.x + drawn.width, std::ceil(reported.x + reported.width) + 1) << what;
  EXPECT_LE(drawn.y + drawn.height, std::ceil(reported.y + reported.height) + 1) << what;
  EXPECT_NEAR(drawn.width, reported.width, 3) << what;
  EXPECT_NEAR(drawn.height, reported.height, 3) << what;
}

TEST(EmboldeningTest, RoundedHeavyAndBlackAreHeavierThanBoldInOrder) {
  const double shorterSide = 1290, width = 1200;
  double previous = 0;
  for (TextWeight weight : {TextWeight::bold, TextWeight::heavy, TextWeight::black}) {
    std::optional<LaidOutCaption> laid =
        layoutCaption(captionOf("Plan your week", TextDesign::rounded, weight), shorterSide, width);
    ASSERT_TRUE(laid);
    const double alpha = drawnInk(*laid, width).alpha;
    std::printf("rounded %s: %.0f ink pixels\n", std::string(enumText(weight)).c_str(), alpha);
    // Each step adds a visible part of the ink: well over a tenth.
    EXPECT_GT(alpha, previous * 1.1) << enumText(weight);
    previous = alpha;
  }
}

TEST(EmboldeningTest, OnlyTheRoundedDesignIsEmboldened) {
  for (TextDesign design : kAllTextDesigns) {
    for (TextWeight weight : {TextWeight::regular, TextWeight::bold, TextWeight::heavy, TextWeight::black}) {
      const bool emboldened =
          design == TextDesign::rounded && (weight == TextWeight::heavy || weight == TextWeight::black);
      std::optional<LaidOutCaption> laid = layoutCaption(captionOf("Week", design, weight), 1290, 1200);
      ASSERT_TRUE(laid);
      EXPECT_EQ(laid->emboldening > 0, emboldened) << enumText(design) << " " << enumText(weight);
    }
  }
}

// Where the stroke puts ink is where the layout says ink is, for the block
// and line by line, and a wrapped caption's lines keep inside the block.
TEST(EmboldeningTest, ReportedInkIsWhereTheStrokeDraws) {
  const double width = 700;
  for (TextWeight weight : {TextWeight::bold, TextWeight::black}) {
    Caption caption = captionOf("Plan your week with friends and family", TextDesign::rounded, weight);
    caption.size = 9;
    std::optional<LaidOutCaption> laid = layoutCaption(caption, 1290, width);
    ASSERT_TRUE(laid);
    const std::string what(enumText(weight));
    const DrawnInk drawn = drawnInk(*laid, width);
    expectInkAsReported(laid->extents.ink, drawn.box, what);
    EXPECT_GE(drawn.box.x, -1) << what;
    EXPECT_LE(drawn.box.x + drawn.box.width, width + 1) << what;

    const CaptionLayout lines = captionLayout(*laid, 0, 0);
    ASSERT_GE(lines.lineInk.size(), 2u) << what;
    for (const Rect& line : lines.lineInk) {
      EXPECT_GE(line.x, laid->extents.ink.x - 0.01) << what;
      EXPECT_LE(line.x + line.width, laid->extents.ink.x + laid->extents.ink.width + 0.01) << what;
    }
    // The top of the first line and the bottom of the last are the block's.
    EXPECT_NEAR(lines.lineInk.front().y, laid->extents.ink.y, 0.01) << what;
    EXPECT_NEAR(lines.lineInk.back().y + lines.lineInk.back().height,
                laid->extents.ink.y + laid->extents.ink.height, 0.01)
        << what;
  }
}

// A translucent caption is as translucent emboldened as it is not: glyphs
// and stroke do not add up where they overlap.
TEST(EmboldeningTest, TranslucentCaptionsKeepTheirAlpha) {
  std::optional<LaidOutCaption> laid =
      layoutCaption(captionOf("Io", TextDesign::rounded, TextWeight::black), 1290, 1200);
  ASSERT_TRUE(laid);
  const DrawnInk opaque = drawnInk(*laid, 1200);
  const DrawnInk translucent = drawnInk(*laid, 1200, RGBAColor{0, 0, 0, 0.5});
  EXPECT_NEAR(translucent.alpha, opaque.alpha / 2, opaque.alpha * 0.02);
}

// The stroke goes around each glyph where it is drawn, whatever its script
// (runs of other fonts may sit on shifted baselines): every pixel of a black
// caption is within half a stroke of the same caption in bold (a line of
// either is centred in the block alike).
TEST(EmboldeningTest, TheStrokeGoesAroundTheGlyphsOfEveryScript) {
  for (const char* text : {"Ready", "计划 خطط לשבוע Ready", "خطط لأسبوعك"}) {
    std::optional<LaidOutCaption> bold =
        layoutCaption(captionOf(text, TextDesign::rounded, TextWeight::bold), 1290, 1200);
    std::optional<LaidOutCaption> black =
        layoutCaption(captionOf(text, TextDesign::rounded, TextWeight::black), 1290, 1200);
    ASSERT_TRUE(bold && black);
    ASSERT_EQ(bold->extents.logical.height, black->extents.logical.height) << text;
    const double stroke = black->emboldening;
    const DrawnInk heavier = drawnInk(*black, 1200);
    const DrawnInk plain = drawnInk(*bold, 1200);
    ASSERT_EQ(heavier.pixels.size(), plain.pixels.size());
    const int width = heavier.width, height = static_cast<int>(heavier.pixels.size()) / width;
    const int reach = static_cast<int>(std::ceil(stroke / 2)) + 1;
    int strays = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (heavier.pixels[y * width + x] < 128) continue;
        bool near = false;
        for (int dy = -reach; dy <= reach && !near; ++dy) {
          for (int dx = -reach; dx <= reach && !near; ++dx) {
            const int nx = x + dx, ny = y + dy;
            near = nx >= 0 && ny >= 0 && nx < width && ny < height && plain.pixels[ny * width + nx] >= 128;
          }
        }
        if (!near) ++strays;
      }
    }
    EXPECT_EQ(strays, 0) << text;
    EXPECT_GT(heavier.alpha, plain.alpha * 1.1) << text;
  }
}

// Emoji are pictures in their own colours: no outline is drawn around them.
TEST(EmboldeningTest, ColourGlyphsAreNotOutlined) {
  std::optional<LaidOutCaption> bold =
      layoutCaption(captionOf("🚀", TextDesign::rounded, TextWeight::bold), 1290, 1200);
  std::optional<LaidOutCaption> black =
      layoutCaption(captionOf("🚀", TextDesign::rounded, TextWeight::black), 1290, 1200);
  ASSERT_TRUE(bold && black);
  ASSERT_GT(black->emboldening, 0);
  const double boldAlpha = drawnInk(*bold, 1200).alpha;
  ASSERT_GT(boldAlpha, 0);
  EXPECT_NEAR(drawnInk(*black, 1200).alpha, boldAlpha, boldAlpha * 0.01);
}

}  // namespace
}  // namespace panelora
