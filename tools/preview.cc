#include "tools/preview.h"

namespace panelora {

std::optional<Json> previewImageContent(Renderer& renderer, const Bitmap& bitmap, int longest) {
  std::optional<std::string> jpeg = renderer.previewJpeg(bitmap, longest);
  if (!jpeg) return std::nullopt;
  return imageContent(std::span(reinterpret_cast<const std::uint8_t*>(jpeg->data()), jpeg->size()),
                      "image/jpeg");
}

}  // namespace panelora
