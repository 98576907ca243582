#include "project/limits.h"

#include <algorithm>
#include <cmath>

namespace panelora {

double ValueRange::clamp(double value) const {
  if (std::isnan(value)) return fallback;
  return std::clamp(value, min, max);
}

double ValueRange::finiteOrClamped(double value) const { return std::isfinite(value) ? value : clamp(value); }

bool isDrawableCanvasSide(std::int64_t side) { return side >= kMinCanvasSide && side <= kMaxCanvasSide; }

namespace {
bool continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

void clampColor(RGBAColor& color) {
  for (double* component : {&color.red, &color.green, &color.blue, &color.alpha})
    *component = kColorComponentRange.clamp(*component);
}

void clampCaption(Caption& caption) {
  caption.size = kCaptionSizeRange.clamp(caption.size);
  caption.offset = kCaptionOffsetRange.finiteOrClamped(caption.offset);
  caption.shadowBlur = std::max(0.0, kShadowBlurRange.finiteOrClamped(caption.shadowBlur));
  caption.shadowOffset = kShadowOffsetRange.finiteOrClamped(caption.shadowOffset);
  clampColor(caption.color);
  clampColor(caption.shadowColor);
  if (caption.text.size() > kMaxCaptionCharacters)
    caption.text = firstCharacters(caption.text, kMaxCaptionCharacters);
}
}  // namespace

std::size_t utf8CharacterCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !continues(c); }));
}

std::string firstCharacters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (continues(text[i])) continue;
    if (seen == count) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

double normalizedAngle(double degrees) {
  if (!std::isfinite(degrees)) return 180;
  double reduced = std::fmod(degrees, 360.0);
  if (reduced < 0) reduced += 360;
  return reduced >= 360 ? 0 : reduced;
}

ScreenDesign drawableScreen(ScreenDesign screen) {
  clampCaption(screen.topText);
  clampCaption(screen.bottomText);
  screen.screenshotScale = kScreenshotScaleRange.clamp(screen.screenshotScale);
  screen.screenshotOffset = kScreenshotOffsetRange.finiteOrClamped(screen.screenshotOffset);
  screen.cornerRadius = kCornerRadiusRange.clamp(screen.cornerRadius);
  Background& background = screen.background;
  background.gradientAngle = normalizedAngle(background.gradientAngle);
  clampColor(background.color);
  clampColor(background.gradientStart);
  clampColor(background.gradientEnd);
  return screen;
}

}  // namespace panelora
