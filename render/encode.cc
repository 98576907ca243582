#include "render/encode.h"

#include <libdeflate.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/work_pool.h"
#include "render/deflate_stream.h"
#include "render/resample.h"

namespace panelora {

namespace {

// Premultiplied ARGB over white, as 8-bit RGB: c + (255 - a), exact and
// never above 255 because c <= a.
inline void pixelOnWhite(std::uint32_t pixel, std::uint8_t* rgb) {
  std::uint32_t a = pixel >> 24;
  std::uint32_t white = 255 - a;
  rgb[0] = static_cast<std::uint8_t>(((pixel >> 16) & 0xFF) + white);
  rgb[1] = static_cast<std::uint8_t>(((pixel >> 8) & 0xFF) + white);
  rgb[2] = static_cast<std::uint8_t>((pixel & 0xFF) + white);
}

void rowOnWhite(const std::uint32_t* pixels, int width, std::uint8_t* rgb) {
  for (int x = 0; x < width; ++x) pixelOnWhite(pixels[x], rgb + 3 * x);
}

// ---- PNG with row bands compressed in parallel ----
//
// The image data is one zlib stream of the filtered rows (a filter byte, then
// the row). The rows are cut into bands, compressed at once on several
// threads, and each band into pieces of about a megabyte, each compressed by
// libdeflate (faster than zlib and a few percent smaller, but it only makes
// whole streams) and made continuable (render/deflate_stream.h) unless it is
// the image's last. The pieces joined behind a zlib header, with the
// Adler-32 of the whole combined from the bands', make the stream. The
// checksums come from libdeflate too: its vectorised Adler-32 and CRC-32
// take a tenth of zlib's time.

constexpr int kUpFilter = 2;

// Rows filtered with Up (row 0 with None), filter byte first. Asked for rows
// in order, it converts each row to RGB once: the row above is the one
// converted for the call before.
class UpFilter {
 public:
  explicit UpFilter(const Bitmap& bitmap)
      : bitmap_(bitmap), bytes_(static_cast<std::size_t>(bitmap.width) * 3), above_(bytes_), row_(bytes_) {}

  void filter(int y, std::uint8_t* out) {
    if (y > 0) {
      if (converted_ == y - 1)
        std::swap(above_, row_);
      else
        convert(y - 1, above_.data());
    }
    convert(y, row_.data());
    converted_ = y;
    if (y == 0) {
      out[0] = 0;
      std::copy(row_.begin(), row_.end(), out + 1);
      return;
    }
    out[0] = kUpFilter;
    for (std::size_t i = 0; i < bytes_; ++i) out[i + 1] = static_cast<std::uint8_t>(row_[i] - above_[i]);
  }

 private:
  void convert(int y, std::uint8_t* rgb) const {
    rowOnWhite(bitmap_.pixels.data() + static_cast<std::size_t>(y) * bitmap_.width, bitmap_.width, rgb);
  }

  const Bitmap& bitmap_;
  std::size_t bytes_;
  std::vector<std::uint8_t> above_, row_;
  int converted_ = -2;  // the row in row_
};

struct Band {
  std::string deflated;
  uLong adler = 1;  // Adler-32 of the band's filtered bytes
  uLong length = 0;
  bool ok = false;
};

// Filtered rows are compressed this many bytes at a time, each piece a whole
// libdeflate stream made continuable; a piece cannot refer back into the one
// before it, which costs a fraction of a percent of size at this length.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

struct CompressorFree {
  void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

// This thread's compressor for `level`, kept for the next image (making one
// takes its tables afresh).
libdeflate_compressor* compressorFor(int level) {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor;
  thread_local int compressorLevel = -1;
  if (!compressor || compressorLevel != level) {
    compressor.reset(libdeflate_alloc_compressor(level));
    compressorLevel = compressor ? level : -1;
  }
  return compressor.get();
}

void deflateBand(const Bitmap& bitmap, int first, int end, bool last, const PngSettings& settings,
                 Band& band) {
  try {
    libdeflate_compressor* compressor = compressorFor(std::clamp(settings.compressionLevel, 0, 9));
    if (!compressor) return;
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.width) * 3 + 1;
    const int rowsPerPiece = static_cast<int>(std::max<std::size_t>(1, kPieceBytes / rowBytes));
    UpFilter filter(bitmap);
    // A piece's filtered rows, then room for it compressed, in the thread's
    // scratch buffer (base/memory.h), whose pages stay for the next image.
    const std::size_t pieceBytes = static_cast<std::size_t>(std::min(rowsPerPiece, end - first)) * rowBytes;
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor, pieceBytes);
    std::uint8_t* const filtered = threadScratch(pieceBytes + bound);
    std::uint8_t* const out = filtered + pieceBytes;
    for (int top = first; top < end; top += rowsPerPiece) {
      const int rows = std::min(rowsPerPiece, end - top);
      const std::size_t filteredBytes = static_cast<std::size_t>(rows) * rowBytes;
      for (int y = 0; y < rows; ++y)
        filter.filter(top + y, filtered + static_cast<std::size_t>(y) * rowBytes);
      band.adler = libdeflate_adler32(static_cast<std::uint32_t>(band.adler), filtered, filteredBytes);
      band.length += filteredBytes;
      std::size_t size = libdeflate_deflate_compress(compressor, filtered, filteredBytes, out, bound);
      if (size == 0) return;
      std::string piece(reinterpret_cast<const char*>(out), size);
      if (!(last && top + rows == end)) {
        std::optional<std::string> open = continuable(std::move(piece));
        if (!open) return;
        piece = std::move(*open);
      }
      band.deflated += piece;
    }
    band.ok = true;
  } catch (...) {
    band.ok = false;
  }
}

void appendChunk(std::string& png, const char* type, const std::string& data) {
  auto word = [&](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((value >> shift) & 0xFF));
  };
  word(static_cast<std::uint32_t>(data.size()));
  std::size_t start = png.size();
  png.append(type, 4);
  png.append(data);
  word(static_cast<std::uint32_t>(libdeflate_crc32(0, png.data() + start, png.size() - start)));
}

std::optional<std::string> encodePngInBands(const Bitmap& bitmap, const PngSettings& settings, int bands) {
  std::vector<Band> parts(static_cast<std::size_t>(bands));
  // The bands run on the shared pool's free threads and this one; with no
  // thread free, all of them here.
  runParts(settings.work, parts.size(), [&](std::size_t part) {
    deflateBand(bitmap, partStart(bitmap.height, part, parts.size()),
                partStart(bitmap.height, part + 1, parts.size()), part + 1 == parts.size(), settings,
                parts[part]);
  });
  try {
    std::string png = "\x89PNG\r\n\x1A\n";
    std::string header;
    for (std::uint32_t value : {std::uint32_t(bitmap.width), std::uint32_t(bitmap.height)}) {
      for (int shift = 24; shift >= 0; shift -= 8)
        header.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, adaptive filters, no interlace
    appendChunk(png, "IHDR", header);
    appendChunk(png, "sRGB", std::string(1, '\0'));  // perceptual
    int level = std::clamp(settings.compressionLevel, 0, 9);
    int flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    int cmfFlg = 0x78 << 8 | flevel << 6;
    cmfFlg += 31 - cmfFlg % 31;
    uLong adler = 1;
    std::string data{static_cast<char>(cmfFlg >> 8), static_cast<char>(cmfFlg & 0xFF)};
    for (std::size_t b = 0; b < parts.size(); ++b) {
      if (!parts[b].ok) return std::nullopt;
      adler = adler32_combine(adler, parts[b].adler, static_cast<z_off_t>(parts[b].length));
      data += parts[b].deflated;
      if (b + 1 == parts.size()) {
        for (int shift = 24; shift >= 0; shift -= 8)
          data.push_back(static_cast<char>((adler >> shift) & 0xFF));
      }
      appendChunk(png, "IDAT", data);
      data.clear();
    }
    appendChunk(png, "IEND", "");
    return png;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Images this large are encoded in bands by default: a 1024 x 500 one takes
// some 12 ms in one stream.
constexpr std::int64_t kPixelsForBands = 256 * 1024;

// The bands an image is encoded in (see PngSettings::bands).
int bandCount(const Bitmap& bitmap, const PngSettings& settings) {
  int bands = settings.bands;
  if (bands == 0) {
    bands = std::int64_t(bitmap.width) * bitmap.height >= kPixelsForBands && settings.work != nullptr
                ? static_cast<int>(settings.work->size())
                : 1;
  }
  return std::clamp(bands, 1, std::max(1, bitmap.height));
}

// ---- JPEG through turbojpeg ----

struct TurboJpeg {
  tjhandle handle = tjInitCompress();
  unsigned char* output = nullptr;
  ~TurboJpeg() {
    if (output) tjFree(output);
    if (handle) tjDestroy(handle);
  }
};

std::optional<std::string> compressJpeg(const unsigned char* pixels, int width, int height, int pitch,
                                        int pixelFormat, double quality) {
  if (width < 1 || height < 1 || !std::isfinite(quality)) return std::nullopt;
  TurboJpeg jpeg;
  if (!jpeg.handle) return std::nullopt;
  int tjQuality = static_cast<int>(std::clamp(std::lround(quality * 100), 1L, 100L));
  int subsampling = quality >= 0.9 ? TJSAMP_444 : TJSAMP_420;
  unsigned long size = 0;
  if (tjCompress2(jpeg.handle, pixels, width, pitch, height, pixelFormat, &jpeg.output, &size, subsampling,
                  tjQuality, 0) != 0) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(jpeg.output), size);
}

// Bitmap pixels as bytes in memory order: B, G, R, A on little-endian machines.
constexpr int kBitmapPixelFormat = std::endian::native == std::endian::little ? TJPF_BGRX : TJPF_XRGB;

}  // namespace

std::optional<std::string> encodePng(const Bitmap& bitmap, const PngSettings& settings) {
  if (bitmap.width < 1 || bitmap.height < 1) return std::nullopt;
  return encodePngInBands(bitmap, settings, bandCount(bitmap, settings));
}

std::optional<std::string> encodeJpeg(const Bitmap& bitmap, double quality) {
  if (bitmap.width < 1 || bitmap.height < 1) return std::nullopt;
  bool opaque = std::all_of(bitmap.pixels.begin(), bitmap.pixels.end(),
                            [](std::uint32_t pixel) { return (pixel >> 24) == 0xFF; });
  if (opaque) {
    return compressJpeg(reinterpret_cast<const unsigned char*>(bitmap.pixels.data()), bitmap.width,
                        bitmap.height, bitmap.stride(), kBitmapPixelFormat, quality);
  }
  try {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(bitmap.width) * bitmap.height * 3);
    for (int y = 0; y < bitmap.height; ++y) {
      rowOnWhite(bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width, bitmap.width,
                 rgb.data() + static_cast<std::size_t>(y) * bitmap.width * 3);
    }
    return encodeJpegRgb(rgb.data(), bitmap.width, bitmap.height, quality);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<std::string> encodeJpegRgb(const std::uint8_t* rgb, int width, int height, double quality) {
  return compressJpeg(rgb, width, height, width * 3, TJPF_RGB, quality);
}

std::vector<std::uint8_t> resampleOnWhite(const Bitmap& bitmap, int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 255);
  if (bitmap.width < 1 || bitmap.height < 1) return rgb;
  Bitmap scaled;
  const Bitmap* source = &bitmap;
  if (width != bitmap.width || height != bitmap.height) {
    scaled = resampled(bitmap, width, height);
    source = &scaled;
  }
  for (int y = 0; y < height; ++y) {
    rowOnWhite(source->pixels.data() + static_cast<std::size_t>(y) * width, width,
               rgb.data() + static_cast<std::size_t>(y) * width * 3);
  }
  return rgb;
}

}  // namespace panelora
