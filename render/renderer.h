// Renderer: everything the tools ask of the drawing code, in one interface.
//
// A Renderer decodes images (keeping them in its image store), draws
// screens, encodes PNG and JPEG, and makes preview JPEGs and the overview
// of a group. It runs its parallel parts and its background work on the
// WorkPool it was made with, the only way the pool reaches the drawing code.
// All of its operations may be called from several threads at once.
//
// The program does not link the drawing code: it loads it as the module
// panelora-render.so (server/render_module.h) and takes its Renderer from
// there; tests, benchmarks and fuzzers link the render library and call
// makeRenderer. This header is the whole interface between program and
// module: the build derives kRenderInterfaceId from it and from the headers
// of the types it passes, so a module built from other sources is refused.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/work_pool.h"
#include "project/image_data.h"
#include "project/model.h"
#include "render/bitmap.h"
#include "render/image_decode.h"
#include "render/image_store.h"
#include "render/screen_layout.h"

namespace panelora {

class Renderer {
 public:
  virtual ~Renderer() = default;

  // Sets up the fonts, so that the first caption drawn need not wait for it.
  virtual void setUpFonts() = 0;

  // The decoded image of these bytes, cached by their identity; nullptr when
  // they are not an image it can read (why, for size or memory, in
  // `*refusal` when given).
  virtual BitmapRef cachedImage(const ImageData& image, DecodeRefusal* refusal = nullptr) = 0;
  // Bytes decoded once, not cached (a captured screen, say).
  virtual BitmapRef decodeImage(std::string_view bytes) = 0;
  // What to tell the user about an image file that could not be read.
  virtual std::string undecodableImageMessage(std::string_view fileName, const DecodeRefusal& refusal) = 0;
  // What is cached for the identity `from` is from now on cached for `to`
  // (bytes written to a file, whose identity changed then). Background work
  // started before is finished first.
  virtual void rekey(const std::string& from, const std::string& to) = 0;

  // Starts, in the background, work that makes the screen's first drawing
  // at this canvas faster: laying out its captions once (fonts and glyphs
  // loaded), and making the versions of its screenshot the drawing takes.
  // Returns at once; the renderer waits for that work before rekey and
  // finishBackgroundWork.
  virtual void prepareCaptions(const ScreenDesign& screen, const ScreenGroup& group) = 0;
  virtual void prepareScreen(const ScreenDesign& screen, const ScreenGroup& group,
                             const ImageMap& images) = 0;
  // Waits for the work the prepare calls started.
  virtual void finishBackgroundWork() = 0;

  // The screen drawn at its group's canvas size and flattened on white
  // (every pixel opaque). nullptr when rendering fails; throws ToolError,
  // saying why, when nothing can be drawn at all (the program without its
  // drawing module).
  virtual BitmapRef renderScreen(const ScreenDesign& screen, const ScreenGroup& group,
                                 const ImageMap& images) = 0;
  // The screen laid out exactly as renderScreen draws it, with what a check
  // of the design needs: where captions and screenshot go, words broken,
  // characters no font has, the screenshot's state and size, the
  // background under the captions. Nothing for a canvas it cannot draw.
  virtual std::optional<ScreenLayout> inspectScreen(const ScreenDesign& screen, const ScreenGroup& group,
                                                    const ImageMap& images) = 0;
  // PNG (no alpha channel, quality ignored) or JPEG at quality 0..1.
  virtual std::optional<std::string> encodeImage(const Bitmap& bitmap, ExportFormat format,
                                                 double quality) = 0;
  // The bitmap scaled down (never up) so its longer side is at most
  // `longest`, on white, as a JPEG of quality 0.8.
  virtual std::optional<std::string> previewJpeg(const Bitmap& bitmap, int longest) = 0;

  // The group's overview: its screens drawn as renderScreen draws them,
  // `atOnce` at a time, each scaled into its tile as soon as it is drawn and
  // then dropped, in the grid render/overview.h lays out to fit `longest`,
  // as one JPEG of quality 0.8. Nothing when a screen cannot be drawn (the
  // screens after it are then not drawn) or the JPEG not made; throws what
  // drawing a screen throws.
  virtual std::optional<std::string> renderOverview(const ScreenGroup& group, const ImageMap& images,
                                                    int longest, std::size_t atOnce) = 0;
};

// Where the tools get their Renderer from: the program loads it from the
// drawing module (server/render_module.h), waiting for that the first time;
// tests make one with makeRenderer.
class RendererSource {
 public:
  virtual ~RendererSource() = default;
  virtual Renderer& renderer() = 0;
};

// A Renderer of the drawing code linked into this binary, running its work
// on `work`, with an image cache of `cacheBudgetBytes`.
std::unique_ptr<Renderer> makeRenderer(WorkPool& work,
                                       std::size_t cacheBudgetBytes = ImageStore::kDefaultBudgetBytes);
// The same, caching in `store` (which must outlive it), for tests that look
// into the cache.
std::unique_ptr<Renderer> makeRenderer(WorkPool& work, ImageStore& store);

}  // namespace panelora
