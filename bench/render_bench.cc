// Drawing and encoding screens at every store preset size and at 8000 × 8000,
// the PNG encoder against libpng at its default settings, and whole exports
// through the export tool.
//
//   Render/<w>x<h>        renderScreen of a typical screen (gradient, two
//                         captions, a screenshot with shadow)
//   Png/<w>x<h>           encodeImage PNG; counter bytes
//   PngLibpngDefault/...  libpng with no settings changed (level 6, adaptive
//                         filters): the baseline; counter bytes
//   Jpeg/<w>x<h>          encodeImage JPEG at 0.92
//   Preview900/<w>x<h>    previewImageContent with a longest side of 900
//   ExportReferenceProject  the export tool on the five default groups with
//                         four screens each, screenshots and two captions
//   Export8000Peak        one 8000 × 8000 screen exported in a fresh process;
//                         counters peak_MiB (the child's maximum resident
//                         set) and canvas_buffers (peak / one 8000×8000×4 buffer)
#include <benchmark/benchmark.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <filesystem>
#include <set>

#include "project/package.h"
#include "project/presets.h"
#include "render/encode.h"
#include "render/image_store.h"
#include "render/renderer.h"
#include "tool_harness.h"
#include "tools/output_tools.h"
#include "tools/preview.h"

// The environment, handed to the child process; declared by <unistd.h> only
// with some C libraries' extensions (glibc's), never on macOS.
extern char** environ;

namespace panelora {

// The world the benchmarks run tools and renders in, as the server's.
testing::ToolWorld& world() {
  static testing::ToolWorld shared;
  return shared;
}
namespace {

// ---- Fixtures ----

// An app screenshot: a coloured title bar, list rows with lines of "text"
// (short dark dashes of varying length) and a photo-like card of smooth
// colour with a little noise, as PNG bytes.
const std::string& screenshotPng() {
  static const std::string png = [] {
    const int width = 1206, height = 2622;
    Bitmap bitmap(width, height);
    std::uint32_t seed = 7;
    auto random = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
    for (int y = 0; y < height; ++y) {
      std::uint32_t* row = bitmap.pixels.data() + static_cast<std::size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        std::uint32_t colour = 0xFFF2F2F7;
        if (y < 260) {
          colour = 0xFF4F46E5;
        } else if (y >= 900 && y < 1500 && x >= 48 && x < width - 48) {
          double v = 0.5 + 0.25 * std::sin(x * 0.013 + std::sin(y * 0.007) * 3) +
                     0.25 * std::sin(y * 0.011 + x * 0.004);
          std::uint32_t n = random() & 7;
          std::uint32_t r = std::min(255u, std::uint32_t(v * 200) + n);
          std::uint32_t g = std::min(255u, std::uint32_t(v * 150 + 40) + n);
          std::uint32_t b = std::min(255u, std::uint32_t(255 - v * 180) + n);
          colour = 0xFF000000 | r << 16 | g << 8 | b;
        } else if ((y - 260) % 160 < 140 && x >= 48 && x < width - 48) {
          colour = 0xFFFFFFFF;
        }
        row[x] = colour;
      }
      // Lines of text inside the white rows.
      int inRow = (y - 260) % 160;
      if (y >= 260 && (y < 900 || y >= 1500) &&
          ((inRow >= 30 && inRow < 58) || (inRow >= 80 && inRow < 100))) {
        std::uint32_t lineSeed = static_cast<std::uint32_t>((y - 260) / 160 * 2 + (inRow >= 80));
        int x = 90;
        std::uint32_t words = lineSeed * 2654435761u;
        while (x < width - 200) {
          int word = 20 + static_cast<int>((words >>= 3) & 63) + ((x * 7) % 40);
          for (int i = x; i < std::min(x + word, width - 90); ++i)
            row[i] = inRow < 60 ? 0xFF1C1C1E : 0xFF8E8E93;
          x += word + 14;
          if (words < 64) words = lineSeed * 40503u + x;
        }
      }
    }
    return *encodePng(bitmap);
  }();
  return png;
}

ScreenDesign referenceScreen(const std::string& screenshotName) {
  ScreenDesign screen;  // gradient background, shadow on, corner radius 8
  screen.topText.text = "Plan your week in seconds";
  screen.bottomText.text = "Smart lists that sort themselves";
  screen.screenshotName = screenshotName;
  return screen;
}

struct Canvas {
  std::int64_t width, height;
};
std::vector<Canvas> benchmarkSizes() {
  std::vector<Canvas> sizes;
  std::set<std::pair<std::int64_t, std::int64_t>> seen;
  for (const CanvasPreset& preset : presetTable())
    if (seen.insert({preset.width, preset.height}).second) sizes.push_back({preset.width, preset.height});
  sizes.push_back({8000, 8000});
  return sizes;
}

const ImageMap& images() {
  static const ImageMap map{{"shot.png", screenshotPng()}};
  return map;
}

BitmapRef renderAt(const Canvas& canvas) {
  ScreenGroup group;
  group.canvasWidth = canvas.width;
  group.canvasHeight = canvas.height;
  return world().drawing.renderer().renderScreen(referenceScreen("shot.png"), group, images());
}

// ---- libpng at its defaults, the baseline ----

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
bool writeDefaultPng(png_structp png, png_infop info, const Bitmap& bitmap, std::uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, bitmap.width, bitmap.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < bitmap.height; ++y) {
    const std::uint32_t* pixels = bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width;
    for (int x = 0; x < bitmap.width; ++x) {
      row[3 * x] = (pixels[x] >> 16) & 0xFF;
      row[3 * x + 1] = (pixels[x] >> 8) & 0xFF;
      row[3 * x + 2] = pixels[x] & 0xFF;
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}
std::string libpngDefault(const Bitmap& bitmap) {
  std::string out;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(bitmap.width) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, appendBytes, nullptr);
  if (!writeDefaultPng(png, info, bitmap, row.data())) out.clear();
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- Benchmarks per size ----

void registerSizeBenchmarks() {
  for (const Canvas& canvas : benchmarkSizes()) {
    std::string size = std::to_string(canvas.width) + "x" + std::to_string(canvas.height);
    bool huge = canvas.width * canvas.height > 20'000'000;
    auto* render =
        benchmark::RegisterBenchmark(("Render/" + size).c_str(), [canvas](benchmark::State& state) {
          renderAt(canvas);  // decoding and rounding the screenshot happen once per process
          for (auto _ : state) benchmark::DoNotOptimize(renderAt(canvas).get());
        });
    auto* png = benchmark::RegisterBenchmark(("Png/" + size).c_str(), [canvas](benchmark::State& state) {
      BitmapRef bitmap = renderAt(canvas);
      std::size_t bytes = 0;
      for (auto _ : state)
        bytes = world().drawing.renderer().encodeImage(*bitmap, ExportFormat::png, 1)->size();
      state.counters["bytes"] = static_cast<double>(bytes);
      state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bitmap->width * bitmap->height *
                              3);
    });
    auto* baseline =
        benchmark::RegisterBenchmark(("PngLibpngDefault/" + size).c_str(), [canvas](benchmark::State& state) {
          BitmapRef bitmap = renderAt(canvas);
          std::size_t bytes = 0;
          for (auto _ : state) bytes = libpngDefault(*bitmap).size();
          state.counters["bytes"] = static_cast<double>(bytes);
          state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bitmap->width *
                                  bitmap->height * 3);
        });
    auto* jpeg = benchmark::RegisterBenchmark(("Jpeg/" + size).c_str(), [canvas](benchmark::State& state) {
      BitmapRef bitmap = renderAt(canvas);
      std::size_t bytes = 0;
      for (auto _ : state)
        bytes = world().drawing.renderer().encodeImage(*bitmap, ExportFormat::jpeg, 0.92)->size();
      state.counters["bytes"] = static_cast<double>(bytes);
    });
    auto* preview =
        benchmark::RegisterBenchmark(("Preview900/" + size).c_str(), [canvas](benchmark::State& state) {
          BitmapRef bitmap = renderAt(canvas);
          for (auto _ : state)
            benchmark::DoNotOptimize(previewImageContent(world().drawing.renderer(), *bitmap, 900));
        });
    for (auto* b : {render, png, baseline, jpeg, preview}) {
      b->Unit(benchmark::kMillisecond);
      if (huge) b->Iterations(1);
    }
  }
}

// ---- Whole exports through the tool ----

// A package on disk: the default project's five groups with `screens` screens
// each (reference design with a screenshot), or one group of the given size.
struct SavedProject {
  std::string folder;
  std::string package;
  SavedProject() {
    char pattern[] = "/tmp/panelora-render-bench-XXXXXX";
    folder = mkdtemp(pattern);
    package = folder + "/Reference.panelora";
  }
  ~SavedProject() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

void saveReference(const SavedProject& saved, std::optional<Canvas> only) {
  ProjectPackage package;
  std::string name = addImage(package, screenshotPng(), "png");
  if (only) {
    ScreenGroup group;
    group.canvasWidth = only->width;
    group.canvasHeight = only->height;
    package.project.groups = {group};
  }
  for (ScreenGroup& group : package.project.groups) {
    group.screens.clear();
    for (int i = 0; i < (only ? 1 : 4); ++i) group.screens.push_back(referenceScreen(name));
  }
  saveProject(world().files, package, saved.package);
}

ToolResult runExport(const std::string& package, const std::string& folder) {
  for (const Tool& tool : outputTools()) {
    if (tool.name != "export") continue;
    return testing::runTool(tool, Json{{"project", package}, {"folder", folder}}, world());
  }
  return errorResult("no export tool");
}

// This program's own path, to run an export in a fresh process.
std::string selfPath;

void BM_ExportReferenceProject(benchmark::State& state) {
  SavedProject saved;
  saveReference(saved, std::nullopt);
  for (auto _ : state) {
    world().images.clear();  // as in a fresh process
    ToolResult result = runExport(saved.package, saved.folder + "/out");
    if (result.isError) state.SkipWithError(result.content[0]["text"].get<std::string>().c_str());
  }
  state.counters["images"] = 20;
}

void BM_Export8000Peak(benchmark::State& state) {
  SavedProject saved;
  saveReference(saved, Canvas{8000, 8000});
  double peakMiB = -1;
  for (auto _ : state) {
    // A fresh process, so that its peak resident set is the export's alone.
    std::string flag = "--export-child", out = saved.folder + "/out";
    char* argv[] = {selfPath.data(), flag.data(), saved.package.data(), out.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, selfPath.c_str(), nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("could not start the export process");
      return;
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the export failed");
#ifdef __APPLE__
    peakMiB = usage.ru_maxrss / 1048576.0;  // bytes on macOS
#else
    peakMiB = usage.ru_maxrss / 1024.0;  // KiB on Linux
#endif
  }
  state.counters["peak_MiB"] = peakMiB;
  state.counters["canvas_buffers"] = peakMiB * 1048576.0 / (8000.0 * 8000 * 4);
}

BENCHMARK(BM_ExportReferenceProject)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Export8000Peak)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace panelora

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--export-child") {
    return panelora::runExport(argv[2], argv[3]).isError ? 1 : 0;
  }
  panelora::selfPath = argv[0];
  panelora::registerSizeBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
