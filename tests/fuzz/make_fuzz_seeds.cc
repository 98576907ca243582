// Writes the image seeds of fuzz_image and fuzz_png_differential: small
// PNGs of every colour type, in several chunks, with every row filter, at
// 16 bits, interlaced; and baseline and progressive JPEGs.
// Usage: make_fuzz_seeds <tests/fuzz folder>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "render/decode_fixtures.h"

namespace {

using panelora::fixtures::PngEncoding;
using panelora::fixtures::PngSpec;

// A small image of `channels` 8- or 16-bit samples a pixel, its values
// varied enough for every filter to differ.
PngSpec image(int colorType, int channels, int bitDepth, bool interlaced = false) {
  PngSpec spec;
  spec.width = 13;
  spec.height = 9;
  spec.colorType = colorType;
  spec.bitDepth = bitDepth;
  spec.interlaced = interlaced;
  for (int y = 0; y < spec.height; ++y) {
    std::string row;
    for (int x = 0; x < spec.width; ++x)
      for (int c = 0; c < channels * (bitDepth / 8); ++c)
        row += static_cast<char>(x * 19 + y * 7 + c * 50 + x * y);
    spec.rows.push_back(row);
  }
  return spec;
}

bool save(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <tests/fuzz folder>\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  // Every filter in turn, the data in chunks of 40 bytes.
  const PngEncoding chunked{.filters = {0, 1, 2, 3, 4}, .idatBytes = 40};
  PngSpec palette = image(PNG_COLOR_TYPE_PALETTE, 1, 8);
  for (std::string& row : palette.rows)
    for (char& index : row) index = static_cast<char>(static_cast<unsigned char>(index) % 6);
  palette.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}, {200, 100, 50}, {1, 2, 3}};
  palette.alphas = {0, 128, 255, 40};
  struct Seed {
    const char* name;
    std::string bytes;
  } pngs[] = {
      {"gen_rgb_filters.png", writePng(image(PNG_COLOR_TYPE_RGB, 3, 8), chunked)},
      {"gen_rgba_filters.png", writePng(image(PNG_COLOR_TYPE_RGBA, 4, 8), chunked)},
      {"gen_rgba16.png", writePng(image(PNG_COLOR_TYPE_RGBA, 4, 16), chunked)},
      {"gen_palette_trns.png", writePng(palette, chunked)},
      {"gen_grey.png", writePng(image(PNG_COLOR_TYPE_GRAY, 1, 8), chunked)},
      {"gen_grey_alpha.png", writePng(image(PNG_COLOR_TYPE_GRAY_ALPHA, 2, 8), chunked)},
      {"gen_rgb_interlaced.png", writePng(image(PNG_COLOR_TYPE_RGB, 3, 8, true), chunked)},
      {"gen_rgba_interlaced_one_chunk.png",
       writePng(image(PNG_COLOR_TYPE_RGBA, 4, 8, true), {.filters = {4, 2}})},
  };
  std::vector<unsigned char> samples;
  for (int i = 0; i < 24 * 16 * 3; ++i) samples.push_back(static_cast<unsigned char>(i * 7 % 251));
  const Seed jpegs[] = {
      {"gen_baseline.jpg", panelora::fixtures::encodeJpeg(24, 16, samples, TJPF_RGB, TJSAMP_420, 80)},
      {"gen_progressive.jpg",
       panelora::fixtures::encodeJpeg(24, 16, samples, TJPF_RGB, TJSAMP_444, 80, TJFLAG_PROGRESSIVE)},
  };
  bool ok = true;
  for (const Seed& seed : pngs) {
    ok = ok && !seed.bytes.empty();
    ok = ok && save(root + "/image/" + seed.name, seed.bytes);
    ok = ok && save(root + "/png_differential/" + seed.name, seed.bytes);
  }
  for (const Seed& seed : jpegs)
    ok = ok && !seed.bytes.empty() && save(root + "/image/" + seed.name, seed.bytes);
  if (!ok) std::fprintf(stderr, "make_fuzz_seeds: could not write every seed\n");
  return ok ? 0 : 1;
}
