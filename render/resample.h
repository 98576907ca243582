// Scaling bitmaps down with an area (box) filter: every target pixel is the
// exact average of the source area it covers, weighted by overlap. Used to
// shrink screenshots and background images before drawing, and for previews.
//
// Pure function on premultiplied ARGB bitmaps; safe from any thread.
#pragma once

#include "render/bitmap.h"

namespace panelora {

// The bitmap resampled to width x height (each at least 1). Meant for
// reductions; enlarging works too but gives blocky pixels.
// REQUIRES: bitmap is not empty.
Bitmap resampled(const Bitmap& bitmap, int width, int height);

}  // namespace panelora
