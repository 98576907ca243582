#include "render/overview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <tuple>

#include "render/encode.h"

namespace panelora {

namespace {

constexpr int kMostColumns = 5;
constexpr double kGapShare = 0.02;  // of a tile's width
constexpr int kSmallestGap = 8;
constexpr double kJpegQuality = 0.8;

// The sizes that follow from a tile width, for a grid of columns x rows.
struct Tiles {
  int width, height, gap;
  std::int64_t gridWidth, gridHeight;  // with the gap around the grid

  Tiles(int tileWidth, int screenWidth, int screenHeight, int columns, int rows)
      : width(tileWidth),
        height(std::max(1, static_cast<int>(std::round(double(tileWidth) * screenHeight / screenWidth)))),
        gap(std::max(kSmallestGap, static_cast<int>(std::round(tileWidth * kGapShare)))),
        gridWidth(std::int64_t{columns} * width + std::int64_t{columns + 1} * gap),
        gridHeight(std::int64_t{rows} * height + std::int64_t{rows + 1} * gap) {}

  bool fit(int longest) const { return gridWidth <= longest && gridHeight <= longest; }
};

// The widest tile, at most the screen's own width, with which the grid fits
// a square of `longest`; 0 when not even one pixel does. The sizes grow
// with the tile width, so the largest that fits is found by halving.
int widestTile(int screenWidth, int screenHeight, int columns, int rows, int longest) {
  int low = 0, high = screenWidth;  // low fits (or is 0); high + 1 does not, or is past the full size
  while (low < high) {
    int middle = low + (high - low + 1) / 2;
    if (Tiles(middle, screenWidth, screenHeight, columns, rows).fit(longest)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

}  // namespace

OverviewLayout overviewLayout(int screenWidth, int screenHeight, std::size_t count, int longest) {
  const int rootOfCount = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  const int mostColumns = static_cast<int>(std::min<std::size_t>(count, std::max(kMostColumns, rootOfCount)));
  struct Grid {
    int columns, rows, tile;
    // Larger tiles first, then fewer cells, then fewer rows.
    auto rank() const { return std::tuple(tile, -std::int64_t{columns} * rows, -rows); }
  };
  const auto gridOf = [&](int columns) {
    const int rows = static_cast<int>((count + columns - 1) / columns);
    return Grid{columns, rows, widestTile(screenWidth, screenHeight, columns, rows, longest)};
  };
  // The most columns when no grid fits (thousands of screens): the squarest.
  Grid best = gridOf(mostColumns);
  for (int columns = 1; columns < mostColumns; ++columns) {
    Grid grid = gridOf(columns);
    if (grid.tile > 0 && grid.rank() > best.rank()) best = grid;
  }
  const int bestColumns = best.columns, bestRows = best.rows, bestTile = best.tile;

  const Tiles tiles(std::max(bestTile, 1), screenWidth, screenHeight, bestColumns, bestRows);
  OverviewLayout layout;
  layout.columns = bestColumns;
  layout.rows = bestRows;
  layout.tileWidth = tiles.width;
  layout.tileHeight = tiles.height;
  layout.gap = tiles.gap;
  layout.width = static_cast<int>(tiles.gridWidth);
  layout.height = static_cast<int>(tiles.gridHeight);
  // The longer side made exactly `longest` when the tiles are reduced (it
  // falls short by the rounding of the tile size).
  if (bestTile > 0 && bestTile < screenWidth) {
    if (layout.width >= layout.height) {
      layout.width = longest;
    } else {
      layout.height = longest;
    }
  }
  const int innerWidth = bestColumns * tiles.width + (bestColumns - 1) * tiles.gap;
  const int innerHeight = bestRows * tiles.height + (bestRows - 1) * tiles.gap;
  layout.left = (layout.width - innerWidth) / 2;
  layout.top = (layout.height - innerHeight) / 2;
  return layout;
}

bool Overview::place(std::size_t index, const Bitmap& screen) {
  const OverviewLayout& l = layout_;
  try {
    const std::vector<std::uint8_t> tile = resampleOnWhite(screen, l.tileWidth, l.tileHeight);
    const std::size_t rowBytes = static_cast<std::size_t>(l.tileWidth) * 3;
    const int x = l.tileX(index), y = l.tileY(index);
    for (int row = 0; row < l.tileHeight; ++row) {
      std::memcpy(rgb_.data() + (static_cast<std::size_t>(y + row) * l.width + x) * 3,
                  tile.data() + row * rowBytes, rowBytes);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::optional<std::string> Overview::jpeg() const {
  return encodeJpegRgb(rgb_.data(), layout_.width, layout_.height, kJpegQuality);
}

}  // namespace panelora
