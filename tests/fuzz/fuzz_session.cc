// Fuzzes the JSON-RPC session: the input is a whole session, read line by line
// by runSession as the server reads standard input, and answered by the real
// catalogue without the device tools (they start outside programs; the
// context's device programs point to paths that do not exist besides).
//
// Tools run with a private temporary folder (in /dev/shm where that exists)
// as the current directory, and a call is refused before its tool runs when
// any string in its arguments could name a place outside that folder (a "/"
// or NUL in it, a leading "~", or exactly "." or ".."), so relative names are
// all a tool can reach. The folder holds two small images to import,
// "shot.png" and "photo.jpg"; all else in it is removed and the image cache
// cleared after every input. The random source is replaced by a fixed
// sequence that restarts with every input, so that ids repeat and a failure
// reproduces. The tools share one context: the real file system, a system
// clock and one image store.
//
// Checked on every write: it is one line holding one JSON object, and it
// carries no text of an internal error (a JSON library exception, a standard
// library range error) unless the input itself holds that text.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/file_system.h"
#include "base/random.h"
#include "devices/programs.h"
#include "render/encode.h"
#include "render/image_store.h"
#include "server/catalogue.h"
#include "server/output.h"
#include "server/session.h"
#include "tools/context.h"
#include "tools/device_tools.h"

// fontconfig keeps its caches for the whole process (as in tests/lsan.supp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace panelora {

namespace {
std::uint64_t randomState = 0;
}  // namespace

// Stands in for the system random source (base/random.cc is then not
// linked): splitmix64 from a state that every input restarts.
void fillRandomBytes(std::span<std::uint8_t> out) {
  for (std::uint8_t& byte : out) {
    std::uint64_t z = (randomState += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    byte = static_cast<std::uint8_t>(z ^ (z >> 31));
  }
}

namespace {

std::string folder;      // the private working folder of the tools
std::string_view input;  // the session being handled
MCPServer* server = nullptr;

// The drawing code, linked in.
class Drawing : public RendererSource {
 public:
  Drawing(WorkPool& work, ImageStore& images) : renderer_(makeRenderer(work, images)) {}
  Renderer& renderer() override { return *renderer_; }

 private:
  std::unique_ptr<Renderer> renderer_;
};

// The world the tools run in, for the whole process.
struct World {
  RealFileSystem files;
  DevicePrograms programs = confinedPrograms();
  SystemClock clock;
  WorkPool work{2};
  ImageStore images;  // the drawing code's image cache, cleared after every input
  Drawing drawing{work, images};
  ToolContext context{files, programs, clock, drawing, work, nullptr};

  // Outside programs at paths that do not exist, and no waiting.
  static DevicePrograms confinedPrograms() {
    DevicePrograms programs = DevicePrograms::standard();
    programs.xcrun = "/nonexistent/panelora-fuzz/xcrun";
    programs.adbCandidates = std::vector<std::string>{"/nonexistent/panelora-fuzz/adb"};
    programs.opener = "/nonexistent/panelora-fuzz/open";
    programs.wait = [](double) {};
    return programs;
  }
};
World* world = nullptr;

[[noreturn]] void fail(const char* what, std::string_view reply) {
  std::fprintf(stderr, "fuzz_session: %s:\n%.*s\n", what,
               static_cast<int>(std::min<std::size_t>(reply.size(), 4000)), reply.data());
  std::abort();
}

// Texts that only an exception from inside a library produces.
constexpr std::string_view kInternalErrorTexts[] = {
    "[json.exception.",    "basic_string",       "vector::",          "map::at",
    "bad_optional_access", "bad_variant_access", "bad_function_call",
};

class CheckedOutput : public Output {
 public:
  void write(std::string_view bytes) override {
    if (bytes.empty() || bytes.find('\n') != bytes.size() - 1) fail("a write that is not one line", bytes);
    Json reply = Json::parse(bytes.substr(0, bytes.size() - 1), nullptr, /*allow_exceptions=*/false);
    if (!reply.is_object()) fail("a line that is not a JSON object", bytes);
    for (std::string_view text : kInternalErrorTexts) {
      if (bytes.find(text) != std::string_view::npos && input.find(text) == std::string_view::npos)
        fail("an internal error reached the client", bytes);
    }
    if (std::getenv("FUZZ_SESSION_ECHO")) std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  }
};

bool mayLeaveTheFolder(const Json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    return text.find('/') != std::string::npos || text.find('\0') != std::string::npos ||
           text.starts_with('~') || text == "." || text == "..";
  }
  if (value.is_structured()) {
    for (const Json& element : value) {
      if (mayLeaveTheFolder(element)) return true;
    }
  }
  return false;
}

// Makes `folder` the current directory for its lifetime.
class InFolder {
 public:
  InFolder() : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (previous_ < 0 || ::chdir(folder.c_str()) != 0) fail("cannot enter the working folder", folder);
  }
  ~InFolder() {
    if (::fchdir(previous_) != 0) fail("cannot return from the working folder", folder);
    ::close(previous_);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  int previous_;
};

std::vector<Tool> confinedCatalogue() {
  std::set<std::string> deviceToolNames;
  for (const Tool& tool : deviceTools()) deviceToolNames.insert(tool.name);
  std::vector<Tool> tools;
  for (Tool& tool : buildCatalogue()) {
    if (deviceToolNames.count(tool.name)) continue;
    tool.run = [run = std::move(tool.run)](const Arguments& arguments, ToolContext& context) {
      if (mayLeaveTheFolder(arguments.values()))
        return errorResult("Refused: a path outside the fuzzing folder.");
      InFolder inFolder;
      return run(arguments, context);
    };
    tools.push_back(std::move(tool));
  }
  return tools;
}

void removeFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

// The images the sessions may import, by file name.
std::vector<std::pair<std::string, std::string>> images;

void makeImages() {
  auto gradient = [](int width, int height) {
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        bitmap.pixels[static_cast<std::size_t>(y) * width + x] =
            0xFF000000u | static_cast<std::uint32_t>(x * 255 / width) << 16 |
            static_cast<std::uint32_t>(y * 255 / height);
    return bitmap;
  };
  std::optional<std::string> png = encodePng(gradient(24, 48));
  std::optional<std::string> jpeg = encodeJpeg(gradient(40, 20), 0.8);
  if (!png || !jpeg) fail("cannot encode the images to import", "");
  images = {{"shot.png", *png}, {"photo.jpg", *jpeg}};
}

// Leaves the folder holding exactly the images to import.
void resetFolder() {
  bool changed = false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name == images[0].first || name == images[1].first) continue;
    changed = true;
    std::filesystem::remove_all(entry.path(), error);
    if (error) fail("cannot empty the working folder", entry.path().string());
  }
  if (error) fail("cannot list the working folder", folder);
  static bool written = false;
  if (written && !changed) return;
  for (const auto& [name, bytes] : images) writeFileAtomically(world->files, folder + "/" + name, bytes);
  written = true;
}

}  // namespace
}  // namespace panelora

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace panelora;
  // Every save is flushed to disk: a memory-backed folder, where there is one, keeps that cheap.
  std::error_code error;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  std::string pattern = (base / "panelora-fuzz-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fail("cannot make a working folder", pattern);
  folder = pattern;
  std::atexit(removeFolder);
  world = new World;
  makeImages();
  resetFolder();
  server = new MCPServer{
      "panelora",     "0.0-fuzz", "Fuzzing.", confinedCatalogue(), std::make_unique<CheckedOutput>(),
      &world->context};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace panelora;
  input = std::string_view(reinterpret_cast<const char*>(data), size);
  randomState = 0;
  std::istringstream lines{std::string(input)};
  runSession(*server, lines);
  world->drawing.renderer().finishBackgroundWork();
  world->images.clear();
  resetFolder();
  return 0;
}
