// The render functions the tools call, in the program: each one waits for
// the render module (render/render_module.h) and calls its entry point. When
// the module cannot be loaded, the program says why on standard error once,
// and these give what their callers take for a failure: no bitmap, no bytes.
#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "render/canvas.h"
#include "render/image_store.h"
#include "render/overview.h"
#include "render/raster.h"
#include "render/render_module.h"

namespace panelora {
namespace {

#ifdef __APPLE__
constexpr const char* kProgramFolder = "@executable_path";
#else
constexpr const char* kProgramFolder = "$ORIGIN";  // the dynamic loader expands it
#endif
constexpr const char* kModuleFile = "panelora-render.so";
// Beside the program (a build folder), then where the package installs it.
constexpr const char* kModuleFolders[] = {"/", "/../lib/panelora-mcp/"};

struct LoadedModule {
  const RenderEntryPoints* entryPoints = nullptr;
  std::string error;  // why there are none
};

LoadedModule loadModuleFile() {
  LoadedModule result;
  for (const char* folder : kModuleFolders) {
    const std::string path = std::string(kProgramFolder) + folder + kModuleFile;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* error = dlerror();
      result.error += (result.error.empty() ? "" : "; ") + std::string(error != nullptr ? error : path);
      continue;
    }
    using Entry = const RenderEntryPoints* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "panelora_render_entry_points"));
    const RenderEntryPoints* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr || table->interface != kRenderModuleInterface) {
      // A module of other sources: calling into it could do anything.
      result.error += (result.error.empty() ? "" : "; ") + path + " was built from other sources";
      continue;
    }
    result.entryPoints = table;
    result.error.clear();
    return result;
  }
  return result;
}

// Loading fontconfig's configuration (its files parsed, its caches read)
// takes a while. It is started on a thread of its own as soon as the library
// is there, while the dynamic loader brings in the module's other libraries,
// which takes longer; the thread that draws text first then finds it done.
// An empty thread when the library is not where the system keeps it.
std::thread startLoadingFontConfiguration() {
#ifdef __APPLE__
  constexpr const char* kFontconfig = "libfontconfig.1.dylib";
#else
  constexpr const char* kFontconfig = "libfontconfig.so.1";
#endif
  void* library = dlopen(kFontconfig, RTLD_NOW | RTLD_LOCAL);  // kept: the module uses it
  if (library == nullptr) return {};
  auto loadConfiguration = reinterpret_cast<int (*)()>(dlsym(library, "FcInit"));
  if (loadConfiguration == nullptr) return {};
  try {
    return std::thread(loadConfiguration);
  } catch (const std::system_error&) {
    return {};  // the first drawing of text loads it
  }
}

LoadedModule loadModule() {
  std::thread fontConfiguration = startLoadingFontConfiguration();
  LoadedModule result = loadModuleFile();
  // Done before the module is used, so that the first text drawn does not
  // load the configuration a second time meanwhile.
  if (fontConfiguration.joinable()) fontConfiguration.join();
  return result;
}

// Never destroyed: the program may end while the loading thread still
// writes it. (The flag has nothing to destroy.)
std::once_flag loadOnce;
LoadedModule& loaded = *new LoadedModule;  // written once, under loadOnce

// The module's entry points once it is loaded (waiting for a load under way),
// or nullptr when it cannot be.
const RenderEntryPoints* entryPoints() {
  std::call_once(loadOnce, [] {
    loaded = loadModule();
    if (loaded.entryPoints == nullptr) {
      const std::string line =
          "panelora-mcp: the drawing module did not load, so nothing can be drawn, decoded or exported: " +
          loaded.error + "\n";
      std::fputs(line.c_str(), stderr);
    }
  });
  return loaded.entryPoints;
}

}  // namespace

void startLoadingRenderModule() {
  static std::once_flag started;
  std::call_once(started, [] {
    try {
      // The module, then the fonts, so that both are ready before the first
      // drawing needs them.
      std::thread([] {
        if (const RenderEntryPoints* module = entryPoints()) module->setUpFonts();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the first call that needs the module loads it,
      // and the first drawing the fonts.
    }
  });
}

BitmapRef renderScreen(const ScreenDesign& screen, const ScreenGroup& group, const ImageMap& images,
                       ImageStore& store) {
  const RenderEntryPoints* module = entryPoints();
  return module != nullptr ? module->renderScreen(screen, group, images, store) : nullptr;
}

void prepareScreen(const ScreenDesign& screen, const ScreenGroup& group, const ImageMap& images,
                   ImageStore& store) {
  if (const RenderEntryPoints* module = entryPoints()) module->prepareScreen(screen, group, images, store);
}

std::optional<std::string> encodeImage(const Bitmap& bitmap, ExportFormat format, double quality) {
  const RenderEntryPoints* module = entryPoints();
  return module != nullptr ? module->encodeImage(bitmap, format, quality) : std::nullopt;
}

std::optional<std::string> previewJpeg(const Bitmap& bitmap, int longest) {
  const RenderEntryPoints* module = entryPoints();
  return module != nullptr ? module->previewJpeg(bitmap, longest) : std::nullopt;
}

BitmapRef decodeImage(std::string_view bytes, DecodeRefusal* refusal) {
  const RenderEntryPoints* module = entryPoints();
  return module != nullptr ? module->decodeImage(bytes, refusal) : nullptr;
}

std::string undecodableImageMessage(std::string_view fileName, const DecodeRefusal& refusal) {
  const RenderEntryPoints* module = entryPoints();
  if (module != nullptr) return module->undecodableImageMessage(fileName, refusal);
  return std::string(fileName) + " could not be read: panelora-mcp's drawing module did not load (" +
         loaded.error + ").";
}

void prepareCaptions(const ScreenDesign& screen, double width, double height) {
  if (const RenderEntryPoints* module = entryPoints()) module->prepareCaptions(screen, width, height);
}

BitmapRef ImageStore::cachedImage(const ImageData& image, DecodeRefusal* refusal) {
  const RenderEntryPoints* module = entryPoints();
  return module != nullptr ? module->cachedImage(*this, image, refusal) : nullptr;
}

void ImageStore::rekey(const std::string& from, const std::string& to) {
  if (const RenderEntryPoints* module = entryPoints()) module->rekey(*this, from, to);
}

OverviewLayout overviewLayout(int screenWidth, int screenHeight, std::size_t count, int longest) {
  const RenderEntryPoints* module = entryPoints();
  return module != nullptr ? module->overviewLayout(screenWidth, screenHeight, count, longest)
                           : OverviewLayout{};
}

bool Overview::place(std::size_t index, const Bitmap& screen) {
  const RenderEntryPoints* module = entryPoints();
  return module != nullptr && module->placeInOverview(*this, index, screen);
}

std::optional<std::string> Overview::jpeg() const {
  const RenderEntryPoints* module = entryPoints();
  return module != nullptr ? module->overviewJpeg(*this) : std::nullopt;
}

}  // namespace panelora
