// JPEG reading with the turbojpeg API, scaled decoding for large images, and
// EXIF orientation with libexif.
#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "render/image_decode.h"

namespace panelora {
namespace {

constexpr std::string_view kExifHeader{"Exif\0\0", 6};

// The turbojpeg pixel format whose bytes read as 0xAARRGGBB native words;
// the decoder fills the alpha byte with 0xFF.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr int kNativeArgbFormat = TJPF_ARGB;
#else
constexpr int kNativeArgbFormat = TJPF_BGRA;
#endif

// What the markers before the image data say.
struct JpegMarkers {
  std::string_view exif;  // APP1 payload starting with "Exif\0\0", or empty
  bool adobe = false;     // APP14 "Adobe": CMYK samples are stored inverted
};

JpegMarkers scanMarkers(std::string_view bytes) {
  JpegMarkers found;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t pos = 2;  // after SOI
  while (pos + 4 <= bytes.size() && byte(pos) == 0xFF) {
    unsigned marker = byte(pos + 1);
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      pos += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // start of scan, end of image
    std::size_t length = static_cast<std::size_t>(byte(pos + 2)) << 8 | byte(pos + 3);
    if (length < 2 || pos + 2 + length > bytes.size()) break;
    std::string_view payload = bytes.substr(pos + 4, length - 2);
    if (marker == 0xE1 && found.exif.empty() && payload.starts_with(kExifHeader)) found.exif = payload;
    if (marker == 0xEE && payload.starts_with("Adobe")) found.adobe = true;
    pos += 2 + length;
  }
  return found;
}

struct TurboHandle {
  tjhandle handle = tjInitDecompress();
  ~TurboHandle() {
    if (handle) tjDestroy(handle);
  }
};

// The smallest scaling factor (at most 1) that keeps the longer side at or
// above the cap, so that the final downscale has enough detail to work with.
tjscalingfactor decodeScale(int longerSide) {
  tjscalingfactor best{1, 1};
  int target = std::min(longerSide, kMaxDecodedSide);
  int bestSide = longerSide;
  int count = 0;
  tjscalingfactor* factors = tjGetScalingFactors(&count);
  for (int i = 0; factors && i < count; ++i) {
    const tjscalingfactor& f = factors[i];
    if (f.num > f.denom) continue;
    int side = TJSCALED(longerSide, f);
    if (side >= target && side < bestSide) {
      best = f;
      bestSide = side;
    }
  }
  return best;
}

std::uint32_t opaque(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0xFF000000u | r << 16 | g << 8 | b;
}

}  // namespace

Orientation exifOrientation(std::string_view exif) {
  std::string data;
  if (exif.starts_with(kExifHeader)) {
    data = exif;
  } else if (exif.starts_with(std::string_view("II*\0", 4)) ||
             exif.starts_with(std::string_view("MM\0*", 4))) {
    data = std::string(kExifHeader) + std::string(exif);
  } else {
    return 1;
  }
  ExifData* ed = exif_data_new();
  if (!ed) return 1;
  // Read the tags as stored: clear every option (libexif would otherwise add
  // and "repair" tags on load), then keep only the skipping of unknown tags.
  exif_data_unset_option(ed, static_cast<ExifDataOption>(~0u));
  exif_data_set_option(ed, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_load_data(ed, reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<unsigned>(data.size()));
  int value = 1;
  ExifEntry* entry = exif_content_get_entry(ed->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2 &&
      entry->data)
    value = exif_get_short(entry->data, exif_data_get_byte_order(ed));
  exif_data_unref(ed);
  return value >= 1 && value <= 8 ? value : 1;
}

BitmapRef decodeJpeg(std::string_view bytes) {
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xD8)
    return nullptr;
  TurboHandle tj;
  if (!tj.handle) return nullptr;
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  auto size = static_cast<unsigned long>(bytes.size());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.handle, data, size, &width, &height, &subsampling, &colorspace) != 0)
    return nullptr;
  if (width <= 0 || height <= 0 || width > kMaxSourceSide || height > kMaxSourceSide) return nullptr;
  if (static_cast<std::int64_t>(width) * height > kMaxSourcePixels) return nullptr;

  tjscalingfactor scale = decodeScale(std::max(width, height));
  int scaledWidth = TJSCALED(width, scale);
  int scaledHeight = TJSCALED(height, scale);
  if (static_cast<std::int64_t>(scaledWidth) * scaledHeight > kMaxBufferPixels) return nullptr;

  bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
  JpegMarkers markers = scanMarkers(bytes);
  Orientation orientation = markers.exif.empty() ? 1 : exifOrientation(markers.exif);
  Size target = cappedSize(width, height);

  // The usual case, an upright picture within the cap: the decoder writes the
  // bitmap's pixels itself (opaque, so premultiplied as they are).
  if (!cmyk && orientation == 1 && target.width == width && target.height == height) {
    auto bitmap = std::make_shared<Bitmap>(width, height);
    if (tjDecompress2(tj.handle, data, size, reinterpret_cast<unsigned char*>(bitmap->pixels.data()), width,
                      bitmap->stride(), height, kNativeArgbFormat, flags) != 0)
      return nullptr;
    return bitmap;
  }

  int format = colorspace == TJCS_GRAY ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
  int channels = tjPixelSize[format];
  // Left uninitialised: the decoder writes every sample.
  std::unique_ptr<unsigned char[]> pixels(
      new unsigned char[static_cast<std::size_t>(scaledWidth) * scaledHeight * channels]);
  if (tjDecompress2(tj.handle, data, size, pixels.get(), scaledWidth, scaledWidth * channels, scaledHeight,
                    format, flags) != 0)
    return nullptr;

  ScaledBitmapWriter writer(scaledWidth, scaledHeight, target.width, target.height, orientation);
  for (int y = 0; y < scaledHeight; ++y) {
    const unsigned char* in = &pixels[static_cast<std::size_t>(y) * scaledWidth * channels];
    std::uint32_t* out = writer.rowBuffer();
    for (int x = 0; x < scaledWidth; ++x, in += channels) {
      if (format == TJPF_GRAY) {
        out[x] = opaque(in[0], in[0], in[0]);
      } else if (format == TJPF_RGB) {
        out[x] = opaque(in[0], in[1], in[2]);
      } else {
        // Adobe files store CMYK inverted (255 = no ink); others store ink amounts.
        std::uint32_t c = in[0], m = in[1], yellow = in[2], k = in[3];
        if (!markers.adobe) {
          c = 255 - c;
          m = 255 - m;
          yellow = 255 - yellow;
          k = 255 - k;
        }
        out[x] = opaque((c * k + 127) / 255, (m * k + 127) / 255, (yellow * k + 127) / 255);
      }
    }
    writer.pushRow();
  }
  return writer.finish();
}

}  // namespace panelora
