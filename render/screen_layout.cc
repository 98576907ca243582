#include "render/screen_layout.h"

#include <algorithm>
#include <cmath>

namespace panelora {

CanvasMetrics canvasMetrics(double width, double height) {
  CanvasMetrics m;
  m.width = width;
  m.height = height;
  m.shorterSide = std::min(width, height);
  m.sideMargin = 0.07 * m.shorterSide;
  m.topMargin = 0.07 * 1.1 * m.shorterSide;
  m.gap = 0.05 * m.shorterSide;
  m.contentBox = Rect{m.sideMargin, m.topMargin, width - 2 * m.sideMargin, height - 2 * m.topMargin};
  return m;
}

StackLayout stackLayout(const CanvasMetrics& m, std::optional<double> topCaptionHeight,
                        std::optional<double> bottomCaptionHeight) {
  double above = topCaptionHeight ? *topCaptionHeight + m.gap : 0;
  double below = bottomCaptionHeight ? *bottomCaptionHeight + m.gap : 0;
  double areaHeight = m.contentBox.height - above - below;
  double top = m.contentBox.y;
  if (areaHeight < 0) {
    // The captions alone overflow: keep their natural heights and centre the
    // stack on the canvas, spilling over both margins alike.
    areaHeight = 0;
    top = (m.height - above - below) / 2;
  }
  StackLayout stack;
  if (topCaptionHeight) stack.topCaption = Rect{m.contentBox.x, top, m.contentBox.width, *topCaptionHeight};
  stack.screenshotArea = Rect{m.contentBox.x, top + above, m.contentBox.width, areaHeight};
  if (bottomCaptionHeight) {
    stack.bottomCaption =
        Rect{m.contentBox.x, top + above + areaHeight + m.gap, m.contentBox.width, *bottomCaptionHeight};
  }
  return stack;
}

namespace {
std::optional<Rect> centred(const Rect& area, double width, double height, double offsetPixels) {
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return std::nullopt;
  double cx = area.centerX(), cy = area.centerY() + offsetPixels;
  return Rect{cx - width / 2, cy - height / 2, width, height};
}
}  // namespace

std::optional<Rect> screenshotRect(const Rect& area, double imageWidth, double imageHeight, double scale,
                                   double offsetPixels) {
  if (imageWidth < 1 || imageHeight < 1 || !(area.width > 0) || !(area.height > 0)) return std::nullopt;
  double k = std::min(area.width / imageWidth, area.height / imageHeight) * scale;
  return centred(area, imageWidth * k, imageHeight * k, offsetPixels);
}

std::optional<Rect> placeholderRect(const Rect& area, PlaceholderDevice device, double scale,
                                    double offsetPixels) {
  if (!(area.width > 0) || !(area.height > 0)) return std::nullopt;
  bool phone = device == PlaceholderDevice::phone;
  double unitWidth = phone ? 9 : 16, unitHeight = phone ? 19.5 : 10;
  double m = std::min(area.height / unitHeight, area.width / unitWidth) * scale;
  return centred(area, unitWidth * m, unitHeight * m, offsetPixels);
}

}  // namespace panelora
