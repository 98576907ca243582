#include "render/blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/work_pool.h"

namespace panelora {

namespace {

// Masks of at least twice this many pixels are blurred in parts on several threads.
constexpr std::int64_t kPixelsPerPart = 256 * 1024;

// Fixed-point reciprocal of a box width: (sum * m + half) >> 24 is sum / width
// rounded to nearest for every sum up to 255 * width.
struct Divider {
  explicit Divider(int width) : multiplier((std::uint64_t{1} << 24) / width + 1) {}
  std::uint8_t operator()(std::uint32_t sum) const {
    std::uint64_t value = (sum * multiplier + (std::uint64_t{1} << 23)) >> 24;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(value, 255));
  }
  std::uint64_t multiplier;
};

// One horizontal box pass of half-width r over `row`, using `padded` (r
// zeros, the row, r zeros) as scratch.
void boxRow(std::uint8_t* row, int width, int r, std::vector<std::uint8_t>& padded) {
  padded.assign(static_cast<std::size_t>(width) + 2 * r + 1, 0);
  std::memcpy(padded.data() + r, row, width);
  Divider divide(2 * r + 1);
  std::uint32_t sum = 0;
  for (int i = 0; i < 2 * r + 1; ++i) sum += padded[i];
  for (int x = 0; x < width; ++x) {
    row[x] = divide(sum);
    sum += padded[x + 2 * r + 1];
    sum -= padded[x];
  }
}

// One vertical box pass of half-width r, in place. The originals of the last
// r + 1 rows are kept in a ring, since the running sums still need them after
// their rows were overwritten. A row whose whole window [y - r, y + r] holds
// rows equal to it keeps its values (the average of equal values is that
// value, and the divider is exact there), so it is not written: the rows
// between a shape's corners cost a comparison and the running sums only.
void boxColumns(std::uint8_t* data, int width, int height, int stride, int r) {
  auto rowAt = [&](int y) { return data + static_cast<std::size_t>(y) * stride; };
  // The last row of the run of equal rows that each row belongs to, and
  // the first (filled going down).
  std::vector<int> runEnd(height);
  for (int y = height - 1; y >= 0; --y)
    runEnd[y] = y + 1 < height && std::memcmp(rowAt(y), rowAt(y + 1), width) == 0 ? runEnd[y + 1] : y;
  int runStart = 0;

  std::vector<std::uint32_t> sums(width, 0);
  for (int y = 0; y <= std::min(r, height - 1); ++y) {
    const std::uint8_t* row = rowAt(y);
    for (int x = 0; x < width; ++x) sums[x] += row[x];
  }
  const int ringRows = r + 1;
  std::vector<std::uint8_t> ring(static_cast<std::size_t>(ringRows) * width);
  Divider divide(2 * r + 1);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = rowAt(y);
    if (y > 0 && runEnd[y - 1] < y) runStart = y;
    std::memcpy(ring.data() + static_cast<std::size_t>(y % ringRows) * width, row, width);
    bool unchanged = runStart <= y - r && runEnd[y] >= y + r;
    if (!unchanged)
      for (int x = 0; x < width; ++x) row[x] = divide(sums[x]);
    // Slide the window from [y - r, y + r] to [y - r + 1, y + r + 1].
    if (y + r + 1 < height) {
      const std::uint8_t* entering = rowAt(y + r + 1);
      for (int x = 0; x < width; ++x) sums[x] += entering[x];
    }
    if (y - r >= 0) {
      const std::uint8_t* leaving = ring.data() + static_cast<std::size_t>((y - r) % ringRows) * width;
      for (int x = 0; x < width; ++x) sums[x] -= leaving[x];
    }
  }
}

}  // namespace

std::array<int, 3> gaussianBoxWidths(double sigma) {
  if (!(sigma >= 0.5)) return {1, 1, 1};
  // Past kMaxBlurSigma the widths would no longer fit in an int (and no
  // canvas is that large): infinity and other huge values blur as much as it.
  sigma = std::min(sigma, kMaxBlurSigma);
  // Three boxes of widths wl or wl + 2 whose combined variance matches sigma².
  const int n = 3;
  double ideal = std::sqrt(12 * sigma * sigma / n + 1);
  int lower = static_cast<int>(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  int upper = lower + 2;
  const double low = lower;
  double mIdeal = (12 * sigma * sigma - n * low * low - 4.0 * n * low - 3.0 * n) / (-4.0 * low - 4);
  int m = static_cast<int>(std::lround(mIdeal));
  std::array<int, 3> widths{};
  for (int i = 0; i < n; ++i) widths[i] = i < m ? lower : upper;
  return widths;
}

int blurExtent(double radius) {
  if (!(radius > 0)) return 0;
  int extent = 0;
  for (int width : gaussianBoxWidths(radius / 2)) extent += width / 2;
  return extent;
}

void blurMask(std::uint8_t* data, int width, int height, int stride, double radius, WorkPool* work) {
  if (!(radius > 0) || width <= 0 || height <= 0) return;
  std::array<int, 3> widths = gaussianBoxWidths(radius / 2);
  // Rows blur independently of each other, and columns too: a large mask is
  // cut into bands of rows, then strips of columns, blurred at once on the
  // pool's free threads. Every pixel gets the same arithmetic either way.
  const std::size_t parts =
      std::int64_t{width} * height >= kPixelsPerPart * 2
          ? std::min<std::size_t>(partWorkers(work),
                                  static_cast<std::size_t>(std::int64_t{width} * height / kPixelsPerPart))
          : 1;
  runParts(work, parts, [&](std::size_t part) {
    const int first = partStart(height, part, parts), end = partStart(height, part + 1, parts);
    std::vector<std::uint8_t> padded;
    // A shape's mask repeats rows (all of a rectangle's between its corners):
    // a row equal to the one before it before blurring gets the same result.
    std::vector<std::uint8_t> previous(static_cast<std::size_t>(width));
    const std::uint8_t* previousBlurred = nullptr;
    for (int y = first; y < end; ++y) {
      std::uint8_t* row = data + static_cast<std::size_t>(y) * stride;
      if (previousBlurred && std::memcmp(row, previous.data(), width) == 0) {
        std::memcpy(row, previousBlurred, width);
        continue;
      }
      std::memcpy(previous.data(), row, width);
      for (int boxWidth : widths)
        if (boxWidth > 1) boxRow(row, width, boxWidth / 2, padded);
      previousBlurred = row;
    }
  });
  runParts(work, parts, [&](std::size_t part) {
    const int first = partStart(width, part, parts), end = partStart(width, part + 1, parts);
    for (int boxWidth : widths)
      if (boxWidth > 1) boxColumns(data + first, end - first, height, stride, boxWidth / 2);
  });
}

}  // namespace panelora
