// Rasterising a screen at its full canvas size, encoding PNG and JPEG, and
// the scaled-down JPEG of a bitmap that previews show.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "project/model.h"
#include "render/bitmap.h"
#include "render/image_store.h"

namespace panelora {

// The screen drawn at canvasWidth x canvasHeight and flattened on white
// (every pixel opaque). nullptr when rendering fails.
BitmapRef renderScreen(const ScreenDesign& screen, const ScreenGroup& group, const ImageMap& images,
                       ImageStore& store);

// Starts making, in the background (ImageStore::runMeanwhile), the images
// renderScreen will take from `store` for the screen: a head start for a
// drawing soon to come. Returns at once.
void prepareScreen(const ScreenDesign& screen, const ScreenGroup& group, const ImageMap& images,
                   ImageStore& store);

// PNG (no alpha channel, quality ignored) or JPEG at quality 0..1.
// Nothing when encoding fails.
std::optional<std::string> encodeImage(const Bitmap& bitmap, ExportFormat format, double quality);

// The bitmap scaled down (never up) so its longer side is at most `longest`,
// on white, as the bytes of a JPEG of quality 0.8. Nothing on failure.
std::optional<std::string> previewJpeg(const Bitmap& bitmap, int longest);

}  // namespace panelora
