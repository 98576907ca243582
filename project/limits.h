// The ranges of the numbers in a design, and the design as drawing sees it.
//
// The tools clamp caption sizes, screenshot scale and corner radius to these
// ranges; a hand-edited project.json can hold anything, so the renderer takes
// every screen through drawableScreen() first. Offsets and shadow blurs are
// kept as given, however far they reach beyond the canvas: drawing keeps
// their cost bounded by the canvas (see render/canvas.cc). Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "project/model.h"

namespace panelora {

// A closed range with the value that stands in for not-a-number.
struct ValueRange {
  double min;
  double max;
  double fallback;
  // `value` limited to [min, max]; `fallback` for NaN.
  double clamp(double value) const;
  // `value` as given when finite; otherwise clamp(value): an infinity
  // becomes the nearer end, NaN the fallback.
  double finiteOrClamped(double value) const;
};

inline constexpr ValueRange kCaptionSizeRange{1, 30, 7};         // % of the shorter side
inline constexpr ValueRange kScreenshotScaleRange{0.3, 1.2, 1};  // share of the screenshot area
inline constexpr ValueRange kCornerRadiusRange{0, 30, 8};        // % of the screenshot's width
inline constexpr ValueRange kColorComponentRange{0, 1, 0};
inline constexpr ValueRange kJpegQualityRange{0, 1, 0.92};  // JPEG export quality
// Fields that keep every finite value (the blur any value from 0 up, a
// negative one counting as 0); only infinities and NaN are replaced, through
// finiteOrClamped.
inline constexpr ValueRange kCaptionOffsetRange{-100, 100, 0};     // % of canvas height
inline constexpr ValueRange kShadowBlurRange{0, 10, 1};            // % of the shorter side
inline constexpr ValueRange kShadowOffsetRange{-10, 10, 0.4};      // % of the shorter side
inline constexpr ValueRange kScreenshotOffsetRange{-100, 100, 0};  // % of canvas height

// Canvas sides, in pixels, that the tools set and the renderer draws.
inline constexpr std::int64_t kMinCanvasSide = 100;
inline constexpr std::int64_t kMaxCanvasSide = 8000;
bool isDrawableCanvasSide(std::int64_t side);

// Longest caption text, in Unicode characters (line breaks count as one).
inline constexpr std::size_t kMaxCaptionCharacters = 1000;
// The number of UTF-8 characters in `text` (bytes that do not continue a
// character; stray continuation bytes are not counted).
std::size_t utf8CharacterCount(std::string_view text);
// `text` cut after its first `count` characters.
std::string firstCharacters(std::string_view text, std::size_t count);

// The gradient angle reduced to [0, 360); 180 for a value that is not finite.
double normalizedAngle(double degrees);

// The screen with caption sizes, screenshot scale and corner radius clamped
// to their ranges, offsets and shadow blurs as given when finite (a negative
// blur as 0, infinities and NaN through finiteOrClamped), colours clamped to
// [0, 1], the gradient angle normalised and each caption cut to
// kMaxCaptionCharacters.
ScreenDesign drawableScreen(ScreenDesign screen);

}  // namespace panelora
