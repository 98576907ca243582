// Small image files made in memory, for the decoder's tests, benchmark and
// fuzzing seeds: PNGs of any colour type written with libpng, or with zlib
// in any encoding (filters, compression, chunking), JPEGs written with turbojpeg,
// ICC profiles made with Little CMS, and the pieces needed to splice chunks,
// EXIF blocks and profiles into them.
// Header-only; not part of the program.
#pragma once

#include <lcms2.h>
#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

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

// How writePng lays out the image data.
struct PngEncoding {
  std::vector<int> filters = {0};  // filter type of each row (0 None to 4 Paeth), repeated as needed
  int level = 6;                   // zlib level 0 to 9
  int strategy = Z_DEFAULT_STRATEGY;
  std::size_t idatBytes = 0;  // the data cut into IDAT chunks of this many bytes; 0: one chunk
  bool emptyChunks = false;   // an empty IDAT before, between and after the others
  std::string before{};       // whole chunks after IHDR (and PLTE, tRNS), before the image data
  std::string after{};        // whole chunks after the image data, before IEND
};

inline std::string be32(std::uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

// Filters one row of `bytes` bytes (`bpp` bytes a pixel, at least 1) with
// `type`; `above` is the previous raw row of the same pass ("" for the first).
inline std::string filterRow(int type, const std::string& row, const std::string& above, int bpp) {
  std::string out(1, static_cast<char>(type));
  auto at = [](const std::string& s, std::ptrdiff_t i) {
    return i >= 0 && static_cast<std::size_t>(i) < s.size() ? static_cast<unsigned char>(s[i]) : 0;
  };
  for (std::size_t i = 0; i < row.size(); ++i) {
    const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i);
    int a = at(row, j - bpp), b = at(above, j), c = at(above, j - bpp);
    int predictor = 0;
    switch (type) {
      case 1:
        predictor = a;
        break;
      case 2:
        predictor = b;
        break;
      case 3:
        predictor = (a + b) / 2;
        break;
      case 4: {
        int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        break;
      }
      default:
        break;
    }
    out += static_cast<char>(static_cast<unsigned char>(row[i]) - predictor);
  }
  return out;
}

// The filtered rows of the image, pass by pass for Adam7 (bit depths of 8
// and 16 only), before compression.
inline std::string filteredImageData(const PngSpec& spec, const std::vector<int>& filters) {
  const int channels = spec.colorType == PNG_COLOR_TYPE_RGB          ? 3
                       : spec.colorType == PNG_COLOR_TYPE_RGBA       ? 4
                       : spec.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                     : 1;
  const int bitsPerPixel = channels * spec.bitDepth, bpp = std::max(1, bitsPerPixel / 8);
  std::string data;
  std::size_t rowIndex = 0;
  auto addRows = [&](const std::vector<std::string>& rows) {
    std::string above;
    for (const std::string& row : rows) {
      data += filterRow(filters[rowIndex++ % filters.size()], row, above, bpp);
      above = row;
    }
  };
  if (!spec.interlaced) {
    addRows(spec.rows);
    return data;
  }
  const int xStart[] = {0, 4, 0, 2, 0, 1, 0}, xStep[] = {8, 8, 4, 4, 2, 2, 1};
  const int yStart[] = {0, 0, 4, 0, 2, 0, 1}, yStep[] = {8, 8, 8, 4, 4, 2, 2};
  for (int pass = 0; pass < 7; ++pass) {
    std::vector<std::string> rows;
    for (int y = yStart[pass]; y < spec.height; y += yStep[pass]) {
      std::string row;
      for (int x = xStart[pass]; x < spec.width; x += xStep[pass]) row += spec.rows[y].substr(x * bpp, bpp);
      if (!row.empty()) rows.push_back(row);
    }
    addRows(rows);
  }
  return data;
}

// `data` compressed by zlib at `level` with `strategy`.
inline std::string zlibCompressed(const std::string& data, int level, int strategy) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, 15, 9, strategy);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The IDAT chunks holding `compressed` as `encoding` lays them out.
inline std::string imageDataChunks(const std::string& compressed, const PngEncoding& encoding) {
  std::string chunks = encoding.emptyChunks ? pngChunk("IDAT", "") : "";
  const std::size_t piece =
      encoding.idatBytes ? encoding.idatBytes : std::max<std::size_t>(compressed.size(), 1);
  for (std::size_t at = 0; at < compressed.size(); at += piece) {
    chunks += pngChunk("IDAT", compressed.substr(at, piece));
    if (encoding.emptyChunks) chunks += pngChunk("IDAT", "");
  }
  return chunks;
}

// The PNG of `spec`'s header, palette, transparency and raw rows, its image
// data filtered, compressed and cut into chunks as `encoding` says (libpng
// is not involved, so every layout can be had).
inline std::string writePng(const PngSpec& spec, const PngEncoding& encoding) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += pngChunk("IHDR", be32(spec.width) + be32(spec.height) + static_cast<char>(spec.bitDepth) +
                              static_cast<char>(spec.colorType) + std::string(2, '\0') +
                              static_cast<char>(spec.interlaced ? 1 : 0));
  if (!spec.palette.empty()) {
    std::string entries;
    for (const png_color& c : spec.palette)
      entries += std::string{static_cast<char>(c.red), static_cast<char>(c.green), static_cast<char>(c.blue)};
    png += pngChunk("PLTE", entries);
  }
  if (!spec.alphas.empty()) png += pngChunk("tRNS", std::string(spec.alphas.begin(), spec.alphas.end()));
  if (spec.transparentColor) {
    const png_color_16& c = *spec.transparentColor;
    auto be16 = [](int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
    png +=
        pngChunk("tRNS", spec.colorType == PNG_COLOR_TYPE_GRAY ? be16(c.gray)
                                                               : be16(c.red) + be16(c.green) + be16(c.blue));
  }
  png += encoding.before;
  png += imageDataChunks(
      zlibCompressed(filteredImageData(spec, encoding.filters), encoding.level, encoding.strategy), encoding);
  png += encoding.after;
  return png + pngChunk("IEND", "");
}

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

// ---- Hand-made progressive JPEGs.

// Bits into entropy-coded bytes: 0xFF followed by a zero byte, the last
// byte filled with ones.
class JpegBits {
 public:
  void put(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      current_ = static_cast<std::uint8_t>(current_ << 1 | (value >> i & 1));
      if (++filled_ == 8) flush();
    }
  }
  std::string finish() {
    while (filled_ != 0) put(1, 1);
    return std::move(bytes_);
  }

 private:
  void flush() {
    bytes_ += static_cast<char>(current_);
    if (current_ == 0xFF) bytes_ += '\0';
    current_ = 0;
    filled_ = 0;
  }
  std::string bytes_;
  std::uint8_t current_ = 0;
  int filled_ = 0;
};

// A segment: marker, big-endian length, payload.
inline std::string jpegSegment(int marker, const std::string& payload) {
  std::size_t length = payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length)} +
         payload;
}

// A grey progressive JPEG of `scans` scans in which every coefficient is
// zero (a flat mid-grey picture), each scan a few bytes whatever the size:
// the first scan gives the DC values (one bit a block), every other one
// codes all blocks as runs of empty blocks. The first 883 scans are a valid
// progression (each AC coefficient first at 13 bits of precision down, then
// refined bit by bit to 0); later ones repeat it, which libjpeg warns about.
inline std::string progressiveJpeg(int width, int height, int scans) {
  std::string jpeg = "\xFF\xD8";
  jpeg += jpegSegment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // quantisation: all ones
  auto be16 = [](int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
  jpeg += jpegSegment(
      0xC2, std::string(1, '\x08') + be16(height) + be16(width) + std::string("\x01\x01\x11\x00", 4));
  // DC table 0: one code, "0", for a difference of 0. AC table 0: the end-of-band
  // runs EOB0 to EOB14 (symbols 0x00 to 0xE0), codes of 4 bits 0000 to 1110.
  std::string dc = std::string("\x00\x01", 2) + std::string(15, '\0') + std::string(1, '\0');
  std::string ac = std::string("\x10\x00\x00\x00\x0F", 5) + std::string(12, '\0');
  for (int r = 0; r <= 14; ++r) ac += static_cast<char>(r << 4);
  jpeg += jpegSegment(0xC4, dc + ac);
  const std::int64_t blocks = std::int64_t{(width + 7) / 8} * ((height + 7) / 8);
  for (int scan = 0; scan < scans; ++scan) {
    int band = 0, ah = 0, al = 0;
    if (scan > 0) {
      band = 1 + (scan - 1) / 14 % 63;
      int step = (scan - 1) % 14;
      ah = step == 0 ? 0 : 14 - step;
      al = 13 - step;
    }
    jpeg += jpegSegment(0xDA, std::string("\x01\x01\x00", 3) + static_cast<char>(band) +
                                  static_cast<char>(band) + static_cast<char>(ah << 4 | al));
    JpegBits bits;
    if (scan == 0) {
      for (std::int64_t i = 0; i < blocks; ++i) bits.put(0, 1);
    } else {
      for (std::int64_t left = blocks; left > 0;) {
        std::int64_t run = std::min<std::int64_t>(left, 32767);
        int r = 0;
        while ((std::int64_t{2} << r) <= run) ++r;
        bits.put(static_cast<std::uint32_t>(r), 4);
        bits.put(static_cast<std::uint32_t>(run - (std::int64_t{1} << r)), r);
        left -= run;
      }
    }
    jpeg += bits.finish();
  }
  return jpeg + "\xFF\xD9";
}

}  // namespace panelora::fixtures
