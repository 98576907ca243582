// The render module's table of entry points (see render/render_module.h).
// Everything else in the module is hidden; this is what the program finds.
#include "render/canvas.h"
#include "render/image_store.h"
#include "render/overview.h"
#include "render/raster.h"
#include "render/render_module.h"

namespace {

const panelora::RenderEntryPoints kEntryPoints{
    .interface = panelora::kRenderModuleInterface,
    .renderScreen = panelora::renderScreen,
    .prepareScreen = panelora::prepareScreen,
    .encodeImage = panelora::encodeImage,
    .previewJpeg = panelora::previewJpeg,
    .decodeImage = panelora::decodeImage,
    .undecodableImageMessage = panelora::undecodableImageMessage,
    .prepareCaptions = panelora::prepareCaptions,
    .setUpFonts = panelora::setUpFonts,
    .cachedImage = [](panelora::ImageStore& store, const panelora::ImageData& image,
                      panelora::DecodeRefusal* refusal) { return store.cachedImage(image, refusal); },
    .rekey = [](panelora::ImageStore& store, const std::string& from,
                const std::string& to) { store.rekey(from, to); },
    .overviewLayout = panelora::overviewLayout,
    .placeInOverview = [](panelora::Overview& overview, std::size_t index,
                          const panelora::Bitmap& screen) { return overview.place(index, screen); },
    .overviewJpeg = [](const panelora::Overview& overview) { return overview.jpeg(); },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const panelora::RenderEntryPoints*
panelora_render_entry_points() {
  return &kEntryPoints;
}
