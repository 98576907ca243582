// Loading the drawing code, which the program does not link.
//
// Cairo, Pango, the codecs and what they pull in are some forty shared
// libraries; loading them takes longer than everything else the program does
// before its first reply. So the render layer is built as the module
// "panelora-render.so" (render/*.cc and those libraries; it takes base and
// project from the program, which exports them), and the program loads it on
// a thread of its own once it has answered the client's initialize request,
// while the client asks for the tools and decides what to call. The first
// call that draws, decodes or encodes waits for the loading if it is still
// going on.
//
// The module is looked for beside the program (a build folder), then in
// ../lib/panelora-mcp/ from the program's folder (an installed package), by
// absolute paths made from where the program itself is. Its one entry point
// makes the Renderer (render/renderer.h), after checking that the module was
// built from the same interface as the program.
//
// When the module cannot be loaded, the program says why on standard error
// once, and its Renderer fails everything it is asked, a drawing with that
// reason in the call's result: what does not draw still works.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "base/thread_annotations.h"
#include "base/work_pool.h"
#include "render/renderer.h"

namespace panelora {

class RenderModule final : public RendererSource {
 public:
  explicit RenderModule(WorkPool& work) : work_(work) {}
  // Never destroyed in the program (it ends with _Exit while the loading
  // thread may still run); tests destroy it after waiting through renderer().
  ~RenderModule() override;

  // Starts loading the module, then setting up its fonts, on a thread of its
  // own; returns at once. Later calls do nothing. Without it, the first
  // renderer() loads the module on the calling thread.
  void startLoading() EXCLUDES(mutex_);

  // The module's Renderer once it is loaded (waiting for a load under way),
  // or one that fails everything when it cannot be loaded.
  Renderer& renderer() override EXCLUDES(mutex_);

  // The folders the module is looked for in, for the program at `program`.
  static std::vector<std::string> moduleCandidates(const std::string& program);

 private:
  void load() REQUIRES(mutex_);

  WorkPool& work_;
  Mutex mutex_;  // held while loading: renderer() waits on it
  bool loaded_ GUARDED_BY(mutex_) = false;
  std::unique_ptr<Renderer> renderer_ GUARDED_BY(mutex_);
  std::thread loader_ GUARDED_BY(mutex_);
};

}  // namespace panelora
