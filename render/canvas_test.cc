#include "render/canvas.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <functional>

#include "render/encode.h"
#include "render/fonts.h"
#include "render/renderer.h"
#include "test_util.h"

namespace panelora {
namespace {

using ::testing::DoubleNear;
using ::testing::Optional;

// ---- Helpers: screens, images and reading pixels ----

struct Rgb {
  int r, g, b;
};
Rgb rgbAt(const Bitmap& bitmap, int x, int y) {
  std::uint32_t p = bitmap.at(x, y);
  return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}

// A screen that draws nothing but a black background.
ScreenDesign blankScreen() {
  ScreenDesign screen;
  screen.background.kind = BackgroundKind::solid;
  screen.background.color = {0, 0, 0, 1};
  screen.topText.text = "";
  screen.bottomText.text = "";
  screen.shadow = false;
  screen.cornerRadius = 0;
  return screen;
}

ScreenGroup groupOfSize(int width, int height, Platform platform = Platform::iOS) {
  ScreenGroup group;
  group.platform = platform;
  group.canvasWidth = width;
  group.canvasHeight = height;
  return group;
}

// The decoded images of this test program; names are never reused (the store
// keeps what it decoded under a name for its whole life).
ImageStore store;

// Draws as the program does, caching in `store`.
Renderer& renderer() {
  static const std::unique_ptr<Renderer> made = makeRenderer(testing::testWorkPool(), store);
  return *made;
}

// Stores a solid-colour PNG in `images` under a name never used before.
std::string addSolidImage(ImageMap& images, int width, int height, std::uint32_t argb) {
  static int counter = 0;
  Bitmap bitmap(width, height);
  std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), argb);
  std::string name = "canvas-test-" + std::to_string(++counter) + ".png";
  images[name] = *encodePng(bitmap);
  return name;
}

// Smallest box [left, right) x [top, bottom) holding every pixel that matches.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left; }
};
Box boxWhere(const Bitmap& bitmap, const std::function<bool(Rgb)>& matches) {
  Box box{bitmap.width, bitmap.height, 0, 0};
  for (int y = 0; y < bitmap.height; ++y) {
    for (int x = 0; x < bitmap.width; ++x) {
      if (!matches(rgbAt(bitmap, x, y))) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  }
  return box;
}
// A screenshot that draws nothing (an RGBA PNG of one transparent pixel), so
// that neither a screenshot nor the placeholder shows.
std::string addHiddenScreenshot(ImageMap& images) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 1;
  image.height = 1;
  image.format = PNG_FORMAT_RGBA;
  std::uint8_t pixel[4] = {0, 0, 0, 0};
  std::string bytes(1024, '\0');
  png_alloc_size_t size = bytes.size();
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixel, 0, nullptr));
  bytes.resize(size);
  images["canvas-test-transparent.png"] = bytes;
  return "canvas-test-transparent.png";
}

bool isRed(Rgb c) { return c.r > 128 && c.g < 90 && c.b < 90; }
bool isBlue(Rgb c) { return c.b > 128 && c.r < 90 && c.g < 90; }
bool isNotBlack(Rgb c) { return c.r + c.g + c.b > 30; }

BitmapRef render(const ScreenDesign& screen, const ScreenGroup& group, const ImageMap& images = {}) {
  BitmapRef bitmap = renderer().renderScreen(screen, group, images);
  EXPECT_NE(bitmap, nullptr);
  return bitmap;
}

// ---- Geometry ----

TEST(CanvasMetricsTest, DeriveEverythingFromTheShorterSide) {
  struct Case {
    double width, height, shorter, side, top, gap;
  };
  for (const Case& c : {Case{1290, 2796, 1290, 90.3, 99.33, 64.5}, Case{2880, 1800, 1800, 126, 138.6, 90},
                        Case{200, 200, 200, 14, 15.4, 10}}) {
    SCOPED_TRACE(c.width);
    CanvasMetrics m = canvasMetrics(c.width, c.height);
    EXPECT_DOUBLE_EQ(m.shorterSide, c.shorter);
    EXPECT_NEAR(m.sideMargin, c.side, 1e-9);
    EXPECT_NEAR(m.topMargin, c.top, 1e-9);
    EXPECT_NEAR(m.gap, c.gap, 1e-9);
    EXPECT_NEAR(m.contentBox.x, c.side, 1e-9);
    EXPECT_NEAR(m.contentBox.y, c.top, 1e-9);
    EXPECT_NEAR(m.contentBox.width, c.width - 2 * c.side, 1e-9);
    EXPECT_NEAR(m.contentBox.height, c.height - 2 * c.top, 1e-9);
  }
}

TEST(StackLayoutTest, GapsOnlyNextToPresentCaptions) {
  CanvasMetrics m = canvasMetrics(1290, 2796);  // content box y 99.33 .. 2696.67, gap 64.5
  struct Case {
    std::optional<double> top, bottom;
    double areaY, areaHeight;
  };
  for (const Case& c :
       {Case{std::nullopt, std::nullopt, 99.33, 2597.34}, Case{200, std::nullopt, 363.83, 2332.84},
        Case{std::nullopt, 100, 99.33, 2432.84}, Case{200, 100, 363.83, 2168.34}}) {
    StackLayout stack = stackLayout(m, c.top, c.bottom);
    EXPECT_NEAR(stack.screenshotArea.y, c.areaY, 1e-9);
    EXPECT_NEAR(stack.screenshotArea.height, c.areaHeight, 1e-9);
    EXPECT_NEAR(stack.screenshotArea.x, 90.3, 1e-9);
    EXPECT_NEAR(stack.screenshotArea.width, 1109.4, 1e-9);
    EXPECT_EQ(stack.topCaption.has_value(), c.top.has_value());
    EXPECT_EQ(stack.bottomCaption.has_value(), c.bottom.has_value());
    if (c.top) {
      EXPECT_NEAR(stack.topCaption->y, 99.33, 1e-9);
    }
    if (c.bottom) {  // the bottom block ends on the bottom margin
      EXPECT_NEAR(stack.bottomCaption->y + stack.bottomCaption->height, 2796 - 99.33, 1e-9);
    }
  }
}

TEST(StackLayoutTest, CaptionsTallerThanTheContentBoxAreCentredOnTheCanvas) {
  CanvasMetrics m = canvasMetrics(200, 400);  // content height 369.2, gap 10
  StackLayout stack = stackLayout(m, 300, 150);
  EXPECT_EQ(stack.screenshotArea.height, 0);
  double natural = 300 + 10 + 10 + 150;
  EXPECT_NEAR(stack.topCaption->y, (400 - natural) / 2, 1e-9);
  EXPECT_NEAR(stack.screenshotArea.y, stack.topCaption->y + 310, 1e-9);
  EXPECT_NEAR(stack.bottomCaption->y + 150, 400 - (400 - natural) / 2, 1e-9);
}

TEST(ScreenshotRectTest, FitsScalesAndMovesAroundTheAreaCentre) {
  Rect area{90.3, 300, 1109.4, 2000};
  struct Case {
    double scale, offset, width, height;
  };
  for (const Case& c : {Case{1, 0, 919.908, 2000}, Case{0.5, 0, 459.954, 1000}, Case{1, 279.6, 919.908, 2000},
                        Case{1.5, 0, 1379.863, 3000}}) {
    SCOPED_TRACE(c.scale);
    std::optional<Rect> rect = screenshotRect(area, 1206, 2622, c.scale, c.offset);
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->width, c.width, 0.01);
    EXPECT_NEAR(rect->height, c.height, 0.01);
    EXPECT_NEAR(rect->centerX(), 90.3 + 1109.4 / 2, 1e-9);
    EXPECT_NEAR(rect->centerY(), 300 + 1000 + c.offset, 1e-9);
  }
  EXPECT_EQ(screenshotRect(Rect{0, 0, 100, 0}, 1206, 2622, 1, 0), std::nullopt);
  EXPECT_EQ(screenshotRect(area, 0, 2622, 1, 0), std::nullopt);
  EXPECT_EQ(screenshotRect(area, 1206, 2622, 0, 0), std::nullopt);
}

TEST(PlaceholderRectTest, KeepsDeviceProportions) {
  Rect area{0, 0, 1000, 1000};
  std::optional<Rect> phone = placeholderRect(area, PlaceholderDevice::phone, 1, 0);
  ASSERT_TRUE(phone);
  EXPECT_NEAR(phone->height, 1000, 1e-9);  // the height limits 9 : 19.5
  EXPECT_NEAR(phone->width / phone->height, 9 / 19.5, 1e-12);
  std::optional<Rect> mac = placeholderRect(area, PlaceholderDevice::mac, 0.5, 100);
  ASSERT_TRUE(mac);
  EXPECT_NEAR(mac->width, 500, 1e-9);  // the width limits 16 : 10, then halved
  EXPECT_NEAR(mac->height, 312.5, 1e-9);
  EXPECT_NEAR(mac->centerY(), 600, 1e-9);
  EXPECT_EQ(placeholderRect(Rect{0, 0, 1000, 0}, PlaceholderDevice::phone, 1, 0), std::nullopt);
}

// ---- Captions: trimming, sizes, scripts ----

TEST(CaptionTextTest, TrimsWhiteSpaceAndLineBreaksAtBothEnds) {
  struct Case {
    std::string text, trimmed;
  };
  for (const Case& c :
       {Case{"  Hello \n", "Hello"}, Case{" \n\t \r\n ", ""}, Case{"\u00A0Two\nlines\u2028", "Two\nlines"},
        Case{"a  b", "a  b"}, Case{"\u3000全角\u3000", "全角"}, Case{"bad\xFF", "bad\uFFFD"}}) {
    EXPECT_EQ(trimmedCaptionText(c.text), c.trimmed) << c.text;
  }
}

TEST(CaptionLayoutTest, FontSizeAndLineSpacingFollowTheShorterSide) {
  Caption caption;
  caption.size = 7.5;  // 96.75 px on a 1290-wide canvas
  caption.text = "Hello";
  std::optional<CaptionTextInfo> one = inspectCaption(caption, 1290, 1109.4);
  caption.text = "Hello\nworld";
  std::optional<CaptionTextInfo> two = inspectCaption(caption, 1290, 1109.4);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->lineCount, 1);
  EXPECT_EQ(two->lineCount, 2);
  // A line of text is a little taller than the font size...
  EXPECT_GT(one->height, 96.75);
  EXPECT_LT(one->height, 1.5 * 96.75);
  // ... and a second line adds one line height plus 0.05 × 96.75 of spacing.
  EXPECT_NEAR(two->height - 2 * one->height, 4.8375, 0.01);
  // Half the size on the same canvas gives half the height.
  caption.text = "Hello";
  caption.size = 3.75;
  EXPECT_NEAR(inspectCaption(caption, 1290, 1109.4)->height, one->height / 2, 0.05);
}

TEST(CaptionLayoutTest, EmptyOrBlankCaptionsAreAbsent) {
  Caption caption;
  for (std::string text : {"", "   ", " \n \n "}) {
    caption.text = text;
    EXPECT_EQ(inspectCaption(caption, 1290, 1109.4), std::nullopt);
  }
  ScreenDesign screen = blankScreen();
  screen.topText.text = " \n ";
  ImageMap images;
  CanvasLayout layout = CanvasView{screen, 1290, 2796, images, store, PlaceholderDevice::phone}.layout();
  EXPECT_FALSE(layout.stack.topCaption);
  EXPECT_NEAR(layout.stack.screenshotArea.y, 99.33, 1e-9);
  EXPECT_NEAR(layout.stack.screenshotArea.height, 2597.34, 1e-9);
}

TEST(CaptionLayoutTest, LongWordsAndLongTextWrapToTheWidth) {
  Caption caption;
  caption.size = 10;
  caption.text = "Incomprehensibilities";  // one word far wider than 100 px at 20 px
  std::optional<CaptionTextInfo> word = inspectCaption(caption, 200, 100);
  ASSERT_TRUE(word);
  EXPECT_GT(word->lineCount, 1);
  caption.text = "Plan your week in seconds with smart lists";
  EXPECT_GE(inspectCaption(caption, 200, 172)->lineCount, 3);
  EXPECT_EQ(inspectCaption(caption, 200, 10000)->lineCount, 1);
}

// What a caption's layout reports: only words broken inside count as broken
// (not lines wrapped where the script allows a break, as Japanese does
// between characters), each line's ink lies where it is drawn, and
// characters no font has are named once.
TEST(CaptionLayoutTest, BrokenWordsLinesAndMissingCharacters) {
  struct Case {
    const char* text;
    double width;
    std::vector<std::string> broken;
  };
  const std::vector<Case> cases{
      {"Benachrichtigungseinstellungen", 120, {"Benachrichtigungseinstellungen"}},
      {"Alle Benachrichtigungseinstellungen hier", 120, {"Benachrichtigungseinstellungen"}},
      {"Plan your week in seconds with smart lists", 120, {}},
      {"Plan your week\nin seconds", 10000, {}},
      {"\u3059\u3079\u3066\u306E\u7FD2\u6163\u3092\u8A18\u9332\u3059\u308B", 60, {}},
      {"\u062A\u0627\u0628\u0639 \u0643\u0644 \u0639\u0627\u062F\u0627\u062A\u0643 "
       "\u0627\u0644\u064A\u0648\u0645\u064A\u0629",
       80,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Caption caption;
    caption.size = 10;
    caption.text = c.text;
    std::optional<LaidOutCaption> laid = layoutCaption(caption, 200, c.width);
    ASSERT_TRUE(laid);
    CaptionLayout layout = captionLayout(*laid, 30, 40);
    EXPECT_EQ(layout.brokenWords, c.broken);
    EXPECT_TRUE(layout.missingCharacters.empty());
    ASSERT_FALSE(layout.lineInk.empty());
    EXPECT_GT(layout.lineInk.size(), 1u);
    // The lines stack downwards within the block, which starts at (30, 40).
    for (std::size_t i = 0; i < layout.lineInk.size(); ++i) {
      const Rect& line = layout.lineInk[i];
      EXPECT_GE(line.y, 40 - 1);
      EXPECT_LE(line.y + line.height, 40 + laid->extents.logical.height + 1);
      if (i > 0) EXPECT_GT(line.y, layout.lineInk[i - 1].y);
    }
  }
  Caption odd;
  odd.text = "A \U0010FFFD and \U0010FFFD and \U000E0F00";
  std::optional<LaidOutCaption> laid = layoutCaption(odd, 200, 10000);
  ASSERT_TRUE(laid);
  EXPECT_EQ(captionLayout(*laid, 0, 0).missingCharacters, (std::vector<char32_t>{0x10FFFD}));
}

// A word broken by character keeps exactly its own glyphs: no hyphen is added
// at the breaks, in any design.
TEST(CaptionLayoutTest, WordsBrokenByCharacterGetNoHyphens) {
  Caption caption;
  caption.size = 10;
  caption.text = "Supercalifragilisticexpialidocious";
  for (TextDesign design :
       {TextDesign::standard, TextDesign::rounded, TextDesign::serif, TextDesign::monospaced}) {
    caption.design = design;
    std::optional<CaptionTextInfo> oneLine = inspectCaption(caption, 200, 10000);
    std::optional<CaptionTextInfo> broken = inspectCaption(caption, 200, 60);
    ASSERT_TRUE(oneLine && broken);
    ASSERT_EQ(oneLine->lineCount, 1);
    EXPECT_GE(broken->lineCount, 4) << int(design);
    EXPECT_EQ(broken->glyphCount, oneLine->glyphCount) << int(design);
  }
}

TEST(CaptionLayoutTest, EveryScriptFindsAFont) {
  struct Case {
    const char* text;
    bool rightToLeft;
  };
  for (const Case& c :
       {Case{"Plan your week", false}, Case{"计划你的一周", false}, Case{"一週間の予定を立てる", false},
        Case{"일주일 계획", false}, Case{"Ready 🚀🎉 ✅", false}, Case{"خطط لأسبوعك", true},
        Case{"תכננו את השבוע", true}, Case{"Привет, Ελληνικά", false}}) {
    for (TextDesign design : kAllTextDesigns) {
      Caption caption;
      caption.text = c.text;
      caption.design = design;
      std::optional<CaptionTextInfo> info = inspectCaption(caption, 1290, 1109.4);
      ASSERT_TRUE(info);
      EXPECT_EQ(info->unknownGlyphs, 0) << c.text << " in " << enumText(design);
      EXPECT_EQ(info->rightToLeftRuns > 0, c.rightToLeft) << c.text;
      EXPECT_EQ(info->rightToLeftLines > 0, c.rightToLeft) << c.text;
      if (c.rightToLeft) {
        EXPECT_EQ(info->leftToRightRuns, 0) << c.text;
      }
    }
  }
}

TEST(CaptionLayoutTest, EachDesignHasItsFontAndNotoForOtherScripts) {
  struct Case {
    TextDesign design;
    std::string text;
    std::vector<std::string> families;  // run by run, left to right
  };
  for (const Case& c : {
           // Digits stay in the text's font (the emoji font covers digits too).
           Case{TextDesign::standard, "Tuesday, 10:30 #1", {"Inter"}},
           Case{TextDesign::rounded, "Ready at 9", {"Quicksand"}},
           Case{TextDesign::serif, "Chapter 12", {"Noto Serif"}},
           Case{TextDesign::monospaced, "x = 42", {"JetBrains Mono"}},
           Case{TextDesign::standard, "Go 🚀", {"Inter", "Noto Color Emoji"}},
           Case{TextDesign::standard, "مرحبا", {"Noto Sans Arabic"}},
           Case{TextDesign::serif, "שלום", {"Noto Serif Hebrew"}},
           Case{TextDesign::standard, "中文", {"Noto Sans CJK SC"}},
       }) {
    Caption caption;
    caption.text = c.text;
    caption.design = c.design;
    std::optional<CaptionTextInfo> info = inspectCaption(caption, 1290, 1109.4);
    ASSERT_TRUE(info);
    // Homebrew's casks name some of the fonts otherwise (render/fonts.h).
    std::vector<std::string> families;
    for (const std::string& family : info->runFamilies) {
      auto source = std::find_if(fontSources().begin(), fontSources().end(),
                                 [&](const FontSource& font) { return font.homebrewFamily == family; });
      families.push_back(source == fontSources().end() ? family : std::string(source->family));
    }
    EXPECT_EQ(families, c.families) << c.text;
  }
}

TEST(CaptionLayoutTest, ArabicLettersAreJoined) {
  Caption caption;
  caption.text = "السلام";  // lam and alef join into one ligature glyph
  std::optional<CaptionTextInfo> info = inspectCaption(caption, 1290, 1109.4);
  ASSERT_TRUE(info);
  EXPECT_LT(info->glyphCount, info->characterCount);
  EXPECT_GT(info->rightToLeftRuns, 0);
}

// ---- Drawing: background ----

TEST(BackgroundTest, GradientRunsFromStartToEndAtTheGivenAngle) {
  struct Case {
    double angle;
    // Sample points and the colour expected there (0 = start white, 255 = end black).
    int x1, y1, x2, y2;
  };
  // On a 100 × 200 canvas: 180 runs top to bottom, 90 left to right,
  // 0 bottom to top, 270 right to left.
  for (const Case& c : {Case{180, 50, 0, 50, 199}, Case{90, 0, 100, 99, 100}, Case{0, 50, 199, 50, 0},
                        Case{270, 99, 100, 0, 100}}) {
    SCOPED_TRACE(c.angle);
    ScreenDesign screen = blankScreen();
    screen.background.kind = BackgroundKind::gradient;
    screen.background.gradientStart = {1, 1, 1, 1};
    screen.background.gradientEnd = {0, 0, 0, 1};
    screen.background.gradientAngle = c.angle;
    ImageMap images;
    screen.screenshotName = addHiddenScreenshot(images);
    BitmapRef bitmap = render(screen, groupOfSize(100, 200), images);
    ASSERT_TRUE(bitmap);
    EXPECT_GE(rgbAt(*bitmap, c.x1, c.y1).r, 250);
    EXPECT_LE(rgbAt(*bitmap, c.x2, c.y2).r, 5);
    // Midway along the line the colour is half way.
    EXPECT_NEAR(rgbAt(*bitmap, 50, 100).r, 127, 3);
  }
}

TEST(BackgroundTest, DiagonalGradientEndsOnTheInscribedEllipse) {
  ScreenDesign screen = blankScreen();
  screen.background.kind = BackgroundKind::gradient;
  screen.background.gradientStart = {1, 1, 1, 1};
  screen.background.gradientEnd = {0, 0, 0, 1};
  screen.background.gradientAngle = 45;
  ImageMap images;
  screen.screenshotName = addHiddenScreenshot(images);
  BitmapRef bitmap = render(screen, groupOfSize(200, 200), images);
  ASSERT_TRUE(bitmap);
  // Start (0.146 W, 0.854 H) and end (0.854 W, 0.146 H); the corners lie beyond.
  EXPECT_EQ(rgbAt(*bitmap, 0, 199).r, 255);
  EXPECT_EQ(rgbAt(*bitmap, 199, 0).r, 0);
  EXPECT_EQ(rgbAt(*bitmap, 29, 171).r, 255);  // just before the start
  EXPECT_EQ(rgbAt(*bitmap, 170, 28).r, 0);    // just past the end
  EXPECT_GT(rgbAt(*bitmap, 33, 167).r, 240);  // just after the start
  EXPECT_NEAR(rgbAt(*bitmap, 100, 100).r, 127, 2);
  // Points on one line across the gradient share their colour.
  EXPECT_NEAR(rgbAt(*bitmap, 0, 0).r, rgbAt(*bitmap, 199, 199).r, 2);
}

TEST(BackgroundTest, HalfAlphaBlackComesOutMidGrey) {
  ScreenDesign screen = blankScreen();
  screen.background.color = {0, 0, 0, 128 / 255.0};
  ImageMap images;
  screen.screenshotName = addHiddenScreenshot(images);
  BitmapRef bitmap = render(screen, groupOfSize(120, 120), images);
  ASSERT_TRUE(bitmap);
  for (std::uint32_t pixel : bitmap->pixels) ASSERT_EQ(pixel, 0xFF7F7F7Fu);  // opaque mid grey
}

TEST(BackgroundTest, ImageCoversTheCanvasAndMissingImagesShowTheColour) {
  ImageMap images;
  // A 20 × 10 image, red on the left half, blue on the right.
  Bitmap halves(20, 10);
  for (int i = 0; i < 200; ++i) halves.pixels[i] = i % 20 < 10 ? 0xFFFF0000 : 0xFF0000FF;
  images["halves.png"] = *encodePng(halves);
  ScreenDesign screen = blankScreen();
  screen.background.kind = BackgroundKind::image;
  screen.background.imageName = "halves.png";
  screen.background.color = {0, 1, 0, 1};
  screen.screenshotName = addHiddenScreenshot(images);
  // On 100 × 200 the image is scaled by 20 and centred: the halves meet in the
  // middle, and the left and right quarters of the image are cut off.
  BitmapRef bitmap = render(screen, groupOfSize(100, 200), images);
  ASSERT_TRUE(bitmap);
  for (int y : {0, 100, 199}) {
    EXPECT_TRUE(isRed(rgbAt(*bitmap, 0, y)));
    EXPECT_TRUE(isRed(rgbAt(*bitmap, 35, y)));
    EXPECT_TRUE(isBlue(rgbAt(*bitmap, 65, y)));
    EXPECT_TRUE(isBlue(rgbAt(*bitmap, 99, y)));
  }

  for (std::optional<std::string> name :
       {std::optional<std::string>{}, std::optional<std::string>{"gone.png"}}) {
    screen.background.imageName = name;
    BitmapRef fallback = render(screen, groupOfSize(100, 200), images);
    ASSERT_TRUE(fallback);
    Rgb c = rgbAt(*fallback, 5, 5);
    EXPECT_EQ(c.g, 255);
    EXPECT_EQ(c.r, 0);
  }
}

// ---- Drawing: screenshot, margins, offsets ----

TEST(ScreenshotDrawingTest, FillsTheAreaInsideTheMargins) {
  struct Case {
    int imageWidth, imageHeight;
    Box expected;  // on a 200 × 400 canvas without captions: area x 14..186, y 15.4..384.6
  };
  // Enlarged, and reduced to well under half (filtered before drawing).
  for (const Case& c : {Case{100, 100, {14, 114, 186, 286}}, Case{10, 100, {82, 15, 119, 385}},
                        Case{1000, 1000, {14, 114, 186, 286}}, Case{300, 3000, {82, 15, 119, 385}}}) {
    ImageMap images;
    ScreenDesign screen = blankScreen();
    screen.screenshotName = addSolidImage(images, c.imageWidth, c.imageHeight, 0xFF0000FF);
    BitmapRef bitmap = render(screen, groupOfSize(200, 400), images);
    ASSERT_TRUE(bitmap);
    Box box = boxWhere(*bitmap, isBlue);
    EXPECT_NEAR(box.left, c.expected.left, 1);
    EXPECT_NEAR(box.top, c.expected.top, 1);
    EXPECT_NEAR(box.right, c.expected.right, 1);
    EXPECT_NEAR(box.bottom, c.expected.bottom, 1);
  }
}

TEST(ScreenshotDrawingTest, CaptionBlocksSitOnTheMarginsWithGapsToTheScreenshot) {
  ImageMap images;
  ScreenDesign screen = blankScreen();
  screen.topText.text = "HHH";
  screen.topText.color = {1, 0, 0, 1};
  screen.topText.size = 10;
  screen.bottomText.text = "HHH";
  screen.bottomText.color = {1, 0, 0, 1};
  screen.bottomText.size = 10;
  screen.screenshotName = addSolidImage(images, 10, 100, 0xFF0000FF);  // the height limits
  CanvasView view{screen, 200, 400, images, store, PlaceholderDevice::phone};
  CanvasLayout layout = view.layout();
  ASSERT_TRUE(layout.stack.topCaption && layout.stack.bottomCaption && layout.screenshot);
  const Rect& top = *layout.stack.topCaption;
  const Rect& bottom = *layout.stack.bottomCaption;
  EXPECT_NEAR(top.y, 15.4, 1e-9);
  EXPECT_NEAR(bottom.y + bottom.height, 384.6, 1e-9);
  EXPECT_NEAR(layout.stack.screenshotArea.y, top.y + top.height + 10, 1e-9);
  EXPECT_NEAR(layout.screenshot->y, layout.stack.screenshotArea.y, 1e-9);
  EXPECT_NEAR(layout.screenshot->y + layout.screenshot->height, bottom.y - 10, 1e-9);

  BitmapRef bitmap = render(screen, groupOfSize(200, 400), images);
  ASSERT_TRUE(bitmap);
  // Red ink of the top caption: inside its block and centred on the canvas.
  Bitmap upper = *bitmap;
  for (int y = 200; y < 400; ++y)
    for (int x = 0; x < 200; ++x) upper.pixels[y * 200 + x] = 0xFF000000;
  Box ink = boxWhere(upper, isRed);
  ASSERT_FALSE(ink.empty());
  EXPECT_GE(ink.top, std::floor(top.y));
  EXPECT_LE(ink.bottom, std::ceil(top.y + top.height));
  EXPECT_NEAR((ink.left + ink.right) / 2.0, 100, 1.5);
  Box shot = boxWhere(*bitmap, isBlue);
  EXPECT_NEAR(shot.top, layout.screenshot->y, 1);
  EXPECT_NEAR(shot.bottom, layout.screenshot->y + layout.screenshot->height, 1);
}

TEST(ScreenshotDrawingTest, OffsetsMoveOnlyTheirOwnPart) {
  ImageMap images;
  ScreenDesign screen = blankScreen();
  screen.topText.text = "HHH";
  screen.topText.color = {1, 0, 0, 1};
  screen.topText.size = 10;
  screen.screenshotName = addSolidImage(images, 50, 100, 0xFF0000FF);
  screen.screenshotScale = 0.5;
  ScreenGroup group = groupOfSize(200, 400);

  BitmapRef before = render(screen, group, images);
  ScreenDesign movedShot = screen;
  movedShot.screenshotOffset = 10;  // 40 px down
  BitmapRef afterShot = render(movedShot, group, images);
  ScreenDesign movedCaption = screen;
  movedCaption.topText.offset = 5;  // 20 px down
  BitmapRef afterCaption = render(movedCaption, group, images);
  ASSERT_TRUE(before && afterShot && afterCaption);

  Box shot = boxWhere(*before, isBlue), text = boxWhere(*before, isRed);
  Box shotMoved = boxWhere(*afterShot, isBlue), textStill = boxWhere(*afterShot, isRed);
  EXPECT_EQ(shotMoved.top, shot.top + 40);
  EXPECT_EQ(shotMoved.bottom, shot.bottom + 40);
  EXPECT_EQ(shotMoved.left, shot.left);
  EXPECT_EQ(textStill.top, text.top);
  EXPECT_EQ(textStill.bottom, text.bottom);

  Box textMoved = boxWhere(*afterCaption, isRed), shotStill = boxWhere(*afterCaption, isBlue);
  EXPECT_EQ(textMoved.top, text.top + 20);
  EXPECT_EQ(textMoved.left, text.left);
  EXPECT_EQ(shotStill.top, shot.top);
  EXPECT_EQ(shotStill.bottom, shot.bottom);
}

TEST(ScreenshotDrawingTest, ShadowDarkensBelowTheScreenshotOnly) {
  ImageMap images;
  ScreenDesign screen = blankScreen();
  screen.background.color = {1, 1, 1, 1};
  screen.screenshotName = addSolidImage(images, 100, 100, 0xFF0000FF);
  screen.screenshotScale = 0.5;
  screen.shadow = true;
  screen.cornerRadius = 10;
  // 400 × 400: S 400, the screenshot 169.2 × 169.2 from y 115.4 to 284.6;
  // shadow blur 12 (sigma 6), moved down by 4.8: its edges at 121.2 and 288.4.
  BitmapRef bitmap = render(screen, groupOfSize(400, 400), images);
  ASSERT_TRUE(bitmap);
  Rgb below = rgbAt(*bitmap, 200, 288);
  int above = rgbAt(*bitmap, 200, 112).r;
  EXPECT_NEAR(below.r, 255 * (1 - 0.35 / 2), 8);  // half way into the shadow's edge
  EXPECT_EQ(below.r, below.g);                    // grey, not blue
  EXPECT_EQ(below.r, below.b);
  EXPECT_LT(below.r, above - 20);              // moved downwards
  EXPECT_LT(above, 255);                       // yet blurred upwards too
  EXPECT_EQ(rgbAt(*bitmap, 200, 340).r, 255);  // far from it, untouched
  EXPECT_EQ(rgbAt(*bitmap, 10, 10).r, 255);
  // The screenshot itself is untouched.
  EXPECT_TRUE(isBlue(rgbAt(*bitmap, 200, 200)));

  screen.shadow = false;
  BitmapRef plain = render(screen, groupOfSize(400, 400), images);
  ASSERT_TRUE(plain);
  EXPECT_EQ(rgbAt(*plain, 200, 288).r, 255);
}

TEST(ScreenshotDrawingTest, CaptionsFillingTheBoxLeaveNoScreenshot) {
  ImageMap images;
  ScreenDesign screen = blankScreen();
  screen.topText.text = "One two three four five six seven eight nine ten eleven twelve";
  screen.topText.size = 20;
  screen.screenshotName = addSolidImage(images, 50, 100, 0xFF0000FF);
  CanvasLayout layout = CanvasView{screen, 200, 400, images, store, PlaceholderDevice::phone}.layout();
  EXPECT_EQ(layout.stack.screenshotArea.height, 0);
  EXPECT_FALSE(layout.screenshot);
  EXPECT_FALSE(layout.placeholder);
  BitmapRef bitmap = render(screen, groupOfSize(200, 400), images);
  ASSERT_TRUE(bitmap);
  EXPECT_TRUE(boxWhere(*bitmap, isBlue).empty());
}

// ---- Drawing: text shadow, placeholder ----

TEST(TextShadowTest, SharpShadowIsTheTextMovedByTheOffset) {
  ScreenDesign screen = blankScreen();
  screen.topText.text = "Hi";
  screen.topText.size = 15;
  screen.topText.color = {1, 0, 0, 1};
  ImageMap images;
  screen.screenshotName = addHiddenScreenshot(images);
  BitmapRef text = render(screen, groupOfSize(200, 300), images);

  // Invisible text, a sharp blue shadow 5 % of S (10 px) lower.
  screen.topText.color = {1, 0, 0, 0};
  screen.topText.shadow = true;
  screen.topText.shadowColor = {0, 0, 1, 1};
  screen.topText.shadowBlur = 0;
  screen.topText.shadowOffset = 5;
  BitmapRef shadow = render(screen, groupOfSize(200, 300), images);
  ASSERT_TRUE(text && shadow);
  Box textBox = boxWhere(*text, isRed), shadowBox = boxWhere(*shadow, isBlue);
  ASSERT_FALSE(textBox.empty());
  EXPECT_EQ(shadowBox.left, textBox.left);
  EXPECT_EQ(shadowBox.right, textBox.right);
  EXPECT_EQ(shadowBox.top, textBox.top + 10);
  EXPECT_EQ(shadowBox.bottom, textBox.bottom + 10);

  // A blurred shadow spreads beyond the sharp one, and stays under the text.
  screen.topText.shadowBlur = 3;  // 6 px
  BitmapRef blurred = render(screen, groupOfSize(200, 300), images);
  ASSERT_TRUE(blurred);
  Box blurBox = boxWhere(*blurred, [](Rgb c) { return c.b > 5; });
  EXPECT_LT(blurBox.top, shadowBox.top);
  EXPECT_GT(blurBox.bottom, shadowBox.bottom);
}

TEST(PlaceholderTest, DrawnInDeviceProportionsWhenThereIsNoScreenshot) {
  struct Case {
    Platform platform;
    std::optional<std::string> screenshot;
    double aspect;  // width / height
  };
  for (const Case& c :
       {Case{Platform::iOS, std::nullopt, 9 / 19.5}, Case{Platform::android, "missing.png", 9 / 19.5},
        Case{Platform::macOS, std::nullopt, 16 / 10.0}}) {
    SCOPED_TRACE(enumText(c.platform));
    ScreenDesign screen = blankScreen();
    screen.screenshotName = c.screenshot;
    screen.cornerRadius = 5;
    ScreenGroup group = groupOfSize(400, 400, c.platform);
    ImageMap images;
    CanvasView view{
        screen, 400,   400,
        images, store, c.platform == Platform::macOS ? PlaceholderDevice::mac : PlaceholderDevice::phone};
    std::optional<Rect> rect = view.layout().placeholder;
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->width / rect->height, c.aspect, 1e-9);
    BitmapRef bitmap = render(screen, group);
    ASSERT_TRUE(bitmap);
    Box box = boxWhere(*bitmap, isNotBlack);
    EXPECT_NEAR(box.left, rect->x, 1.5);
    EXPECT_NEAR(box.right, rect->x + rect->width, 1.5);
    EXPECT_NEAR(box.top, rect->y, 1.5);
    EXPECT_NEAR(box.bottom, rect->y + rect->height, 1.5);
    // Dashed border: along the left edge, lit and dark stretches alternate.
    int x = static_cast<int>(rect->x) + 1, changes = 0;
    bool lit = false;
    for (int y = static_cast<int>(rect->centerY() - 50); y < rect->centerY() + 50; ++y) {
      bool now = rgbAt(*bitmap, x, y).r > 100;
      if (now != lit) ++changes;
      lit = now;
    }
    EXPECT_GE(changes, 4);
    // The faint fill: white at 8 % over black.
    EXPECT_NEAR(rgbAt(*bitmap, static_cast<int>(rect->x) + 10, static_cast<int>(rect->y) + 30).r, 20, 2);
    // The pictogram and the label are lighter, around the centre.
    Box content = boxWhere(*bitmap, [](Rgb pixel) { return pixel.r > 120; });
    EXPECT_NEAR((content.left + content.right) / 2.0, 200, 20);
  }
}

TEST(DrawTest, EmojiAreDrawnInColour) {
  ScreenDesign screen = blankScreen();
  screen.topText.text = "🍎🌿";
  screen.topText.size = 20;
  screen.topText.color = {1, 1, 1, 1};
  ImageMap images;
  screen.screenshotName = addHiddenScreenshot(images);
  BitmapRef bitmap = render(screen, groupOfSize(300, 300), images);
  ASSERT_TRUE(bitmap);
  Box red = boxWhere(*bitmap, isRed);
  Box green = boxWhere(*bitmap, [](Rgb c) { return c.g > 100 && c.r < 100 && c.b < 100; });
  EXPECT_FALSE(red.empty());
  EXPECT_FALSE(green.empty());
  EXPECT_LT(red.right, green.right);  // the apple comes first
}

TEST(DrawTest, RendersAtTheCanvasSizeOpaque) {
  ScreenDesign screen;  // the default design: gradient, headline, placeholder
  for (auto [w, h] : {std::pair{101, 57}, std::pair{57, 101}, std::pair{1, 1}}) {
    BitmapRef bitmap = render(screen, groupOfSize(w, h));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, w);
    EXPECT_EQ(bitmap->height, h);
    EXPECT_TRUE(std::all_of(bitmap->pixels.begin(), bitmap->pixels.end(),
                            [](std::uint32_t p) { return (p >> 24) == 0xFF; }));
  }
  EXPECT_EQ(renderer().renderScreen(screen, groupOfSize(0, 100), {}), nullptr);
  EXPECT_EQ(renderer().renderScreen(screen, groupOfSize(100, -5), {}), nullptr);
  // Past the tools' largest side: a hand-edited 32767 x 32767 would take gigabytes.
  EXPECT_EQ(renderer().renderScreen(screen, groupOfSize(8001, 100), {}), nullptr);
  EXPECT_EQ(renderer().renderScreen(screen, groupOfSize(100, 32767), {}), nullptr);
}

// A design with a shadowed headline, a long tiny subtitle and a screenshot
// with its shadow, on a black canvas.
ScreenDesign shadowedScreen(ImageMap& images) {
  ScreenDesign screen = blankScreen();
  screen.topText.text = "Shadow";
  screen.topText.shadow = true;
  screen.topText.shadowColor = {0, 0, 1, 1};
  screen.bottomText.text = std::string(1000, 'w');
  screen.bottomText.size = 1;
  screen.screenshotName = addSolidImage(images, 50, 100, 0xFF00FF00);
  screen.shadow = true;
  return screen;
}

using Edit = std::function<void(ScreenDesign&)>;

// The two edits of `screen` draw the same pixels on a canvas of this size.
void expectSamePixels(const ScreenDesign& screen, const ImageMap& images, const Edit& one, const Edit& other,
                      int width = 200, int height = 300) {
  ScreenDesign first = screen, second = screen;
  one(first);
  other(second);
  BitmapRef expected = render(first, groupOfSize(width, height), images);
  BitmapRef drawn = render(second, groupOfSize(width, height), images);
  ASSERT_TRUE(expected && drawn);
  EXPECT_TRUE(expected->pixels == drawn->pixels);
}

// A hand-edited file can hold any number: sizes, scale, corners and colours
// draw as the nearest end of their range (not-a-number as the default), and
// an overlong caption as its first kMaxCaptionCharacters characters, pixel
// for pixel.
TEST(DrawTest, NumbersOutsideTheirRangesDrawAsTheirLimits) {
  ImageMap images;
  const ScreenDesign screen = shadowedScreen(images);
  const double nan = std::nan("");
  struct Case {
    const char* name;
    Edit atLimit, beyond;
  } cases[] = {
      {"size", [](ScreenDesign& s) { s.topText.size = 30; }, [](ScreenDesign& s) { s.topText.size = 1e6; }},
      {"size nan", [](ScreenDesign& s) { s.topText.size = 7; },
       [nan](ScreenDesign& s) { s.topText.size = nan; }},
      {"scale", [](ScreenDesign& s) { s.screenshotScale = 1.2; },
       [](ScreenDesign& s) { s.screenshotScale = 50; }},
      {"corners", [](ScreenDesign& s) { s.cornerRadius = 30; },
       [](ScreenDesign& s) { s.cornerRadius = 1e9; }},
      {"colour",
       [](ScreenDesign& s) {
         s.topText.shadowColor = {0, 0, 1, 1};
       },
       [](ScreenDesign& s) {
         s.topText.shadowColor = {-3, 0, 7, 2};
       }},
      {"caption length", [](ScreenDesign&) {},
       [](ScreenDesign& s) { s.bottomText.text += std::string(100'000, 'w'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectSamePixels(screen, images, c.atLimit, c.beyond);
  }
}

// Offsets are drawn as stored: moved as far as 1e300 (or further than a
// double can hold once in pixels), a part draws what it draws moved just
// beyond the canvas: nothing.
TEST(DrawTest, PartsMovedFarOffDrawLikePartsJustBeyondTheCanvas) {
  ImageMap images;
  const ScreenDesign screen = shadowedScreen(images);
  struct Case {
    const char* name;
    Edit justBeyond, far;
  } cases[] = {
      {"caption down", [](ScreenDesign& s) { s.topText.offset = 200; },
       [](ScreenDesign& s) { s.topText.offset = 1e300; }},
      {"caption up", [](ScreenDesign& s) { s.topText.offset = -200; },
       [](ScreenDesign& s) { s.topText.offset = -1.7e308; }},
      {"shadow up", [](ScreenDesign& s) { s.topText.shadowOffset = -300; },
       [](ScreenDesign& s) { s.topText.shadowOffset = -1e9; }},
      {"both down", [](ScreenDesign& s) { s.topText.offset = 200; },
       [](ScreenDesign& s) { s.topText.offset = s.topText.shadowOffset = 1.7e308; }},
      {"screenshot up", [](ScreenDesign& s) { s.screenshotOffset = -200; },
       [](ScreenDesign& s) { s.screenshotOffset = -1e300; }},
      {"screenshot down", [](ScreenDesign& s) { s.screenshotOffset = 200; },
       [](ScreenDesign& s) { s.screenshotOffset = 1.7e308; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectSamePixels(screen, images, c.justBeyond, c.far);
  }
}

// On a square canvas a caption moved 1e300 % of the height down and its
// shadow 1e300 % of the shorter side up leave the shadow where the unmoved
// caption's would be.
TEST(DrawTest, ShadowMovedBackFromFarAwayLandsWhereTheMovesCancel) {
  ImageMap images;
  const ScreenDesign screen = shadowedScreen(images);
  expectSamePixels(
      screen, images,
      [](ScreenDesign& s) {
        s.topText.color = {1, 1, 1, 0};  // the caption unmoved and unseen: its shadow alone
        s.topText.shadowOffset = 0;
      },
      [](ScreenDesign& s) {
        s.topText.offset = 1e300;
        s.topText.shadowOffset = -1e300;
      },
      240, 240);
}

// Every blur draws as stored: 15 is not 10, and blurs spread over hundreds of
// canvases fade to nothing (and take no longer than the canvas allows).
TEST(DrawTest, BlursDrawAsStored) {
  ImageMap images;
  const ScreenDesign screen = shadowedScreen(images);
  auto withBlur = [&](double blur) {
    ScreenDesign blurred = screen;
    blurred.topText.shadowBlur = blur;
    return render(blurred, groupOfSize(200, 300), images);
  };
  BitmapRef ten = withBlur(10), fifteen = withBlur(15), fifty = withBlur(50);
  ASSERT_TRUE(ten && fifteen && fifty);
  EXPECT_FALSE(ten->pixels == fifteen->pixels);
  EXPECT_FALSE(fifteen->pixels == fifty->pixels);
  for (double blur : {700.0, 1e300, 1.7e308}) {
    SCOPED_TRACE(blur);
    expectSamePixels(
        screen, images, [](ScreenDesign& s) { s.topText.shadow = false; },
        [blur](ScreenDesign& s) { s.topText.shadowBlur = blur; });
  }
}

// A blur reaching far beyond the canvas is computed at the canvas alone: on
// a short canvas it must give the pixels that a tall one of the same width,
// where the mask with the blur's whole margin is small enough to be made,
// gives in the same rows.
TEST(DrawTest, WideBlursAtTheCanvasMatchTheWholeMask) {
  ImageMap images;
  ScreenDesign screen = blankScreen();
  screen.screenshotName = addHiddenScreenshot(images);
  screen.topText.text = "WW\nWW\nWW";
  screen.topText.size = 30;
  screen.topText.color = {1, 1, 1, 0};
  screen.topText.shadow = true;
  screen.topText.shadowColor = {0, 0, 1, 1};
  screen.topText.shadowBlur = 100;
  BitmapRef shortCanvas = render(screen, groupOfSize(200, 300), images);
  BitmapRef tallCanvas = render(screen, groupOfSize(200, 2000), images);
  ASSERT_TRUE(shortCanvas && tallCanvas);
  int brightest = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 200; ++x) {
      ASSERT_EQ(shortCanvas->at(x, y), tallCanvas->at(x, y)) << x << ", " << y;
      brightest = std::max(brightest, rgbAt(*shortCanvas, x, y).b);
    }
  EXPECT_GT(brightest, 20);
}

}  // namespace
}  // namespace panelora
