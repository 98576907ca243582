#include "render/corners.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace panelora {
namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// The lengths that shape one corner, measured along the edge from the corner
// point: the first Bézier runs from distance p on one edge, through control
// points at p - a and p - a - b, to the arc, which spans arcLength on each
// axis; d is how far the arc's ends lie off the edge.
struct CornerShape {
  double radius = 0;
  double p = 0;
  double a = 0;
  double b = 0;
  double c = 0;
  double d = 0;
  double arcLength = 0;
};

CornerShape cornerShape(double radius, double smoothing, double budget) {
  CornerShape s;
  s.radius = radius;
  s.p = std::min((1 + smoothing) * radius, budget);
  smoothing = std::clamp(std::min(smoothing, budget / radius - 1), 0.0, 1.0);
  double arcMeasure = 90 * (1 - smoothing);
  s.arcLength = std::sin(radians(arcMeasure / 2)) * radius * std::numbers::sqrt2;
  double angleAlpha = (90 - arcMeasure) / 2;
  double p3ToP4 = radius * std::tan(radians(angleAlpha / 2));
  double angleBeta = 45 * smoothing;
  s.c = p3ToP4 * std::cos(radians(angleBeta));
  s.d = s.c * std::tan(radians(angleBeta));
  s.b = (s.p - s.arcLength - s.c - s.d) / 3;
  s.a = 2 * s.b;
  return s;
}

struct Vec {
  double x;
  double y;
};

// Traces one corner. `corner` is the rectangle's corner point, `in` the unit
// direction of the edge arriving at it, `out` the unit direction of the edge
// leaving it. The current point is expected at corner - p·in.
void traceCorner(cairo_t* cr, const CornerShape& s, Vec corner, Vec in, Vec out) {
  // A point given as distance back along the incoming edge and distance
  // along the outgoing one.
  auto at = [&](double back, double along) {
    return Vec{corner.x - back * in.x + along * out.x, corner.y - back * in.y + along * out.y};
  };
  Vec c1 = at(s.p - s.a, 0);
  Vec c2 = at(s.p - s.a - s.b, 0);
  Vec arcStart = at(s.p - s.a - s.b - s.c, s.d);
  cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, arcStart.x, arcStart.y);

  Vec centre = at(s.radius, s.radius);
  Vec arcEnd = at(s.d, s.p - s.a - s.b - s.c);
  double from = std::atan2(arcStart.y - centre.y, arcStart.x - centre.x);
  double to = std::atan2(arcEnd.y - centre.y, arcEnd.x - centre.x);
  if (s.arcLength > 0) cairo_arc(cr, centre.x, centre.y, s.radius, from, to);

  Vec c3 = at(0, s.p - s.a - s.b);
  Vec c4 = at(0, s.p - s.a);
  Vec end = at(0, s.p);
  cairo_curve_to(cr, c3.x, c3.y, c4.x, c4.y, end.x, end.y);
}

}  // namespace

void continuousRoundedRectPath(cairo_t* cr, double x, double y, double width, double height, double radius) {
  if (!(width > 0) || !(height > 0)) return;
  double budget = std::min(width, height) / 2;
  radius = std::min(radius, budget);
  if (!(radius > 0)) {
    cairo_rectangle(cr, x, y, width, height);
    return;
  }
  CornerShape s = cornerShape(radius, kCornerSmoothing, budget);

  // Clockwise on screen: top edge left to right, then down, left and up.
  cairo_new_sub_path(cr);
  cairo_move_to(cr, x + s.p, y);
  cairo_line_to(cr, x + width - s.p, y);
  traceCorner(cr, s, {x + width, y}, {1, 0}, {0, 1});
  cairo_line_to(cr, x + width, y + height - s.p);
  traceCorner(cr, s, {x + width, y + height}, {0, 1}, {-1, 0});
  cairo_line_to(cr, x + s.p, y + height);
  traceCorner(cr, s, {x, y + height}, {-1, 0}, {0, -1});
  cairo_line_to(cr, x, y + s.p);
  traceCorner(cr, s, {x, y}, {0, -1}, {1, 0});
  cairo_close_path(cr);
}

}  // namespace panelora
