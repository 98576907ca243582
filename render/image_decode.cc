/*
 * Tries the bytes as a PNG, then as a JPEG, and words a refusal for the user. The two functions
 * meet in DecodeRefusal: the caller passes in one whose reason is none, decoding may fill it in,
 * and the message is chosen by its reason. A reason still none gives the plain "not a PNG or JPEG"
 * sentence.
 */
#include "render/image_decode.h"

#include <new>
#include <stdexcept>
#include <string>

namespace panelora {

BitmapRef decodeImage(std::string_view bytes, DecodeRefusal* refusal, WorkPool* work) {
  try {
    // decodeJpeg also runs after a refused PNG, with the same `refusal`, so the PNG's refusal
    // reaches the caller only as long as decodeJpeg leaves it alone for bytes that are no JPEG.
    if (BitmapRef png = decodePng(bytes, kMaxDecodeBufferBytes, refusal, work)) return png;
    return decodeJpeg(bytes, kMaxDecodeBufferBytes, refusal);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

std::string undecodableImageMessage(std::string_view fileName, const DecodeRefusal& refusal) {
  const std::string name(fileName);
  const std::string size = std::to_string(refusal.width) + "\u00d7" + std::to_string(refusal.height);
  switch (refusal.reason) {
    case DecodeRefusal::Reason::tooManyPixels:
      return name + " is " + size + " pixels; images may have at most " + std::to_string(kMaxSourceSide) +
             " pixels a side and " + std::to_string(kMaxSourcePixels) + " pixels in all.";
    case DecodeRefusal::Reason::needsTooMuchMemory:
      // The shift by 20 divides by 2^20, so a budget of 256 << 20 bytes prints as 256.
      return name + " is a " + size + " " + refusal.kind + ", which needs more than " +
             std::to_string(kMaxDecodeBufferBytes >> 20) + " MB of memory to read. " +
             (std::string_view(refusal.kind).ends_with("PNG") ? "Save it without interlacing"
                                                              : "Save it as a baseline JPEG or a PNG") +
             ", or make it smaller.";
    case DecodeRefusal::Reason::tooManyScans:
      return name + " is a " + size + " " + refusal.kind + " of more than " + std::to_string(kMaxJpegScans) +
             " scans, more than images may have. Save it as a baseline JPEG or a PNG.";
    case DecodeRefusal::Reason::tooMuchWork:
      return name + " is a " + size + " " + refusal.kind + " whose first " + std::to_string(refusal.scans) +
             " scans ask for far more decoding than their data holds. Save it as a baseline JPEG or a "
             "PNG.";
    case DecodeRefusal::Reason::none:
      break;
  }
  return name + " is not a PNG or JPEG image.";
}

}  // namespace panelora
