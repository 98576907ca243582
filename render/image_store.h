// Decoding image files, and the process-wide cache of decoded and
// corner-rounded bitmaps.
//
// ImageStore::shared() lives for the whole process and is used only from the
// main thread (no locks). Entries are never replaced: an image name stands for
// fixed bytes. Bitmaps handed out are shared, never copied.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "render/bitmap.h"

namespace panelora {

// PNG or JPEG bytes to an upright bitmap (EXIF orientation applied), the
// longer side capped at 8192 keeping proportions. nullptr when the bytes are
// not a decodable image (also for absurd sizes, refused before allocating).
BitmapRef decodeImage(std::string_view bytes);

class ImageStore {
 public:
  static ImageStore& shared();

  // Decoded image of `name` from the cache, else decoded from `images` and
  // cached. nullptr for no name, no such image, or undecodable bytes (not cached).
  BitmapRef cachedImage(const std::optional<std::string>& name,
                        const std::map<std::string, std::string>& images);

  // cachedImage with its corners cut round (continuous style) at
  // radiusPercent of its width, rounded to one decimal; radius <= 0 gives the
  // plain bitmap. One rounded version is kept per name.
  BitmapRef roundedImage(const std::optional<std::string>& name,
                         const std::map<std::string, std::string>& images, double radiusPercent);

  // For tests and benchmarks: forget everything.
  void clear();

 private:
  std::map<std::string, BitmapRef> cache_;
  std::map<std::string, BitmapRef> roundedCache_;
};

}  // namespace panelora
