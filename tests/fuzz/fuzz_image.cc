// Fuzzes decodeImage (PNG, JPEG, EXIF orientation). Any input may be refused
// with nullptr; a bitmap that comes back must be whole: both sides from 1 to
// kMaxDecodedSide, width × height pixels, and every pixel premultiplied (no
// colour channel above its alpha).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "render/image_decode.h"

namespace {

[[noreturn]] void fail(const char* what, const panelora::Bitmap& bitmap) {
  std::fprintf(stderr, "fuzz_image: %s (%d x %d, %zu pixels)\n", what, bitmap.width, bitmap.height,
               bitmap.pixels.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace panelora;
  BitmapRef bitmap = decodeImage(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!bitmap) return 0;
  if (bitmap->width < 1 || bitmap->height < 1 || bitmap->width > kMaxDecodedSide ||
      bitmap->height > kMaxDecodedSide)
    fail("a side out of range", *bitmap);
  if (bitmap->pixels.size() != static_cast<std::size_t>(bitmap->width) * bitmap->height)
    fail("a pixel count that does not fit the size", *bitmap);
  for (std::uint32_t pixel : bitmap->pixels) {
    std::uint32_t alpha = pixel >> 24;
    if (((pixel >> 16) & 0xFF) > alpha || ((pixel >> 8) & 0xFF) > alpha || (pixel & 0xFF) > alpha)
      fail("a pixel that is not premultiplied", *bitmap);
  }
  return 0;
}
