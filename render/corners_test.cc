#include "render/corners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/cairo_handles.h"

namespace panelora {
namespace {

struct Point {
  double x, y;
};

// One drawn piece of the outline: a line (c1 = c2 = start) or a cubic curve.
struct Piece {
  Point start, c1, c2, end;
  bool line;
};

class Outline {
 public:
  Outline()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
        context_(cairo_create(surface_.get())) {}
  cairo_t* cr() { return context_.get(); }

  std::vector<Piece> pieces() {
    std::vector<Piece> out;
    cairo_path_t* path = cairo_copy_path(cr());
    Point current{0, 0}, subpathStart{0, 0};
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
      const cairo_path_data_t* d = &path->data[i];
      switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
          current = subpathStart = {d[1].point.x, d[1].point.y};
          break;
        case CAIRO_PATH_LINE_TO: {
          Point end{d[1].point.x, d[1].point.y};
          out.push_back({current, current, current, end, true});
          current = end;
          break;
        }
        case CAIRO_PATH_CURVE_TO: {
          Point end{d[3].point.x, d[3].point.y};
          out.push_back({current, {d[1].point.x, d[1].point.y}, {d[2].point.x, d[2].point.y}, end, false});
          current = end;
          break;
        }
        case CAIRO_PATH_CLOSE_PATH:
          out.push_back({current, current, current, subpathStart, true});
          current = subpathStart;
          break;
      }
    }
    cairo_path_destroy(path);
    return out;
  }

 private:
  Surface surface_;
  Context context_;  // after the surface: destroyed first
};

double length(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Direction in which a piece leaves its start and arrives at its end.
Point startDirection(const Piece& p) {
  Point to = p.line ? p.end : (length(p.start, p.c1) > 1e-9 ? p.c1 : p.c2);
  double l = length(p.start, to);
  return {(to.x - p.start.x) / l, (to.y - p.start.y) / l};
}
Point endDirection(const Piece& p) {
  Point from = p.line ? p.start : (length(p.c2, p.end) > 1e-9 ? p.c2 : p.c1);
  double l = length(from, p.end);
  return {(p.end.x - from.x) / l, (p.end.y - from.y) / l};
}

struct Shape {
  double x, y, width, height, radius;
};

// The outline turns smoothly everywhere: each piece leaves in the direction
// the previous one arrived (no kinks where curve, arc and edge meet), and the
// only straight pieces are the four edges, parallel to the axes.
TEST(ContinuousCorners, OutlineIsSmoothAndClosed) {
  for (Shape s : {Shape{0, 0, 200, 100, 20}, Shape{10, 5, 1290, 2796, 103.2}, Shape{0, 0, 100, 100, 50},
                  Shape{3, 4, 40, 300, 35}, Shape{0, 0, 10, 10, 0.1}}) {
    Outline outline;
    // Cairo keeps paths in 24.8 fixed point in device space; magnify so that
    // the rounding of tiny corners does not look like a kink.
    cairo_scale(outline.cr(), 1000, 1000);
    continuousRoundedRectPath(outline.cr(), s.x, s.y, s.width, s.height, s.radius);
    std::vector<Piece> pieces = outline.pieces();
    ASSERT_GE(pieces.size(), 5u) << s.width << "x" << s.height << " r" << s.radius;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      if (length(p.start, p.end) < 1e-9) continue;  // zero-length closing piece
      if (p.line) {
        EXPECT_TRUE(std::fabs(p.start.x - p.end.x) < 1e-9 || std::fabs(p.start.y - p.end.y) < 1e-9)
            << "diagonal line (a gap in the outline) at piece " << i;
      }
      // Find the previous piece with a length.
      std::size_t j = (i + pieces.size() - 1) % pieces.size();
      while (length(pieces[j].start, pieces[j].end) < 1e-9) j = (j + pieces.size() - 1) % pieces.size();
      Point in = endDirection(pieces[j]), out = startDirection(p);
      EXPECT_NEAR(in.x * out.x + in.y * out.y, 1.0, 1e-6)
          << "kink between pieces " << j << " and " << i << " for " << s.width << "x" << s.height << " r"
          << s.radius;
    }
  }
}

TEST(ContinuousCorners, StaysInsideAndTouchesEveryEdge) {
  for (Shape s : {Shape{0, 0, 200, 100, 20}, Shape{7, 9, 120, 60, 500}, Shape{0, 0, 50, 80, 25}}) {
    Outline outline;
    continuousRoundedRectPath(outline.cr(), s.x, s.y, s.width, s.height, s.radius);
    double x1, y1, x2, y2;
    cairo_path_extents(outline.cr(), &x1, &y1, &x2, &y2);
    EXPECT_NEAR(x1, s.x, 1e-6);
    EXPECT_NEAR(y1, s.y, 1e-6);
    EXPECT_NEAR(x2, s.x + s.width, 1e-6);
    EXPECT_NEAR(y2, s.y + s.height, 1e-6);
  }
}

// Corners are cut: the corner points are outside, the middle and the
// straight parts of the edges inside. A continuous corner starts further
// along the edge than a circular one, up to 1.6 × radius.
TEST(ContinuousCorners, CutsTheCornersOnly) {
  Outline outline;
  continuousRoundedRectPath(outline.cr(), 0, 0, 400, 200, 40);
  cairo_t* cr = outline.cr();
  for (Point corner :
       {Point{0.5, 0.5}, Point{399.5, 0.5}, Point{0.5, 199.5}, Point{399.5, 199.5}, Point{8, 8}})
    EXPECT_FALSE(cairo_in_fill(cr, corner.x, corner.y)) << corner.x << "," << corner.y;
  for (Point inside : {Point{200, 100}, Point{65, 0.5}, Point{399.5, 65}, Point{15, 15}, Point{200, 199.5}})
    EXPECT_TRUE(cairo_in_fill(cr, inside.x, inside.y)) << inside.x << "," << inside.y;
  // Just inside where a circular corner's straight edge would already begin.
  EXPECT_FALSE(cairo_in_fill(cr, 41, 0.2));
}

TEST(ContinuousCorners, DegenerateSizesAndRadii) {
  {
    Outline outline;  // no radius: a plain rectangle, corners included
    continuousRoundedRectPath(outline.cr(), 0, 0, 20, 10, 0);
    EXPECT_TRUE(cairo_in_fill(outline.cr(), 0.1, 0.1));
    EXPECT_TRUE(cairo_in_fill(outline.cr(), 19.9, 9.9));
  }
  {
    Outline outline;
    continuousRoundedRectPath(outline.cr(), 0, 0, 20, 10, std::nan(""));
    EXPECT_TRUE(cairo_in_fill(outline.cr(), 0.1, 0.1));
  }
  for (Shape s : {Shape{0, 0, 0, 10, 5}, Shape{0, 0, 10, -1, 5}, Shape{0, 0, std::nan(""), 10, 5}}) {
    Outline outline;
    continuousRoundedRectPath(outline.cr(), s.x, s.y, s.width, s.height, s.radius);
    EXPECT_FALSE(cairo_has_current_point(outline.cr()));
    EXPECT_EQ(cairo_status(outline.cr()), CAIRO_STATUS_SUCCESS);
  }
}

}  // namespace
}  // namespace panelora
