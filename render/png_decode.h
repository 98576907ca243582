// The two ways decodePng reaches a PNG's pixels, for the tests and the
// fuzzer that compare them. Internal to render/; callers use decodeImage
// (render/image_decode.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "render/image_decode.h"

namespace panelora {

// fastest inflates 8-bit RGB and RGBA image data at once with libdeflate
// where that applies and reads everything else with libpng; libpngOnly
// reads every image with libpng. Both must give the same pixels, or both
// nothing.
enum class PngReader { fastest, libpngOnly };

// decodePng (render/image_decode.h) by the given way.
BitmapRef decodePngWith(PngReader reader, std::string_view bytes,
                        std::int64_t bufferBudget = kMaxDecodeBufferBytes, DecodeRefusal* refusal = nullptr,
                        WorkPool* work = nullptr);

}  // namespace panelora
