// Decoding speed and peak memory for typical and oversized images, and the
// cost of cutting a screenshot's corners round. The images are generated here.
//
// peak_MiB is how far the resident set grew above its level before one
// decode (Linux only: measured in a forked child; -1 elsewhere).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "base/work_pool.h"
#include "image_fixtures.h"
#include "render/image_store.h"

namespace panelora {
namespace {

// A screenshot-like picture: soft gradients with sharp-edged bars, some noise.
std::uint32_t screenColour(int x, int y) {
  std::uint32_t noise =
      (static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u) >> 27;
  std::uint32_t r = (x * 255 / 4000 + noise) & 0xFF;
  std::uint32_t g = (y * 255 / 9000 + (y / 60 % 3 == 0 ? 90 : 0)) & 0xFF;
  std::uint32_t b = ((x + y) / 40 % 2 ? 220 : 60) + noise;
  return r << 16 | g << 8 | (b & 0xFF);
}

const std::string& screenshotPng() {
  static const std::string png =
      fixtures::rgbaPng(1290, 2796, [](int x, int y) { return screenColour(x, y) << 8 | 0xFF; });
  return png;
}
// The same screenshot tagged Display P3, as phones save them.
const std::string& p3ScreenshotPng() {
  static const std::string png = fixtures::withIccProfile(screenshotPng(), fixtures::displayP3Profile());
  return png;
}
const std::string& photoJpeg() {
  static const std::string jpeg =
      fixtures::rgbJpeg(4032, 3024, screenColour, 90, TJSAMP_420);  // as cameras write
  return jpeg;
}
const std::string& hugeJpeg() {
  static const std::string jpeg = fixtures::rgbJpeg(12000, 9000, screenColour, 90, TJSAMP_420);
  return jpeg;
}

long statusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

double peakMiB(const std::function<void()>& work) {
#ifdef __linux__
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    long before = statusKiB("VmRSS:");
    {
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";  // resets the high-water mark to the current size
    }
    work();
    double mib = (statusKiB("VmHWM:") - before) / 1024.0;
    ssize_t ignored = write(fds[1], &mib, sizeof mib);
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  double mib = -1;
  if (read(fds[0], &mib, sizeof mib) != sizeof mib) mib = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return mib;
#else
  (void)work;
  return -1;
#endif
}

// The program's pool: one thread per processor.
WorkPool& benchPool() {
  static WorkPool pool;
  return pool;
}

void decodeBenchmark(benchmark::State& state, const std::string& bytes) {
  BitmapRef sample = decodeImage(bytes, nullptr, &benchPool());
  if (!sample) {
    state.SkipWithError("the generated image did not decode");
    return;
  }
  for (auto _ : state) {
    BitmapRef bitmap = decodeImage(bytes, nullptr, &benchPool());
    benchmark::DoNotOptimize(bitmap.get());
  }
  state.counters["out_width"] = sample->width;
  state.counters["out_height"] = sample->height;
  state.counters["file_MiB"] = bytes.size() / 1048576.0;
  sample.reset();
  state.counters["peak_MiB"] = peakMiB([&] { benchmark::DoNotOptimize(decodeImage(bytes).get()); });
}

void BM_DecodePng1290x2796(benchmark::State& state) { decodeBenchmark(state, screenshotPng()); }
void BM_DecodePngP3Tagged1290x2796(benchmark::State& state) { decodeBenchmark(state, p3ScreenshotPng()); }
void BM_DecodeJpeg4032x3024(benchmark::State& state) { decodeBenchmark(state, photoJpeg()); }
void BM_DecodeJpeg12000x9000Capped(benchmark::State& state) { decodeBenchmark(state, hugeJpeg()); }

void BM_RoundCorners1290x2796(benchmark::State& state) {
  ImageMap images{{"shot.png", screenshotPng()}};
  ImageStore store;
  store.cachedImage("shot.png", images, &benchPool());
  double radius = 8;
  for (auto _ : state) {
    radius = radius == 8 ? 8.5 : 8;  // a new radius each time, so every call rounds
    benchmark::DoNotOptimize(store.roundedImage("shot.png", images, radius, &benchPool()).get());
  }
  store.clear();
}

BENCHMARK(BM_DecodePng1290x2796)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePngP3Tagged1290x2796)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg4032x3024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeJpeg12000x9000Capped)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RoundCorners1290x2796)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace panelora

BENCHMARK_MAIN();
