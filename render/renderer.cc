#include "render/renderer.h"

#include "render/canvas.h"
#include "render/raster.h"

namespace panelora {

namespace {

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
        preparedImages(screen, group, images, store_, &work_);
      } catch (...) {
        // The drawing makes them itself.
      }
    });
  }
  void finishBackgroundWork() override { jobs_.waitAll(); }

  BitmapRef renderScreen(const ScreenDesign& screen, const ScreenGroup& group,
                         const ImageMap& images) override {
    return panelora::renderScreen(screen, group, images, store_, &work_);
  }
  std::optional<ScreenLayout> inspectScreen(const ScreenDesign& screen, const ScreenGroup& group,
                                            const ImageMap& images) override {
    return panelora::inspectScreen(screen, group, images, store_, &work_);
  }
  std::optional<std::string> encodeImage(const Bitmap& bitmap, ExportFormat format, double quality) override {
    return panelora::encodeImage(bitmap, format, quality, &work_);
  }
  std::optional<std::string> previewJpeg(const Bitmap& bitmap, int longest) override {
    return panelora::previewJpeg(bitmap, longest);
  }

  OverviewLayout overviewLayout(int screenWidth, int screenHeight, std::size_t count, int longest) override {
    return panelora::overviewLayout(screenWidth, screenHeight, count, longest);
  }
  bool placeInOverview(Overview& overview, std::size_t index, const Bitmap& screen) override {
    return overview.place(index, screen);
  }
  std::optional<std::string> overviewJpeg(const Overview& overview) override { return overview.jpeg(); }

 private:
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
