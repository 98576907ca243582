// Decoding image files: decodeImage, the entry point, with what it says of
// an image it refuses; then the pieces behind it (the PNG and JPEG readers,
// EXIF orientation, and the scaler that turns decoded rows into the final
// upright, size-capped bitmap), which are internal to render/.
//
// Image files are outside input. Every reader checks the image's declared
// size against the limits below before allocating anything proportional to
// it, and reports failure by returning nullptr, never by aborting.
// Pure functions; safe to call from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/work_pool.h"
#include "render/bitmap.h"

namespace panelora {

// PNG or JPEG bytes to an upright bitmap (EXIF orientation applied, for
// JPEG and for a PNG eXIf chunk placed before the image data), the longer
// side capped at kMaxDecodedSide keeping proportions (large JPEGs are
// decoded at a reduced scale first, then filtered down to the cap). An
// animated PNG gives its default image. nullptr when the bytes are not a
// decodable image: also for truncated or damaged image data, and for sizes
// beyond the limits below, which are refused before anything is allocated.
// Never aborts, never writes to standard error. Parts of the work run on
// `work` when given.
//
// When the image is refused for its size, for the memory decoding it would
// take, or for the work its scans ask for, and `refusal` is given, it says so.
struct DecodeRefusal {
  enum class Reason { none, tooManyPixels, needsTooMuchMemory, tooManyScans, tooMuchWork };
  Reason reason = Reason::none;
  std::int64_t width = 0;
  std::int64_t height = 0;
  const char* kind = "";  // "progressive JPEG", "interlaced PNG", ...; not for tooManyPixels
  int scans = 0;          // for tooManyScans and tooMuchWork: the scans read until refused
};
BitmapRef decodeImage(std::string_view bytes, DecodeRefusal* refusal = nullptr, WorkPool* work = nullptr);

// What to tell the user about an image file that decodeImage refused, named
// `fileName`: the size or memory limit it exceeds (with the way out), or
// "<file name> is not a PNG or JPEG image." for every other failure.
std::string undecodableImageMessage(std::string_view fileName, const DecodeRefusal& refusal);

// ---- The pieces behind decodeImage ----

// Decoded images are scaled down so that their longer side is at most this.
inline constexpr int kMaxDecodedSide = 8192;
// Images with a side longer than this, or more pixels than kMaxSourcePixels,
// are refused: they cannot be sensible app screenshots or backgrounds, and
// decoding them would cost seconds of work.
inline constexpr std::int64_t kMaxSourceSide = 65535;
inline constexpr std::int64_t kMaxSourcePixels = std::int64_t{1} << 28;  // about 268 million
// The memory budget of one decoding, besides the bitmap it produces: the
// whole-image buffer an interlaced PNG needs, the coefficients a progressive
// (or otherwise multi-scan) JPEG keeps, and everything else libjpeg allocates.
// An image that needs more is refused before the buffer is allocated, so one
// import or drawing stays well under a gigabyte: at most this plus a bitmap
// of kMaxDecodedSide squared (256 MiB).
inline constexpr std::int64_t kMaxDecodeBufferBytes = std::int64_t{256} << 20;
// A JPEG of several scans (progressive, or components in separate scans) is
// decoded scan by scan, each a pass over the 8 x 8 blocks it covers, and a
// scan of a few bytes can cover a whole image (in runs of empty blocks).
// Files with more scans than kMaxJpegScans are refused, and so are files
// whose scans, counted as each one starts, cover more blocks in all than
// kJpegFreeBlockScans plus kJpegBlockScansPerByte for every byte read so far,
// or than kMaxJpegBlockScans. The allowance without data covers any first
// scan within the memory budget above (at most 2^21 blocks, at 128 bytes
// each); every scan of DC values then takes a bit a block at least, which
// pays for 8 more passes over all blocks: a usual progression covers each
// block ten to twenty times, and needs no more. Each block of a scan takes
// about 16 ns, so these limits stop a file after 70 ms plus a microsecond
// for each of its bytes, two seconds at most.
inline constexpr int kMaxJpegScans = 500;
inline constexpr std::int64_t kJpegFreeBlockScans = std::int64_t{1} << 22;
inline constexpr std::int64_t kJpegBlockScansPerByte = 64;
inline constexpr std::int64_t kMaxJpegBlockScans = std::int64_t{1} << 27;

// EXIF orientation values 1 to 8 (1 = upright, 6 = turn 90° clockwise to
// view, 8 = turn 90° counter-clockwise, 2/4/5/7 mirrored variants).
using Orientation = int;

// Width and height after scaling down to the cap, keeping proportions (at
// least 1 × 1). Sizes within the cap come back unchanged.
struct Size {
  int width;
  int height;
};
Size cappedSize(int width, int height, int maxSide = kMaxDecodedSide);

// Orientation from an EXIF block: either an APP1 payload starting with
// "Exif\0\0" or bare TIFF data ("II*\0" / "MM\0*", as a PNG eXIf chunk holds).
// 1 when there is no valid orientation tag.
Orientation exifOrientation(std::string_view exif);

// Receives an image's rows top to bottom, as premultiplied ARGB32, and
// produces the bitmap scaled to (targetWidth, targetHeight) with the area
// filter of render/resample.h (copied unchanged when the sizes match), then
// turned upright by `orientation` (so for orientations 5 to 8 the result's
// width and height are swapped). Works row by row: it keeps a few rows of
// sums, never the source.
class ScaledBitmapWriter {
 public:
  // REQUIRES: all sizes >= 1, targets not larger than the source.
  ScaledBitmapWriter(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight,
                     Orientation orientation);
  ~ScaledBitmapWriter();
  ScaledBitmapWriter(const ScaledBitmapWriter&) = delete;
  ScaledBitmapWriter& operator=(const ScaledBitmapWriter&) = delete;

  // A buffer of sourceWidth pixels to fill before calling pushRow().
  std::uint32_t* rowBuffer();
  // Takes the row in rowBuffer() as the next source row.
  void pushRow();
  // The finished bitmap; nullptr unless exactly sourceHeight rows were pushed.
  BitmapRef finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Describes a refusal in `*refusal`, when given, for a decoder to return
// nullptr with.
inline BitmapRef refused(DecodeRefusal* refusal, DecodeRefusal::Reason reason, std::int64_t width,
                         std::int64_t height, const char* kind = "") {
  if (refusal) *refusal = DecodeRefusal{reason, width, height, kind};
  return nullptr;
}

// nullptr when the bytes are not a PNG (or JPEG) this program can read, or
// when decoding them would need more than `bufferBudget` bytes besides the
// bitmap (see kMaxDecodeBufferBytes). A refusal for size or memory is
// described in `*refusal` when given. Colour conversion and premultiplying
// run in parts on `work` when given.
BitmapRef decodePng(std::string_view bytes, std::int64_t bufferBudget = kMaxDecodeBufferBytes,
                    DecodeRefusal* refusal = nullptr, WorkPool* work = nullptr);
BitmapRef decodeJpeg(std::string_view bytes, std::int64_t bufferBudget = kMaxDecodeBufferBytes,
                     DecodeRefusal* refusal = nullptr);

}  // namespace panelora
