#include "image_fixtures.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

// After <cstdio>, which jpeglib.h needs.
#include <jpeglib.h>

namespace panelora::fixtures {

namespace {

void appendToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

}  // namespace

std::string encodePng(const PngSpec& spec) {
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

std::string encodeJpeg(int width, int height, const std::vector<unsigned char>& samples, int pixelFormat,
                       int subsampling, int quality, int flags) {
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

std::string tiffWithOrientation(int value) {
  std::string t("MM\0*\0\0\0\x08", 8);              // header, IFD0 at offset 8
  t += std::string("\0\x01", 2);                    // one entry
  t += std::string("\x01\x12\0\x03\0\0\0\x01", 8);  // tag, SHORT, count 1
  t += static_cast<char>(value >> 8);
  t += static_cast<char>(value & 0xFF);
  t += std::string("\0\0", 2);      // value padding
  t += std::string("\0\0\0\0", 4);  // no next IFD
  return t;
}

std::string withExif(const std::string& jpeg, const std::string& tiff) {
  std::string payload = std::string("Exif\0\0", 6) + tiff;
  std::size_t length = payload.size() + 2;
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  segment += payload;
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

namespace {

std::string be32(std::uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

// Filters one row of `bytes` bytes (`bpp` bytes a pixel, at least 1) with
// `type`; `above` is the previous raw row of the same pass ("" for the first).
std::string filterRow(int type, const std::string& row, const std::string& above, int bpp) {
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

}  // namespace

std::string filteredImageData(const PngSpec& spec, const std::vector<int>& filters) {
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

std::string zlibCompressed(const std::string& data, int level, int strategy) {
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

std::string imageDataChunks(const std::string& compressed, const PngEncoding& encoding) {
  std::string chunks = encoding.emptyChunks ? pngChunk("IDAT", "") : "";
  const std::size_t piece =
      encoding.idatBytes ? encoding.idatBytes : std::max<std::size_t>(compressed.size(), 1);
  for (std::size_t at = 0; at < compressed.size(); at += piece) {
    chunks += pngChunk("IDAT", compressed.substr(at, piece));
    if (encoding.emptyChunks) chunks += pngChunk("IDAT", "");
  }
  return chunks;
}

std::string writePng(const PngSpec& spec, const PngEncoding& encoding) {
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

std::size_t findPngChunk(const std::string& png, const std::string& type) {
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

std::string savedProfile(cmsHPROFILE profile) {
  std::string bytes;
  cmsUInt32Number size = 0;
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  if (profile) cmsCloseProfile(profile);
  return bytes;
}

std::string rgbProfile(cmsCIExyY white, cmsCIExyYTRIPLE primaries) {
  const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  std::string bytes = savedProfile(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(curve);
  return bytes;
}

const std::string& displayP3Profile() {
  static const std::string profile =
      rgbProfile({0.3127, 0.3290, 1.0}, {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}});
  return profile;
}

const std::string& srgbProfile() {
  static const std::string profile = savedProfile(cmsCreate_sRGBProfile());
  return profile;
}

std::string zlibStored(const std::string& data) {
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

std::string withChunkAfterHeader(const std::string& png, const std::string& chunk) {
  std::size_t ihdrEnd = 8 + 25;
  return png.substr(0, ihdrEnd) + chunk + png.substr(ihdrEnd);
}

std::string withIccProfile(const std::string& png, const std::string& profile) {
  return withChunkAfterHeader(png, pngChunk("iCCP", std::string("icc\0\0", 5) + zlibStored(profile)));
}

std::string withJpegIccProfile(const std::string& jpeg, const std::string& profile, int segments,
                               std::vector<int> numbers) {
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

// ---- Files that ask for far more decoding than their size.

namespace {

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
std::string jpegSegment(int marker, const std::string& payload) {
  std::size_t length = payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length)} +
         payload;
}

}  // namespace

std::string progressiveJpeg(int width, int height, int scans) {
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

std::string inflatingPng(int gib) {
  constexpr std::size_t pieceBytes = std::size_t{64} << 20;
  const std::size_t pieces = static_cast<std::size_t>(gib) * 1024 / 64;
  const std::string row("\x00\x20\x60\xa0", 4);  // filter None, one RGB pixel
  z_stream z{};
  deflateInit(&z, 9);
  std::string stream;
  auto compress = [&](const std::string& in, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    std::string out;
    char buffer[1 << 16];
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
    return out;
  };
  stream += compress(row, Z_FULL_FLUSH);
  const std::string piece = compress(std::string(pieceBytes, '\0'), Z_FULL_FLUSH);
  for (std::size_t i = 0; i < pieces; ++i) stream += piece;
  std::string end = compress("", Z_FINISH);
  deflateEnd(&z);
  stream += end.substr(0, end.size() - 4);  // zlib's Adler-32: of the row and one piece
  // Zeros leave Adler-32's sum a as it is and add a to b each.
  const std::uint32_t adler =
      static_cast<std::uint32_t>(adler32(1, reinterpret_cast<const Bytef*>(row.data()), 4));
  const std::uint32_t a = adler & 0xFFFF;
  const std::uint32_t b =
      static_cast<std::uint32_t>((adler >> 16) + std::uint64_t{a} * (pieceBytes * pieces) % 65521) % 65521;
  stream += be32(b << 16 | a);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += pngChunk("IHDR", be32(1) + be32(1) + std::string("\x08\x02\x00\x00\x00", 5));
  png += pngChunk("IDAT", stream);
  return png + pngChunk("IEND", "");
}

namespace {

// Row y of a gradient picture of 8-bit RGB samples, shifted by `seed`.
void gradientRow(unsigned char* row, int width, int height, int y, int seed) {
  for (int x = 0; x < width; ++x) {
    unsigned char* p = row + static_cast<std::size_t>(x) * 3;
    p[0] = static_cast<unsigned char>((x * 255 / width) ^ (seed >> 8));
    p[1] = static_cast<unsigned char>(y * 255 / height);
    p[2] = static_cast<unsigned char>((x + y + seed) & 0xFF);
  }
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool writeGradientPng(const std::string& path, int width, int height, bool interlaced, int seed) {
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out.get());
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < height; ++y) {
      gradientRow(row.data(), width, height, y, seed);
      png_write_row(png, row.data());
    }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out.release()) == 0;
}

bool writeGradientJpeg(const std::string& path, int width, int height) {
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
  if (!out) return false;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);  // a failure prints libjpeg's message and ends the program
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out.get());
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  while (info.next_scanline < info.image_height) {
    gradientRow(row.data(), width, height, static_cast<int>(info.next_scanline), 0);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(out.release()) == 0;
}

}  // namespace panelora::fixtures
