// CanvasView: one screen design laid out and drawn at its canvas size, one
// pixel per unit.
//
// Drawing goes in two steps. layout() works out where everything goes (caption
// blocks, the screenshot area, the drawn screenshot or placeholder); draw()
// lays out the same way and paints, back to front: background, top caption,
// screenshot shadow and screenshot (or the placeholder), bottom caption, all
// clipped to the canvas. Lengths derive from the shorter side S, so one
// design scales to every store size.
//
// Fonts: captions use Inter (standard), Quicksand (rounded), Noto Serif
// (serif) or JetBrains Mono (monospaced), falling back through fontconfig to
// Noto Sans, Noto Sans CJK and Noto Color Emoji for other scripts and emoji,
// on every platform (see render/fonts.h). The font machinery starts on the
// first layout (or earlier: setUpFonts).
//
// Several threads may draw at once; they share one font context, and take
// turns at the text (see textMutex in render/fonts.h). A CanvasView refers to
// the caller's image map and image store and is meant to live for one
// drawing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "project/model.h"
#include "render/bitmap.h"
#include "render/image_store.h"

namespace panelora {

// Sets up the fonts (fontconfig's configuration and caches, the text
// context) on the calling thread, a spare one, so that the first caption
// drawn need not wait for it; a drawing that needs text meanwhile waits for
// it instead of doing it again. The set-up, once per process, names each
// missing font family on standard error. A program may end while it runs: it
// only reads files.
void setUpFonts();

// Lays out the screen's captions at this canvas size and draws them once
// off the canvas, so that their fonts are loaded and their glyphs drawn before
// the screen's first drawing needs them; nothing else comes of it. For a
// spare thread while the caller does slower work, such as decoding the
// screenshot.
void prepareCaptions(const ScreenDesign& screen, double width, double height);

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

// What text layout made of one caption (for checks of scripts and fonts).
struct CaptionTextInfo {
  double height = 0;  // the block's height in pixels
  int lineCount = 0;
  int unknownGlyphs = 0;  // characters no font could show
  int glyphCount = 0;
  int characterCount = 0;
  int rightToLeftRuns = 0;  // runs set right to left
  int leftToRightRuns = 0;
  int rightToLeftLines = 0;              // lines laid out from the right edge
  std::vector<std::string> runFamilies;  // font family of each run, line by line
};
// Nothing when the caption's text is empty once trimmed.
std::optional<CaptionTextInfo> inspectCaption(const Caption& caption, double shorterSide, double width);

// A caption's text with white space and line breaks removed at both ends.
std::string trimmedCaptionText(const std::string& text);

struct CanvasView {
  ScreenDesign screen;
  double width = 0;  // canvasSize
  double height = 0;
  const ImageMap& images;  // the package's images
  ImageStore& store;       // decodes and keeps the images
  PlaceholderDevice placeholderDevice = PlaceholderDevice::phone;

  // Both lay out and draw drawableScreen(screen) (see project/limits.h).
  CanvasLayout layout() const;

  // Paints the screen onto `target` at one pixel per unit. The background
  // replaces every pixel (a translucent background gives a translucent
  // canvas), so the target's pixels need not be set beforehand; the rest is
  // painted over it. False when drawing failed.
  // REQUIRES: target is the canvas size rounded to whole pixels.
  bool draw(Bitmap& target) const;

  // Makes the images draw() will take from the store (the screenshot rounded,
  // or reduced to its drawn size), so that they are there when it does.
  void prepareImages() const;

 private:
  CanvasView bounded() const;
};

}  // namespace panelora
