// Image files made in code, for the decoder's tests, the benchmarks and the
// fuzzing seeds: PNGs of any colour type written with libpng, or with zlib
// in any encoding (filters, compression, chunking), JPEGs written with
// turbojpeg, ICC profiles made with Little CMS, the pieces needed to splice
// chunks, EXIF blocks and profiles into them, hand-made progressive JPEGs,
// decompression bombs, and large gradient pictures written row by row.
// Not part of the program; tests/make_images.cc writes the files the
// benchmarks and the fuzz targets read.
#pragma once

#include <lcms2.h>
#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstddef>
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

// The PNG file, or "" when libpng refuses the spec.
std::string encodePng(const PngSpec& spec);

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
std::string encodeJpeg(int width, int height, const std::vector<unsigned char>& samples, int pixelFormat,
                       int subsampling = TJSAMP_444, int quality = 95, int flags = 0);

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
std::string tiffWithOrientation(int value);

// The JPEG with an APP1 Exif segment holding `tiff` inserted after SOI.
std::string withExif(const std::string& jpeg, const std::string& tiff);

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

// The filtered rows of the image, pass by pass for Adam7 (bit depths of 8
// and 16 only), before compression.
std::string filteredImageData(const PngSpec& spec, const std::vector<int>& filters);

// `data` compressed by zlib at `level` with `strategy`.
std::string zlibCompressed(const std::string& data, int level, int strategy);

// The IDAT chunks holding `compressed` as `encoding` lays them out.
std::string imageDataChunks(const std::string& compressed, const PngEncoding& encoding);

// The PNG of `spec`'s header, palette, transparency and raw rows, its image
// data filtered, compressed and cut into chunks as `encoding` says (libpng
// is not involved, so every layout can be had).
std::string writePng(const PngSpec& spec, const PngEncoding& encoding);

// Offset of the first chunk of `type` in a PNG file (its length field), or npos.
std::size_t findPngChunk(const std::string& png, const std::string& type);

// ---- Colour profiles.

// The ICC profile's bytes; "" when Little CMS cannot make or save it. Closes `profile`.
std::string savedProfile(cmsHPROFILE profile);

// An RGB profile with the given primaries and white point (CIE xy) and the
// sRGB tone curve.
std::string rgbProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries);

// Display P3: P3 primaries, D65 white, the sRGB tone curve (what phones embed).
const std::string& displayP3Profile();

const std::string& srgbProfile();

// `data` as a zlib stream of stored (uncompressed) blocks.
std::string zlibStored(const std::string& data);

// The PNG with `chunk` (a whole chunk) right after IHDR.
std::string withChunkAfterHeader(const std::string& png, const std::string& chunk);

// The PNG with an iCCP chunk holding `profile` (written as is, unchecked).
std::string withIccProfile(const std::string& png, const std::string& profile);

// The JPEG with `profile` in APP2 "ICC_PROFILE" segments after SOI, split
// into `segments` parts numbered 1 to segments (or as given by `numbers`).
std::string withJpegIccProfile(const std::string& jpeg, const std::string& profile, int segments = 1,
                               std::vector<int> numbers = {});

// ---- Files that ask for far more decoding than their size.

// A grey progressive JPEG of `scans` scans in which every coefficient is
// zero (a flat mid-grey picture), each scan a few bytes whatever the size:
// the first scan gives the DC values (one bit a block), every other one
// codes all blocks as runs of empty blocks. The first 883 scans are a valid
// progression (each AC coefficient first at 13 bits of precision down, then
// refined bit by bit to 0); later ones repeat it, which libjpeg warns about.
std::string progressiveJpeg(int width, int height, int scans);

// A 1 × 1 RGB PNG whose image data, a few MB, inflates to `gib` GiB of
// zeros after the pixel's row: one deflate stream, the row and then one
// piece that inflates to 64 MiB of zeros, made once by zlib after a full
// flush (which resets the compressor, so the piece stands alone) and
// repeated; the Adler-32 at the end is that of the whole inflated data.
std::string inflatingPng(int gib);

// ---- Large pictures, written to `path` row by row (never whole in memory).
// Gradients shifted by `seed` (0 to 65535), so that pictures of one size
// and different seeds have different bytes. False when the file cannot be
// written.

// An 8-bit RGB PNG written by libpng at compression level 1.
bool writeGradientPng(const std::string& path, int width, int height, bool interlaced, int seed);

// A progressive RGB JPEG, quality 85, written by libjpeg.
bool writeGradientJpeg(const std::string& path, int width, int height);

}  // namespace panelora::fixtures
