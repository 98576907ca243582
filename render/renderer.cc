#include "render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "project/limits.h"
#include "render/canvas.h"
#include "render/encode.h"
#include "render/overview.h"

namespace panelora {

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

// Source-over onto opaque white, in place: premultiplied c becomes
// c + (255 - a) and alpha becomes 255.
void flattenOnWhite(Bitmap& bitmap) {
  for (std::uint32_t& pixel : bitmap.pixels) {
    std::uint32_t white = 255 - (pixel >> 24);
    std::uint32_t spread = white | (white << 8) | (white << 16);
    pixel = 0xFF000000u | ((pixel & 0x00FFFFFFu) + spread);  // no channel carries: c <= a
  }
}

class LocalRenderer final : public Renderer {
 public:
  LocalRenderer(WorkPool& work, std::unique_ptr<ImageStore> owned, ImageStore& store)
      : work_(work), owned_(std::move(owned)), store_(store), jobs_(work) {}
  // The background jobs use the store: they end first.
  ~LocalRenderer() override { jobs_.waitAll(); }

  void setUpFonts() override { panelora::setUpFonts(); }

  BitmapRef cachedImage(const ImageData& image, DecodeRefusal* refusal) override {
    return store_.cachedImage(image, refusal, &work_);
  }
  BitmapRef decodeImage(std::string_view bytes) override {
    return panelora::decodeImage(bytes, nullptr, &work_);
  }
  std::string undecodableImageMessage(std::string_view fileName, const DecodeRefusal& refusal) override {
    return panelora::undecodableImageMessage(fileName, refusal);
  }
  void rekey(const std::string& from, const std::string& to) override {
    jobs_.waitAll();  // what they make is moved with the rest
    store_.rekey(from, to);
  }

  void prepareCaptions(const ScreenDesign& screen, const ScreenGroup& group) override {
    jobs_.start([screen, width = double(group.canvasWidth), height = double(group.canvasHeight)] {
      try {
        panelora::prepareCaptions(screen, width, height);
      } catch (...) {
        // Only a warmer cache is lost.
      }
    });
  }
  void prepareScreen(const ScreenDesign& screen, const ScreenGroup& group, const ImageMap& images) override {
    if (!screen.screenshotName) return;
    auto image = images.find(*screen.screenshotName);
    if (image == images.end()) return;
    jobs_.start([this, screen, group = canvasOnly(group), images = ImageMap{*image}] {
      try {
        if (drawableSize(group)) viewOf(screen, group, images).prepareImages();
      } catch (...) {
        // The drawing makes them itself.
      }
    });
  }
  void finishBackgroundWork() override { jobs_.waitAll(); }

  BitmapRef renderScreen(const ScreenDesign& screen, const ScreenGroup& group,
                         const ImageMap& images) override {
    if (!drawableSize(group)) return nullptr;
    try {
      // Its pixels are not set: drawing replaces every one, background first.
      auto bitmap = std::make_shared<Bitmap>(static_cast<int>(group.canvasWidth),
                                             static_cast<int>(group.canvasHeight), Bitmap::unset);
      if (!viewOf(screen, group, images).draw(*bitmap)) return nullptr;
      flattenOnWhite(*bitmap);
      return bitmap;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  std::optional<ScreenLayout> inspectScreen(const ScreenDesign& screen, const ScreenGroup& group,
                                            const ImageMap& images) override {
    if (!drawableSize(group)) return std::nullopt;
    return viewOf(screen, group, images).inspect();
  }
  std::optional<std::string> encodeImage(const Bitmap& bitmap, ExportFormat format, double quality) override {
    if (format == ExportFormat::jpeg) return encodeJpeg(bitmap, quality);
    PngSettings settings;
    settings.work = &work_;  // large images are compressed in bands at once
    return encodePng(bitmap, settings);
  }
  std::optional<std::string> previewJpeg(const Bitmap& bitmap, int longest) override {
    if (bitmap.width < 1 || bitmap.height < 1) return std::nullopt;
    const double factor = std::min(1.0, double(longest) / std::max(bitmap.width, bitmap.height));
    const int width = std::max(1, static_cast<int>(std::round(bitmap.width * factor)));  // halves up
    const int height = std::max(1, static_cast<int>(std::round(bitmap.height * factor)));
    try {
      std::vector<std::uint8_t> rgb = resampleOnWhite(bitmap, width, height);
      return encodeJpegRgb(rgb.data(), width, height, 0.8);
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }

  std::optional<std::string> renderOverview(const ScreenGroup& group, const ImageMap& images, int longest,
                                            std::size_t atOnce) override {
    const std::size_t count = group.screens.size();
    if (count == 0 || !drawableSize(group)) return std::nullopt;
    Overview overview(overviewLayout(static_cast<int>(group.canvasWidth),
                                     static_cast<int>(group.canvasHeight), count, longest));
    {
      OrderedJobs<bool> placed(work_, count, atOnce, [&](std::size_t index) {
        BitmapRef screen = renderScreen(group.screens[index], group, images);
        return screen && overview.place(index, *screen);
      });
      for (std::size_t i = 0; i < count; ++i)
        if (!placed.take()) return std::nullopt;
    }
    return overview.jpeg();
  }

 private:
  // The screen at its group's canvas size, one pixel per unit, drawn with
  // this renderer's store and pool.
  CanvasView viewOf(const ScreenDesign& screen, const ScreenGroup& group, const ImageMap& images) {
    return CanvasView{
        screen, double(group.canvasWidth), double(group.canvasHeight), images, store_, placeholderFor(group),
        &work_};
  }

  // What a drawing needs of a group: its size and platform, not its screens.
  static ScreenGroup canvasOnly(const ScreenGroup& group) {
    ScreenGroup copy;
    copy.platform = group.platform;
    copy.kind = group.kind;
    copy.canvasWidth = group.canvasWidth;
    copy.canvasHeight = group.canvasHeight;
    return copy;
  }

  WorkPool& work_;  // every part of the drawing, decoding and encoding runs here
  std::unique_ptr<ImageStore> owned_;
  ImageStore& store_;
  JobSet jobs_;  // declared after the store: destroyed (waited for) before it
};

}  // namespace

std::unique_ptr<Renderer> makeRenderer(WorkPool& work, std::size_t cacheBudgetBytes) {
  auto store = std::make_unique<ImageStore>(cacheBudgetBytes);
  ImageStore& kept = *store;
  return std::make_unique<LocalRenderer>(work, std::move(store), kept);
}

std::unique_ptr<Renderer> makeRenderer(WorkPool& work, ImageStore& store) {
  return std::make_unique<LocalRenderer>(work, nullptr, store);
}

}  // namespace panelora
