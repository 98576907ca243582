// Cost of running outside programs through Shell::runProgram: the fixed cost
// of one start (spawn, error file, wait) and the throughput of standard output
// for screenshot-sized outputs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "devices/shell.h"

namespace {

// The first "true" in PATH's folders (/bin/true on Debian, /usr/bin/true on macOS).
std::string truePath() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/true";
    if (candidate.front() == '/' && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "/usr/bin/true";
}

void BM_RunTrue(benchmark::State& state) {
  const std::string program = truePath();
  for (auto _ : state) {
    benchmark::DoNotOptimize(panelora::Shell::runProgram(program, {}, "/tmp"));
  }
}
BENCHMARK(BM_RunTrue)->Unit(benchmark::kMillisecond);

// A program that writes state.range(0) bytes to standard output, like adb's
// screencap of a PNG of a few megabytes.
void BM_LargeOutput(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  char path[] = "/tmp/panelora-bench-XXXXXX";
  const int fd = mkstemp(path);
  std::string bytes(size, 'x');
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    state.SkipWithError("could not write the payload");
  }
  close(fd);
  for (auto _ : state) {
    const panelora::Shell::Output output = panelora::Shell::runProgram("/bin/cat", {path}, "/tmp");
    if (output.data.size() != size) state.SkipWithError("short output");
  }
  unlink(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_LargeOutput)->Arg(4 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
