#include "server/render_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "render_interface_id.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace panelora {

namespace {

constexpr const char* kModuleFile = "panelora-render.so";

// The running program's own file, as an absolute path; empty when unknown.
std::string programPath() {
#if defined(__APPLE__)
  char path[PATH_MAX];
  uint32_t size = sizeof path;
  if (_NSGetExecutablePath(path, &size) != 0) return {};
  char resolved[PATH_MAX];
  return realpath(path, resolved) != nullptr ? std::string(resolved) : std::string(path);
#else
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length > 0) return std::string(path, static_cast<std::size_t>(length));
  Dl_info info{};
  static const int anchor = 0;
  if (dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] == '/')
    return info.dli_fname;
  return {};
#endif
}

// Fails everything: the program without its drawing module.
class UnavailableRenderer final : public Renderer {
 public:
  explicit UnavailableRenderer(std::string why) : why_(std::move(why)) {}
  void setUpFonts() override {}
  BitmapRef cachedImage(const ImageData&, DecodeRefusal*) override { return nullptr; }
  BitmapRef decodeImage(std::string_view) override { return nullptr; }
  std::string undecodableImageMessage(std::string_view fileName, const DecodeRefusal&) override {
    return std::string(fileName) + " could not be read: panelora-mcp's drawing module did not load (" + why_ +
           ").";
  }
  void rekey(const std::string&, const std::string&) override {}
  void prepareCaptions(const ScreenDesign&, const ScreenGroup&) override {}
  void prepareScreen(const ScreenDesign&, const ScreenGroup&, const ImageMap&) override {}
  void finishBackgroundWork() override {}
  // Says why in the call's result: hosts keep standard error in log files
  // the user rarely sees.
  BitmapRef renderScreen(const ScreenDesign&, const ScreenGroup&, const ImageMap&) override { refuse(); }
  std::optional<ScreenLayout> inspectScreen(const ScreenDesign&, const ScreenGroup&,
                                            const ImageMap&) override {
    return std::nullopt;
  }
  std::optional<std::string> encodeImage(const Bitmap&, ExportFormat, double) override {
    return std::nullopt;
  }
  std::optional<std::string> previewJpeg(const Bitmap&, int) override { return std::nullopt; }
  std::optional<std::string> renderOverview(const ScreenGroup&, const ImageMap&, int, std::size_t) override {
    refuse();
  }

 private:
  [[noreturn]] void refuse() const {
    throw ToolError("Nothing can be drawn: panelora-mcp's drawing module did not load (" + why_ + ").");
  }

  std::string why_;
};

// Loading fontconfig's configuration (its files parsed, its caches read)
// takes a while. It is started on a thread of its own as soon as the library
// is there, while the dynamic loader brings in the module's other libraries,
// which takes longer; the thread that draws text first then finds it done.
// Only where a library name is never looked up in the working folder: on
// macOS a bare name is, so there the first drawing loads the configuration.
std::thread startLoadingFontConfiguration() {
#if defined(__linux__)
  void* library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);  // kept: the module uses it
  if (library == nullptr) return {};
  auto loadConfiguration = reinterpret_cast<int (*)()>(dlsym(library, "FcInit"));
  if (loadConfiguration == nullptr) return {};
  try {
    return std::thread(loadConfiguration);
  } catch (const std::system_error&) {
    return {};
  }
#else
  return {};
#endif
}

}  // namespace

std::vector<std::string> RenderModule::moduleCandidates(const std::string& program) {
  const std::size_t slash = program.rfind('/');
  if (program.empty() || program[0] != '/' || slash == std::string::npos) return {};
  const std::string folder = program.substr(0, slash);
  return {folder + "/" + kModuleFile, folder + "/../lib/panelora-mcp/" + kModuleFile};
}

void RenderModule::load() {
  if (loaded_) return;
  loaded_ = true;
  std::thread fontConfiguration = startLoadingFontConfiguration();
  std::string error;
  const std::vector<std::string> candidates = moduleCandidates(programPath());
  if (candidates.empty()) error = "the program's own location is unknown";
  for (const std::string& path : candidates) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      error += (error.empty() ? "" : "; ") + std::string(why != nullptr ? why : path);
      continue;
    }
    using Make = Renderer* (*)(const char*, WorkPool*);
    auto make = reinterpret_cast<Make>(dlsym(handle, "panelora_make_renderer"));
    Renderer* made = make != nullptr ? make(kRenderInterfaceId, &work_) : nullptr;
    if (made == nullptr) {
      error += (error.empty() ? "" : "; ") + path + " was built from other sources";
      continue;
    }
    renderer_.reset(made);
    error.clear();
    break;
  }
  // Done before the module is used, so that the first text drawn does not
  // load the configuration a second time meanwhile.
  if (fontConfiguration.joinable()) fontConfiguration.join();
  if (!renderer_) {
    std::fputs(
        ("panelora-mcp: the drawing module did not load, so nothing can be drawn, decoded or exported: " +
         error + "\n")
            .c_str(),
        stderr);
    renderer_ = std::make_unique<UnavailableRenderer>(error);
  }
}

void RenderModule::startLoading() {
  MutexLock lock(mutex_);
  if (loaded_ || loader_.joinable()) return;
  try {
    loader_ = std::thread([this] {
      Renderer* made = nullptr;
      {
        MutexLock loading(mutex_);
        load();
        made = renderer_.get();
      }
      // Outside the lock: a call may draw meanwhile, waiting for the fonts
      // where it needs them.
      made->setUpFonts();
    });
  } catch (const std::system_error&) {
    // No thread to spare: the first renderer() loads the module.
  }
}

Renderer& RenderModule::renderer() {
  MutexLock lock(mutex_);
  load();
  return *renderer_;
}

RenderModule::~RenderModule() {
  std::thread loader;
  {
    MutexLock lock(mutex_);
    loader.swap(loader_);
  }
  if (loader.joinable()) loader.join();
}

}  // namespace panelora
