#include "render/raster.h"

#include <memory>
#include <new>

#include "base/numbers.h"
#include "project/limits.h"
#include "render/canvas.h"
#include "render/encode.h"

namespace panelora {

namespace {

// A canvas of width x height pixels whose pixels are not set: drawing
// replaces every one of them, background first.
std::shared_ptr<Bitmap> newCanvas(int width, int height) {
  return std::make_shared<Bitmap>(width, height, Bitmap::unset);
}

// Source-over onto opaque white, in place: premultiplied c becomes
// c + (255 - a) and alpha becomes 255.
void flattenOnWhite(Bitmap& bitmap) {
  for (std::uint32_t& pixel : bitmap.pixels) {
    std::uint32_t white = 255 - (pixel >> 24);
    std::uint32_t spread = white | (white << 8) | (white << 16);
    pixel = 0xFF000000u | ((pixel & 0x00FFFFFFu) + spread);  // no channel carries: c <= a
  }
}

}  // namespace

namespace {

// Sizes beyond the tools' range are refused here too, so that a hand-edited
// file cannot ask for gigabytes; the tools name the group before this.
bool drawableSize(const ScreenGroup& group) {
  return group.canvasWidth >= 1 && group.canvasHeight >= 1 && group.canvasWidth <= kMaxCanvasSide &&
         group.canvasHeight <= kMaxCanvasSide;
}

PlaceholderDevice placeholderFor(const ScreenGroup& group) {
  return group.platform == Platform::macOS ? PlaceholderDevice::mac : PlaceholderDevice::phone;
}

}  // namespace

BitmapRef renderScreen(const ScreenDesign& screen, const ScreenGroup& group, const ImageMap& images,
                       ImageStore& store, WorkPool* work) {
  if (!drawableSize(group)) return nullptr;
  try {
    std::shared_ptr<Bitmap> bitmap =
        newCanvas(static_cast<int>(group.canvasWidth), static_cast<int>(group.canvasHeight));
    const double width = double(group.canvasWidth), height = double(group.canvasHeight);
    const CanvasView view{screen, width, height, images, store, placeholderFor(group), work};
    if (!view.draw(*bitmap)) return nullptr;
    flattenOnWhite(*bitmap);
    return bitmap;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::optional<ScreenLayout> inspectScreen(const ScreenDesign& screen, const ScreenGroup& group,
                                          const ImageMap& images, ImageStore& store, WorkPool* work) {
  if (!drawableSize(group)) return std::nullopt;
  return CanvasView{
      screen, double(group.canvasWidth), double(group.canvasHeight), images, store, placeholderFor(group),
      work}
      .inspect();
}

void preparedImages(const ScreenDesign& screen, const ScreenGroup& group, const ImageMap& images,
                    ImageStore& store, WorkPool* work) {
  if (!drawableSize(group)) return;
  CanvasView{
      screen, double(group.canvasWidth), double(group.canvasHeight), images, store, placeholderFor(group),
      work}
      .prepareImages();
}

std::optional<std::string> encodeImage(const Bitmap& bitmap, ExportFormat format, double quality,
                                       WorkPool* work) {
  if (format == ExportFormat::jpeg) return encodeJpeg(bitmap, quality);
  PngSettings settings;
  settings.work = work;
  return encodePng(bitmap, settings);
}

std::optional<std::string> previewJpeg(const Bitmap& bitmap, int longest) {
  if (bitmap.width < 1 || bitmap.height < 1) return std::nullopt;
  double factor = std::min(1.0, double(longest) / std::max(bitmap.width, bitmap.height));
  int width = std::max(1, static_cast<int>(roundHalfAwayFromZero(bitmap.width * factor)));
  int height = std::max(1, static_cast<int>(roundHalfAwayFromZero(bitmap.height * factor)));
  try {
    std::vector<std::uint8_t> rgb = resampleOnWhite(bitmap, width, height);
    return encodeJpegRgb(rgb.data(), width, height, 0.8);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace panelora
