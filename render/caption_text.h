// Captions as text: a caption's text laid out with Pango at its canvas's
// size (wrapped at word boundaries to the content width, each line centred,
// 0.05 of the font size between lines), and what that layout shows: where
// its lines put ink, words it had to break inside, characters no font has.
//
// Every call into Pango holds the text lock (render/fonts.h); so do the
// functions here, and the handles release their layouts under it.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "project/model.h"
#include "render/screen_layout.h"

namespace panelora {

struct LayoutDestroyer {
  void operator()(PangoLayout* layout) const;
};
using Layout = std::unique_ptr<PangoLayout, LayoutDestroyer>;

// A single-paragraph layout of `text` (valid UTF-8) in the given font, each
// line centred; `wrapWidth` in pixels, or below 0 for no wrapping (a word
// wider than the wrap width is broken between characters, without a hyphen).
Layout makeLayout(const std::string& text, const char* families, PangoWeight weight, double fontSize,
                  double wrapWidth);

// Logical (and ink) extents of a layout in pixels, relative to its top left.
struct Extents {
  Rect logical;
  Rect ink;
};
Extents extentsOf(PangoLayout* layout);

// A caption's text with white space and line breaks removed at both ends
// (and made valid UTF-8 without NUL characters).
std::string trimmedCaptionText(const std::string& text);

// A caption's layout and extents; the extents are those of the text as
// showCaption draws it, the emboldening's stroke included.
struct LaidOutCaption {
  Layout layout;
  Extents extents;
  // Width in pixels of the stroke drawn around the glyph outlines (see
  // emboldeningStroke in render/fonts.h); 0 for none. The layout is then
  // that much narrower than its block and drawn half of it to the right, so
  // that lines break as drawn and their ink stays inside the block.
  double emboldening = 0;
};
// The caption laid out for a canvas whose shorter side is `shorterSide`, in
// a block `width` wide; nothing when its text is empty once trimmed.
std::optional<LaidOutCaption> layoutCaption(const Caption& caption, double shorterSide, double width);

// Draws a laid-out caption with its block's top left at the current point of
// `cr`, in the context's source (colour glyphs in their own colours),
// emboldened as laid out. Leaves the context's state as it was.
void showCaption(cairo_t* cr, const LaidOutCaption& laid);

// Where the caption's lines put ink when its block's top left is at
// `origin`, the words it broke and the characters it could not show.
CaptionLayout captionLayout(const LaidOutCaption& laid, double originX, double originY);

// Draws a laid-out caption once into a scratch mask the size of its ink, so
// that its glyphs are loaded and rendered before a drawing needs them.
void drawCaptionOnce(const LaidOutCaption& laid);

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

}  // namespace panelora
