// Every way a PNG's image data may be laid out must decode to the pixels
// written, by both of decodePng's ways; image data past the declared rows is
// ignored uninflated; JPEGs whose scans ask for too much are refused.
#include <gtest/gtest.h>

#include <cmath>

#include "image_fixtures.h"
#include "render/image_decode.h"
#include "render/image_store.h"
#include "render/png_decode.h"

namespace panelora {
namespace {

using fixtures::PngEncoding;
using fixtures::PngSpec;

// A source image in one PNG layout, with the premultiplied ARGB pixels it
// stands for.
struct EncodedImage {
  std::string name;
  PngSpec spec;
  std::vector<std::uint32_t, PixelAllocator<std::uint32_t>> pixels;
};

std::uint32_t premultipliedArgb(int a, int r, int g, int b) {
  auto m = [a](int c) { return static_cast<std::uint32_t>(std::lround(c * a / 255.0)); };
  return static_cast<std::uint32_t>(a) << 24 | m(r) << 16 | m(g) << 8 | m(b);
}

// Noise over gradients, so that every filter and strategy has work to do;
// by default 67 x 61 (odd sides: Adam7 passes of every size, partial ones
// included).
std::vector<EncodedImage> sourceImages(int width = 67, int height = 61) {
  std::uint32_t state = 99;
  auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>(state >> 28);
  };
  struct Channels {
    int r, g, b, a;
  };
  std::vector<Channels> source;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      source.push_back({(x * 3 + noise()) & 0xFF, (y * 4 + noise()) & 0xFF, (x * y + noise()) & 0xFF,
                        (255 - x - y + noise()) & 0xFF});

  std::vector<EncodedImage> images;
  auto add = [&](std::string name, int colorType, int bitDepth, auto sample, auto pixel) {
    EncodedImage image{std::move(name), {}, {}};
    image.spec.width = width;
    image.spec.height = height;
    image.spec.colorType = colorType;
    image.spec.bitDepth = bitDepth;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) {
        const Channels& c = source[y * width + x];
        for (int value : sample(c, x)) {
          if (bitDepth == 16) row += static_cast<char>(value);  // 16-bit: v * 257 scales back to v
          row += static_cast<char>(value);
        }
        image.pixels.push_back(pixel(c, x));
      }
      image.spec.rows.push_back(row);
    }
    images.push_back(std::move(image));
  };
  using Samples = std::vector<int>;
  auto opaque = [](int r, int g, int b) { return premultipliedArgb(255, r, g, b); };
  add(
      "rgb", PNG_COLOR_TYPE_RGB, 8,
      [](const Channels& c, int) {
        return Samples{c.r, c.g, c.b};
      },
      [&](const Channels& c, int) { return opaque(c.r, c.g, c.b); });
  add(
      "rgba", PNG_COLOR_TYPE_RGBA, 8,
      [](const Channels& c, int) {
        return Samples{c.r, c.g, c.b, c.a};
      },
      [](const Channels& c, int) { return premultipliedArgb(c.a, c.r, c.g, c.b); });
  add(
      "rgba16", PNG_COLOR_TYPE_RGBA, 16,
      [](const Channels& c, int) {
        return Samples{c.r, c.g, c.b, c.a};
      },
      [](const Channels& c, int) { return premultipliedArgb(c.a, c.r, c.g, c.b); });
  add(
      "grey", PNG_COLOR_TYPE_GRAY, 8, [](const Channels& c, int) { return Samples{c.g}; },
      [&](const Channels& c, int) { return opaque(c.g, c.g, c.g); });
  add(
      "grey16", PNG_COLOR_TYPE_GRAY, 16, [](const Channels& c, int) { return Samples{c.b}; },
      [&](const Channels& c, int) { return opaque(c.b, c.b, c.b); });
  add(
      "grey_alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8,
      [](const Channels& c, int) {
        return Samples{c.r, c.a};
      },
      [](const Channels& c, int) { return premultipliedArgb(c.a, c.r, c.r, c.r); });
  // Palette of 200 colours, the first 100 with alpha (tRNS); each pixel's
  // index comes from its noise.
  std::vector<png_color> palette;
  std::vector<unsigned char> alphas;
  for (int i = 0; i < 200; ++i) {
    palette.push_back(
        {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)});
    if (i < 100) alphas.push_back(static_cast<unsigned char>(i * 2 + 30));
  }
  auto index = [](const Channels& c) { return (c.r + c.b) % 200; };
  add(
      "palette_trns", PNG_COLOR_TYPE_PALETTE, 8, [&](const Channels& c, int) { return Samples{index(c)}; },
      [&](const Channels& c, int) {
        const png_color& p = palette[index(c)];
        int alpha = index(c) < 100 ? alphas[index(c)] : 255;
        return premultipliedArgb(alpha, p.red, p.green, p.blue);
      });
  images.back().spec.palette = palette;
  images.back().spec.alphas = alphas;
  return images;
}

std::string privateChunks(const char* text) {
  return fixtures::pngChunk("tEXt", std::string("Comment\0", 8) + text) +
         fixtures::pngChunk("zTXt", std::string("Comment\0\0", 9) + fixtures::zlibCompressed(text, 9, 0)) +
         fixtures::pngChunk("iTXt", std::string("Comment\0\0\0en\0\0", 14) + text) +
         fixtures::pngChunk("prVt", "private data") +
         fixtures::pngChunk("pHYs", std::string("\0\0\x0B\x13\0\0\x0B\x13\x01", 9));
}

TEST(PngEncodings, EveryLayoutOfTheDataGivesThePixelsWritten) {
  struct Case {
    const char* name;
    PngEncoding encoding;
  };
  std::vector<Case> cases = {
      {"filter None", {.filters = {0}}},
      {"filter Sub", {.filters = {1}}},
      {"filter Up", {.filters = {2}}},
      {"filter Average", {.filters = {3}}},
      {"filter Paeth", {.filters = {4}}},
      {"filters mixed row by row", {.filters = {0, 1, 2, 3, 4, 4, 3, 1}}},
      {"zlib level 0 (stored)", {.filters = {4}, .level = 0}},
      {"zlib level 1", {.filters = {1, 2}, .level = 1}},
      {"zlib level 9", {.filters = {2, 4}, .level = 9}},
      {"strategy filtered", {.filters = {0, 3}, .strategy = Z_FILTERED}},
      {"strategy huffman only", {.filters = {2}, .strategy = Z_HUFFMAN_ONLY}},
      {"strategy RLE", {.filters = {1}, .strategy = Z_RLE}},
      {"strategy fixed codes", {.filters = {4}, .strategy = Z_FIXED}},
      {"data in chunks of 1 byte", {.filters = {0, 4}, .idatBytes = 1}},
      {"data in chunks of 7 bytes", {.filters = {3}, .idatBytes = 7}},
      {"data in chunks of 8193 bytes", {.filters = {1}, .level = 0, .idatBytes = 8193}},
      {"empty chunks between", {.filters = {2}, .idatBytes = 500, .emptyChunks = true}},
      {"ancillary chunks before and after the data",
       {.filters = {1, 2}, .before = privateChunks("before"), .after = privateChunks("after")}},
  };
  for (const EncodedImage& image : sourceImages())
    for (bool interlaced : {false, true})
      for (const Case& c : cases) {
        SCOPED_TRACE(image.name + (interlaced ? " interlaced, " : ", ") + c.name);
        PngSpec spec = image.spec;
        spec.interlaced = interlaced;
        std::string png = fixtures::writePng(spec, c.encoding);
        for (PngReader reader : {PngReader::fastest, PngReader::libpngOnly}) {
          BitmapRef bitmap = decodePngWith(reader, png);
          ASSERT_NE(bitmap, nullptr) << (reader == PngReader::fastest ? "fastest" : "libpng");
          ASSERT_EQ(bitmap->width, spec.width);
          ASSERT_EQ(bitmap->height, spec.height);
          EXPECT_EQ(bitmap->pixels, image.pixels) << (reader == PngReader::fastest ? "fastest" : "libpng");
        }
      }
}

// Small interlaced images leave some of the seven passes empty, or every
// one but the first.
TEST(PngEncodings, SmallInterlacedImagesGiveThePixelsWritten) {
  for (int width : {1, 2, 3, 4, 5, 8, 9})
    for (int height : {1, 2, 3, 4, 5, 8, 9})
      for (const EncodedImage& image : sourceImages(width, height)) {
        SCOPED_TRACE(image.name + " " + std::to_string(width) + "x" + std::to_string(height));
        PngSpec spec = image.spec;
        spec.interlaced = true;
        std::string png = fixtures::writePng(spec, {.filters = {4, 1, 3}});
        for (PngReader reader : {PngReader::fastest, PngReader::libpngOnly}) {
          BitmapRef bitmap = decodePngWith(reader, png);
          ASSERT_NE(bitmap, nullptr);
          EXPECT_EQ(bitmap->pixels, image.pixels);
        }
      }
}

// Image data whose zlib stream goes on after the declared rows: the rows
// as written, then `surplus` compressed (with a reset of the compressor
// before, so that the piece can be repeated) `times` over, then the end.
std::string dataWithSurplus(const PngSpec& spec, const std::string& surplus, int times) {
  z_stream z{};
  deflateInit(&z, 9);
  auto compress = [&z](const std::string& in, int flush) {
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.erase(out.size() - z.avail_out);
    return out;
  };
  std::string data = compress(fixtures::filteredImageData(spec, {4}), Z_FULL_FLUSH);
  std::string piece = compress(surplus, Z_FULL_FLUSH);
  for (int i = 0; i < times; ++i) data += piece;
  data += compress("", Z_FINISH);
  deflateEnd(&z);
  return data;
}

// Data after the last row (here 1 GiB of zeros in 1 MB of deflate data,
// in one chunk or many, or a damaged chunk) is ignored, the surplus
// never inflated: the pixels are whole, in every layout.
TEST(PngEncodings, DataPastTheLastRowIsIgnored) {
  for (const EncodedImage& image : sourceImages())
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(image.name + (interlaced ? " interlaced" : ""));
      PngSpec spec = image.spec;
      spec.interlaced = interlaced;
      std::string prefix = fixtures::writePng(spec, {});
      prefix.resize(fixtures::findPngChunk(prefix, "IDAT"));
      std::string bomb = dataWithSurplus(spec, std::string(1 << 20, '\0'), 1024);
      std::string damaged = fixtures::pngChunk("IDAT", std::string(4096, '\x55'));
      damaged[damaged.size() - 1] ^= 1;  // the CRC
      const std::string files[] = {
          prefix + fixtures::pngChunk("IDAT", bomb) + fixtures::pngChunk("IEND", ""),
          prefix + fixtures::imageDataChunks(bomb, {.idatBytes = 65536}) + fixtures::pngChunk("IEND", ""),
          prefix + fixtures::pngChunk("IDAT", dataWithSurplus(spec, "", 0)) + damaged +
              fixtures::pngChunk("IEND", ""),
      };
      for (const std::string& png : files)
        for (PngReader reader : {PngReader::fastest, PngReader::libpngOnly}) {
          BitmapRef bitmap = decodePngWith(reader, png);
          ASSERT_NE(bitmap, nullptr);
          EXPECT_EQ(bitmap->pixels, image.pixels);
        }
    }
}

// A progressive JPEG may have at most kMaxJpegScans scans, and its scans
// together may cover only so many blocks for the data they hold; past
// either, it is refused with a message that says which.
TEST(DecodeJpegScans, TooManyScansOrTooMuchWorkForTheSizeAreRefused) {
  BitmapRef flat = decodeImage(fixtures::progressiveJpeg(16, 16, kMaxJpegScans));
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(flat->at(7, 9), 0xFF808080u);

  DecodeRefusal refusal;
  EXPECT_EQ(decodeImage(fixtures::progressiveJpeg(16, 16, kMaxJpegScans + 1), &refusal), nullptr);
  EXPECT_EQ(refusal.reason, DecodeRefusal::Reason::tooManyScans);
  EXPECT_EQ(refusal.scans, kMaxJpegScans + 1);
  EXPECT_EQ(undecodableImageMessage("scans.jpg", refusal),
            "scans.jpg is a 16\u00d716 progressive JPEG of more than 500 scans, more than images may have. "
            "Save it as a baseline JPEG or a PNG.");
  refusal = {};
  EXPECT_EQ(decodeImage(fixtures::progressiveJpeg(16, 16, 10000), &refusal), nullptr);
  EXPECT_EQ(refusal.reason, DecodeRefusal::Reason::tooManyScans);

  // 4096 x 4096: 262144 blocks a scan, each AC scan a few dozen bytes, the
  // DC scan a bit a block: the allowance runs out after some 25 scans.
  refusal = {};
  EXPECT_EQ(decodeImage(fixtures::progressiveJpeg(4096, 4096, 400), &refusal), nullptr);
  EXPECT_EQ(refusal.reason, DecodeRefusal::Reason::tooMuchWork);
  EXPECT_GT(refusal.scans, kJpegFreeBlockScans / 262144);
  EXPECT_LT(refusal.scans, 100);
  EXPECT_EQ(
      undecodableImageMessage("work.jpg", refusal),
      "work.jpg is a 4096\u00d74096 progressive JPEG whose first " + std::to_string(refusal.scans) +
          " scans ask for far more decoding than their data holds. Save it as a baseline JPEG or a PNG.");
  // As many scans as the allowance without any data: they decode.
  EXPECT_NE(decodeImage(fixtures::progressiveJpeg(4096, 4096, kJpegFreeBlockScans / 262144)), nullptr);
}

}  // namespace
}  // namespace panelora
