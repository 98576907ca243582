// Blurred shadows: a shape's coverage blurred and painted in a colour, as
// the drawing casts them under captions and screenshots. Only what can reach
// the canvas is computed, so a blur's cost follows the canvas and the shape,
// however wide the blur or far the shadow is moved.
#pragma once

#include <cairo.h>

#include <functional>

#include "base/work_pool.h"
#include "project/model.h"
#include "render/screen_layout.h"

namespace panelora {

// Draws a shape's path and fills it (in whatever source is set) on the
// context it is given, in canvas coordinates.
using ShadowShape = std::function<void(cairo_t*)>;

// Paints a Gaussian-blurred copy of what `shape` draws (coverage only) in
// `color`, moved by (dx, dy). `bounds` is where the shape may put ink, in
// canvas coordinates. Only the part of the blur that can reach the canvas is
// computed: the shape within the blur's extent of the canvas, blurred in a
// mask with that margin, or, when such a mask would be larger than
// two canvases, read at the canvas alone (blurWindow, which gives
// the same pixels with work that does not grow with the radius).
// Blur parts run on `work` when given.
void drawBlurredShadow(cairo_t* cr, const CanvasMetrics& m, WorkPool* work, Rect bounds, double radius,
                       double dx, double dy, const RGBAColor& color, double opacity,
                       const ShadowShape& shape);

}  // namespace panelora
