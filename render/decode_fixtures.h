// Small image files made in memory, for the decoder's tests and benchmark:
// PNGs of any colour type written with libpng, JPEGs written with turbojpeg,
// ICC profiles made with Little CMS, and the pieces needed to splice chunks,
// EXIF blocks and profiles into them.
// Header-only; not part of the program.
#pragma once

#include <lcms2.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"

namespace panelora::fixtures {

struct PngSpec {
  int width = 1;
  int height = 1;
  int colorType = PNG_COLOR_TYPE_RGBA;
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<std::string> rows;                 // raw row bytes in the colour type's layout
  std::vector<png_color> palette;                // palette images
  std::vector<unsigned char> alphas;             // tRNS for palette images
  std::optional<png_color_16> transparentColor;  // tRNS for grey or RGB images
  int filters = 0;                               // PNG_FILTER_* bits; 0: libpng's choice
  int idatBytes = 0;                             // image data chunk size; 0: libpng's (8 KiB)
};

inline void appendToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// The PNG file, or "" when libpng refuses the spec.
inline std::string encodePng(const PngSpec& spec) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  for (const std::string& row : spec.rows)
    rows.push_back(reinterpret_cast<png_bytep>(const_cast<char*>(row.data())));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "";
  }
  png_set_write_fn(png, &out, appendToString, nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty())
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  if (!spec.alphas.empty())
    png_set_tRNS(png, info, spec.alphas.data(), static_cast<int>(spec.alphas.size()), nullptr);
  if (spec.transparentColor) {
    png_color_16 colour = *spec.transparentColor;
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  png_set_compression_level(png, 1);
  if (spec.filters) png_set_filter(png, PNG_FILTER_TYPE_BASE, spec.filters);
  if (spec.idatBytes) png_set_compression_buffer_size(png, spec.idatBytes);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// An 8-bit RGBA PNG of `width` × `height` whose pixel (x, y) is colour(x, y)
// as 0xRRGGBBAA (straight alpha).
template <typename Colour>
std::string rgbaPng(int width, int height, Colour colour, bool interlaced = false) {
  PngSpec spec{width, height, PNG_COLOR_TYPE_RGBA, 8, interlaced, {}, {}, {}, {}};
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      std::uint32_t c = colour(x, y);
      row += static_cast<char>(c >> 24);
      row += static_cast<char>(c >> 16);
      row += static_cast<char>(c >> 8);
      row += static_cast<char>(c);
    }
    spec.rows.push_back(row);
  }
  return encodePng(spec);
}

// A JPEG of 8-bit samples in turbojpeg's `pixelFormat` (TJPF_RGB, TJPF_GRAY,
// TJPF_CMYK), with turbojpeg `flags` (TJFLAG_PROGRESSIVE); "" on failure.
inline std::string encodeJpeg(int width, int height, const std::vector<unsigned char>& samples,
                              int pixelFormat, int subsampling = TJSAMP_444, int quality = 95,
                              int flags = 0) {
  tjhandle tj = tjInitCompress();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  int result = tjCompress2(tj, samples.data(), width, 0, height, pixelFormat, &buffer, &size, subsampling,
                           quality, flags);
  std::string out = result == 0 ? std::string(reinterpret_cast<char*>(buffer), size) : std::string();
  tjFree(buffer);
  tjDestroy(tj);
  return out;
}

// An RGB JPEG whose pixel (x, y) is colour(x, y) as 0xRRGGBB.
template <typename Colour>
std::string rgbJpeg(int width, int height, Colour colour, int quality = 95, int subsampling = TJSAMP_444) {
  std::vector<unsigned char> samples;
  samples.reserve(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint32_t c = colour(x, y);
      samples.push_back(static_cast<unsigned char>(c >> 16));
      samples.push_back(static_cast<unsigned char>(c >> 8));
      samples.push_back(static_cast<unsigned char>(c));
    }
  return encodeJpeg(width, height, samples, TJPF_RGB, subsampling, quality);
}

// Big-endian TIFF data with one IFD0 entry: Orientation (0x0112) = value.
inline std::string tiffWithOrientation(int value) {
  std::string t("MM\0*\0\0\0\x08", 8);              // header, IFD0 at offset 8
  t += std::string("\0\x01", 2);                    // one entry
  t += std::string("\x01\x12\0\x03\0\0\0\x01", 8);  // tag, SHORT, count 1
  t += static_cast<char>(value >> 8);
  t += static_cast<char>(value & 0xFF);
  t += std::string("\0\0", 2);      // value padding
  t += std::string("\0\0\0\0", 4);  // no next IFD
  return t;
}

// The JPEG with an APP1 Exif segment holding `tiff` inserted after SOI.
inline std::string withExif(const std::string& jpeg, const std::string& tiff) {
  std::string payload = std::string("Exif\0\0", 6) + tiff;
  std::size_t length = payload.size() + 2;
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  segment += payload;
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

using testing::pngChunk;

// Offset of the first chunk of `type` in a PNG file (its length field), or npos.
inline std::size_t findPngChunk(const std::string& png, const std::string& type) {
  std::size_t pos = 8;
  while (pos + 8 <= png.size()) {
    std::uint32_t length = static_cast<std::uint32_t>(static_cast<unsigned char>(png[pos])) << 24 |
                           static_cast<unsigned char>(png[pos + 1]) << 16 |
                           static_cast<unsigned char>(png[pos + 2]) << 8 |
                           static_cast<unsigned char>(png[pos + 3]);
    if (png.compare(pos + 4, 4, type) == 0) return pos;
    pos += 12 + length;
  }
  return std::string::npos;
}

// ---- Colour profiles.

// The ICC profile's bytes; "" when Little CMS cannot make or save it.
inline std::string savedProfile(cmsHPROFILE profile) {
  std::string bytes;
  cmsUInt32Number size = 0;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  if (profile) cmsCloseProfile(profile);
  return bytes;
}

// An RGB profile with the given primaries and white point (CIE xy) and the
// sRGB tone curve.
inline std::string rgbProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries) {
  const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  std::string bytes = savedProfile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(curve);
  return bytes;
}

// Display P3: P3 primaries, D65 white, the sRGB tone curve (what phones embed).
inline const std::string& displayP3Profile() {
  static const std::string profile =
      rgbProfile({0.3127, 0.3290, 1.0}, {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}});
  return profile;
}

inline const std::string& srgbProfile() {
  static const std::string profile = savedProfile(cmsCreate_sRGBProfile());
  return profile;
}

// `data` as a zlib stream of stored (uncompressed) blocks.
inline std::string zlibStored(const std::string& data) {
  std::string out("x", 2);
  std::size_t pos = 0;
  do {
    std::size_t n = std::min<std::size_t>(data.size() - pos, 65535);
    out += static_cast<char>(pos + n == data.size() ? 1 : 0);  // BFINAL on the last block
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>(~n >> 8 & 0xFF);
    out.append(data, pos, n);
    pos += n;
  } while (pos < data.size());
  std::uint32_t a = 1, b = 0;  // Adler-32
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  std::uint32_t adler = b << 16 | a;
  for (int shift : {24, 16, 8, 0}) out += static_cast<char>(adler >> shift & 0xFF);
  return out;
}

// The PNG with `chunk` (a whole chunk) right after IHDR.
inline std::string withChunkAfterHeader(const std::string& png, const std::string& chunk) {
  std::size_t ihdrEnd = 8 + 25;
  return png.substr(0, ihdrEnd) + chunk + png.substr(ihdrEnd);
}

// The PNG with an iCCP chunk holding `profile` (written as is, unchecked).
inline std::string withIccProfile(const std::string& png, const std::string& profile) {
  return withChunkAfterHeader(png, pngChunk("iCCP", std::string("icc\0\0", 5) + zlibStored(profile)));
}

// The JPEG with `profile` in APP2 "ICC_PROFILE" segments after SOI, split
// into `segments` parts numbered 1 to segments (or as given by `numbers`).
inline std::string withJpegIccProfile(const std::string& jpeg, const std::string& profile, int segments = 1,
                                      std::vector<int> numbers = {}) {
  std::string inserted;
  std::size_t part = (profile.size() + segments - 1) / segments;
  for (int i = 0; i < segments; ++i) {
    int number = numbers.empty() ? i + 1 : numbers[i];
    std::string payload = std::string("ICC_PROFILE\0", 12) + static_cast<char>(number) +
                          static_cast<char>(segments) + profile.substr(i * part, part);
    std::size_t length = payload.size() + 2;
    inserted += "\xFF\xE2";
    inserted += static_cast<char>(length >> 8);
    inserted += static_cast<char>(length & 0xFF);
    inserted += payload;
  }
  return jpeg.substr(0, 2) + inserted + jpeg.substr(2);
}

}  // namespace panelora::fixtures
