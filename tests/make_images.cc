// Writes the image files that the benchmarks and the fuzz targets read
// (made by tests/image_fixtures.h) into a folder:
//   make_images <folder> <name>...
// A name is a file of the table below, or a set of them: `bench`, the large
// images and the decompression bombs of scripts/bench-limits.sh; `fuzz`, the
// generated seeds (gen_*) of fuzz_image and fuzz_png_differential, written
// into the seed folders when <folder> is tests/fuzz.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "image_fixtures.h"

namespace {

using panelora::fixtures::PngEncoding;
using panelora::fixtures::PngSpec;

// A small image of `channels` 8- or 16-bit samples a pixel, its values
// varied enough for every filter to differ.
PngSpec seedImage(int colorType, int channels, int bitDepth, bool interlaced = false) {
  // The sample at byte `c` of pixel (x, y) is x * 19 + y * 7 + c * 50 + x * y, cut to its low 8
  // bits. The x * y term makes the step between neighbours change from row to row, so the picture
  // is not a plain linear ramp.
  PngSpec spec;
  spec.width = 13;
  spec.height = 9;
  spec.colorType = colorType;
  spec.bitDepth = bitDepth;
  spec.interlaced = interlaced;
  for (int y = 0; y < spec.height; ++y) {
    std::string row;
    // `c` counts bytes, not channels: 16-bit RGBA gives 4 * 2 = 8 bytes a pixel and rows of 13 * 8
    // = 104 bytes. A bit depth under 8 would make the count 0 and leave the rows empty.
    for (int x = 0; x < spec.width; ++x)
      for (int c = 0; c < channels * (bitDepth / 8); ++c)
        row += static_cast<char>(x * 19 + y * 7 + c * 50 + x * y);
    spec.rows.push_back(row);
  }
  return spec;
}

PngSpec paletteSeedImage() {
  PngSpec palette = seedImage(PNG_COLOR_TYPE_PALETTE, 1, 8);
  // Indices must stay within the six palette entries. The unsigned cast matters where char is
  // signed: byte 200 would be -56, and -56 % 6 is -2, stored as index 254; as unsigned it gives 2.
  for (std::string& row : palette.rows)
    for (char& index : row) index = static_cast<char>(static_cast<unsigned char>(index) % 6);
  palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}, {200, 100, 50}, {1, 2, 3}};
  // Four alphas for six colours: PNG treats palette entries past the end of tRNS as opaque, so the
  // last two test that default.
  palette.alphas = {0, 128, 255, 40};
  return palette;
}

std::vector<unsigned char> jpegSeedSamples() {
  std::vector<unsigned char> samples;
  // 24 × 16 RGB pixels, the size both encodeJpeg calls below pass; change them together. A row is
  // 72 samples and 72 * 7 % 251 is 2, so each row is the one above raised by 2, modulo 251.
  for (int i = 0; i < 24 * 16 * 3; ++i) samples.push_back(static_cast<unsigned char>(i * 7 % 251));
  return samples;
}

bool save(const std::string& path, const std::string& bytes) {
  // The encoders report failure as "", so stop before fopen creates or truncates a file.
  if (bytes.empty()) return false;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; its result counts
  // because buffered bytes may only fail to reach the disk then.
  return std::fclose(out) == 0 && written;
}

struct Image {
  std::string set;
  std::string name;                               // the file's path inside the folder
  std::function<bool(const std::string&)> write;  // writes the file at that path
};

// Every filter in turn, the data in chunks of 40 bytes.
const PngEncoding kChunked{.filters = {0, 1, 2, 3, 4}, .idatBytes = 40};

std::vector<Image> images() {
  using namespace panelora::fixtures;
  // Turns a maker of bytes into a writer for the table. `make` is captured by copy since the
  // writer outlives this call, and it runs only when the file is asked for, so building the table
  // encodes nothing.
  auto bytes = [](std::function<std::string()> make) {
    return [make](const std::string& path) { return save(path, make()); };
  };
  std::vector<Image> table = {
      {"bench", "progressive-16384.jpg",
       [](const std::string& path) { return writeGradientJpeg(path, 16384, 16384); }},
      {"bench", "interlaced-10000.png",
       [](const std::string& path) { return writeGradientPng(path, 10000, 10000, true, 0); }},
      {"bench", "inflates-4GiB.png", bytes([] { return inflatingPng(4); })},
      {"bench", "scans-10000-16.jpg", bytes([] { return progressiveJpeg(16, 16, 10000); })},
      {"bench", "scans-10000-8192.jpg", bytes([] { return progressiveJpeg(8192, 8192, 10000); })},
  };
  // `i` is captured by value, as the writers run after the loop has ended; the seeds are 50, 100
  // and 150.
  for (int i = 1; i <= 3; ++i)
    table.push_back({"bench", "shot-" + std::to_string(i) + ".png", [i](const std::string& path) {
                       return writeGradientPng(path, 4000, 8000, false, i * 50);
                     }});
  const std::pair<const char*, std::function<std::string()>> pngSeeds[] = {
      {"gen_rgb_filters.png", [] { return writePng(seedImage(PNG_COLOR_TYPE_RGB, 3, 8), kChunked); }},
      {"gen_rgba_filters.png", [] { return writePng(seedImage(PNG_COLOR_TYPE_RGBA, 4, 8), kChunked); }},
      {"gen_rgba16.png", [] { return writePng(seedImage(PNG_COLOR_TYPE_RGBA, 4, 16), kChunked); }},
      {"gen_palette_trns.png", [] { return writePng(paletteSeedImage(), kChunked); }},
      {"gen_grey.png", [] { return writePng(seedImage(PNG_COLOR_TYPE_GRAY, 1, 8), kChunked); }},
      {"gen_grey_alpha.png", [] { return writePng(seedImage(PNG_COLOR_TYPE_GRAY_ALPHA, 2, 8), kChunked); }},
      {"gen_rgb_interlaced.png",
       [] { return writePng(seedImage(PNG_COLOR_TYPE_RGB, 3, 8, true), kChunked); }},
      {"gen_rgba_interlaced_one_chunk.png",
       [] {
         // Paeth and Up filters, with `idatBytes` left at 0 for a single IDAT chunk.
         return writePng(seedImage(PNG_COLOR_TYPE_RGBA, 4, 8, true), {.filters = {4, 2}});
       }},
  };
  for (const auto& [name, make] : pngSeeds) {
    // The same picture goes to both seed folders, encoded separately for each.
    table.push_back({"fuzz", std::string("image/") + name, bytes(make)});
    table.push_back({"fuzz", std::string("png_differential/") + name, bytes(make)});
  }
  // With 4:2:0 sampling the JPEG blocks cover 16 × 16 pixels, so a width of 24 leaves a
  // half-filled one at the right edge.
  table.push_back({"fuzz", "image/gen_baseline.jpg",
                   bytes([] { return encodeJpeg(24, 16, jpegSeedSamples(), TJPF_RGB, TJSAMP_420, 80); })});
  table.push_back({"fuzz", "image/gen_progressive.jpg", bytes([] {
                     return encodeJpeg(24, 16, jpegSeedSamples(), TJPF_RGB, TJSAMP_444, 80,
                                       TJFLAG_PROGRESSIVE);
                   })});
  return table;
}

}  // namespace

// Returns 0 when all went well, 1 for a failed write and 2 for bad usage or an unknown name. A
// problem does not stop the remaining names; the latest one sets the status.
int main(int argc, char** argv) {
  const std::vector<Image> table = images();
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <folder> <name>...   names: bench, fuzz, or one of\n", argv[0]);
    for (const Image& image : table)
      std::fprintf(stderr, "  %s (%s)\n", image.name.c_str(), image.set.c_str());
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string wanted = argv[i];
    bool known = false;
    for (const Image& image : table) {
      // A file is matched by its whole table name, such as `image/gen_grey.png`, not by
      // `gen_grey.png` alone.
      if (wanted != image.set && wanted != image.name) continue;
      known = true;
      const std::filesystem::path path = folder / image.name;
      std::error_code ignored;
      // Names may hold subfolders, which fopen does not create. An error here is dropped because
      // the write then fails and is reported below.
      std::filesystem::create_directories(path.parent_path(), ignored);
      if (!image.write(path.string())) {
        std::fprintf(stderr, "make_images: could not write %s\n", path.c_str());
        status = 1;
      }
    }
    if (!known) {
      std::fprintf(stderr, "make_images: no image or set is named %s\n", wanted.c_str());
      status = 2;
    }
  }
  return status;
}
