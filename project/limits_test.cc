#include "project/limits.h"

#include <gtest/gtest.h>

#include <cmath>

namespace panelora {
namespace {

TEST(LimitsTest, CharactersAreCountedAndCutWhole) {
  const std::string text = "a\u00E9\u65E5\U0001F600b";  // 1, 2, 3, 4 and 1 bytes
  EXPECT_EQ(utf8CharacterCount(text), 5u);
  EXPECT_EQ(utf8CharacterCount(""), 0u);
  struct Case {
    std::size_t count;
    std::string cut;
  } cases[] = {{0, ""}, {1, "a"}, {2, "a\u00E9"}, {4, "a\u00E9\u65E5\U0001F600"}, {5, text}, {99, text}};
  for (const Case& c : cases) EXPECT_EQ(firstCharacters(text, c.count), c.cut) << c.count;
}

TEST(LimitsTest, AnglesAreReducedToOneTurn) {
  struct Case {
    double given, expected;
  } cases[] = {{180, 180},      {0, 0},
               {-90, 270},      {720, 0},
               {-1e-300, 0},    {1e300, std::fmod(1e300, 360.0)},
               {HUGE_VAL, 180}, {std::nan(""), 180}};
  for (const Case& c : cases) {
    double angle = normalizedAngle(c.given);
    EXPECT_DOUBLE_EQ(angle, c.expected) << c.given;
    EXPECT_TRUE(angle >= 0 && angle < 360) << c.given;
  }
}

// Sizes, scale and corners are clamped, captions cut; offsets and blurs keep
// any finite value (a negative blur counts as none), and only infinities and
// NaN are replaced.
TEST(LimitsTest, DrawableScreenClampsSizesAndKeepsFiniteOffsetsAndBlurs) {
  ScreenDesign screen;
  screen.topText.size = std::nan("");
  screen.topText.shadowBlur = 700;
  screen.topText.offset = -1e300;
  screen.bottomText.shadowOffset = 50;
  screen.bottomText.shadowBlur = -3;
  screen.bottomText.color = {-1, 0.5, 2, std::nan("")};
  screen.bottomText.text = std::string(5000, 'x');
  screen.screenshotScale = 0;
  screen.screenshotOffset = 1e9;
  screen.cornerRadius = -4;
  screen.background.gradientAngle = -45;
  ScreenDesign drawn = drawableScreen(screen);
  EXPECT_EQ(drawn.topText.size, 7);
  EXPECT_EQ(drawn.topText.shadowBlur, 700);
  EXPECT_EQ(drawn.topText.offset, -1e300);
  EXPECT_EQ(drawn.bottomText.shadowOffset, 50);
  EXPECT_EQ(drawn.bottomText.shadowBlur, 0);
  EXPECT_EQ(drawn.bottomText.color, (RGBAColor{0, 0.5, 1, 0}));
  EXPECT_EQ(drawn.bottomText.text, std::string(kMaxCaptionCharacters, 'x'));
  EXPECT_EQ(drawn.screenshotScale, 0.3);
  EXPECT_EQ(drawn.screenshotOffset, 1e9);
  EXPECT_EQ(drawn.cornerRadius, 0);
  EXPECT_EQ(drawn.background.gradientAngle, 315);

  ScreenDesign unbounded;
  unbounded.topText.offset = HUGE_VAL;
  unbounded.topText.shadowBlur = HUGE_VAL;
  unbounded.topText.shadowOffset = -HUGE_VAL;
  unbounded.bottomText.offset = std::nan("");
  unbounded.bottomText.shadowBlur = std::nan("");
  unbounded.bottomText.shadowOffset = std::nan("");
  unbounded.screenshotOffset = -HUGE_VAL;
  drawn = drawableScreen(unbounded);
  EXPECT_EQ(drawn.topText.offset, 100);
  EXPECT_EQ(drawn.topText.shadowBlur, 10);
  EXPECT_EQ(drawn.topText.shadowOffset, -10);
  EXPECT_EQ(drawn.bottomText.offset, 0);
  EXPECT_EQ(drawn.bottomText.shadowBlur, 1);
  EXPECT_EQ(drawn.bottomText.shadowOffset, 0.4);
  EXPECT_EQ(drawn.screenshotOffset, -100);

  ScreenDesign plain;  // values inside their ranges stay as they are
  EXPECT_EQ(drawableScreen(plain), plain);
}

}  // namespace
}  // namespace panelora
