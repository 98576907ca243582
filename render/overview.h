// The overview of a group of screens: all of them scaled down alike and laid
// out in order, left to right and then in further rows, on a light grey
// background, encoded as one JPEG.
//
// overviewLayout() decides the grid and the sizes; it is pure. An Overview is
// the picture being put together: place() scales one full-size screen into
// its tile, so that the caller can drop the screen at once, and jpeg()
// encodes the whole. Tiles may be placed from several threads at once, each
// index by one thread only; jpeg() reads the picture once every place() has
// returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/bitmap.h"

namespace panelora {

// Where the tiles of an overview go, in pixels of the whole image.
//
// The rule: the columns are the number (one to five, or up to the square
// root of the count for groups of more than 25 screens) that gives the
// largest tiles when the whole image has to fit a square of `longest` pixels;
// ties go to fewer cells, then to fewer rows. So ten phone screens come as
// two rows of five, ten portrait tablet screens in rows of four, ten
// landscape screens in rows of three and ten banners in rows of two; three
// or four phone screens share one row, five make rows of three and two, and
// three 16:9 screens stack in one column. The gap between tiles and around
// them is 2% of a tile's width, at least 8 pixels. The longer side of the
// image is exactly `longest`, the grid centred along it, unless the tiles
// reach the screens' full size: screens are never enlarged.
struct OverviewLayout {
  int columns = 1, rows = 1;
  int tileWidth = 1, tileHeight = 1;
  int gap = 0;
  int width = 1, height = 1;  // the whole image
  int left = 0, top = 0;      // the first tile's top-left corner

  int tileX(std::size_t index) const { return left + static_cast<int>(index % columns) * (tileWidth + gap); }
  int tileY(std::size_t index) const { return top + static_cast<int>(index / columns) * (tileHeight + gap); }
};

// REQUIRES: screenWidth >= 1, screenHeight >= 1, count >= 1, longest >= 1.
// With more screens than fit at a pixel each (thousands), the tiles stay one
// pixel wide and the image grows past `longest`.
OverviewLayout overviewLayout(int screenWidth, int screenHeight, std::size_t count, int longest);

class Overview {
 public:
  // The background colour, #E5E5E5.
  static constexpr std::uint8_t kBackground = 0xE5;

  // An image of layout.width x layout.height, all background.
  explicit Overview(const OverviewLayout& layout)
      : layout_(layout), rgb_(static_cast<std::size_t>(layout.width) * layout.height * 3, kBackground) {}

  const OverviewLayout& layout() const { return layout_; }

  // Scales `screen` into tile `index` (the previews' area filter, on white).
  // False when there is no memory for it.
  // REQUIRES: index < layout().columns * layout().rows; screen not empty.
  bool place(std::size_t index, const Bitmap& screen);

  // The image as a JPEG of quality 0.8, as the single previews are. Nothing
  // on failure.
  std::optional<std::string> jpeg() const;

  // Tightly packed RGB rows, top to bottom.
  const std::vector<std::uint8_t>& rgb() const { return rgb_; }

 private:
  OverviewLayout layout_;
  std::vector<std::uint8_t> rgb_;
};

}  // namespace panelora
