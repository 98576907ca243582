// Rasterising a screen at its full canvas size, encoding PNG and JPEG, and
// the scaled-down JPEG of a bitmap that previews show.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "project/model.h"
#include "render/bitmap.h"
#include "render/image_store.h"
#include "render/screen_layout.h"

namespace panelora {

// The screen drawn at canvasWidth x canvasHeight and flattened on white
// (every pixel opaque). nullptr when rendering fails.
BitmapRef renderScreen(const ScreenDesign& screen, const ScreenGroup& group, const ImageMap& images,
                       ImageStore& store, WorkPool* work = nullptr);

// The screen laid out as renderScreen draws it, with what a check of the
// design needs (see ScreenLayout). Nothing for a canvas renderScreen refuses.
std::optional<ScreenLayout> inspectScreen(const ScreenDesign& screen, const ScreenGroup& group,
                                          const ImageMap& images, ImageStore& store,
                                          WorkPool* work = nullptr);

// Makes the images renderScreen will take from `store` for the screen (its
// screenshot rounded, or reduced to its drawn size): a head start for a
// drawing soon to come.
void preparedImages(const ScreenDesign& screen, const ScreenGroup& group, const ImageMap& images,
                    ImageStore& store, WorkPool* work = nullptr);

// PNG (no alpha channel, quality ignored; large images encoded in parts on
// `work` when given) or JPEG at quality 0..1. Nothing when encoding fails.
std::optional<std::string> encodeImage(const Bitmap& bitmap, ExportFormat format, double quality,
                                       WorkPool* work = nullptr);

// The bitmap scaled down (never up) so its longer side is at most `longest`,
// on white, as the bytes of a JPEG of quality 0.8. Nothing on failure.
std::optional<std::string> previewJpeg(const Bitmap& bitmap, int longest);

}  // namespace panelora
