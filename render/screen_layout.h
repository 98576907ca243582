// Where the parts of one screen go, as a value: the geometry every length of
// a screen derives from, the vertical stack of captions and screenshot area,
// and ScreenLayout, one screen laid out exactly as the drawing lays it out,
// with what that layout found wrong (words broken inside, characters no
// font has, parts beyond the canvas). The drawing (render/canvas.h) paints a
// ScreenLayout; checks read one through Renderer::inspectScreen. Plain
// values, no drawing library: this header is part of the Renderer's
// interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "project/model.h"

namespace panelora {

// The shape of the placeholder drawn where a screen has no screenshot.
enum class PlaceholderDevice { phone, mac };

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double centerX() const { return x + width / 2; }
  double centerY() const { return y + height / 2; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The overlap of two rectangles (of zero size when they do not meet). Inline:
// the program, which does not link the drawing code, uses it too.
inline Rect intersection(const Rect& a, const Rect& b) {
  double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  double right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

// The lengths every part of a screen derives from, for a W x H canvas.
struct CanvasMetrics {
  double width = 0;        // W
  double height = 0;       // H
  double shorterSide = 0;  // S = min(W, H)
  double sideMargin = 0;   // 0.07 S, left and right
  double topMargin = 0;    // 0.077 S, top and bottom
  double gap = 0;          // 0.05 S, between stacked parts
  Rect contentBox;         // the canvas less the margins
};
CanvasMetrics canvasMetrics(double width, double height);

// The vertical stack: caption blocks at their unmoved places and the
// screenshot area between them. A caption height of nothing means the caption
// is absent (no block, no gap). When the captions need more than the content
// box, the area has height 0 and the stack is centred on the canvas.
struct StackLayout {
  std::optional<Rect> topCaption;
  Rect screenshotArea;
  std::optional<Rect> bottomCaption;
};
StackLayout stackLayout(const CanvasMetrics& metrics, std::optional<double> topCaptionHeight,
                        std::optional<double> bottomCaptionHeight);

// The rectangle a w x h screenshot is drawn into: fitted into `area` keeping
// its proportions, times `scale`, centred on the area's centre moved down by
// offsetPixels. Nothing when either size is below 1 pixel or the scaled size
// is not positive.
std::optional<Rect> screenshotRect(const Rect& area, double imageWidth, double imageHeight, double scale,
                                   double offsetPixels);

// The placeholder's rectangle: 9 : 19.5 (phone) or 16 : 10 (mac) fitted into
// `area`, times `scale`, centred like a screenshot. Nothing for an empty area.
std::optional<Rect> placeholderRect(const Rect& area, PlaceholderDevice device, double scale,
                                    double offsetPixels);

// Where the parts of one screen go, in canvas pixels.
struct CanvasLayout {
  CanvasMetrics metrics;
  StackLayout stack;
  // Caption blocks where they are drawn (the stack's place moved by the
  // caption's offset); nothing for an absent caption.
  std::optional<Rect> topCaptionDrawn;
  std::optional<Rect> bottomCaptionDrawn;
  // Exactly one of these when something is drawn in the screenshot area.
  std::optional<Rect> screenshot;
  std::optional<Rect> placeholder;
};

// One caption as laid out: where its lines put ink, and what did not fit.
struct CaptionLayout {
  // The ink of each line where it is drawn (offset included), top to
  // bottom; lines without ink (blank lines) are left out.
  std::vector<Rect> lineInk;
  // Words wider than the caption, which the layout broke inside the word,
  // each whole as the text has it.
  std::vector<std::string> brokenWords;
  // Characters no installed font could show (drawn as boxes), once each, in
  // the order they first appear.
  std::vector<char32_t> missingCharacters;
};

// A screen laid out as the drawing lays it out, with what a check of the
// design needs to know about it.
struct ScreenLayout {
  CanvasLayout geometry;
  std::optional<CaptionLayout> top;  // nothing for an absent caption
  std::optional<CaptionLayout> bottom;

  // The screenshot: none named, named but missing from the package or not
  // decodable (the placeholder shows), or drawn.
  enum class Screenshot { none, unreadable, drawn };
  Screenshot screenshot = Screenshot::none;
  int screenshotWidth = 0;  // the decoded screenshot's pixels, when drawn
  int screenshotHeight = 0;

  // An image background whose image is missing or does not decode (its
  // solid colour shows instead).
  bool backgroundImageUnreadable = false;
  // The background's mean colour under each caption's ink, flattened on
  // white as exports are; nothing for an absent caption or one without ink
  // on the canvas.
  std::optional<RGBAColor> backgroundUnderTop;
  std::optional<RGBAColor> backgroundUnderBottom;
};

}  // namespace panelora
