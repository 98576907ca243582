// The drawing and codec code as a module of its own, loaded while the server
// starts.
//
// Cairo, Pango, the codecs and what they pull in are some forty shared
// libraries; loading them takes longer than everything else the program does
// before its first reply. So the program itself does not link them: it loads
// the render code, built as the module "panelora-render.so" (render/*.cc and
// those libraries, nothing of the layers below, which it takes from the
// program), on a thread of its own once it has answered the client's
// initialize request, and answers the protocol meanwhile. The first call that draws, decodes or encodes waits
// for the loading if it is still going on.
//
// The module hands out one table of entry points (RenderEntryPoints). The
// program links render/module_client.cc in place of the render library: it
// defines the render functions the tools call (renderScreen, prepareScreen,
// encodeImage, previewJpeg, decodeImage, undecodableImageMessage, prepareCaptions,
// ImageStore::cachedImage for bytes, ImageStore::rekey, overviewLayout,
// Overview::place, Overview::jpeg) by calling through
// the table. Tests and benchmarks link the render library
// itself and never load the module.
//
// Where the module is looked for: beside the program (a build folder), then in
// ../lib/panelora-mcp/ from the program's folder (an installed package).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "project/image_data.h"
#include "project/model.h"
#include "render/bitmap.h"
#include "render/image_store.h"
#include "render/overview.h"

namespace panelora {

// Changes whenever RenderEntryPoints or a type it passes changes, so that a
// program never calls into a module built from other sources.
inline constexpr std::uint32_t kRenderModuleInterface = 4;

struct RenderEntryPoints {
  std::uint32_t interface = 0;  // kRenderModuleInterface of the module's sources
  BitmapRef (*renderScreen)(const ScreenDesign&, const ScreenGroup&, const ImageMap&, ImageStore&) = nullptr;
  void (*prepareScreen)(const ScreenDesign&, const ScreenGroup&, const ImageMap&, ImageStore&) = nullptr;
  std::optional<std::string> (*encodeImage)(const Bitmap&, ExportFormat, double quality) = nullptr;
  std::optional<std::string> (*previewJpeg)(const Bitmap&, int longest) = nullptr;
  BitmapRef (*decodeImage)(std::string_view bytes, DecodeRefusal*) = nullptr;
  std::string (*undecodableImageMessage)(std::string_view fileName, const DecodeRefusal&) = nullptr;
  void (*prepareCaptions)(const ScreenDesign&, double width, double height) = nullptr;
  void (*setUpFonts)() = nullptr;
  BitmapRef (*cachedImage)(ImageStore&, const ImageData&, DecodeRefusal*) = nullptr;
  void (*rekey)(ImageStore&, const std::string& from, const std::string& to) = nullptr;
  OverviewLayout (*overviewLayout)(int screenWidth, int screenHeight, std::size_t count,
                                   int longest) = nullptr;
  bool (*placeInOverview)(Overview&, std::size_t index, const Bitmap&) = nullptr;
  std::optional<std::string> (*overviewJpeg)(const Overview&) = nullptr;
};

// Starts loading the module on a thread of its own, which then sets up the
// fonts (setUpFonts); returns at once. Later calls do nothing. Without it, the first call through the
// table loads the module on the calling thread. (Defined by render/module_client.cc, in the program only.)
void startLoadingRenderModule();

}  // namespace panelora

// The module's one exported symbol: its table, which lives as long as the
// program.
extern "C" const panelora::RenderEntryPoints* panelora_render_entry_points();
