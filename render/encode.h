// PNG and JPEG encoders writing into memory, and the downscaling used for
// previews.
//
// Bitmaps are premultiplied ARGB (render/bitmap.h). Every encoder writes
// opaque RGB: a pixel that is not opaque comes out as if drawn over white.
// Encoders read the bitmap row by row and never copy it whole (except JPEG
// for a bitmap that is not opaque). Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/work_pool.h"
#include "render/bitmap.h"

namespace panelora {

// How the PNG encoder compresses. Every row is filtered with Up (the first
// with None) and compressed by libdeflate; tuned for rendered screens
// (gradients, flat colour, text, app screenshots), level 4 encodes several
// times faster than libpng's defaults (zlib level 6, adaptive filtering) for
// files of about the same size (bench/render_bench.cc measures both).
struct PngSettings {
  int compressionLevel = 4;  // 0..9
  // The rows are compressed in this many bands at once, on `work`'s free
  // threads, and joined into one zlib stream (see render/deflate_stream.h;
  // each band and each megabyte within it starts afresh, which costs a
  // fraction of a percent of size). 0: one band per thread of `work` for
  // images of a quarter megapixel or more, else one.
  int bands = 0;
  // Where the bands are compressed; without a pool, one after another here.
  WorkPool* work = nullptr;
};

// 8-bit RGB PNG (colour type 2, no alpha). Nothing when encoding fails.
std::optional<std::string> encodePng(const Bitmap& bitmap, const PngSettings& settings = {});

// Baseline JPEG at quality 0..1 (1 is best; mapped to 1..100). Chroma is
// subsampled 4:2:0 below quality 0.9 and kept whole from 0.9 on, so that
// coloured text stays crisp in exports. Nothing when encoding fails.
std::optional<std::string> encodeJpeg(const Bitmap& bitmap, double quality);

// The same, for tightly packed 8-bit RGB rows.
std::optional<std::string> encodeJpegRgb(const std::uint8_t* rgb, int width, int height, double quality);

// The bitmap resampled to width x height (each at least 1) with the area
// filter of render/resample.h and drawn over white. Tightly packed RGB rows.
std::vector<std::uint8_t> resampleOnWhite(const Bitmap& bitmap, int width, int height);

}  // namespace panelora
