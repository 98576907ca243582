// Decodes each input as a PNG both ways decodePng has (its own inflating of
// 8-bit RGB and RGBA data where that applies, and libpng alone): both must
// give the same bitmap, or both nothing, for the same reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "render/image_decode.h"
#include "render/png_decode.h"

namespace {

[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "fuzz_png_differential: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace panelora;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  DecodeRefusal fastRefusal, libpngRefusal;
  BitmapRef fast = decodePngWith(PngReader::fastest, bytes, kMaxDecodeBufferBytes, &fastRefusal);
  BitmapRef libpng = decodePngWith(PngReader::libpngOnly, bytes, kMaxDecodeBufferBytes, &libpngRefusal);
  if (!fast != !libpng) mismatch(fast ? "only the fast way decodes" : "only libpng decodes");
  if (fastRefusal.reason != libpngRefusal.reason) mismatch("refused for different reasons");
  if (!fast) return 0;
  if (fast->width != libpng->width || fast->height != libpng->height) mismatch("different sizes");
  if (fast->pixels != libpng->pixels) mismatch("different pixels");
  return 0;
}
