// Scaling bitmaps down with an area (box) filter: every target pixel is the
// exact average of the source area it covers, weighted by overlap. Used to
// shrink screenshots and background images before drawing, and for previews.
//
// Pure functions on premultiplied ARGB bitmaps; safe from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "render/bitmap.h"

namespace panelora {

// The bitmap resampled to width x height (each at least 1). Meant for
// reductions; enlarging works too but gives blocky pixels.
// REQUIRES: bitmap is not empty.
Bitmap resampled(const Bitmap& bitmap, int width, int height);

// The same filter fed one source row at a time, top to bottom, for sources
// that are never whole in memory: the result is resampled()'s, pixel for
// pixel. Holds the target and a few rows of sums. It can make a stretch of
// the target's rows alone, from the source rows they cover, so that several
// reducers can share one target's rows between threads.
class AreaReducer {
 public:
  // Hands a target row (width pixels, valid during the call) on.
  using RowSink = std::function<void(int y, const std::uint32_t* row)>;

  // Makes target rows [firstRow, endRow) of the width x height reduction
  // (all of them by default). Given a sink, it hands each row to it as soon
  // as the row is made, top to bottom, and keeps none: finish() then gives
  // an empty bitmap.
  // REQUIRES: all sizes >= 1; 0 <= firstRow < endRow <= height.
  AreaReducer(int sourceWidth, int sourceHeight, int width, int height, int firstRow = 0, int endRow = -1,
              RowSink sink = {});

  // The source rows those target rows cover: [firstSourceRow(), endSourceRow()).
  int firstSourceRow() const { return firstSourceRow_; }
  int endSourceRow() const { return endSourceRow_; }

  // Takes the next source row (sourceWidth pixels), from firstSourceRow()
  // on; rows past endSourceRow() are ignored.
  void addRow(const std::uint32_t* row);
  // The target rows (endRow - firstRow of them) once every source row they
  // cover has been added, else an empty bitmap.
  Bitmap finish();
  // Whether every source row the target rows cover has been added.
  bool complete() const { return rowsAdded_ == endSourceRow_ && nextRow_ == endRow_; }

 private:
  struct Taps {
    std::vector<int> first;     // per target pixel: index of its first tap, and one past the end
    std::vector<int> source;    // per tap
    std::vector<float> weight;  // per tap
  };
  static Taps areaTaps(int sourceSize, int targetSize);
  void emitRow(int y, const std::vector<float>& sum);

  Taps columns_, rows_;
  int firstRow_, endRow_;
  int firstSourceRow_, endSourceRow_;
  RowSink sink_;
  Bitmap target_;                        // rows firstRow_ ... endRow_ - 1; one row with a sink
  std::vector<float> line_;              // the latest source row resampled across, 4 floats a pixel
  std::deque<std::vector<float>> sums_;  // target rows nextRow_, nextRow_ + 1, ... being gathered
  int rowsAdded_;                        // the next source row expected
  int nextRow_;                          // the first target row not yet written
};

}  // namespace panelora
