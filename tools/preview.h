// The scaled-down JPEG of a rendered bitmap, as the image item that
// render_preview and capture_device return.
#pragma once

#include <optional>

#include "mcp/tool.h"
#include "render/bitmap.h"
#include "render/renderer.h"

namespace panelora {

// The bitmap scaled down (never up) so its longer side is at most `longest`,
// on white, as a JPEG of quality 0.8 in an imageContent item. Nothing on failure.
std::optional<Json> previewImageContent(Renderer& renderer, const Bitmap& bitmap, int longest);

}  // namespace panelora
