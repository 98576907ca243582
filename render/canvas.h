// CanvasView: one screen design laid out and drawn at its canvas size, one
// pixel per unit.
//
// Drawing goes in two steps: the screen is laid out as a value (a
// ScreenLayout, render/screen_layout.h: caption blocks and lines, the
// screenshot area, the drawn screenshot or placeholder), which draw() then
// paints, back to front: background, top caption,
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
// the caller's image map, image store and work pool and is meant to live for
// one drawing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "project/model.h"
#include "render/bitmap.h"
#include "render/caption_text.h"
#include "render/image_store.h"
#include "render/screen_layout.h"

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

struct CanvasView {
  ScreenDesign screen;
  double width = 0;  // canvasSize
  double height = 0;
  const ImageMap& images;  // the package's images
  ImageStore& store;       // decodes and keeps the images
  PlaceholderDevice placeholderDevice = PlaceholderDevice::phone;
  // Where decoding, reducing and blurs run their parts; nullptr: all on the
  // drawing thread.
  WorkPool* work = nullptr;

  // These lay out and draw drawableScreen(screen) (see project/limits.h),
  // all in the same way.
  CanvasLayout layout() const;
  // The whole layout, with what a check of the design needs: the captions'
  // ink, broken words and missing characters, the screenshot's state and
  // size, and the background under each caption.
  ScreenLayout inspect() const;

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
