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

// ---- A window of a wide blur ----

namespace panelora {

namespace {

constexpr std::uint64_t kHalf = std::uint64_t{1} << 23;  // Divider's rounding term
constexpr std::uint64_t kUnit = std::uint64_t{1} << 24;  // and its denominator

// Rows of the shape asked for at once, and the bytes of blurred rows kept for
// the columns' passes: the window's columns are done in strips of this size.
constexpr int kBandBytes = 1 << 20;
constexpr std::int64_t kAcrossBytes = std::int64_t{32} << 20;

// The sum over i in [0, n) of floor((a * i + b) / m).
std::uint64_t floorSum(std::uint64_t n, std::uint64_t m, std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  while (true) {
    if (a >= m) {
      sum += n * (n - 1) / 2 * (a / m);
      a %= m;
    }
    if (b >= m) {
      sum += n * (b / m);
      b %= m;
    }
    const std::uint64_t top = a * n + b;
    if (top < m) return sum;
    n = top / m;
    b = top % m;
    std::swap(m, a);
  }
}

// The sum of divide(first + step * i) over i in [0, count), for window sums
// first + step * i that are never negative.
std::int64_t runSum(const Divider& divide, std::int64_t first, std::int64_t step, std::int64_t count) {
  if (count <= 0) return 0;
  if (step < 0) {
    first += step * (count - 1);
    step = -step;
  }
  if (step == 0) return count * divide(static_cast<std::uint32_t>(first));
  // From the first sum whose quotient reaches 256 on, the values stay 255.
  const std::uint64_t m = divide.multiplier;
  const auto capped = static_cast<std::int64_t>((256 * kUnit - kHalf + m - 1) / m);
  const std::int64_t below = first >= capped ? 0 : std::min(count, (capped - first + step - 1) / step);
  const std::uint64_t rounded =
      floorSum(static_cast<std::uint64_t>(below), kUnit, static_cast<std::uint64_t>(step) * m,
               static_cast<std::uint64_t>(first) * m + kHalf);
  return static_cast<std::int64_t>(rounded) + 255 * (count - below);
}

// A stretch of a one-dimensional signal: listed value by value, or a run
// whose values are divide(first + step * i), i counted from its start. A box
// pass whose window's ends both lie where the signal is constant gives such a
// run, however long.
struct Piece {
  std::int64_t start = 0;
  std::int64_t length = 0;
  std::int64_t before = 0;     // the sum of the signal before `start`
  std::int64_t listedAt = -1;  // where a listed piece's values begin in its signal's; -1 for a run
  Divider divide{1};
  std::int64_t first = 0;
  std::int64_t step = 0;

  std::int64_t end() const { return start + length; }
  bool listed() const { return listedAt >= 0; }
};

// Equal values in a row that are kept as a constant run rather than listed.
constexpr std::int64_t kSteadyRun = 16;

// A signal that is zero outside its pieces, which follow each other without
// gaps. Its buffers are kept from one use to the next.
struct Signal {
  std::vector<Piece> pieces;
  std::vector<std::uint8_t> values;  // the listed pieces' values, one piece after another
  std::vector<std::int64_t> sums;    // beside each value: the sum of its piece's values before it

  std::uint8_t peak = 0;  // the largest value

  void clear() {
    pieces.clear();
    values.clear();
    sums.clear();
    peak = 0;
  }
  std::int64_t begin() const { return pieces.front().start; }
  std::int64_t end() const { return pieces.back().end(); }
  // The piece holding x; nullptr where the signal is zero.
  const Piece* pieceAt(std::int64_t x) const {
    if (pieces.empty() || x < begin() || x >= end()) return nullptr;
    auto after = std::upper_bound(pieces.begin(), pieces.end(), x,
                                  [](std::int64_t value, const Piece& p) { return value < p.start; });
    return &*(after - 1);
  }
  std::int64_t sumOfFirst(const Piece& p, std::int64_t count) const {
    if (!p.listed()) return runSum(p.divide, p.first, p.step, count);
    if (count == 0) return 0;
    const std::size_t last = static_cast<std::size_t>(p.listedAt + count - 1);
    return sums[last] + values[last];
  }
  // The sum of the values before x.
  std::int64_t sumBefore(std::int64_t x) const {
    if (pieces.empty() || x <= begin()) return 0;
    const Piece& p = x >= end() ? pieces.back() : *pieceAt(x);
    return p.before + sumOfFirst(p, std::min(x, p.end()) - p.start);
  }
  // Appends a run of `length` values divide(first + step * i).
  void appendRun(std::int64_t start, std::int64_t length, const Divider& divide, std::int64_t first,
                 std::int64_t step) {
    Piece& piece = startPiece(start, length);
    piece.divide = divide;
    piece.first = first;
    piece.step = step;
    // A run's values rise or fall steadily: its largest is at one end.
    peak = std::max({peak, divide(static_cast<std::uint32_t>(first)),
                     divide(static_cast<std::uint32_t>(first + step * (length - 1)))});
  }
  // Appends `count` values from `start` on, each run of at least kSteadyRun
  // equal values as a constant run (which the next pass crosses by formula),
  // the rest listed.
  void append(std::int64_t start, const std::uint8_t* data, std::int64_t count) {
    std::int64_t i = 0;
    while (i < count) {
      std::int64_t j = i, runEnd = i;
      while (j < count) {
        runEnd = j + 1;
        while (runEnd < count && data[runEnd] == data[j]) ++runEnd;
        if (runEnd - j >= kSteadyRun) break;
        j = runEnd;
      }
      if (j > i) {
        Piece& piece = startPiece(start + i, j - i);
        piece.listedAt = static_cast<std::int64_t>(values.size());
        std::int64_t running = 0;
        for (std::int64_t k = i; k < j; ++k) {
          values.push_back(data[k]);
          sums.push_back(running);
          running += data[k];
          peak = std::max(peak, data[k]);
        }
      }
      if (j == count) break;
      appendRun(start + j, runEnd - j, Divider(1), data[j], 0);  // a width of 1 divides by 1
      i = runEnd;
    }
  }

 private:
  Piece& startPiece(std::int64_t start, std::int64_t length) {
    Piece piece;
    piece.start = start;
    piece.length = length;
    if (!pieces.empty())
      piece.before = pieces.back().before + sumOfFirst(pieces.back(), pieces.back().length);
    pieces.push_back(piece);
    return pieces.back();
  }
};

// What one end of a sliding window reads while it stays within one piece, or
// where the signal is zero.
class Edge {
 public:
  Edge(const Signal& signal, std::int64_t x) {
    if (const Piece* p = signal.pieceAt(x)) {
      origin_ = p->start;
      if (p->listed())
        listed_ = signal.values.data() + p->listedAt;
      else
        run_ = p;
    }
  }
  std::uint8_t at(std::int64_t x) const {
    if (listed_) return listed_[x - origin_];
    if (run_) return run_->divide(static_cast<std::uint32_t>(run_->first + run_->step * (x - origin_)));
    return 0;
  }
  // Whether every value read here is the same.
  bool steady() const { return !listed_ && (!run_ || run_->step == 0); }

 private:
  const std::uint8_t* listed_ = nullptr;
  const Piece* run_ = nullptr;
  std::int64_t origin_ = 0;
};

// The positions t in [low, high] where a window [t - r, t + r] moving over
// `g` takes in or lets go of the first value of a piece (or of the zeros
// after the signal), with `low` and `high` themselves: between two of them
// each end of the window stays in one piece.
void windowCuts(const Signal& g, int r, std::int64_t low, std::int64_t high,
                std::vector<std::int64_t>& cuts) {
  cuts.assign({low, high});
  for (const Piece& p : g.pieces) {
    cuts.push_back(p.start - r - 1);
    cuts.push_back(p.start + r);
  }
  cuts.push_back(g.end() - r - 1);
  cuts.push_back(g.end() + r);
  std::erase_if(cuts, [&](std::int64_t t) { return t < low || t > high; });
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
}

// One box pass of half-width r over the whole of `g`, into `out`. Between
// two window cuts the output is a run when both ends of the window read
// constant values; otherwise it is listed, no longer than the piece an end
// crosses. Over a shape's row or column (listed values and constant runs) a
// pass makes sloping runs no longer than the pieces they come from, and long
// runs only where both ends read constants: two passes list values in
// proportion to the line, not to the box.
void boxPass(const Signal& g, int r, Signal& out, std::vector<std::int64_t>& cuts,
             std::vector<std::uint8_t>& scratch) {
  out.clear();
  if (g.pieces.empty()) return;
  windowCuts(g, r, g.begin() - r, g.end() + r, cuts);
  const Divider divide(2 * r + 1);
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const std::int64_t t0 = cuts[k], t1 = cuts[k + 1];
    std::int64_t sum = g.sumBefore(t0 + r + 1) - g.sumBefore(t0 - r);
    const Edge entering(g, t0 + r + 1), leaving(g, t0 - r);
    if (entering.steady() && leaving.steady()) {
      out.appendRun(t0, t1 - t0, divide, sum, std::int64_t{entering.at(t0 + r + 1)} - leaving.at(t0 - r));
      continue;
    }
    scratch.resize(static_cast<std::size_t>(t1 - t0));
    for (std::int64_t t = t0; t < t1; ++t) {
      scratch[static_cast<std::size_t>(t - t0)] = divide(static_cast<std::uint32_t>(sum));
      sum += std::int64_t{entering.at(t + r + 1)} - leaving.at(t - r);
    }
    out.append(t0, scratch.data(), t1 - t0);
  }
}

// The last box pass of half-width r (0: none), read at [from, from + count)
// only: value i goes to out[i * outStep]. Leaves `out` alone where the pass
// gives 0 throughout.
void boxPassAt(const Signal& g, int r, std::int64_t from, int count, std::uint8_t* out,
               std::ptrdiff_t outStep, std::vector<std::int64_t>& cuts) {
  if (g.pieces.empty() || from + count <= g.begin() - r || from >= g.end() + r) return;
  windowCuts(g, r, from, from + count, cuts);
  const Divider divide(2 * r + 1);
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const std::int64_t t0 = cuts[k], t1 = cuts[k + 1];
    std::int64_t sum = g.sumBefore(t0 + r + 1) - g.sumBefore(t0 - r);
    const Edge entering(g, t0 + r + 1), leaving(g, t0 - r);
    std::uint8_t* to = out + (t0 - from) * outStep;
    if (r == 0) {  // no pass: the values themselves
      const Edge here(g, t0);
      for (std::int64_t t = t0; t < t1; ++t, to += outStep) *to = here.at(t);
      continue;
    }
    for (std::int64_t t = t0; t < t1; ++t, to += outStep) {
      *to = divide(static_cast<std::uint32_t>(sum));
      sum += std::int64_t{entering.at(t + r + 1)} - leaving.at(t - r);
    }
  }
}

// The three passes of one direction over a line of `count` values, read at
// [from, from + outCount); scratch signals and cuts kept between lines.
class LineBlur {
 public:
  explicit LineBlur(const std::array<int, 3>& radii) : radii_(radii) {}
  void operator()(const std::uint8_t* values, int count, std::int64_t from, int outCount, std::uint8_t* out,
                  std::ptrdiff_t outStep) {
    int first = 0, end = count;
    while (first < end && values[first] == 0) ++first;
    while (end > first && values[end - 1] == 0) --end;
    if (first == end) return;
    line_.clear();
    line_.append(first, values + first, end - first);
    const Signal* g = &line_;
    for (int pass = 0; pass < 2; ++pass) {
      if (radii_[pass] == 0) continue;
      Signal& next = g == &passed_[0] ? passed_[1] : passed_[0];
      boxPass(*g, radii_[pass], next, cuts_, scratch_);
      g = &next;
      if (g->peak == 0) return;  // blurred to nothing: it stays so
    }
    boxPassAt(*g, radii_[2], from, outCount, out, outStep, cuts_);
  }

 private:
  std::array<int, 3> radii_;
  Signal line_;
  std::array<Signal, 2> passed_;
  std::vector<std::int64_t> cuts_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace

void blurWindow(int width, int height, const ShapeRows& shape, double radius, int windowX, int windowY,
                int windowWidth, int windowHeight, std::uint8_t* out, int outStride) {
  for (int y = 0; y < windowHeight; ++y)
    std::memset(out + static_cast<std::size_t>(y) * outStride, 0, windowWidth);
  if (width <= 0 || height <= 0 || windowWidth <= 0 || windowHeight <= 0) return;
  std::array<int, 3> radii{0, 0, 0};
  if (radius > 0) {
    const std::array<int, 3> widths = gaussianBoxWidths(radius / 2);
    for (int i = 0; i < 3; ++i) radii[i] = widths[i] / 2;
  }
  LineBlur blurLine(radii);

  const int stride = (width + 3) / 4 * 4;
  const int bandRows = std::clamp(kBandBytes / stride, 1, height);
  const int stripColumns = static_cast<int>(std::clamp<std::int64_t>(kAcrossBytes / height, 1, windowWidth));
  std::vector<std::uint8_t> band(static_cast<std::size_t>(stride) * bandRows);
  std::vector<std::uint8_t> previous(static_cast<std::size_t>(width));
  // The rows blurred across and read at the strip's columns, column by column.
  std::vector<std::uint8_t> across;
  for (int x0 = 0; x0 < windowWidth; x0 += stripColumns) {
    const int columns = std::min(stripColumns, windowWidth - x0);
    across.assign(static_cast<std::size_t>(columns) * height, 0);
    auto acrossAt = [&](int x, int y) -> std::uint8_t& {
      return across[static_cast<std::size_t>(x) * height + y];
    };
    int previousY = -1;
    for (int y0 = 0; y0 < height; y0 += bandRows) {
      const int rows = std::min(bandRows, height - y0);
      std::fill(band.begin(), band.end(), 0);
      shape(y0, rows, band.data(), stride);
      for (int i = 0; i < rows; ++i) {
        const std::uint8_t* row = band.data() + static_cast<std::size_t>(i) * stride;
        const int y = y0 + i;
        if (previousY >= 0 && std::memcmp(row, previous.data(), width) == 0) {
          for (int x = 0; x < columns; ++x) acrossAt(x, y) = acrossAt(x, previousY);
          continue;
        }
        std::memcpy(previous.data(), row, width);
        previousY = y;
        blurLine(row, width, std::int64_t{windowX} + x0, columns, &acrossAt(0, y), height);
      }
    }
    for (int x = 0; x < columns; ++x) {
      std::uint8_t* to = out + x0 + x;
      if (x > 0 && std::memcmp(&acrossAt(x, 0), &acrossAt(x - 1, 0), height) == 0) {
        for (int y = 0; y < windowHeight; ++y) {
          std::uint8_t* pixel = to + static_cast<std::size_t>(y) * outStride;
          *pixel = pixel[-1];
        }
        continue;
      }
      blurLine(&acrossAt(x, 0), height, windowY, windowHeight, to, outStride);
    }
  }
}

}  // namespace panelora
