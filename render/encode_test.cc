#include "render/encode.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>

#include "render/renderer.h"
#include "test_util.h"

namespace panelora {
namespace {

// A bitmap with gradients, flat areas, noise and a few pixels that are not
// opaque (premultiplied), so that every filter and the white blending matter.
Bitmap sampleBitmap(int width, int height) {
  Bitmap bitmap(width, height);
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245 + 12345;
      std::uint32_t r = x * 255 / width, g = y * 255 / height, b = (noise >> 16) & 0xFF;
      std::uint32_t a = 255;
      if (x < width / 4 && y < height / 4) a = 128, r = r / 2, g = g / 2, b = b / 2;
      bitmap.pixels[y * width + x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  return bitmap;
}

// RGB of a premultiplied pixel drawn over white.
std::array<int, 3> onWhite(std::uint32_t pixel) {
  int a = pixel >> 24;
  return {int((pixel >> 16) & 0xFF) + 255 - a, int((pixel >> 8) & 0xFF) + 255 - a,
          int(pixel & 0xFF) + 255 - a};
}

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};
Decoded decodePngRgb(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
  image.format = PNG_FORMAT_RGB;
  Decoded decoded{int(image.width), int(image.height), std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr));
  return decoded;
}
struct JpegInfo {
  int width = 0, height = 0, subsampling = -1;
  std::vector<std::uint8_t> rgb;
};
JpegInfo readJpegInfo(const std::string& bytes) {
  tjhandle handle = tjInitDecompress();
  JpegInfo info;
  int colorspace = 0;
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_EQ(tjDecompressHeader3(handle, data, bytes.size(), &info.width, &info.height, &info.subsampling,
                                &colorspace),
            0);
  info.rgb.resize(std::size_t(info.width) * info.height * 3);
  EXPECT_EQ(
      tjDecompress2(handle, data, bytes.size(), info.rgb.data(), info.width, 0, info.height, TJPF_RGB, 0), 0);
  tjDestroy(handle);
  return info;
}

TEST(EncodePngTest, LosslessRgbForEverySetting) {
  Bitmap bitmap = sampleBitmap(61, 37);
  struct Case {
    const char* name;
    PngSettings settings;
  };
  for (const Case& c : {Case{"default", PngSettings{}}, Case{"stored", PngSettings{.compressionLevel = 0}},
                        Case{"best", PngSettings{.compressionLevel = 9}},
                        Case{"three bands", PngSettings{.compressionLevel = 4, .bands = 3}},
                        Case{"a band per row", PngSettings{.compressionLevel = 1, .bands = 37}},
                        Case{"more bands than rows", PngSettings{.compressionLevel = 9, .bands = 100}}}) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> png = encodePng(bitmap, c.settings);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1A\n");
    EXPECT_EQ((*png)[24], 8);  // bit depth
    EXPECT_EQ((*png)[25], 2);  // colour type RGB: no alpha
    Decoded decoded = decodePngRgb(*png);
    ASSERT_EQ(decoded.width, 61);
    ASSERT_EQ(decoded.height, 37);
    for (int i = 0; i < 61 * 37; ++i) {
      std::array<int, 3> expected = onWhite(bitmap.pixels[i]);
      ASSERT_EQ(decoded.rgb[3 * i], expected[0]) << i;
      ASSERT_EQ(decoded.rgb[3 * i + 1], expected[1]) << i;
      ASSERT_EQ(decoded.rgb[3 * i + 2], expected[2]) << i;
    }
  }
  EXPECT_EQ(encodePng(Bitmap()), std::nullopt);
}

// The chunk types of a PNG file in order, up to the first IDAT.
std::vector<std::string> chunksBeforeImageData(const std::string& png) {
  std::vector<std::string> types;
  for (std::size_t pos = 8; pos + 8 <= png.size();) {
    std::uint32_t length = std::uint32_t(std::uint8_t(png[pos])) << 24 | std::uint8_t(png[pos + 1]) << 16 |
                           std::uint8_t(png[pos + 2]) << 8 | std::uint8_t(png[pos + 3]);
    std::string type = png.substr(pos + 4, 4);
    if (type == "IDAT") break;
    types.push_back(type);
    pos += 12 + std::size_t(length);
  }
  return types;
}

// Viewers and stores read exports as sRGB: one sRGB chunk ahead of the image
// data, and no embedded profile (PNG allows only one of the two).
TEST(EncodePngTest, DeclaresSrgb) {
  for (PngSettings settings : {PngSettings{}, PngSettings{.compressionLevel = 0, .bands = 2}}) {
    std::optional<std::string> png = encodePng(sampleBitmap(9, 5), settings);
    ASSERT_TRUE(png);
    std::vector<std::string> chunks = chunksBeforeImageData(*png);
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "sRGB"), 1);
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), "iCCP"), 0);
  }
}

// Bands compressed apart decode to the very pixels of one stream, in a file
// within 2 % of its size.
TEST(EncodePngTest, BandsMatchOneStream) {
  Bitmap bitmap = sampleBitmap(700, 500);
  for (std::uint32_t& pixel : bitmap.pixels)
    pixel = (pixel & 0xFFFFFF00u) | ((pixel >> 3) & 0x1F);  // compressible
  std::optional<std::string> single = encodePng(bitmap, PngSettings{.bands = 1});
  ASSERT_TRUE(single);
  std::vector<std::uint8_t> expected = decodePngRgb(*single).rgb;
  for (int bands : {2, 4, 7}) {
    SCOPED_TRACE(bands);
    std::optional<std::string> banded = encodePng(bitmap, PngSettings{.bands = bands});
    ASSERT_TRUE(banded);
    EXPECT_EQ(decodePngRgb(*banded).rgb, expected);
    EXPECT_LE(banded->size(), single->size() * 1.02);
    EXPECT_EQ(chunksBeforeImageData(*banded), chunksBeforeImageData(*single));
  }
}

TEST(EncodeJpegTest, QualityAndChromaSubsampling) {
  Bitmap bitmap = sampleBitmap(64, 48);
  for (std::uint32_t& p : bitmap.pixels) p |= 0xFF000000;  // opaque: encoded straight from the bitmap
  std::optional<std::string> low = encodeJpeg(bitmap, 0.3);
  std::optional<std::string> high = encodeJpeg(bitmap, 0.92);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size(), high->size());
  JpegInfo lowInfo = readJpegInfo(*low), highInfo = readJpegInfo(*high);
  EXPECT_EQ(lowInfo.width, 64);
  EXPECT_EQ(lowInfo.height, 48);
  EXPECT_EQ(lowInfo.subsampling, TJSAMP_420);
  EXPECT_EQ(highInfo.subsampling, TJSAMP_444);
  // Channels land in the right places: a smooth red ramp left to right.
  EXPECT_NEAR(highInfo.rgb[3 * (24 * 64 + 60)], 60 * 255 / 64, 12);
  EXPECT_NEAR(highInfo.rgb[3 * (24 * 64 + 60) + 1], 24 * 255 / 48, 12);
}

TEST(EncodeJpegTest, TransparencyComesOutWhite) {
  Bitmap clear(16, 16);  // all transparent
  std::optional<std::string> jpeg = encodeJpeg(clear, 0.9);
  ASSERT_TRUE(jpeg);
  for (std::uint8_t channel : readJpegInfo(*jpeg).rgb) ASSERT_GE(channel, 253);
  EXPECT_EQ(encodeJpeg(Bitmap(), 0.9), std::nullopt);
}

TEST(ResampleOnWhiteTest, AveragesTheCoveredArea) {
  struct Case {
    PixelBuffer pixels;
    int width, height, targetWidth, targetHeight;
    std::vector<int> red;  // expected red channel of the target
  };
  for (const Case& c : {
           // 4 × 1 to 2 × 1: pairs averaged.
           Case{{0xFF000000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000}, 4, 1, 2, 1, {128, 255}},
           // 3 × 1 to 2 × 1: the middle pixel is split half and half.
           Case{{0xFF000000, 0xFFFF0000, 0xFF000000}, 3, 1, 2, 1, {85, 85}},
           // 1 × 3 to 1 × 2, vertically the same.
           Case{{0xFFFF0000, 0xFF000000, 0xFFFF0000}, 1, 3, 1, 2, {170, 170}},
           // Transparent black over white is white; half-covered black averages to grey.
           Case{{0x00000000, 0x00000000, 0xFF000000, 0x00000000}, 2, 2, 1, 1, {191}},
           // Same size: only blended onto white.
           Case{{0x80000000, 0xFFFF0000}, 2, 1, 2, 1, {127, 255}},
       }) {
    Bitmap bitmap(c.width, c.height);
    bitmap.pixels = c.pixels;
    std::vector<std::uint8_t> rgb = resampleOnWhite(bitmap, c.targetWidth, c.targetHeight);
    ASSERT_EQ(rgb.size(), c.red.size() * 3);
    for (std::size_t i = 0; i < c.red.size(); ++i) EXPECT_NEAR(rgb[3 * i], c.red[i], 1) << i;
  }
}

TEST(PreviewJpegTest, ScalesDownNeverUp) {
  const std::unique_ptr<Renderer> renderer = makeRenderer(testing::testWorkPool());
  struct Case {
    int width, height, longest, previewWidth, previewHeight;
  };
  for (const Case& c : {Case{1290, 2796, 900, 415, 900}, Case{1290, 2796, 2000, 923, 2000},
                        Case{1290, 2796, 3000, 1290, 2796}, Case{2880, 1800, 700, 700, 438},
                        Case{1, 1, 900, 1, 1}, Case{1, 1, 0, 1, 1}, Case{3000, 2, 300, 300, 1}}) {
    Bitmap bitmap(c.width, c.height);
    std::fill(bitmap.pixels.begin(), bitmap.pixels.end(), 0xFF336699);
    std::optional<std::string> jpeg = renderer->previewJpeg(bitmap, c.longest);
    ASSERT_TRUE(jpeg);
    JpegInfo info = readJpegInfo(*jpeg);
    EXPECT_EQ(info.width, c.previewWidth) << c.width << "x" << c.height << " to " << c.longest;
    EXPECT_EQ(info.height, c.previewHeight) << c.width << "x" << c.height << " to " << c.longest;
    EXPECT_NEAR(info.rgb[0], 0x33, 4);
    EXPECT_NEAR(info.rgb[2], 0x99, 4);
  }
  EXPECT_EQ(renderer->previewJpeg(Bitmap(), 900), std::nullopt);
}

TEST(EncodeImageTest, FormatPicksTheEncoder) {
  const std::unique_ptr<Renderer> renderer = makeRenderer(testing::testWorkPool());
  Bitmap bitmap = sampleBitmap(20, 10);
  std::optional<std::string> png = renderer->encodeImage(bitmap, ExportFormat::png, 0.5);
  std::optional<std::string> jpeg = renderer->encodeImage(bitmap, ExportFormat::jpeg, 0.5);
  ASSERT_TRUE(png && jpeg);
  EXPECT_EQ(png->substr(1, 3), "PNG");
  EXPECT_EQ(jpeg->substr(0, 2), "\xFF\xD8");
  // PNG ignores the quality.
  EXPECT_EQ(renderer->encodeImage(bitmap, ExportFormat::png, 0.1), png);
}

}  // namespace
}  // namespace panelora
