#include "render/canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "project/limits.h"
#include "render/cairo_handles.h"
#include "render/corners.h"
#include "render/fonts.h"
#include "render/image_decode.h"
#include "render/image_store.h"
#include "render/resample.h"
#include "render/shadow.h"

namespace panelora {

namespace {

// ---- Layout of the whole screen ----

// A screen laid out for drawing: the layout as a value, and what painting it
// takes (the captions' Pango layouts, the decoded screenshot).
struct Screen {
  ScreenLayout layout;
  std::optional<LaidOutCaption> top;
  std::optional<LaidOutCaption> bottom;
  BitmapRef screenshot;  // the decoded image, of the size the layout uses
};

Screen layoutScreen(const CanvasView& view) {
  Screen screen;
  ScreenLayout& layout = screen.layout;
  CanvasLayout& geometry = layout.geometry;
  geometry.metrics = canvasMetrics(view.width, view.height);
  const CanvasMetrics& m = geometry.metrics;
  screen.top = layoutCaption(view.screen.topText, m.shorterSide, m.contentBox.width);
  screen.bottom = layoutCaption(view.screen.bottomText, m.shorterSide, m.contentBox.width);
  auto heightOf = [](const std::optional<LaidOutCaption>& c) -> std::optional<double> {
    if (!c) return std::nullopt;
    return c->extents.logical.height;
  };
  geometry.stack = stackLayout(m, heightOf(screen.top), heightOf(screen.bottom));
  auto moved = [&](const std::optional<Rect>& block, const Caption& caption) -> std::optional<Rect> {
    if (!block) return std::nullopt;
    Rect drawn = *block;
    drawn.y += caption.offset / 100 * m.height;
    return drawn;
  };
  geometry.topCaptionDrawn = moved(geometry.stack.topCaption, view.screen.topText);
  geometry.bottomCaptionDrawn = moved(geometry.stack.bottomCaption, view.screen.bottomText);
  if (screen.top)
    layout.top = captionLayout(*screen.top, geometry.topCaptionDrawn->x, geometry.topCaptionDrawn->y);
  if (screen.bottom)
    layout.bottom =
        captionLayout(*screen.bottom, geometry.bottomCaptionDrawn->x, geometry.bottomCaptionDrawn->y);

  const ScreenDesign& design = view.screen;
  double offset = design.screenshotOffset / 100 * m.height;
  // The plain image gives the size; draw() picks the rounded or the reduced
  // version, both of that size or drawn at it.
  screen.screenshot = view.store.cachedImage(design.screenshotName, view.images, view.work);
  if (screen.screenshot) {
    layout.screenshot = ScreenLayout::Screenshot::drawn;
    layout.screenshotWidth = screen.screenshot->width;
    layout.screenshotHeight = screen.screenshot->height;
    geometry.screenshot = screenshotRect(geometry.stack.screenshotArea, screen.screenshot->width,
                                         screen.screenshot->height, design.screenshotScale, offset);
  } else {
    layout.screenshot =
        design.screenshotName ? ScreenLayout::Screenshot::unreadable : ScreenLayout::Screenshot::none;
    geometry.placeholder = placeholderRect(geometry.stack.screenshotArea, view.placeholderDevice,
                                           design.screenshotScale, offset);
  }
  return screen;
}

// ---- Drawing ----

void setColor(cairo_t* cr, const RGBAColor& color, double opacity = 1) {
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha * opacity);
}

// Whether anything drawn within the shorter side of `rect` can show on the
// canvas. Parts moved farther off are not drawn at all: their pixels would
// all fall outside, and their places may lie beyond what the drawing
// library can hold.
bool nearCanvas(const Rect& rect, const CanvasMetrics& m) {
  const double margin = m.shorterSide;
  Rect widened{rect.x - margin, rect.y - margin, rect.width + 2 * margin, rect.height + 2 * margin};
  Rect shown = intersection(widened, Rect{0, 0, m.width, m.height});
  return shown.width > 0 && shown.height > 0;
}

// The size drawBitmap reduces a bitmap to before drawing it into `rect`
// (below 3/4 of it both ways), or nothing. A bitmap reduced to this size is
// drawn as it is.
std::optional<Size> reducedSize(const Bitmap& bitmap, const Rect& rect) {
  if (!(rect.width < 0.75 * bitmap.width && rect.height < 0.75 * bitmap.height)) return std::nullopt;
  return Size{static_cast<int>(std::ceil(rect.width)), static_cast<int>(std::ceil(rect.height))};
}

// Draws the bitmap stretched into `rect` with high-quality filtering. A
// reduction below 3/4 is done first with an exact area filter to the drawn
// size in whole pixels, so that the drawing library only places it (at a
// scale of about 1): the library's own filter for such reductions weighs
// many source pixels for every target pixel and is several times slower.
// Milder reductions and enlargements go to the library's filter. `pad` paints
// the whole clip, extending the edge pixels outwards (for a background that
// covers the canvas); otherwise only `rect` is filled.
void drawBitmap(cairo_t* cr, const Bitmap& bitmap, const Rect& rect, bool pad) {
  if (!(rect.width > 0) || !(rect.height > 0) || bitmap.width < 1 || bitmap.height < 1) return;
  const Bitmap* source = &bitmap;
  Bitmap reduced;
  if (std::optional<Size> size = reducedSize(bitmap, rect)) {
    reduced = resampled(bitmap, size->width, size->height);
    source = &reduced;
  }
  Surface surface = surfaceOver(*source);
  cairo_save(cr);
  cairo_translate(cr, rect.x, rect.y);
  cairo_scale(cr, rect.width / source->width, rect.height / source->height);
  cairo_set_source_surface(cr, surface.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  if (pad) {
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
  } else {
    cairo_rectangle(cr, 0, 0, source->width, source->height);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void drawBackground(cairo_t* cr, const CanvasView& view, const CanvasMetrics& m) {
  const Background& background = view.screen.background;
  double w = m.width, h = m.height;
  if (background.kind == BackgroundKind::gradient) {
    double theta = background.gradientAngle * std::numbers::pi / 180;
    double s = std::sin(theta), c = std::cos(theta);
    Pattern gradient(cairo_pattern_create_linear(w * (0.5 - 0.5 * s), h * (0.5 + 0.5 * c),
                                                 w * (0.5 + 0.5 * s), h * (0.5 - 0.5 * c)));
    const RGBAColor& a = background.gradientStart;
    const RGBAColor& b = background.gradientEnd;
    cairo_pattern_add_color_stop_rgba(gradient.get(), 0, a.red, a.green, a.blue, a.alpha);
    cairo_pattern_add_color_stop_rgba(gradient.get(), 1, b.red, b.green, b.blue, b.alpha);
    cairo_pattern_set_extend(gradient.get(), CAIRO_EXTEND_PAD);
    cairo_set_source(cr, gradient.get());
    cairo_paint(cr);
    return;
  }
  if (background.kind == BackgroundKind::image) {
    BitmapRef image = view.store.cachedImage(background.imageName, view.images, view.work);
    if (image && image->width > 0 && image->height > 0) {
      double factor = std::max(w / image->width, h / image->height);
      double drawnWidth = image->width * factor, drawnHeight = image->height * factor;
      drawBitmap(cr, *image, Rect{(w - drawnWidth) / 2, (h - drawnHeight) / 2, drawnWidth, drawnHeight},
                 true);
      return;
    }
  }
  setColor(cr, background.color);
  cairo_paint(cr);
}

// A caption placed this many pixels away (more than any caption is tall)
// shows nothing itself, and its place in pixels may have lost the fractions,
// or all, of where its shadow lands when that is moved back by about as much.
constexpr double kFarOff = 1 << 22;

// `placed` is the caption's block before its offset, `drawn` after it.
void drawCaption(cairo_t* cr, WorkPool* work, const LaidOutCaption& laid, const Caption& caption,
                 const Rect& placed, const Rect& drawn, const CanvasMetrics& m) {
  const Rect& ink = laid.extents.ink;
  double x = drawn.x, y = drawn.y;
  if (caption.shadow) {
    double radius = std::max(0.0, caption.shadowBlur / 100 * m.shorterSide);
    double dy = caption.shadowOffset / 100 * m.shorterSide;
    double shadowY = y;
    if (!(std::abs(y) < kFarOff)) {
      // A shadow moved back by about as much as its caption was moved away
      // can still show: its place is then worked out from the unmoved block,
      // the two moves summed first (scaled down by a power of two, which
      // rounds alike, so that neither product overflows).
      const double scale = 0x1p-64;
      double moves = (caption.offset * scale) * (m.height / 100) +
                     (caption.shadowOffset * scale) * (m.shorterSide / 100);
      shadowY = placed.y + moves / scale;
      dy = 0;
    }
    Rect bounds{x + ink.x - 1, shadowY + ink.y - 1, ink.width + 2, ink.height + 2};
    drawBlurredShadow(cr, m, work, bounds, radius, 0, dy, caption.shadowColor, 1, [&](cairo_t* maskContext) {
      cairo_move_to(maskContext, x, shadowY);
      showCaption(maskContext, laid);
    });
  }
  if (!nearCanvas(Rect{x + ink.x, y + ink.y, ink.width, ink.height}, m)) return;
  setColor(cr, caption.color);
  cairo_move_to(cr, x, y);
  showCaption(cr, laid);
}

void drawScreenshot(cairo_t* cr, WorkPool* work, const Bitmap& bitmap, const Rect& rect,
                    const ScreenDesign& design, const CanvasMetrics& m) {
  double radius = rect.width * design.cornerRadius / 100;
  if (design.shadow && rect.width > 2 && rect.height > 2) {
    Rect inset{rect.x + 1, rect.y + 1, rect.width - 2, rect.height - 2};
    auto shape = [&](cairo_t* target) {
      continuousRoundedRectPath(target, inset.x, inset.y, inset.width, inset.height, radius);
      cairo_set_fill_rule(target, CAIRO_FILL_RULE_WINDING);
      cairo_fill(target);
    };
    drawBlurredShadow(cr, m, work, inset, 0.03 * m.shorterSide, 0, 0.012 * m.shorterSide,
                      RGBAColor{0, 0, 0, 1}, 0.35, shape);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    shape(cr);
  }
  drawBitmap(cr, bitmap, rect, false);
}

// The phone pictogram (a handset with a pill-shaped camera cut-out) or the
// window pictogram (a window with a title bar and its three buttons), as
// outlines `size` high, centred on (cx, top + height / 2). Returns the height.
double pictogramHeight(PlaceholderDevice device, double fontSize) {
  return device == PlaceholderDevice::phone ? 0.9 * fontSize : 0.8 * fontSize;
}

void drawPictogram(cairo_t* cr, PlaceholderDevice device, double fontSize, double cx, double top) {
  double height = pictogramHeight(device, fontSize);
  double line = 0.05 * fontSize;  // a light stroke
  cairo_set_line_width(cr, line);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  if (device == PlaceholderDevice::phone) {
    double width = 0.47 * fontSize;
    double x = cx - width / 2;
    continuousRoundedRectPath(cr, x + line / 2, top + line / 2, width - line, height - line, 0.1 * fontSize);
    cairo_stroke(cr);
    double pillWidth = 0.15 * fontSize, pillHeight = 0.05 * fontSize;
    continuousRoundedRectPath(cr, cx - pillWidth / 2, top + 0.06 * fontSize, pillWidth, pillHeight,
                              pillHeight / 2);
    cairo_fill(cr);
    return;
  }
  double width = 1.05 * fontSize;
  double x = cx - width / 2;
  continuousRoundedRectPath(cr, x + line / 2, top + line / 2, width - line, height - line, 0.1 * fontSize);
  cairo_stroke(cr);
  double bar = top + 0.2 * fontSize;
  cairo_move_to(cr, x + line, bar);
  cairo_line_to(cr, x + width - line, bar);
  cairo_stroke(cr);
  for (int i = 0; i < 3; ++i) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + (0.12 + 0.08 * i) * fontSize, top + 0.11 * fontSize, 0.025 * fontSize, 0,
              2 * std::numbers::pi);
  }
  cairo_fill(cr);
}

void drawPlaceholder(cairo_t* cr, const Rect& rect, const CanvasView& view, const CanvasMetrics& m) {
  double s = m.shorterSide;
  double radius = rect.width * view.screen.cornerRadius / 100;
  cairo_save(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  continuousRoundedRectPath(cr, rect.x, rect.y, rect.width, rect.height, radius);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.08);
  cairo_fill(cr);

  // Dashed border, the stroke wholly inside the shape.
  double line = std::max(2.0, 0.004 * s);
  double dashes[] = {0.02 * s, 0.015 * s};
  cairo_set_line_width(cr, line);
  cairo_set_dash(cr, dashes, 2, 0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 10);
  if (rect.width > line && rect.height > line) {
    continuousRoundedRectPath(cr, rect.x + line / 2, rect.y + line / 2, rect.width - line, rect.height - line,
                              std::max(0.0, radius - line / 2));
    cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
    cairo_stroke(cr);
  }
  cairo_set_dash(cr, nullptr, 0, 0);

  // Pictogram above the label, the pair centred in the shape.
  double iconSize = 0.08 * s;
  double iconHeight = pictogramHeight(view.placeholderDevice, iconSize);
  Layout label =
      makeLayout("Add a screenshot", fontFamilies(TextDesign::standard), PANGO_WEIGHT_MEDIUM, 0.035 * s, -1);
  Extents labelExtents = extentsOf(label.get());
  double total = iconHeight + 0.02 * s + labelExtents.logical.height;
  double top = rect.centerY() - total / 2;
  cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
  drawPictogram(cr, view.placeholderDevice, iconSize, rect.centerX(), top);
  cairo_move_to(cr, rect.centerX() - labelExtents.logical.width / 2 - labelExtents.logical.x,
                top + iconHeight + 0.02 * s);
  {
    TextLock lock(textMutex());
    pango_cairo_show_layout(cr, label.get());
  }
  cairo_restore(cr);
}

}  // namespace

void prepareCaptions(const ScreenDesign& screen, double width, double height) {
  const ScreenDesign bounded = drawableScreen(screen);
  const CanvasMetrics m = canvasMetrics(width, height);
  for (const Caption* caption : {&bounded.topText, &bounded.bottomText}) {
    if (std::optional<LaidOutCaption> laid = layoutCaption(*caption, m.shorterSide, m.contentBox.width))
      drawCaptionOnce(*laid);
  }
}

// The view as drawableScreen makes its screen, whatever the file said:
// sizes, scale and corners within their ranges and captions cut to length.
// Offsets and blurs keep any finite value; drawing bounds their cost (parts
// far off the canvas are not drawn, blurs are computed at the canvas).
CanvasView CanvasView::bounded() const {
  return CanvasView{drawableScreen(screen), width, height, images, store, placeholderDevice, work};
}

CanvasLayout CanvasView::layout() const { return layoutScreen(bounded()).layout.geometry; }

namespace {

// The version of the laid-out screenshot that is drawn. A screenshot drawn
// much smaller than it is comes reduced from the store, which keeps the
// reduction for the next screen of the same size; any other is drawn from
// its rounded version.
BitmapRef screenshotToDraw(const CanvasView& view, const Screen& laid) {
  const ScreenDesign& design = view.screen;
  if (std::optional<Size> size = reducedSize(*laid.screenshot, *laid.layout.geometry.screenshot))
    return view.store.reducedImage(design.screenshotName, view.images, design.cornerRadius, size->width,
                                   size->height, view.work);
  return view.store.roundedImage(design.screenshotName, view.images, design.cornerRadius, view.work);
}

}  // namespace

namespace {

// The background's colour at canvas point (x, y) as drawBackground paints
// it (`image` is the decoded background image, or null for the solid
// colour), flattened on white.
RGBAColor backgroundColorAt(const Background& background, const Bitmap* image, const CanvasMetrics& m,
                            double x, double y) {
  RGBAColor color = background.color;
  if (background.kind == BackgroundKind::gradient) {
    const double theta = background.gradientAngle * std::numbers::pi / 180;
    const double s = std::sin(theta), c = std::cos(theta);
    const double x0 = m.width * (0.5 - 0.5 * s), y0 = m.height * (0.5 + 0.5 * c);
    const double dx = m.width * s, dy = -m.height * c;
    const double length = dx * dx + dy * dy;
    const double t = length > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / length, 0.0, 1.0) : 0;
    const RGBAColor& a = background.gradientStart;
    const RGBAColor& b = background.gradientEnd;
    color = RGBAColor{a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
                      a.blue + (b.blue - a.blue) * t, a.alpha + (b.alpha - a.alpha) * t};
  } else if (image) {
    const double factor = std::max(m.width / image->width, m.height / image->height);
    const double left = (m.width - image->width * factor) / 2, top = (m.height - image->height * factor) / 2;
    const int px = std::clamp(static_cast<int>(std::floor((x - left) / factor)), 0, image->width - 1);
    const int py = std::clamp(static_cast<int>(std::floor((y - top) / factor)), 0, image->height - 1);
    const std::uint32_t pixel = image->at(px, py);
    const double alpha = (pixel >> 24) / 255.0;
    auto channel = [&](int shift) { return alpha > 0 ? ((pixel >> shift) & 0xFF) / 255.0 / alpha : 0.0; };
    color = RGBAColor{channel(16), channel(8), channel(0), alpha};
  }
  const double a = std::clamp(color.alpha, 0.0, 1.0);
  auto flat = [a](double value) { return std::clamp(value, 0.0, 1.0) * a + (1 - a); };
  return RGBAColor{flat(color.red), flat(color.green), flat(color.blue), 1};
}

// The mean background colour under the caption's lines, read at a grid of
// points in each line's ink on the canvas; nothing when no ink is there.
std::optional<RGBAColor> backgroundUnder(const std::optional<CaptionLayout>& caption,
                                         const Background& background, const Bitmap* image,
                                         const CanvasMetrics& m) {
  if (!caption) return std::nullopt;
  constexpr int kColumns = 12, kRows = 3;
  RGBAColor sum{0, 0, 0, 1};
  int count = 0;
  for (const Rect& line : caption->lineInk) {
    const Rect shown = intersection(line, Rect{0, 0, m.width, m.height});
    if (!(shown.width > 0 && shown.height > 0)) continue;
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        RGBAColor at =
            backgroundColorAt(background, image, m, shown.x + shown.width * (column + 0.5) / kColumns,
                              shown.y + shown.height * (row + 0.5) / kRows);
        sum.red += at.red;
        sum.green += at.green;
        sum.blue += at.blue;
        ++count;
      }
    }
  }
  if (count == 0) return std::nullopt;
  return RGBAColor{sum.red / count, sum.green / count, sum.blue / count, 1};
}

}  // namespace

ScreenLayout CanvasView::inspect() const {
  const CanvasView view = bounded();
  Screen laid = layoutScreen(view);
  ScreenLayout layout = std::move(laid.layout);
  Background background = view.screen.background;
  BitmapRef image;
  if (background.kind == BackgroundKind::image) {
    image = view.store.cachedImage(background.imageName, view.images, view.work);
    if (!image || image->width < 1 || image->height < 1) {
      // drawBackground paints the solid colour instead.
      layout.backgroundImageUnreadable = true;
      background.kind = BackgroundKind::solid;
      image = nullptr;
    }
  }
  const CanvasMetrics& m = layout.geometry.metrics;
  layout.backgroundUnderTop = backgroundUnder(layout.top, background, image.get(), m);
  layout.backgroundUnderBottom = backgroundUnder(layout.bottom, background, image.get(), m);
  return layout;
}

void CanvasView::prepareImages() const {
  const CanvasView view = bounded();
  const Screen laid = layoutScreen(view);
  if (laid.layout.geometry.screenshot) screenshotToDraw(view, laid);
}

bool CanvasView::draw(Bitmap& target) const {
  const CanvasView view = bounded();
  const ScreenDesign& design = view.screen;
  Screen laid = layoutScreen(view);
  const CanvasLayout& geometry = laid.layout.geometry;
  const CanvasMetrics& m = geometry.metrics;
  if (geometry.screenshot) laid.screenshot = screenshotToDraw(view, laid);

  Surface surface = surfaceOver(target);
  Context context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  cairo_rectangle(cr, 0, 0, m.width, m.height);
  cairo_clip(cr);

  // The background is the first paint and covers the whole clip: it
  // replaces what the target held instead of blending with it.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  drawBackground(cr, view, m);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  if (laid.top)
    drawCaption(cr, view.work, *laid.top, design.topText, *geometry.stack.topCaption,
                *geometry.topCaptionDrawn, m);
  // The screenshot's shadow stays within a tenth of the shorter side of it.
  if (geometry.screenshot && nearCanvas(*geometry.screenshot, m))
    drawScreenshot(cr, view.work, *laid.screenshot, *geometry.screenshot, design, m);
  if (geometry.placeholder && nearCanvas(*geometry.placeholder, m))
    drawPlaceholder(cr, *geometry.placeholder, view, m);
  if (laid.bottom)
    drawCaption(cr, view.work, *laid.bottom, design.bottomText, *geometry.stack.bottomCaption,
                *geometry.bottomCaptionDrawn, m);

  cairo_surface_flush(surface.get());
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS &&
         cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace panelora
