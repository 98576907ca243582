// ToolContext: the outside world of one tool call.
//
// Tools reach files, outside programs, the clock, the drawing code and other
// threads only through the context they are handed, never through globals, so tests
// run a tool against fakes (a file system that fails its Nth operation,
// fake device programs, a fixed clock) without touching the process. The
// session builds one context per call from the long-lived services main
// owns, adding the call's progress reporter and cancellation flag. Used on
// the thread that runs the call; the services it points to are safe to use
// from the threads a tool starts.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "base/clock.h"
#include "base/file_system.h"
#include "base/work_pool.h"
#include "devices/programs.h"
#include "render/renderer.h"

namespace panelora {

struct ToolContext {
  FileSystem& files;
  const DevicePrograms& programs;
  const Clock& clock;
  // The drawing code: decoding (with its image cache), drawing, encoding.
  // Asking for it may wait for the program to finish loading it.
  RendererSource& drawing;
  Renderer& renderer() const { return drawing.renderer(); }
  // Where a tool runs work on other threads. A job a tool starts is waited
  // for or dropped (its WorkPool::Task, or its OrderedJobs) before the tool
  // returns.
  WorkPool& work;

  // Progress of long work (done of total), sent to the client as
  // notifications/progress when the call asked for it; otherwise empty.
  std::function<void(double done, double total)> progress;
  void reportProgress(double done, double total) const {
    if (progress) progress(done, total);
  }

  // Set by the session when the client cancels the call; long work checks
  // it between steps and stops. Not owned; may be null.
  const std::atomic<bool>* cancellation = nullptr;
  bool cancelled() const { return cancellation && cancellation->load(std::memory_order_relaxed); }

  // How many screens export renders at once; 0 means one per processor.
  std::size_t exportThreads = 0;

  // The name of the tool being called, as the undo history records the
  // change it makes; set by whoever calls the tool.
  std::string toolName{};
};

}  // namespace panelora
