// Gaussian blur of 8-bit coverage masks, for drop shadows.
//
// A blur "radius" here is a CSS blur radius: the Gaussian's standard
// deviation is radius / 2. The Gaussian is approximated by three successive
// box blurs in each direction, so the cost per pixel is the same whatever the
// radius. Pixels outside the mask count as 0 (transparent): size the mask with
// blurExtent() of margin on every side and nothing of the shadow is lost.
//
// Pure functions on caller-owned memory; safe to use from any thread. Large
// masks are blurred in parts on a work pool's free threads when given one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "base/work_pool.h"

namespace panelora {

// The largest standard deviation blurred: larger ones (infinity too) count as
// this. Far beyond any canvas, and small enough that widths and extents fit
// in an int.
inline constexpr double kMaxBlurSigma = 1'000'000;

// The three box widths (odd, >= 1) whose succession approximates a Gaussian
// of the given standard deviation, taken no larger than kMaxBlurSigma. All 1
// (no blur) for sigma below 0.5 or not a number.
std::array<int, 3> gaussianBoxWidths(double sigma);

// How far, in whole pixels, blurring with this CSS radius spreads a pixel:
// the sum of the three box half-widths. 0 for a radius of 0 or below.
int blurExtent(double radius);

// Blurs the mask in place. `data` holds `height` rows of `width` bytes, each
// row starting `stride` bytes after the previous one. A radius of 0 or below
// (or too small to change anything) leaves the mask as it is.
// REQUIRES: width, height >= 0; stride >= width.
void blurMask(std::uint8_t* data, int width, int height, int stride, double radius, WorkPool* work = nullptr);

// Puts rows [first, first + count) of a shape into `rows` (zeroed before the
// call), each row `stride` bytes after the previous one.
using ShapeRows = std::function<void(int first, int count, std::uint8_t* rows, int stride)>;

// A window of a blur that may reach far beyond it, computed without the
// margins blurMask needs: `out` gets exactly what blurMask gives, at the
// window, for a mask that holds the width x height shape with
// blurExtent(radius) of zeros on every side. The window starts at (windowX,
// windowY) in the shape's coordinates and may lie partly or wholly outside
// it. The three box passes of each direction run over the shape's rows, then
// over its columns at the window's, and are read at the window only; where
// both ends of a box lie in constant stretches of a line (the zeros around
// the shape above all), the window sums change by a fixed step and are kept
// as runs summed by formula. So work and memory grow with the shape and the
// window, not with the radius. The shape is asked for in bands of rows, once
// for every strip of the window's columns: a single strip unless the shape's
// height times the window's width passes 32 MB. Single-threaded.
// REQUIRES: width, height, windowWidth, windowHeight >= 0;
// outStride >= windowWidth.
void blurWindow(int width, int height, const ShapeRows& shape, double radius, int windowX, int windowY,
                int windowWidth, int windowHeight, std::uint8_t* out, int outStride);

}  // namespace panelora
