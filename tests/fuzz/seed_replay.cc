// A fuzz target's function run over its seed files, as one of the unit test
// programs: the test command builds every target this way, so a target that
// no longer compiles or fails on its own seeds shows there, and the sanitizer
// builds run the seeds under their checks. A failing seed ends the program
// the way the target ends a fuzzer (abort, sanitizer report). Honours
// GoogleTest's sharding variables, as the test command splits test programs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
#if PANELORA_FUZZ_INITIALIZE
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
#endif

namespace {

long environmentNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
#if PANELORA_FUZZ_INITIALIZE
  LLVMFuzzerInitialize(&argc, &argv);
#else
  (void)argc;
  (void)argv;
#endif
  std::vector<std::filesystem::path> seeds;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(PANELORA_SEEDS)) {
    if (entry.is_regular_file()) seeds.push_back(entry.path());
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds in %s\n", PANELORA_SEEDS);
    return 1;
  }
  std::sort(seeds.begin(), seeds.end());
  const long shards = std::max(1L, environmentNumber("GTEST_TOTAL_SHARDS", 1));
  const long shard = environmentNumber("GTEST_SHARD_INDEX", 0);
  std::size_t ran = 0;
  for (std::size_t i = static_cast<std::size_t>(shard); i < seeds.size();
       i += static_cast<std::size_t>(shards)) {
    std::ifstream file(seeds[i], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++ran;
  }
  std::printf("%zu of the %zu seeds in %s ran\n", ran, seeds.size(), PANELORA_SEEDS);
  return 0;
}
