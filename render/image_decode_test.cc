#include "render/image_decode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "base/work_pool.h"
#include "image_fixtures.h"
#include "render/color_profile.h"
#include "render/image_store.h"
#include "test_util.h"

namespace panelora {
namespace {

using fixtures::PngSpec;

std::uint32_t argb(int a, int r, int g, int b) {
  return static_cast<std::uint32_t>(a) << 24 | r << 16 | g << 8 | b;
}
// Premultiplied form of a straight-alpha colour.
std::uint32_t premul(int a, int r, int g, int b) {
  auto m = [a](int c) { return static_cast<int>(std::lround(c * a / 255.0)); };
  return argb(a, m(r), m(g), m(b));
}

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}
std::string be16(int v) { return bytes({v >> 8 & 0xFF, v & 0xFF}); }

// ---- PNG colour types: every layout decodes to the same premultiplied pixels.

struct PngCase {
  const char* name;
  std::function<PngSpec()> spec;
  std::vector<std::uint32_t> expected;  // 3 × 2 pixels, row by row
};

class PngLayouts : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngLayouts, DecodesToPremultipliedArgb) {
  std::string png = fixtures::encodePng(GetParam().spec());
  ASSERT_FALSE(png.empty());
  BitmapRef bitmap = decodeImage(png);
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->width, 3);
  ASSERT_EQ(bitmap->height, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(bitmap->at(x, y), GetParam().expected[y * 3 + x]) << "pixel " << x << "," << y;
}

PngSpec spec(int colorType, int bitDepth, std::vector<std::string> rows) {
  PngSpec s;
  s.width = 3;
  s.height = 2;
  s.colorType = colorType;
  s.bitDepth = bitDepth;
  s.rows = std::move(rows);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Decode, PngLayouts,
    ::testing::Values(
        PngCase{"rgba8",
                [] {
                  return spec(PNG_COLOR_TYPE_RGBA, 8,
                              {bytes({255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0}),
                               bytes({255, 255, 255, 255, 10, 20, 30, 1, 200, 100, 50, 254})});
                },
                {argb(255, 255, 0, 0), premul(128, 0, 255, 0), 0, argb(255, 255, 255, 255), premul(1, 10, 20, 30),
                 premul(254, 200, 100, 50)}},
        PngCase{"rgb8",
                [] {
                  return spec(PNG_COLOR_TYPE_RGB, 8,
                              {bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), bytes({255, 0, 0, 0, 255, 0, 0, 0, 255})});
                },
                {argb(255, 1, 2, 3), argb(255, 4, 5, 6), argb(255, 7, 8, 9), argb(255, 255, 0, 0),
                 argb(255, 0, 255, 0), argb(255, 0, 0, 255)}},
        PngCase{"rgb16",  // samples v × 257 scale back to v exactly
                [] {
                  return spec(PNG_COLOR_TYPE_RGB, 16,
                              {bytes({0x12, 0x12, 0x34, 0x34, 0x56, 0x56, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF}),
                               bytes({0xAB, 0xAB, 0, 0, 0, 0, 0, 0, 0xCD, 0xCD, 0, 0, 0, 0, 0, 0, 0xEF, 0xEF})});
                },
                {argb(255, 0x12, 0x34, 0x56), argb(255, 0, 0, 0), argb(255, 255, 255, 255), argb(255, 0xAB, 0, 0),
                 argb(255, 0, 0xCD, 0), argb(255, 0, 0, 0xEF)}},
        PngCase{"rgba16",
                [] {
                  std::string px = bytes({0xFF, 0xFF, 0, 0, 0, 0, 0x80, 0x80});  // red at alpha 128
                  std::string clear = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
                  std::string solid = bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
                  return spec(PNG_COLOR_TYPE_RGBA, 16, {px + clear + solid, solid + px + clear});
                },
                {premul(128, 255, 0, 0), 0, argb(255, 0, 0, 255), argb(255, 0, 0, 255), premul(128, 255, 0, 0), 0}},
        PngCase{"palette2WithTransparency",
                [] {
                  // Indices 0,1,2 / 2,1,0 packed four to a byte.
                  PngSpec s = spec(PNG_COLOR_TYPE_PALETTE, 2, {bytes({0b00011000}), bytes({0b10010000})});
                  s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
                  s.alphas = {255, 0, 128};
                  return s;
                },
                {argb(255, 255, 0, 0), 0, premul(128, 0, 0, 255), premul(128, 0, 0, 255), 0, argb(255, 255, 0, 0)}},
        PngCase{"grey1",
                [] { return spec(PNG_COLOR_TYPE_GRAY, 1, {bytes({0b10100000}), bytes({0b01000000})}); },
                {argb(255, 255, 255, 255), argb(255, 0, 0, 0), argb(255, 255, 255, 255), argb(255, 0, 0, 0),
                 argb(255, 255, 255, 255), argb(255, 0, 0, 0)}},
        PngCase{"grey8",
                [] { return spec(PNG_COLOR_TYPE_GRAY, 8, {bytes({0, 0x80, 0xFF}), bytes({1, 2, 3})}); },
                {argb(255, 0, 0, 0), argb(255, 0x80, 0x80, 0x80), argb(255, 255, 255, 255), argb(255, 1, 1, 1),
                 argb(255, 2, 2, 2), argb(255, 3, 3, 3)}},
        PngCase{"greyAlpha8",
                [] {
                  return spec(PNG_COLOR_TYPE_GRAY_ALPHA, 8,
                              {bytes({0x80, 0x80, 0xFF, 0xFF, 0xFF, 0}), bytes({0, 0xFF, 0x40, 0x40, 0xC0, 0x20})});
                },
                {premul(0x80, 0x80, 0x80, 0x80), argb(255, 255, 255, 255), 0, argb(255, 0, 0, 0),
                 premul(0x40, 0x40, 0x40, 0x40), premul(0x20, 0xC0, 0xC0, 0xC0)}},
        PngCase{"grey16WithTransparentColour",
                [] {
                  PngSpec s = spec(PNG_COLOR_TYPE_GRAY, 16,
                                   {bytes({0, 0, 0x80, 0x80, 0xFF, 0xFF}), bytes({0xFF, 0xFF, 0, 0, 0x01, 0x01})});
                  png_color_16 transparent{};
                  transparent.gray = 0;
                  s.transparentColor = transparent;
                  return s;
                },
                {0, argb(255, 0x80, 0x80, 0x80), argb(255, 255, 255, 255), argb(255, 255, 255, 255), 0,
                 argb(255, 1, 1, 1)}},
        PngCase{"rgb8WithTransparentColour",
                [] {
                  PngSpec s = spec(PNG_COLOR_TYPE_RGB, 8,
                                   {bytes({1, 2, 3, 4, 5, 6, 1, 2, 3}), bytes({4, 5, 6, 1, 2, 3, 1, 2, 4})});
                  png_color_16 transparent{};
                  transparent.red = 1;
                  transparent.green = 2;
                  transparent.blue = 3;
                  s.transparentColor = transparent;
                  return s;
                },
                {0, argb(255, 4, 5, 6), 0, argb(255, 4, 5, 6), 0, argb(255, 1, 2, 4)}}),
    [](const auto& test) { return std::string(test.param.name); });

// Adam7 spreads pixels over seven passes; the result must equal the plain file's.
TEST(DecodePng, InterlacedMatchesNonInterlaced) {
  auto colour = [](int x, int y) -> std::uint32_t {
    return static_cast<std::uint32_t>(x * 20) << 24 | static_cast<std::uint32_t>(y * 20) << 16 |
           static_cast<std::uint32_t>((x * y) & 0xFF) << 8 | static_cast<std::uint32_t>(255 - x * y % 200);
  };
  BitmapRef plain = decodeImage(fixtures::rgbaPng(11, 9, colour));
  BitmapRef interlaced = decodeImage(fixtures::rgbaPng(11, 9, colour, true));
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(interlaced, nullptr);
  EXPECT_EQ(interlaced->width, 11);
  EXPECT_EQ(interlaced->height, 9);
  EXPECT_EQ(interlaced->pixels, plain->pixels);
  EXPECT_EQ(plain->at(3, 2), premul(255 - 6, 60, 40, 6));
}

// 8-bit RGB and RGBA files take their own way to the pixels (inflated whole,
// unfiltered in place); every row filter, image data split over many chunks
// (joined inside the bitmap when the data is small enough, apart when not)
// and both layouts must give what the row-by-row reader gives for the
// interlaced file of the same pixels.
TEST(DecodePng, EveryRowFilterGivesTheSamePixelsAsTheRowReader) {
  const int width = 97, height = 83;
  for (int smoothEnd : {30, 80})
    for (int colorType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA}) {
      SCOPED_TRACE(smoothEnd);
      std::uint32_t state = 7;
      std::vector<std::uint32_t> colours(width * height);  // 0xRRGGBBAA
      for (std::uint32_t& colour : colours) {
        state = state * 1664525u + 1013904223u;
        colour = state;
      }
      for (int y = 10; y < smoothEnd; ++y)  // a smooth stretch too, where filters pay
        for (int x = 0; x < width; ++x)
          colours[y * width + x] = std::uint32_t(x * 4) << 24 | y << 16 | 0x80FF;
      const int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
      PngSpec spec;
      spec.width = width;
      spec.height = height;
      spec.colorType = colorType;
      spec.idatBytes = 512;
      for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x)
          for (int c = 0; c < channels; ++c) row += static_cast<char>(colours[y * width + x] >> (24 - 8 * c));
        spec.rows.push_back(row);
      }
      spec.interlaced = true;
      BitmapRef expected = decodeImage(fixtures::encodePng(spec));
      ASSERT_NE(expected, nullptr);
      spec.interlaced = false;
      for (int filters : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                          PNG_ALL_FILTERS}) {
        spec.filters = filters;
        std::string png = fixtures::encodePng(spec);
        int chunks = 0;
        for (std::size_t at = png.find("IDAT"); at != std::string::npos; at = png.find("IDAT", at + 4))
          ++chunks;
        ASSERT_GT(chunks, 1);
        BitmapRef bitmap = decodeImage(png);
        ASSERT_NE(bitmap, nullptr) << colorType << " " << filters;
        EXPECT_EQ(bitmap->pixels, expected->pixels) << colorType << " " << filters;
      }
    }
}

// A tagged image's rows are converted in parts on the pool's threads: every
// row must come out as the row-by-row reader converts it.
TEST(DecodePng, EveryRowOfATallTaggedImageIsConverted) {
  auto colour = [](int x, int y) -> std::uint32_t {
    return std::uint32_t(x * 3) << 24 | std::uint32_t(y % 256) << 16 | std::uint32_t(x + y) << 8 | 0xC0;
  };
  std::string plain =
      fixtures::withIccProfile(fixtures::rgbaPng(40, 700, colour), fixtures::displayP3Profile());
  std::string rowByRow =
      fixtures::withIccProfile(fixtures::rgbaPng(40, 700, colour, true), fixtures::displayP3Profile());
  BitmapRef converted = decodeImage(plain, nullptr, &testing::testWorkPool()),
            expected = decodeImage(rowByRow);
  ASSERT_NE(converted, nullptr);
  ASSERT_NE(expected, nullptr);
  EXPECT_NE(converted->pixels, decodeImage(fixtures::rgbaPng(40, 700, colour))->pixels);  // converted at all
  EXPECT_EQ(converted->pixels, expected->pixels);
}

// An animated PNG shows its default image (the IDAT data); later frames are ignored.
TEST(DecodePng, AnimatedPngGivesTheDefaultImage) {
  std::string red = fixtures::rgbaPng(2, 2, [](int, int) { return 0xFF0000FFu; });
  std::string blue = fixtures::rgbaPng(2, 2, [](int, int) { return 0x0000FFFFu; });
  auto be32 = [](std::uint32_t v) {
    return bytes({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
  };
  auto chunkData = [](const std::string& png, const std::string& type) {
    std::size_t at = fixtures::findPngChunk(png, type);
    std::uint32_t length =
        static_cast<unsigned char>(png[at]) << 24 | static_cast<unsigned char>(png[at + 1]) << 16 |
        static_cast<unsigned char>(png[at + 2]) << 8 | static_cast<unsigned char>(png[at + 3]);
    return png.substr(at + 8, length);
  };
  auto frameControl = [&](int sequence) {
    return fixtures::pngChunk(
        "fcTL", be32(sequence) + be32(2) + be32(2) + be32(0) + be32(0) + be16(1) + be16(10) + bytes({0, 0}));
  };
  std::size_t iend = fixtures::findPngChunk(red, "IEND");
  // Animation control goes right after IHDR, the second frame after the IDAT.
  std::size_t ihdrEnd = 8 + 25;
  std::string animated = red.substr(0, ihdrEnd) + fixtures::pngChunk("acTL", be32(2) + be32(0)) +
                         frameControl(0) + red.substr(ihdrEnd, iend - ihdrEnd) + frameControl(1) +
                         fixtures::pngChunk("fdAT", be32(2) + chunkData(blue, "IDAT")) + red.substr(iend);

  BitmapRef bitmap = decodeImage(animated);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width, 2);
  EXPECT_EQ(bitmap->at(1, 1), argb(255, 255, 0, 0));
}

// ---- JPEG colour spaces.

// 48 × 32 in four 24 × 16 quadrants: red, green / blue, white.
std::uint32_t quadrant(int x, int y) {
  static const std::uint32_t colours[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
  return colours[y >= 16][x >= 24];
}

// JPEG is lossy: compare channels with a tolerance.
void expectNear(std::uint32_t actual, std::uint32_t rgb, int tolerance, const std::string& where) {
  EXPECT_EQ(actual >> 24, 0xFFu) << where;
  for (int shift : {16, 8, 0}) {
    int a = static_cast<int>(actual >> shift & 0xFF), e = static_cast<int>(rgb >> shift & 0xFF);
    EXPECT_NEAR(a, e, tolerance) << where << std::hex << " got " << actual << " want " << rgb;
  }
}

void expectQuadrants(const Bitmap& b, std::uint32_t tl, std::uint32_t tr, std::uint32_t bl, std::uint32_t br,
                     const std::string& where) {
  expectNear(b.at(b.width / 4, b.height / 4), tl, 12, where + " top left");
  expectNear(b.at(b.width * 3 / 4, b.height / 4), tr, 12, where + " top right");
  expectNear(b.at(b.width / 4, b.height * 3 / 4), bl, 12, where + " bottom left");
  expectNear(b.at(b.width * 3 / 4, b.height * 3 / 4), br, 12, where + " bottom right");
}

TEST(DecodeJpeg, ColourSpacesAndSubsampling) {
  std::vector<unsigned char> rgb, grey, cmyk;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      std::uint32_t c = quadrant(x, y);
      unsigned char r = c >> 16, g = c >> 8 & 0xFF, b = c & 0xFF;
      rgb.insert(rgb.end(), {r, g, b});
      grey.push_back(static_cast<unsigned char>(y >= 16 ? 200 : 40));
      // Stored the inverted (Adobe) way, no black: each sample equals the RGB value.
      cmyk.insert(cmyk.end(), {r, g, b, 255});
    }
  struct Case {
    const char* name;
    std::string jpeg;
    std::uint32_t tl, tr, bl, br;
  } cases[] = {
      {"rgb 4:4:4", fixtures::encodeJpeg(48, 32, rgb, TJPF_RGB, TJSAMP_444), 0xFF0000, 0x00FF00, 0x0000FF,
       0xFFFFFF},
      {"rgb 4:2:0", fixtures::encodeJpeg(48, 32, rgb, TJPF_RGB, TJSAMP_420), 0xFF0000, 0x00FF00, 0x0000FF,
       0xFFFFFF},
      {"grey", fixtures::encodeJpeg(48, 32, grey, TJPF_GRAY, TJSAMP_GRAY), 0x282828, 0x282828, 0xC8C8C8,
       0xC8C8C8},
      {"cmyk", fixtures::encodeJpeg(48, 32, cmyk, TJPF_CMYK, TJSAMP_444), 0xFF0000, 0x00FF00, 0x0000FF,
       0xFFFFFF},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.jpeg.empty()) << c.name;
    BitmapRef bitmap = decodeImage(c.jpeg);
    ASSERT_NE(bitmap, nullptr) << c.name;
    EXPECT_EQ(bitmap->width, 48) << c.name;
    EXPECT_EQ(bitmap->height, 32) << c.name;
    expectQuadrants(*bitmap, c.tl, c.tr, c.bl, c.br, c.name);
  }
}

// ---- EXIF orientation: what a viewer shows for each of the eight values.

TEST(DecodeJpeg, AppliesAllEightExifOrientations) {
  const std::uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF;
  struct Case {
    int orientation;
    int width, height;
    std::uint32_t tl, tr, bl, br;
  } cases[] = {
      {1, 48, 32, R, G, B, W},  // as stored
      {2, 48, 32, G, R, W, B},  // mirrored left to right
      {3, 48, 32, W, B, G, R},  // turned 180°
      {4, 48, 32, B, W, R, G},  // mirrored top to bottom
      {5, 32, 48, R, B, G, W},  // mirrored along the main diagonal
      {6, 32, 48, B, R, W, G},  // turned 90° clockwise
      {7, 32, 48, W, G, B, R},  // mirrored along the other diagonal
      {8, 32, 48, G, W, R, B},  // turned 90° counter-clockwise
      {0, 48, 32, R, G, B, W},  // out of range: as stored
      {9, 48, 32, R, G, B, W},
  };
  std::string jpeg = fixtures::rgbJpeg(48, 32, quadrant);
  for (const Case& c : cases) {
    std::string where = "orientation " + std::to_string(c.orientation);
    BitmapRef bitmap = decodeImage(fixtures::withExif(jpeg, fixtures::tiffWithOrientation(c.orientation)));
    ASSERT_NE(bitmap, nullptr) << where;
    EXPECT_EQ(bitmap->width, c.width) << where;
    EXPECT_EQ(bitmap->height, c.height) << where;
    expectQuadrants(*bitmap, c.tl, c.tr, c.bl, c.br, where);
  }
}

TEST(DecodeJpeg, BrokenExifBlockLeavesThePictureAsStored) {
  std::string jpeg = fixtures::rgbJpeg(48, 32, quadrant);
  std::string tiff = fixtures::tiffWithOrientation(6);
  for (std::string broken :
       {tiff.substr(0, 12), std::string("MM\0*\xFF\xFF\xFF\xFF", 8), std::string(40, '\xFF')}) {
    BitmapRef bitmap = decodeImage(fixtures::withExif(jpeg, broken));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, 48);
    expectQuadrants(*bitmap, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, "broken exif");
  }
}

TEST(DecodePng, AppliesOrientationFromAnExifChunk) {
  std::string png = fixtures::rgbaPng(48, 32, [](int x, int y) { return quadrant(x, y) << 8 | 0xFF; });
  std::size_t idat = fixtures::findPngChunk(png, "IDAT");
  std::string turned =
      png.substr(0, idat) + fixtures::pngChunk("eXIf", fixtures::tiffWithOrientation(6)) + png.substr(idat);
  BitmapRef bitmap = decodeImage(turned);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width, 32);
  EXPECT_EQ(bitmap->height, 48);
  EXPECT_EQ(bitmap->at(0, 0), argb(255, 0, 0, 255));    // blue comes to the top left
  EXPECT_EQ(bitmap->at(31, 0), argb(255, 255, 0, 0));   // red to the top right
  EXPECT_EQ(bitmap->at(31, 47), argb(255, 0, 255, 0));  // green to the bottom right
}

// ---- Colour profiles: bitmaps hold sRGB whatever profile the file embeds.

// P3 to sRGB for one 0xRRGGBB colour, as Little CMS computes it with a plain
// 8-bit RGB transform and the relative colorimetric intent: the reference
// the decoders must match.
std::uint32_t p3ToSrgb(std::uint32_t rgb) {
  static const cmsHTRANSFORM transform = [] {
    const std::string& bytes = fixtures::displayP3Profile();
    cmsHPROFILE p3 = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM made =
        cmsCreateTransform(p3, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCloseProfile(p3);
    cmsCloseProfile(srgb);
    return made;
  }();
  unsigned char in[3] = {static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
                         static_cast<unsigned char>(rgb)};
  unsigned char out[3] = {};
  cmsDoTransform(transform, in, out, 1);
  return std::uint32_t{out[0]} << 16 | std::uint32_t{out[1]} << 8 | out[2];
}

// Straight-alpha test colours over the whole range, with half-transparent
// and fully transparent columns.
std::uint32_t profileTestColour(int x, int y) {
  std::uint32_t alpha = x == 3 ? 128 : x == 5 ? 0 : 255;
  return static_cast<std::uint32_t>(x * 17) << 24 | static_cast<std::uint32_t>(y * 36) << 16 |
         static_cast<std::uint32_t>(x * y * 7 & 0xFF) << 8 | alpha;
}

// Profiles that must leave the pixels as they are, with why.
std::string garbageProfile() { return std::string(600, '\x5A'); }
// Header and tag table intact (libpng's checks pass), tag data overwritten.
std::string profileWithCorruptTags() {
  std::string profile = fixtures::displayP3Profile();
  std::size_t tagCount = static_cast<unsigned char>(profile[131]);
  for (std::size_t i = 132 + 12 * tagCount; i < profile.size(); ++i) profile[i] = '\xFF';
  return profile;
}
std::string greyProfile() {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  std::string bytes = fixtures::savedProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return bytes;
}

TEST(ColorProfile, P3GreenComesOutAsItsSrgbValue) {
  std::string png = fixtures::withIccProfile(fixtures::rgbaPng(1, 1, [](int, int) { return 0x28B45AFFu; }),
                                             fixtures::displayP3Profile());
  BitmapRef bitmap = decodeImage(png);
  ASSERT_NE(bitmap, nullptr);
  std::uint32_t p = bitmap->at(0, 0);
  EXPECT_EQ(p >> 24, 0xFFu);
  EXPECT_NEAR(static_cast<int>(p >> 16 & 0xFF), 0, 1);
  EXPECT_NEAR(static_cast<int>(p >> 8 & 0xFF), 183, 1);
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 78, 1);
}

TEST(ColorProfile, ConversionOnlyForUsableNonSrgbRgbProfiles) {
  const std::string& p3 = fixtures::displayP3Profile();
  ASSERT_FALSE(p3.empty());
  EXPECT_NE(srgbConversion(p3), nullptr);
  struct Case {
    const char* name;
    std::string profile;
  } kept[] = {
      {"no profile", ""},
      {"sRGB", fixtures::srgbProfile()},
      {"garbage", garbageProfile()},
      {"corrupt tag data", profileWithCorruptTags()},
      {"cut in half", p3.substr(0, p3.size() / 2)},
      {"grey", greyProfile()},
  };
  for (const Case& c : kept) EXPECT_EQ(srgbConversion(c.profile), nullptr) << c.name;
}

TEST(ColorProfile, PngPixelsAreConvertedUnlessMarkedSrgb) {
  std::string plain = fixtures::rgbaPng(16, 8, profileTestColour);
  std::string interlaced = fixtures::rgbaPng(16, 8, profileTestColour, true);
  const std::string& p3 = fixtures::displayP3Profile();
  std::string srgbChunk = fixtures::pngChunk("sRGB", bytes({0}));
  struct Case {
    const char* name;
    std::string png;
    bool converted;
  } cases[] = {
      {"P3", fixtures::withIccProfile(plain, p3), true},
      {"P3 interlaced", fixtures::withIccProfile(interlaced, p3), true},
      {"no profile", plain, false},
      {"sRGB chunk before a P3 profile",
       fixtures::withIccProfile(fixtures::withChunkAfterHeader(plain, srgbChunk), p3), false},
      {"sRGB chunk after a P3 profile",
       fixtures::withChunkAfterHeader(fixtures::withIccProfile(plain, p3), srgbChunk), false},
      {"sRGB profile", fixtures::withIccProfile(plain, fixtures::srgbProfile()), false},
      {"garbage profile", fixtures::withIccProfile(plain, garbageProfile()), false},
      {"profile with corrupt tag data", fixtures::withIccProfile(plain, profileWithCorruptTags()), false},
  };
  for (const Case& c : cases) {
    BitmapRef bitmap = decodeImage(c.png);
    ASSERT_NE(bitmap, nullptr) << c.name;
    ASSERT_EQ(bitmap->width, 16) << c.name;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        std::uint32_t straight = profileTestColour(x, y);
        std::uint32_t rgb = c.converted ? p3ToSrgb(straight >> 8) : straight >> 8;
        int alpha = static_cast<int>(straight & 0xFF);
        ASSERT_EQ(bitmap->at(x, y), premul(alpha, static_cast<int>(rgb >> 16),
                                           static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb & 0xFF)))
            << c.name << " pixel " << x << "," << y;
      }
  }
}

TEST(ColorProfile, JpegPixelsAreConvertedFromTheirProfile) {
  auto colour = [](int x, int y) -> std::uint32_t {
    return static_cast<std::uint32_t>(x * 8) << 16 | static_cast<std::uint32_t>(y * 8) << 8 | 0x60;
  };
  std::string jpeg = fixtures::rgbJpeg(32, 24, colour);
  BitmapRef untagged = decodeImage(jpeg);
  ASSERT_NE(untagged, nullptr);
  const std::string& p3 = fixtures::displayP3Profile();
  struct Case {
    const char* name;
    std::string jpeg;
    bool converted;
    bool turned;  // EXIF orientation 3: turned 180°
  } cases[] = {
      {"P3", fixtures::withJpegIccProfile(jpeg, p3), true, false},
      {"P3 in two segments", fixtures::withJpegIccProfile(jpeg, p3, 2), true, false},
      {"P3 turned",
       fixtures::withExif(fixtures::withJpegIccProfile(jpeg, p3), fixtures::tiffWithOrientation(3)), true,
       true},
      {"misnumbered profile segments", fixtures::withJpegIccProfile(jpeg, p3, 2, {0, 1}), false, false},
      {"garbage profile", fixtures::withJpegIccProfile(jpeg, garbageProfile()), false, false},
      {"grey profile", fixtures::withJpegIccProfile(jpeg, greyProfile()), false, false},
  };
  for (const Case& c : cases) {
    BitmapRef bitmap = decodeImage(c.jpeg);
    ASSERT_NE(bitmap, nullptr) << c.name;
    ASSERT_EQ(bitmap->width, 32) << c.name;
    ASSERT_EQ(bitmap->height, 24) << c.name;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        std::uint32_t source = c.turned ? untagged->at(31 - x, 23 - y) : untagged->at(x, y);
        std::uint32_t expected =
            0xFF000000u | (c.converted ? p3ToSrgb(source & 0xFFFFFF) : source & 0xFFFFFF);
        ASSERT_EQ(bitmap->at(x, y), expected) << c.name << " pixel " << x << "," << y;
      }
  }
}

// One conversion per profile, shared by later decodes and by threads; a
// conversion still held keeps working after the cache has dropped it.
TEST(ColorProfile, ConversionsAreCachedAndSafeAcrossThreads) {
  const std::string& p3 = fixtures::displayP3Profile();
  ColorConversionRef first = srgbConversion(p3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(srgbConversion(p3), first);

  // The same profile under other creation dates: distinct entries, one meaning.
  std::vector<std::string> variants;
  for (std::size_t i = 0; i < 2 * kCachedColorConversions; ++i) {
    std::string variant = p3;
    variant[35] = static_cast<char>(i + 1);  // seconds of the date in the header
    variants.push_back(variant);
  }
  const std::uint32_t p3Pixel = 0xFF28B45Au, srgbPixel = 0xFF000000u | p3ToSrgb(0x28B45A);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < variants.size(); ++i) {
          ColorConversionRef conversion = srgbConversion(variants[(i + t) % variants.size()]);
          std::uint32_t pixel = p3Pixel;
          if (conversion) conversion->convert(&pixel, 1);
          if (pixel != srgbPixel) ++wrong;
        }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);

  std::uint32_t pixel = p3Pixel;
  first->convert(&pixel, 1);
  EXPECT_EQ(pixel, srgbPixel);
  EXPECT_NE(srgbConversion(p3), first);  // dropped from the cache and made again
}

// ---- The size cap.

TEST(CappedSize, KeepsProportionsAndSmallSizes) {
  struct Case {
    int w, h, ew, eh;
  } cases[] = {{8192, 100, 8192, 100},   {1290, 2796, 1290, 2796}, {16384, 8192, 8192, 4096},
               {8193, 8193, 8192, 8192}, {3, 20000, 1, 8192},      {12000, 9000, 8192, 6144}};
  for (const Case& c : cases) {
    Size s = cappedSize(c.w, c.h);
    EXPECT_EQ(s.width, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.eh) << c.w << "x" << c.h;
  }
}

// Left half red, right half blue: colours away from the seam must survive
// the downscale exactly, the seam (inside the pair of columns that make
// target column 4096) must blend, and sizes must be capped.
TEST(DecodeCap, LongPngIsScaledToTheCap) {
  auto halves = [](int x, int) -> std::uint32_t { return x < 8193 ? 0xFF0000FFu : 0x0000FFFFu; };
  BitmapRef wide = decodeImage(fixtures::rgbaPng(16384, 40, halves));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->width, 8192);
  EXPECT_EQ(wide->height, 20);
  EXPECT_EQ(wide->at(100, 10), argb(255, 255, 0, 0));
  EXPECT_EQ(wide->at(8000, 10), argb(255, 0, 0, 255));
  std::uint32_t seam = wide->at(4096, 10);
  EXPECT_GT(seam >> 16 & 0xFF, 0u);
  EXPECT_GT(seam & 0xFF, 0u);

  BitmapRef tall = decodeImage(fixtures::rgbaPng(
      30, 16400, [](int, int y) -> std::uint32_t { return y < 8200 ? 0x00FF0080u : 0xFFFFFFFFu; }));
  ASSERT_NE(tall, nullptr);
  EXPECT_EQ(tall->width, 15);
  EXPECT_EQ(tall->height, 8192);
  EXPECT_EQ(tall->at(7, 10), premul(128, 0, 255, 0));
  EXPECT_EQ(tall->at(7, 8000), argb(255, 255, 255, 255));
}

TEST(DecodeCap, ScaledDownTransparencyStaysPremultiplied) {
  // Alternating transparent and opaque columns force every output pixel to blend.
  BitmapRef bitmap = decodeImage(fixtures::rgbaPng(
      9000, 4, [](int x, int) -> std::uint32_t { return x % 2 ? 0xFFFFFFFFu : 0x00000000u; }));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width, 8192);
  for (std::uint32_t p : bitmap->pixels) {
    std::uint32_t a = p >> 24;
    ASSERT_LE(p >> 16 & 0xFF, a);
    ASSERT_LE(p >> 8 & 0xFF, a);
    ASSERT_LE(p & 0xFF, a);
  }
}

TEST(DecodeCap, LargeJpegUsesScaledDecodingAndKeepsContentAndOrientation) {
  std::string jpeg = fixtures::rgbJpeg(
      16400, 96, [](int x, int) -> std::uint32_t { return x < 8200 ? 0xFF0000u : 0x0000FFu; });
  ASSERT_FALSE(jpeg.empty());
  BitmapRef bitmap = decodeImage(jpeg);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width, 8192);
  EXPECT_EQ(bitmap->height, 48);
  expectNear(bitmap->at(100, 24), 0xFF0000, 8, "left");
  expectNear(bitmap->at(8000, 24), 0x0000FF, 8, "right");

  BitmapRef turned = decodeImage(fixtures::withExif(jpeg, fixtures::tiffWithOrientation(8)));
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(turned->width, 48);
  EXPECT_EQ(turned->height, 8192);
  expectNear(turned->at(24, 8000), 0xFF0000, 8, "turned: left side now at the bottom");
  expectNear(turned->at(24, 100), 0x0000FF, 8, "turned: right side now at the top");
}

// ---- Bad input: nullptr, quickly, without a crash or a huge allocation.

std::string smallPng() {
  return fixtures::rgbaPng(8, 8, [](int x, int y) -> std::uint32_t { return (x * 31 + y * 17) << 8 | 0xFF; });
}
std::string smallJpeg() { return fixtures::rgbJpeg(16, 16, quadrant); }

// A PNG whose IHDR claims the given size, followed by the IDAT of a small image.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
  std::string png = smallPng();
  std::string header = png.substr(16, 13);
  header.replace(
      0, 4, bytes({int(width >> 24), int(width >> 16 & 0xFF), int(width >> 8 & 0xFF), int(width & 0xFF)}));
  header.replace(
      4, 4,
      bytes({int(height >> 24), int(height >> 16 & 0xFF), int(height >> 8 & 0xFF), int(height & 0xFF)}));
  return png.substr(0, 8) + fixtures::pngChunk("IHDR", header) + png.substr(33);
}

// A JPEG whose frame header claims the given size.
std::string jpegClaiming(int width, int height) {
  std::string jpeg = smallJpeg();
  std::size_t sof = jpeg.find("\xFF\xC0");
  jpeg.replace(sof + 5, 2, be16(height));
  jpeg.replace(sof + 7, 2, be16(width));
  return jpeg;
}

TEST(DecodeBadInput, RefusesMalformedFiles) {
  std::string png = smallPng();
  std::size_t idat = fixtures::findPngChunk(png, "IDAT");
  std::string badCrc = png;
  badCrc[idat + 10] ^= 0x55;
  std::string badZlib = png.substr(0, idat) + fixtures::pngChunk("IDAT", std::string(40, '\x7F')) +
                        png.substr(fixtures::findPngChunk(png, "IEND"));
  std::string jpeg = smallJpeg();
  std::string badHuffman = jpeg;
  for (std::size_t i = jpeg.find("\xFF\xDA") + 14; i + 2 < jpeg.size(); i += 3) badHuffman[i] = '\xFF';
  // An accepted warning must not let a later, refused one through.
  std::size_t tables = jpeg.find("\xFF\xDB");
  std::string strayThenCut = jpeg.substr(0, tables) + bytes({0, 1, 2}) +
                             jpeg.substr(tables, jpeg.size() - tables - 8);  // cut inside the scan

  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "not an image at all"},
      {"png signature only", png.substr(0, 8)},
      {"png without image data", png.substr(0, 33) + png.substr(fixtures::findPngChunk(png, "IEND"))},
      {"png with a damaged IDAT checksum", badCrc},
      {"png with undecompressable data", badZlib},
      {"png with an eXIf chunk longer than the file",
       png.substr(0, 33) + bytes({0x40, 0, 0, 0}) + "eXIfMM" + png.substr(33)},
      {"png claiming 100000 x 100000", pngClaiming(100000, 100000)},
      {"png claiming 60000 x 60000", pngClaiming(60000, 60000)},
      {"png claiming 0 x 8", pngClaiming(0, 8)},
      {"png claiming 2^31 x 1", pngClaiming(0x80000000u, 1)},
      {"jpeg start marker only", jpeg.substr(0, 2)},
      {"jpeg with garbage after the start marker", "\xFF\xD8\xFF" + std::string(100, '\x42')},
      {"jpeg claiming 65000 x 65000", jpegClaiming(65000, 65000)},
      {"jpeg claiming 12000 x 9000 with 16 x 16 data", jpegClaiming(12000, 9000)},
      {"jpeg claiming 0 x 16", jpegClaiming(0, 16)},
      {"jpeg with damaged entropy data", badHuffman},
      {"jpeg with stray bytes, cut short", strayThenCut},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeImage(c.bytes), nullptr) << c.name;
}

// The buffers a file needs besides its bitmap count against the budget: a
// progressive JPEG's coefficients (64 two-byte values per 8 x 8 block of each
// component, at full size even when decoded scaled), an interlaced PNG's whole
// image (4 bytes a pixel). Files read row by row need neither.
TEST(DecodeBudget, FilesNeedingLargerBuffersAreRefused) {
  const int side = 512;
  std::vector<unsigned char> grey(side * side);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<unsigned char>(i * 7);
  const std::string progressive =
      fixtures::encodeJpeg(side, side, grey, TJPF_GRAY, TJSAMP_GRAY, 90, TJFLAG_PROGRESSIVE);
  const std::string sequential = fixtures::encodeJpeg(side, side, grey, TJPF_GRAY, TJSAMP_GRAY, 90);
  const std::int64_t coefficients = std::int64_t{side / 8} * (side / 8) * 64 * 2;  // 512 KiB
  ASSERT_FALSE(progressive.empty() || sequential.empty());

  EXPECT_NE(decodeJpeg(progressive, 4 * coefficients), nullptr);
  DecodeRefusal refusal;
  EXPECT_EQ(decodeJpeg(progressive, coefficients - 1, &refusal), nullptr);
  EXPECT_EQ(refusal.reason, DecodeRefusal::Reason::needsTooMuchMemory);
  EXPECT_STREQ(refusal.kind, "progressive JPEG");
  EXPECT_EQ(refusal.width, side);
  EXPECT_EQ(decodeJpeg(progressive, coefficients / 4), nullptr);
  EXPECT_NE(decodeJpeg(sequential, coefficients / 4), nullptr);

  auto colour = [](int x, int y) { return 0xFF000000u | std::uint32_t(x) << 8 | std::uint32_t(y); };
  const std::string interlaced = fixtures::rgbaPng(side, side / 2, colour, true);
  const std::string plain = fixtures::rgbaPng(side, side / 2, colour, false);
  const std::int64_t whole = std::int64_t{4} * side * (side / 2);
  EXPECT_NE(decodePng(interlaced, whole), nullptr);
  EXPECT_EQ(decodePng(interlaced, whole - 1), nullptr);
  EXPECT_NE(decodePng(plain, 1), nullptr);
}

// Warnings about a file's wrapping leave its image data whole: such files
// decode to exactly the pixels of the clean file.
TEST(DecodeJpeg, WarningsThatLeaveThePictureWholeAreAccepted) {
  std::string jpeg = smallJpeg();
  BitmapRef clean = decodeImage(jpeg);
  ASSERT_NE(clean, nullptr);
  std::size_t tables = jpeg.find("\xFF\xDB");
  std::size_t scan = jpeg.find("\xFF\xDA");
  std::size_t end = jpeg.rfind("\xFF\xD9");
  ASSERT_EQ(jpeg.compare(2, 2, "\xFF\xE0"), 0);  // JFIF APP0 first
  std::string strayBytes = bytes({0x00, 0x13, 0x37});
  std::string jfif2 = jpeg;
  jfif2[11] = 2;  // JFIF major version
  std::string zeroScanFields = jpeg;
  int components = static_cast<unsigned char>(jpeg[scan + 4]);
  for (int i = 0; i < 3; ++i) zeroScanFields[scan + 5 + 2 * components + i] = 0;  // Ss, Se, Ah/Al
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"stray bytes between segments", jpeg.substr(0, tables) + strayBytes + jpeg.substr(tables)},
      {"stray bytes before the end marker", jpeg.substr(0, end) + strayBytes + jpeg.substr(end)},
      {"unknown JFIF version", jfif2},
      {"zero scan fields in a baseline file", zeroScanFields},
      {"misnumbered profile segments",
       fixtures::withJpegIccProfile(jpeg, fixtures::displayP3Profile(), 2, {2, 2})},
  };
  for (const Case& c : cases) {
    BitmapRef bitmap = decodeImage(c.bytes);
    ASSERT_NE(bitmap, nullptr) << c.name;
    EXPECT_EQ(bitmap->pixels, clean->pixels) << c.name;
  }
}

// Every cut inside the image data must be refused; a PNG cut after its last
// IDAT has all its pixels and may decode.
TEST(DecodeBadInput, TruncatedFilesAreRefused) {
  std::string png = smallPng();
  std::size_t iend = fixtures::findPngChunk(png, "IEND");
  ASSERT_NE(decodeImage(png), nullptr);
  for (std::size_t length = 0; length < png.size(); ++length) {
    BitmapRef bitmap = decodeImage(png.substr(0, length));
    if (length < iend) {
      EXPECT_EQ(bitmap, nullptr) << "png cut at " << length;
    }
  }
  std::string jpeg = smallJpeg();
  ASSERT_NE(decodeImage(jpeg), nullptr);
  for (std::size_t length = 0; length < jpeg.size(); ++length)
    EXPECT_EQ(decodeImage(jpeg.substr(0, length)), nullptr) << "jpeg cut at " << length;
}

// Damaged files (bytes overwritten at random, deterministic seeds) either
// fail or give a well-formed bitmap: sides within the cap, one pixel per
// position, premultiplied colour never above alpha.
TEST(DecodeBadInput, DamagedFilesGiveNothingOrAWellFormedBitmap) {
  const std::string originals[] = {
      smallPng(),
      fixtures::rgbaPng(
          9, 7, [](int x, int y) -> std::uint32_t { return (x * 40) << 24 | (y * 30) << 8 | 0x80; }, true),
      smallJpeg(),
      fixtures::withExif(fixtures::rgbJpeg(24, 16, quadrant), fixtures::tiffWithOrientation(6)),
  };
  std::uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  int decoded = 0;
  for (const std::string& original : originals) {
    for (int round = 0; round < 300; ++round) {
      std::string damaged = original;
      int flips = 1 + static_cast<int>(next() % 4);
      for (int i = 0; i < flips; ++i) damaged[next() % damaged.size()] = static_cast<char>(next());
      BitmapRef bitmap = decodeImage(damaged);
      if (!bitmap) continue;
      ++decoded;
      ASSERT_GT(bitmap->width, 0);
      ASSERT_GT(bitmap->height, 0);
      ASSERT_LE(std::max(bitmap->width, bitmap->height), kMaxDecodedSide);
      ASSERT_EQ(bitmap->pixels.size(), static_cast<std::size_t>(bitmap->width) * bitmap->height);
      for (std::uint32_t p : bitmap->pixels) {
        std::uint32_t a = p >> 24;
        ASSERT_TRUE((p >> 16 & 0xFF) <= a && (p >> 8 & 0xFF) <= a && (p & 0xFF) <= a);
      }
    }
  }
  // Damage in ancillary data leaves some files readable; the loop did decode.
  EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace panelora
