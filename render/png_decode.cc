// PNG reading with libpng, and for the common screenshot formats a faster
// way to the pixels (see decodeWhole). libpng reads progressively: it is
// handed the chunks before the image data, then the image data a chunk at a
// time until it has every row, so that no more image data is inflated than
// the header declares (plus at most one row, after which libpng notices the
// surplus and skips the rest of the chunk uninflated); a few kilobytes that
// inflate to gigabytes after the last row cost nothing.
//
// libspng could take libpng's place, but it parses every text chunk (a
// large or malformed compressed one refuses the whole image), leaves the CRC
// of the chunk the image data ends in unchecked, and cuts 16-bit samples to
// 8 bits where libpng rounds them.
//
// Errors inside libpng come back by longjmp to the setjmp in the function
// that called it; those functions hold no objects with destructors, so
// nothing is skipped. All state lives in PngDecoder.
#include "render/png_decode.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "base/work_pool.h"
#include "render/color_profile.h"
#include "render/image_decode.h"

namespace panelora {
namespace {

void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

struct PngDecoder {
  WorkPool* work = nullptr;  // finishes rows in parts, when given
  png_structp png = nullptr;
  png_infop info = nullptr;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;

  bool headerRead = false;  // the info callback has set up the transformations
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int passes = 1;
  int bitDepth = 0;
  int colorType = 0;
  bool hasTransparentColor = false;  // a tRNS chunk
  bool hasAlpha = true;              // false: every pixel comes out opaque
  Orientation orientation = 1;
  std::string_view iccProfile;    // embedded profile, owned by `info`
  ColorConversionRef conversion;  // to sRGB; nullptr to keep the pixels as they are
  std::unique_ptr<ScaledBitmapWriter> writer;
  PixelBuffer wholeImage;  // interlaced images only; every pixel is set by the time the last pass is in
  std::vector<png_bytep> rowPointers;

  ~PngDecoder() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Premultiplies one row in place (libpng gives straight alpha).
void premultiply(std::uint32_t* row, png_uint_32 width) {
  for (png_uint_32 x = 0; x < width; ++x) {
    std::uint32_t p = row[x];
    std::uint32_t a = p >> 24;
    if (a == 255) continue;
    auto scale = [a](std::uint32_t c) {
      std::uint32_t t = c * a + 128;
      return (t + (t >> 8)) >> 8;
    };
    row[x] = a << 24 | scale((p >> 16) & 0xFF) << 16 | scale((p >> 8) & 0xFF) << 8 | scale(p & 0xFF);
  }
}

// Converts one row to sRGB where the file asks for it, then premultiplies it.
void finishRow(const PngDecoder& d, std::uint32_t* row) {
  if (d.conversion) d.conversion->convert(row, d.width);
  if (d.hasAlpha) premultiply(row, d.width);
}

std::uint32_t bigEndian32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
         std::uint32_t{bytes[3]};
}

// Whether the chunk whose length field is at `header` (and which fits in the
// file) has the CRC it should. Always true in fuzzing builds, where libpng
// is told to ignore CRCs too: a fuzzer's mutations would almost never match.
bool crcMatches(const unsigned char* header) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  (void)header;
  return true;
#else
  std::uint32_t length = bigEndian32(header);
  return libdeflate_crc32(0, header + 4, std::size_t{length} + 4) == bigEndian32(header + 8 + length);
#endif
}

// What decodePng reads itself from the chunks before the image data.
struct HeaderChunks {
  // Where the first IDAT chunk's data begins (after its length and type); 0
  // when there is none or a chunk before it does not fit in the file.
  std::size_t imageData = 0;
  // The first eXIf chunk's data (libpng reads it only when it reads a file
  // whole, not progressively); a chunk that fails its CRC does not count.
  std::string_view exif;
};

// libpng gives an ancillary chunk (eXIf, say) the memory its length field
// asks for before reading it, so a few hundred bytes could make it allocate
// a gigabyte; a chunk longer than what is left of the file is refused here
// first.
HeaderChunks headerChunks(const unsigned char* data, std::size_t size) {
  HeaderChunks chunks;
  std::size_t position = 8;  // after the signature
  while (size - position >= 8) {
    const unsigned char* header = data + position;
    std::uint32_t length = bigEndian32(header);
    if (std::memcmp(header + 4, "IDAT", 4) == 0) {
      chunks.imageData = position + 8;
      return chunks;
    }
    if (length > size - position - 8 || size - position - 8 - length < 4) return {};  // data, CRC
    if (std::memcmp(header + 4, "eXIf", 4) == 0 && chunks.exif.empty() && crcMatches(header))
      chunks.exif = {reinterpret_cast<const char*>(header + 8), length};
    position += std::size_t{length} + 12;
  }
  return {};
}

// The image data the header declares: every row of every pass (one for a
// plain image, seven for Adam7, the empty ones left out) with its filter
// byte, at the file's own bit depth and channels.
std::uint64_t declaredImageBytes(const PngDecoder& d) {
  const int channels = d.colorType == PNG_COLOR_TYPE_RGB          ? 3
                       : d.colorType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                       : d.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
  auto passBytes = [&](std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return std::uint64_t{0};
    return height * (1 + (width * channels * d.bitDepth + 7) / 8);
  };
  if (d.passes == 1) return passBytes(d.width, d.height);
  const int xStart[] = {0, 4, 0, 2, 0, 1, 0}, xStep[] = {8, 8, 4, 4, 2, 2, 1};
  const int yStart[] = {0, 0, 4, 0, 2, 0, 1}, yStep[] = {8, 8, 8, 4, 4, 2, 2};
  std::uint64_t total = 0;
  for (int pass = 0; pass < 7; ++pass)
    total += passBytes((d.width + xStep[pass] - 1 - xStart[pass]) / xStep[pass],
                       (d.height + yStep[pass] - 1 - yStart[pass]) / yStep[pass]);
  return total;
}

// Deflate turns two bits at the least into a 258-byte match: no data
// inflates more than 1032-fold.
constexpr std::uint64_t kMaxInflation = 1032;

// Whether libpng has had every row of the image: the row counter has passed
// the last row, or for an interlaced image the pass counter the last pass.
bool rowsComplete(const PngDecoder& d) {
  return d.passes > 1 ? png_get_current_pass_number(d.png) >= 7
                      : png_get_current_row_number(d.png) >= d.height;
}

// libpng's info callback, called when it reaches the first IDAT chunk: reads
// the header and sets up the conversion to 8-bit premultiplied-ready ARGB32
// in native order. A bad or refused image stops libpng.
void onHeader(png_structp png, png_infop) {
  auto& d = *static_cast<PngDecoder*>(png_get_progressive_ptr(png));
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(d.png, d.info, &d.width, &d.height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  d.bitDepth = bitDepth;
  d.colorType = colorType;
  d.hasTransparentColor = png_get_valid(d.png, d.info, PNG_INFO_tRNS) != 0;
  if (d.width == 0 || d.height == 0) png_error(png, "no pixels");
  if (static_cast<std::int64_t>(d.width) * d.height > kMaxSourcePixels) png_error(png, "too many pixels");

  png_set_expand(d.png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  if (bitDepth == 16) png_set_scale_16(d.png);
  if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(d.png);
  const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || d.hasTransparentColor;
  d.hasAlpha = hasAlpha;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  if (hasAlpha)
    png_set_swap_alpha(d.png);  // RGBA to ARGB
  else
    png_set_filler(d.png, 0xFF, PNG_FILLER_BEFORE);
#else
  png_set_bgr(d.png);  // BGRA bytes are 0xAARRGGBB on little-endian machines
  if (!hasAlpha) png_set_filler(d.png, 0xFF, PNG_FILLER_AFTER);
#endif
  d.passes = png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  if (png_get_rowbytes(d.png, d.info) != static_cast<png_size_t>(d.width) * 4) png_error(png, "row size");

  // An sRGB chunk means sRGB whatever else the file holds (libpng keeps only
  // the first of sRGB and iCCP anyway). libpng drops profiles that fail its
  // checks, with a warning: those images count as sRGB too.
  png_charp profileName = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  if (!png_get_valid(d.png, d.info, PNG_INFO_sRGB) &&
      png_get_iCCP(d.png, d.info, &profileName, &compression, &profile, &profileLength) && profile)
    d.iccProfile = {reinterpret_cast<const char*>(profile), profileLength};

  d.headerRead = true;
}

// The writer that scales and turns the rows into the bitmap.
std::unique_ptr<ScaledBitmapWriter> makeWriter(const PngDecoder& d) {
  Size target = cappedSize(static_cast<int>(d.width), static_cast<int>(d.height));
  return std::make_unique<ScaledBitmapWriter>(d.width, d.height, target.width, target.height, d.orientation);
}

// libpng's row callback: a non-interlaced image's rows go to the writer as
// they come; an interlaced image's passes are combined in the whole image.
void onRow(png_structp png, png_bytep row, png_uint_32 y, int) {
  auto& d = *static_cast<PngDecoder*>(png_get_progressive_ptr(png));
  if (!row || y >= d.height) return;
  if (d.passes > 1) {
    png_progressive_combine_row(png, d.rowPointers[y], row);
    return;
  }
  if (!d.writer) {
    // Made with the first row: its filter taps take a while for a long side,
    // which a file that has no row to give should not cost. An exception
    // must not cross libpng's frames.
    bool made = false;
    try {
      made = (d.writer = makeWriter(d)) != nullptr;
    } catch (const std::exception&) {
    }
    if (!made) png_error(png, "out of memory");
  }
  std::uint32_t* pixels = d.writer->rowBuffer();
  std::memcpy(pixels, row, static_cast<std::size_t>(d.width) * 4);
  finishRow(d, pixels);
  d.writer->pushRow();
}

// Creates the reader with its limits and callbacks.
bool startReader(PngDecoder& d) {
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!d.png) return false;
  d.info = png_create_info_struct(d.png);
  if (!d.info) return false;
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_set_progressive_read_fn(d.png, &d, onHeader, onRow, nullptr);
  png_set_user_limits(d.png, kMaxSourceSide, kMaxSourceSide);
  // Text is never shown: it is skipped unread, and compressed text is never inflated.
  static const png_byte kIgnored[] = "tEXt\0zTXt\0iTXt\0sPLT";
  png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, kIgnored, 4);
#ifdef PNG_IGNORE_ADLER32
  // Every chunk's CRC is still checked, the image data's included; the
  // zlib checksum over the same bytes adds nothing but time.
  png_set_option(d.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // A fuzzer's mutations would almost never get past the CRCs.
  png_set_crc_action(d.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
  return true;
}

// Hands libpng the file up to the first image data: it reads every chunk
// before it and calls onHeader. False for a bad or refused image.
bool readHeader(PngDecoder& d) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_process_data(d.png, d.info, const_cast<png_bytep>(d.data), d.position);
  return d.headerRead;
}

// ---- 8-bit RGB and RGBA without interlacing, inflated in one go ----
//
// zlib's streaming inflate is slow on the long repeats that screenshots are
// made of (21 ms for a phone screenshot whose data libdeflate inflates in
// 2 ms), and so is every reader built on it: libspng takes 33 ms for the
// benchmark's screenshot where this way takes 14 ms, and a one-shot export
// a fifth longer. For these formats, at full size and upright, the image
// data is gathered from the IDAT chunks (each one's CRC checked), inflated
// at once into the end of the bitmap's own pixel buffer, which holds it with
// a byte a row to spare, and the rows are then unfiltered and widened from
// the top: each row's pixels end before the next row's data begins, so
// nothing is overwritten before it is read, and no buffer as large as the
// image is needed besides the bitmap.

std::uint8_t paeth(int left, int above, int upperLeft) {
  int p = left + above - upperLeft;
  int pa = std::abs(p - left), pb = std::abs(p - above), pc = std::abs(p - upperLeft);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(left);
  return static_cast<std::uint8_t>(pb <= pc ? above : upperLeft);
}

// Undoes a row's filter: `row` gets the unfiltered bytes of `filtered`;
// `above` is the previous row unfiltered (zeros for the first). False for an
// unknown filter type. The pixel to the left is kept in registers: reading
// it back from the row just written would make every byte wait for the store
// before it.
template <int bpp>
bool unfilterRow(int type, std::uint8_t* __restrict row, const std::uint8_t* __restrict filtered,
                 const std::uint8_t* __restrict above, std::size_t bytes) {
  switch (type) {
    case 0:
      std::memcpy(row, filtered, bytes);
      return true;
    case 1: {
      std::uint8_t left[bpp] = {};
      for (std::size_t i = 0; i < bytes; i += bpp)
        for (int c = 0; c < bpp; ++c)
          row[i + c] = left[c] = static_cast<std::uint8_t>(filtered[i + c] + left[c]);
      return true;
    }
    case 2: {
      // Sixteen bytes at a time: the compiler does not vectorise this loop by itself.
      typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
      std::size_t i = 0;
      for (; i + 16 <= bytes; i += 16) {
        Bytes16 a, b;
        std::memcpy(&a, filtered + i, 16);
        std::memcpy(&b, above + i, 16);
        a += b;
        std::memcpy(row + i, &a, 16);
      }
      for (; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(filtered[i] + above[i]);
      return true;
    }
    case 3: {
      std::uint8_t left[bpp] = {};
      for (std::size_t i = 0; i < bytes; i += bpp)
        for (int c = 0; c < bpp; ++c)
          row[i + c] = left[c] = static_cast<std::uint8_t>(filtered[i + c] + ((left[c] + above[i + c]) >> 1));
      return true;
    }
    case 4: {
      std::uint8_t left[bpp] = {}, upperLeft[bpp] = {};
      for (std::size_t i = 0; i < bytes; i += bpp)
        for (int c = 0; c < bpp; ++c) {
          std::uint8_t up = above[i + c];
          row[i + c] = left[c] =
              static_cast<std::uint8_t>(filtered[i + c] + paeth(left[c], up, upperLeft[c]));
          upperLeft[c] = up;
        }
      return true;
    }
    default:
      return false;
  }
}

bool unfilter(int type, std::uint8_t* row, const std::uint8_t* filtered, const std::uint8_t* above,
              std::size_t bytes, int bpp) {
  return bpp == 4 ? unfilterRow<4>(type, row, filtered, above, bytes)
                  : unfilterRow<3>(type, row, filtered, above, bytes);
}

// The image data: the IDAT chunks' contents from `position`, where the first
// IDAT's data begins; nothing when a chunk is cut short or fails its CRC
// (not checked in fuzzing builds).
std::optional<std::vector<std::string_view>> imageData(const unsigned char* data, std::size_t size,
                                                       std::size_t position) {
  std::size_t header = position - 8;  // the first IDAT's length and type
  std::vector<std::string_view> parts;
  while (size - header >= 12 && std::memcmp(data + header + 4, "IDAT", 4) == 0) {
    std::uint32_t length = bigEndian32(data + header);
    if (length > size - header - 12) return std::nullopt;
    if (!crcMatches(data + header)) return std::nullopt;
    parts.emplace_back(reinterpret_cast<const char*>(data + header + 8), length);
    header += std::size_t{length} + 12;
  }
  return parts;
}

// The whole image by the way above, or nullptr when it does not apply or
// the data is not as expected (the caller then reads it with libpng, which
// gives the verdict on damaged data). libdeflate inflates into exactly the
// declared rows: data that would go past them fails here, unread beyond.
BitmapRef decodeWhole(const PngDecoder& d) {
  const bool rgba = d.colorType == PNG_COLOR_TYPE_RGB_ALPHA;
  if (d.bitDepth != 8 || !(rgba || d.colorType == PNG_COLOR_TYPE_RGB) || d.hasTransparentColor ||
      d.passes != 1 || d.orientation != 1 || d.position < 16 ||
      std::memcmp(d.data + d.position - 4, "IDAT", 4) != 0)
    return nullptr;
  const int width = static_cast<int>(d.width), height = static_cast<int>(d.height);
  if (Size capped = cappedSize(width, height); capped.width != width || capped.height != height)
    return nullptr;

  std::optional<std::vector<std::string_view>> chunks = imageData(d.data, d.size, d.position);
  if (!chunks || chunks->empty()) return nullptr;

  const int bpp = rgba ? 4 : 3;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
  const std::size_t pixelCount = static_cast<std::size_t>(width) * height;
  const std::size_t filteredBytes = static_cast<std::size_t>(height) * (rowBytes + 1);
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = width;
  bitmap->height = height;
  // Room for the filtered rows at the end: RGB takes less than the pixels,
  // RGBA a byte a row more.
  bitmap->pixels.resize(std::max(pixelCount, (filteredBytes + 3) / 4));
  auto* buffer = reinterpret_cast<std::uint8_t*>(bitmap->pixels.data());
  std::uint8_t* filtered = buffer + bitmap->pixels.size() * 4 - filteredBytes;

  // Data in several chunks is inflated from one piece: put together before
  // the inflated data's place in the bitmap when it fits there (RGB leaves
  // room), which touches no memory that the pixels will not, else apart.
  std::string joined;
  std::string_view compressed = chunks->front();
  if (chunks->size() > 1) {
    std::size_t total = 0;
    for (std::string_view part : *chunks) total += part.size();
    std::uint8_t* to = nullptr;
    if (total <= static_cast<std::size_t>(filtered - buffer)) {
      to = buffer;
    } else {
      joined.resize(total);
      to = reinterpret_cast<std::uint8_t*>(joined.data());
    }
    compressed = {reinterpret_cast<const char*>(to), total};
    for (std::string_view part : *chunks) to = std::copy(part.begin(), part.end(), to);
  }

  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (!inflater) return nullptr;
  std::size_t inflated = 0;
  libdeflate_result result = libdeflate_zlib_decompress(inflater, compressed.data(), compressed.size(),
                                                        filtered, filteredBytes, &inflated);
  libdeflate_free_decompressor(inflater);
  if (result != LIBDEFLATE_SUCCESS || inflated != filteredBytes) return nullptr;

  // A byte to spare after each row: an RGB pixel is read as four bytes.
  std::vector<std::uint8_t> above(rowBytes + 1, 0), row(rowBytes + 1, 0);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* source = filtered + static_cast<std::size_t>(y) * (rowBytes + 1);
    // Into a row of its own: the pixels of this row may overwrite its data.
    if (!unfilter(source[0], row.data(), source + 1, above.data(), rowBytes, bpp)) return nullptr;
    std::uint32_t* pixels = bitmap->pixels.data() + static_cast<std::size_t>(y) * width;
    const std::uint8_t* p = row.data();
    // R, G, B(, A) in memory to 0xAARRGGBB: read as one word, bytes in
    // big-endian order, then turned a byte to the right.
    auto bigEndianWord = [](const std::uint8_t* bytes) {
      std::uint32_t word;
      std::memcpy(&word, bytes, 4);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
      return word;
    };
    if (rgba) {
      for (int x = 0; x < width; ++x, p += 4) pixels[x] = std::rotr(bigEndianWord(p), 8);
    } else {
      for (int x = 0; x < width; ++x, p += 3) pixels[x] = 0xFF000000u | bigEndianWord(p) >> 8;
    }
    std::swap(row, above);
  }
  // Converting colours (a phone's Display P3, say) and premultiplying take
  // longer than all of the above: the rows are finished in parts, on the
  // pool's free threads.
  if (d.conversion || d.hasAlpha) {
    const std::size_t parts =
        std::min<std::size_t>(partWorkers(d.work), static_cast<std::size_t>(height / 64 + 1));
    runParts(d.work, parts, [&](std::size_t part) {
      for (int y = partStart(height, part, parts); y < partStart(height, part + 1, parts); ++y)
        finishRow(d, bitmap->pixels.data() + static_cast<std::size_t>(y) * width);
    });
  }
  bitmap->pixels.resize(pixelCount);
  return bitmap;
}

// Hands libpng the image data chunk by chunk until it has every row. What
// follows that chunk is not its concern: neither data past the last row in
// later chunks nor what comes after them is read. In the chunk with the
// last row, libpng inflates at most one row more, then notices the surplus
// and only checks the rest against the CRC.
bool readRows(PngDecoder& d) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  std::size_t header = d.position - 8;  // the first IDAT's, already read by libpng
  std::size_t from = d.position;
  while (!rowsComplete(d)) {
    if (d.size - header < 12 || std::memcmp(d.data + header + 4, "IDAT", 4) != 0) return false;
    std::uint32_t length = bigEndian32(d.data + header);
    if (length > d.size - header - 12) return false;  // cut short, its CRC missing
    const std::size_t end = header + 12 + length;
    png_process_data(d.png, d.info, const_cast<png_bytep>(d.data + from), end - from);
    header = from = end;
  }
  return true;
}

}  // namespace

BitmapRef decodePngWith(PngReader reader, std::string_view bytes, std::int64_t bufferBudget,
                        DecodeRefusal* refusal, WorkPool* work) {
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
    return nullptr;
  PngDecoder d;
  d.work = work;
  d.data = reinterpret_cast<const unsigned char*>(bytes.data());
  // The declared size, read before libpng sees the file (libpng refuses
  // sides beyond its limit without saying which).
  if (bytes.size() >= 24 && std::memcmp(d.data + 12, "IHDR", 4) == 0) {
    std::int64_t width = bigEndian32(d.data + 16), height = bigEndian32(d.data + 20);
    if (width > kMaxSourceSide || height > kMaxSourceSide || width * height > kMaxSourcePixels)
      return refused(refusal, DecodeRefusal::Reason::tooManyPixels, width, height);
  }
  const HeaderChunks chunks = headerChunks(d.data, bytes.size());
  if (chunks.imageData == 0) return nullptr;
  d.position = chunks.imageData;
  if (!chunks.exif.empty()) d.orientation = exifOrientation(chunks.exif);
  d.size = bytes.size();
  if (!startReader(d) || !readHeader(d)) return nullptr;
  d.conversion = srgbConversion(d.iccProfile);

  // An interlaced image is read whole (4 bytes a pixel) before any row is final.
  if (d.passes > 1 && std::int64_t{4} * d.width * d.height > bufferBudget)
    return refused(refusal, DecodeRefusal::Reason::needsTooMuchMemory, d.width, d.height, "interlaced PNG");
  // A file too short to hold the declared rows, however well compressed,
  // is refused before anything the size of the image is allocated.
  if (declaredImageBytes(d) / kMaxInflation > d.size - d.position) return nullptr;
  if (reader == PngReader::fastest)
    if (BitmapRef whole = decodeWhole(d)) return whole;
  if (d.passes > 1) {
    d.wholeImage.resize(static_cast<std::size_t>(d.width) * d.height);
    d.rowPointers.resize(d.height);
    for (png_uint_32 y = 0; y < d.height; ++y)
      d.rowPointers[y] = reinterpret_cast<png_bytep>(&d.wholeImage[static_cast<std::size_t>(y) * d.width]);
  }
  if (!readRows(d)) return nullptr;
  if (d.passes > 1) {
    d.writer = makeWriter(d);
    for (png_uint_32 y = 0; y < d.height; ++y) {
      std::uint32_t* row = d.writer->rowBuffer();
      std::memcpy(row, d.rowPointers[y], static_cast<std::size_t>(d.width) * 4);
      finishRow(d, row);
      d.writer->pushRow();
    }
  }
  // The image data is complete; what follows it (IEND, text chunks) is not needed.
  return d.writer ? d.writer->finish() : nullptr;
}

BitmapRef decodePng(std::string_view bytes, std::int64_t bufferBudget, DecodeRefusal* refusal,
                    WorkPool* work) {
  return decodePngWith(PngReader::fastest, bytes, bufferBudget, refusal, work);
}

}  // namespace panelora
