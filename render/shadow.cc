#include "render/shadow.h"

#include <algorithm>
#include <cmath>

#include "render/blur.h"
#include "render/cairo_handles.h"

namespace panelora {

namespace {

// drawBlurredShadow for a blur that reaches far beyond the canvas: the shape
// is drawn, band by band, where it lies within the blur's extent of the
// canvas, and the blur is read at the canvas pixels it can reach.
void drawWideShadow(cairo_t* cr, const CanvasMetrics& m, const Rect& bounds, double radius, double dx,
                    double dy, const RGBAColor& color, double opacity, const ShadowShape& shape) {
  const int extent = blurExtent(radius);
  const Rect canvas{0, 0, m.width, m.height};
  const Rect reach{-double(extent), -double(extent), m.width + 2.0 * extent, m.height + 2.0 * extent};
  const Rect ink = intersection(Rect{bounds.x + dx, bounds.y + dy, bounds.width, bounds.height}, reach);
  const Rect lit = intersection(Rect{bounds.x + dx - extent, bounds.y + dy - extent,
                                     bounds.width + 2.0 * extent, bounds.height + 2.0 * extent},
                                canvas);
  if (!(ink.width > 0 && ink.height > 0 && lit.width > 0 && lit.height > 0)) return;
  const int shapeLeft = static_cast<int>(std::floor(ink.x)), shapeTop = static_cast<int>(std::floor(ink.y));
  const int shapeWidth = static_cast<int>(std::ceil(ink.x + ink.width)) - shapeLeft;
  const int shapeHeight = static_cast<int>(std::ceil(ink.y + ink.height)) - shapeTop;
  const int windowLeft = static_cast<int>(std::floor(lit.x)), windowTop = static_cast<int>(std::floor(lit.y));
  const int windowWidth = static_cast<int>(std::ceil(lit.x + lit.width)) - windowLeft;
  const int windowHeight = static_cast<int>(std::ceil(lit.y + lit.height)) - windowTop;

  Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, windowWidth, windowHeight));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
  cairo_surface_flush(mask.get());
  auto drawRows = [&](int first, int count, std::uint8_t* rows, int stride) {
    Surface band(cairo_image_surface_create_for_data(rows, CAIRO_FORMAT_A8, shapeWidth, count, stride));
    Context bandContext(cairo_create(band.get()));
    cairo_translate(bandContext.get(), dx - shapeLeft, dy - (double(shapeTop) + first));
    cairo_set_source_rgba(bandContext.get(), 0, 0, 0, 1);
    shape(bandContext.get());
    cairo_surface_flush(band.get());
  };
  std::uint8_t* shadow = cairo_image_surface_get_data(mask.get());
  const int stride = cairo_image_surface_get_stride(mask.get());
  blurWindow(shapeWidth, shapeHeight, drawRows, radius, windowLeft - shapeLeft, windowTop - shapeTop,
             windowWidth, windowHeight, shadow, stride);
  // A shape blurred over many canvases may leave nothing to paint.
  std::uint8_t* end = shadow + static_cast<std::size_t>(stride) * windowHeight;
  if (std::all_of(shadow, end, [](std::uint8_t coverage) { return coverage == 0; })) return;
  cairo_surface_mark_dirty(mask.get());
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha * opacity);
  cairo_mask_surface(cr, mask.get(), windowLeft, windowTop);
}

// A blur mask larger than this many canvases is not made: the blur reaches
// far beyond the canvas, and only the canvas part of it is computed (see
// drawBlurredShadow). Blurs up to a tenth of the shorter side stay well
// below it whatever the canvas, since their extent is about 0.15 of it.
constexpr double kMaskCanvases = 2;

}  // namespace

void drawBlurredShadow(cairo_t* cr, const CanvasMetrics& m, WorkPool* work, Rect bounds, double radius,
                       double dx, double dy, const RGBAColor& color, double opacity,
                       const ShadowShape& shape) {
  int extent = blurExtent(radius);
  Rect moved{bounds.x + dx - extent, bounds.y + dy - extent, bounds.width + 2.0 * extent,
             bounds.height + 2.0 * extent};
  // A shadow moved infinitely far shows nowhere.
  if (!std::isfinite(moved.x) || !std::isfinite(moved.y) || !std::isfinite(moved.width) ||
      !std::isfinite(moved.height))
    return;
  // Pixels up to `extent` beyond the canvas still blur into it.
  Rect reach{-double(extent), -double(extent), m.width + 2.0 * extent, m.height + 2.0 * extent};
  Rect region = intersection(moved, reach);
  if (!(region.width > 0) || !(region.height > 0)) return;
  int left = static_cast<int>(std::floor(region.x)), top = static_cast<int>(std::floor(region.y));
  int right = static_cast<int>(std::ceil(region.x + region.width));
  int bottom = static_cast<int>(std::ceil(region.y + region.height));
  if (right <= left || bottom <= top) return;
  if (double(right - left) * (bottom - top) > kMaskCanvases * std::ceil(m.width) * std::ceil(m.height)) {
    drawWideShadow(cr, m, bounds, radius, dx, dy, color, opacity, shape);
    return;
  }

  Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
  {
    Context maskContext(cairo_create(mask.get()));
    cairo_translate(maskContext.get(), dx - left, dy - top);
    cairo_set_source_rgba(maskContext.get(), 0, 0, 0, 1);
    shape(maskContext.get());
  }
  cairo_surface_flush(mask.get());
  blurMask(cairo_image_surface_get_data(mask.get()), right - left, bottom - top,
           cairo_image_surface_get_stride(mask.get()), radius, work);
  cairo_surface_mark_dirty(mask.get());
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha * opacity);
  cairo_mask_surface(cr, mask.get(), left, top);
}

}  // namespace panelora
