// JPEG reading with libjpeg (libjpeg-turbo): scaled decoding for large
// images, EXIF orientation with libexif, embedded colour profiles converted to
// sRGB. libjpeg reports errors, and the warnings refused here, by longjmp to
// the setjmp in the function that called it; those functions hold no objects
// with destructors, so nothing is skipped. All state lives in JpegDecoder.
//
// Warnings: a file whose image data is all there decodes even if libjpeg
// warns about its wrapping (stray bytes between segments, as some cameras and
// editors write them). Warnings about the image data itself (premature end,
// corrupt entropy-coded data, a broken progression) refuse the file.
#include <libexif/exif-data.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <cstdlib>
#include <string>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "render/color_profile.h"
#include "render/image_decode.h"

namespace panelora {
namespace {

constexpr std::string_view kExifHeader{"Exif\0\0", 6};

// The libjpeg output colour space whose bytes read as 0xAARRGGBB native
// words; libjpeg fills the alpha byte with 0xFF.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr J_COLOR_SPACE kNativeArgbSpace = JCS_EXT_ARGB;
#else
constexpr J_COLOR_SPACE kNativeArgbSpace = JCS_EXT_BGRA;
#endif

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void jpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings after which the decoded picture is still exactly what was written.
bool harmlessWarning(int code) {
  switch (code) {
    case JWRN_EXTRANEOUS_DATA:  // stray bytes before a marker, skipped
    case JWRN_JFIF_MAJOR:       // unknown JFIF version in the APP0 header
    case JWRN_NOT_SEQUENTIAL:   // scan fields a sequential decoder does not use
    case JWRN_BOGUS_ICC:        // malformed profile segments: the picture counts as sRGB
      return true;
    default:  // premature end of data, corrupt entropy-coded data, bad progression, ...
      return false;
  }
}

// Levels below 0 are warnings, the others trace messages.
void jpegMessage(j_common_ptr info, int level) {
  if (level < 0 && !harmlessWarning(info->err->msg_code)) jpegError(info);
}
void jpegOutput(j_common_ptr) {}  // libjpeg would print to stderr

// Counts the scans and the blocks they cover as libjpeg reads them: it calls
// the monitor at least once per scan, after the scan's header is read (and
// once per output row, which changes nothing). Past a limit (see
// kMaxJpegScans), decoding stops with `refusal` set.
struct ScanMonitor {
  jpeg_progress_mgr pub{};  // first, so that libjpeg's pointer is this one's
  std::int64_t fileBytes = 0;
  int scans = 0;
  std::int64_t blocks = 0;
  DecodeRefusal::Reason refusal = DecodeRefusal::Reason::none;
};

void jpegProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(info);
  auto* monitor = reinterpret_cast<ScanMonitor*>(info->progress);
  // A single scan is read once, a row of blocks at a time, and every block
  // takes at least two bits of its data: it needs no allowance.
  if (cinfo->input_scan_number == monitor->scans || !jpeg_has_multiple_scans(cinfo)) return;
  monitor->scans = cinfo->input_scan_number;
  monitor->blocks += std::int64_t{cinfo->MCUs_per_row} * cinfo->MCU_rows_in_scan * cinfo->blocks_in_MCU;
  const std::int64_t bytesRead = monitor->fileBytes - static_cast<std::int64_t>(cinfo->src->bytes_in_buffer);
  const std::int64_t budget =
      std::min(kMaxJpegBlockScans, kJpegFreeBlockScans + kJpegBlockScansPerByte * bytesRead);
  if (monitor->scans > kMaxJpegScans)
    monitor->refusal = DecodeRefusal::Reason::tooManyScans;
  else if (monitor->blocks > budget)
    monitor->refusal = DecodeRefusal::Reason::tooMuchWork;
  if (monitor->refusal != DecodeRefusal::Reason::none) jpegError(info);
}

struct JpegDecoder {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  ScanMonitor progress;
  JOCTET* iccProfile = nullptr;  // malloc'ed by libjpeg
  unsigned int iccLength = 0;
  std::string_view exif;  // APP1 payload starting with "Exif\0\0", in libjpeg's memory
  ColorConversionRef conversion;
  std::vector<JSAMPLE> cmykRow;

  ~JpegDecoder() {
    jpeg_destroy_decompress(&info);  // also fine after a failed or missing create
    std::free(iccProfile);
  }
};

// Reads the markers up to the first scan. False for a file libjpeg refuses.
bool readHeader(JpegDecoder& d, const unsigned char* data, unsigned long size) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_create_decompress(&d.info);
  d.info.progress = &d.progress.pub;
  jpeg_mem_src(&d.info, data, size);
  jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);  // EXIF
  jpeg_save_markers(&d.info, JPEG_APP0 + 2, 0xFFFF);  // ICC profile
  if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return false;
  if (!jpeg_read_icc_profile(&d.info, &d.iccProfile, &d.iccLength)) d.iccLength = 0;
  for (jpeg_saved_marker_ptr m = d.info.marker_list; m; m = m->next) {
    std::string_view payload(reinterpret_cast<const char*>(m->data), m->data_length);
    if (m->marker == JPEG_APP0 + 1 && payload.starts_with(kExifHeader)) {
      d.exif = payload;
      break;
    }
  }
  return true;
}

// The bytes of the whole-image coefficient buffer libjpeg allocates when it
// starts decoding a file of several scans (progressive, or components in
// separate scans): 64 two-byte coefficients per block of every component, at
// full size whatever the output scale. 0 for a single-scan file, which is
// decoded a row of blocks at a time. -1 when libjpeg refuses the header.
std::int64_t coefficientBufferBytes(JpegDecoder& d) {
  if (setjmp(d.errors.jump)) return -1;
  if (!jpeg_has_multiple_scans(&d.info)) return 0;
  std::int64_t blocks = 0;
  for (int i = 0; i < d.info.num_components; ++i) {
    const jpeg_component_info& c = d.info.comp_info[i];
    auto roundedUp = [](std::int64_t value, std::int64_t multiple) {
      return multiple > 0 ? (value + multiple - 1) / multiple * multiple : value;
    };
    blocks += roundedUp(c.width_in_blocks, c.h_samp_factor) * roundedUp(c.height_in_blocks, c.v_samp_factor);
  }
  return blocks * DCTSIZE2 * static_cast<std::int64_t>(sizeof(JCOEF));
}

// Sets up decoding at 1/8 to 8/8 of the size, to `kNativeArgbSpace`, or to CMYK
// for CMYK files.
bool startDecoding(JpegDecoder& d, int scaleEighths, bool cmyk) {
  if (setjmp(d.errors.jump)) return false;
  d.info.scale_num = scaleEighths;
  d.info.scale_denom = 8;
  d.info.out_color_space = cmyk ? JCS_CMYK : kNativeArgbSpace;
  return jpeg_start_decompress(&d.info);
}

std::uint32_t opaque(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// CMYK samples to opaque RGB. Adobe files store CMYK inverted (255 = no
// ink); others store ink amounts.
void cmykToArgb(const JSAMPLE* in, std::uint32_t* out, int width, bool inverted) {
  for (int x = 0; x < width; ++x, in += 4) {
    std::uint32_t c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[x] = opaque((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
  }
}

// Reads every row, into `direct` (the decoder's output size, upright) or
// through `writer`, converting colours to sRGB on the way.
bool readRows(JpegDecoder& d, Bitmap* direct, ScaledBitmapWriter* writer) {
  if (setjmp(d.errors.jump)) return false;
  int width = static_cast<int>(d.info.output_width);
  bool cmyk = d.info.out_color_space == JCS_CMYK;
  while (d.info.output_scanline < d.info.output_height) {
    std::uint32_t* row = direct ? &direct->pixels[static_cast<std::size_t>(d.info.output_scanline) * width]
                                : writer->rowBuffer();
    JSAMPROW samples = cmyk ? d.cmykRow.data() : reinterpret_cast<JSAMPROW>(row);
    if (jpeg_read_scanlines(&d.info, &samples, 1) != 1) return false;
    if (cmyk) cmykToArgb(samples, row, width, d.info.saw_Adobe_marker);
    if (d.conversion) d.conversion->convert(row, static_cast<std::size_t>(width));
    if (writer) writer->pushRow();
  }
  jpeg_finish_decompress(&d.info);  // reads to the end, where truncation shows
  return true;
}

// nullptr, with the refusal described when the scan monitor stopped decoding.
BitmapRef refusedForWork(const JpegDecoder& d, DecodeRefusal* refusal) {
  if (d.progress.refusal == DecodeRefusal::Reason::none) return nullptr;
  refused(refusal, d.progress.refusal, d.info.image_width, d.info.image_height,
          d.info.progressive_mode ? "progressive JPEG" : "multi-scan JPEG");
  if (refusal) refusal->scans = d.progress.scans;
  return nullptr;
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

BitmapRef decodeJpeg(std::string_view bytes, std::int64_t bufferBudget, DecodeRefusal* refusal) {
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xD8)
    return nullptr;
  JpegDecoder d;
  d.info.err = jpeg_std_error(&d.errors.pub);
  d.errors.pub.error_exit = jpegError;
  d.errors.pub.emit_message = jpegMessage;
  d.errors.pub.output_message = jpegOutput;
  d.progress.pub.progress_monitor = jpegProgress;
  d.progress.fileBytes = static_cast<std::int64_t>(bytes.size());
  if (!readHeader(d, reinterpret_cast<const unsigned char*>(bytes.data()),
                  static_cast<unsigned long>(bytes.size())))
    return nullptr;
  // libjpeg's own limit on its large buffers, should the estimate below miss
  // one: it then fails (there is no backing store) instead of allocating.
  d.info.mem->max_memory_to_use = static_cast<long>(bufferBudget);
  int width = static_cast<int>(d.info.image_width);
  int height = static_cast<int>(d.info.image_height);
  if (width <= 0 || height <= 0) return nullptr;
  if (width > kMaxSourceSide || height > kMaxSourceSide ||
      static_cast<std::int64_t>(width) * height > kMaxSourcePixels)
    return refused(refusal, DecodeRefusal::Reason::tooManyPixels, width, height);
  std::int64_t coefficients = coefficientBufferBytes(d);
  if (coefficients < 0) return nullptr;
  if (coefficients > bufferBudget)
    return refused(refusal, DecodeRefusal::Reason::needsTooMuchMemory, width, height,
                   d.info.progressive_mode ? "progressive JPEG" : "multi-scan JPEG");

  // Decode at the smallest eighth of the size that keeps the longer side at
  // or above the cap, so that the final downscale has enough detail.
  int longer = std::max(width, height);
  int target = std::min(longer, kMaxDecodedSide);
  int eighths = 1;
  while ((static_cast<std::int64_t>(longer) * eighths + 7) / 8 < target) ++eighths;

  bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
  Orientation orientation = d.exif.empty() ? 1 : exifOrientation(d.exif);
  // CMYK files are converted naively, without their (CMYK) profile.
  if (!cmyk && d.iccLength > 0)
    d.conversion = srgbConversion({reinterpret_cast<const char*>(d.iccProfile), d.iccLength});
  // Every scan of a file of several is read here.
  if (!startDecoding(d, eighths, cmyk)) return refusedForWork(d, refusal);
  int scaledWidth = static_cast<int>(d.info.output_width);
  int scaledHeight = static_cast<int>(d.info.output_height);
  if (scaledWidth < 1 || scaledHeight < 1) return nullptr;
  Size capped = cappedSize(width, height);
  if (cmyk) d.cmykRow.resize(static_cast<std::size_t>(scaledWidth) * 4);

  // The usual case, an upright picture within the cap: the decoder writes the
  // bitmap's pixels itself (opaque, so premultiplied as they are).
  if (orientation == 1 && capped.width == scaledWidth && capped.height == scaledHeight) {
    auto bitmap = std::make_shared<Bitmap>(scaledWidth, scaledHeight, Bitmap::unset);
    if (!readRows(d, bitmap.get(), nullptr)) return refusedForWork(d, refusal);  // unless every row was read
    return bitmap;
  }
  ScaledBitmapWriter writer(scaledWidth, scaledHeight, capped.width, capped.height, orientation);
  if (!readRows(d, nullptr, &writer)) return refusedForWork(d, refusal);
  return writer.finish();
}

}  // namespace panelora
