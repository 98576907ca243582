// Rounded rectangles with continuous ("smooth") corners, as Cairo paths.
//
// A continuous corner does not switch abruptly from a straight edge to a
// circular arc: each corner is a cubic Bézier that eases the curvature in from
// the edge, a circular arc in the middle, and a mirrored Bézier out to the
// next edge (corner smoothing 0.6). The corner therefore starts further along
// the edge than a circular corner of the same radius would (up to 1.6 ×
// radius), but stays inside the rectangle.
//
// Pure path construction: nothing here allocates Cairo objects or draws.
#pragma once

#include <cairo.h>

namespace panelora {

// How strongly the corners ease into the edges: 0 is a plain circular arc.
inline constexpr double kCornerSmoothing = 0.6;

// Appends to cr's current path one closed sub-path: the rectangle
// (x, y, width, height) in user space with continuous corners of `radius`,
// traced clockwise on screen (y down) starting on the top edge. The radius is
// limited to half the shorter side, and the smoothing is reduced where the
// eased corner would not fit. A radius of 0 or below, or a rectangle with no
// area, gives the plain rectangle (or nothing when width or height is 0 or
// below). Fill or clip with CAIRO_FILL_RULE_WINDING.
// REQUIRES: cr is a valid context.
void continuousRoundedRectPath(cairo_t* cr, double x, double y, double width, double height, double radius);

// How far along each edge from its corner point a corner of `radius` reaches
// at most: rows and columns further in are not touched by any corner.
inline double continuousCornerExtent(double radius) {
  return radius > 0 ? (1 + kCornerSmoothing) * radius : 0;
}

}  // namespace panelora
