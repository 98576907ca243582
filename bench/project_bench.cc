// Load and save of a package of realistic size: 5 groups of 10 screens, each
// screen with its own screenshot of 1 to 3 MB (about 100 MB of images).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>

#include "base/memory.h"
#include "project/defaults.h"
#include "project/package.h"
#include "project/project_json.h"
#include "tool_harness.h"
#include "tools/describe.h"
#include "tools/project_access.h"

namespace panelora {

RealFileSystem& benchFiles() {
  static RealFileSystem files;
  return files;
}
namespace {

// The package on disk, made once and removed when the program ends.
class LargePackage {
 public:
  LargePackage() {
    std::string pattern = (std::filesystem::temp_directory_path() / "panelora-bench-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    location_ = folder_ + "/Large.panelora";

    std::mt19937_64 random(42);
    ProjectPackage package;
    package.project.groups.clear();
    const Platform platforms[] = {Platform::iOS, Platform::iOS, Platform::iOS, Platform::android,
                                  Platform::macOS};
    for (int g = 0; g < 5; ++g) {
      ScreenGroup group = newGroup(platforms[g], GroupKind::screenshots);
      group.name = "Group " + std::to_string(g + 1);
      group.screens.clear();
      for (int s = 0; s < 10; ++s) {
        ScreenDesign screen;
        screen.topText.text = "Headline number " + std::to_string(s + 1) + " of a realistic length";
        screen.bottomText.text = "A subtitle that explains the feature / benefit";
        std::string bytes((1 + random() % 3) * 1024 * 1024 - random() % 4096, '\0');
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
          std::uint64_t word = random();
          std::memcpy(bytes.data() + i, &word, 8);
        }
        imageBytes_ += bytes.size();
        screen.screenshotName = addImage(package, std::move(bytes), "png");
        group.screens.push_back(std::move(screen));
      }
      package.project.groups.push_back(std::move(group));
    }
    saveProject(benchFiles(), package, location_);
  }
  ~LargePackage() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::string& location() const { return location_; }
  std::size_t imageBytes() const { return imageBytes_; }

 private:
  std::string folder_;
  std::string location_;
  std::size_t imageBytes_ = 0;
};

const LargePackage& largePackage() {
  static LargePackage package;
  return package;
}

void BM_LoadProject(benchmark::State& state) {
  const LargePackage& large = largePackage();
  for (auto _ : state) {
    ProjectPackage package = loadProject(benchFiles(), large.location());
    benchmark::DoNotOptimize(package);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large.imageBytes()));
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

// What a caption edit costs after the load: no image is written.
void BM_SaveAfterCaptionChange(benchmark::State& state) {
  const LargePackage& large = largePackage();
  ProjectPackage package = loadProject(benchFiles(), large.location());
  int edit = 0;
  for (auto _ : state) {
    package.project.groups[2].screens[4].topText.text = "Edited caption " + std::to_string(++edit);
    saveProject(benchFiles(), package, large.location());
  }
}
BENCHMARK(BM_SaveAfterCaptionChange)->Unit(benchmark::kMillisecond);

// The whole load-change-save cycle of a caption edit.
void BM_WithProjectCaptionChange(benchmark::State& state) {
  const LargePackage& large = largePackage();
  Arguments arguments(Json{{"project", large.location()}});
  int edit = 0;
  const DevicePrograms programs = DevicePrograms::standard();
  const SystemClock clock;
  WorkPool work;
  ImageStore images;
  testing::MadeRenderer drawing(work, images);
  for (auto _ : state) {
    ToolContext context{benchFiles(), programs, clock, drawing, work, nullptr};
    ToolResult result =
        withProject(arguments, context, [&](ProjectPackage& package, const Arguments&, ToolContext&) {
          package.project.groups[0].screens[0].topText.text = "Cycle " + std::to_string(++edit);
          return std::string("Changed.");
        });
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_WithProjectCaptionChange)->Unit(benchmark::kMillisecond);

// The same cycle without the undo history, as withProject ran before it
// recorded changes: the package located, loaded, changed and saved, the
// renderer's cache entries moved, the result made. Against
// BM_WithProjectCaptionChange, what recording a step costs a save.
void BM_WithoutHistoryCaptionChange(benchmark::State& state) {
  const LargePackage& large = largePackage();
  Arguments arguments(Json{{"project", large.location()}});
  int edit = 0;
  const DevicePrograms programs = DevicePrograms::standard();
  const SystemClock clock;
  WorkPool work;
  ImageStore images;
  testing::MadeRenderer drawing(work, images);
  for (auto _ : state) {
    ToolContext context{benchFiles(), programs, clock, drawing, work, nullptr};
    const std::string location = projectLocation(arguments, context);
    ProjectPackage package = loadProject(context.files, location);
    package.project.groups[0].screens[0].topText.text = "Plain " + std::to_string(++edit);
    for (const auto& [inMemory, asFile] : saveProject(context.files, package, location))
      context.renderer().rekey(inMemory, asFile);
    benchmark::DoNotOptimize(textResult("Changed."));
  }
}
BENCHMARK(BM_WithoutHistoryCaptionChange)->Unit(benchmark::kMillisecond);

void BM_WriteProjectJson(benchmark::State& state) {
  Project project = loadProject(benchFiles(), largePackage().location()).project;
  for (auto _ : state) benchmark::DoNotOptimize(writeProjectJson(project));
}
BENCHMARK(BM_WriteProjectJson)->Unit(benchmark::kMicrosecond);

void BM_ReadProjectJson(benchmark::State& state) {
  std::string json = writeProjectJson(loadProject(benchFiles(), largePackage().location()).project);
  for (auto _ : state) benchmark::DoNotOptimize(readProjectJson(json));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_ReadProjectJson)->Unit(benchmark::kMicrosecond);

void BM_ProjectDescription(benchmark::State& state) {
  Project project = loadProject(benchFiles(), largePackage().location()).project;
  bool detail = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(projectDescription(project, detail));
}
BENCHMARK(BM_ProjectDescription)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace panelora

// Measures with the allocator tuned as the server tunes it; pass --untuned to
// see the allocator's defaults.
int main(int argc, char** argv) {
  bool tuned = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--untuned") {
      tuned = false;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  if (tuned) panelora::tuneAllocatorForServer();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
