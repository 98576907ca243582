// The shared harness of the tool tests: a world to run tools in (the real
// file system with a home folder of the test's choosing, standard or fake
// device programs, a fixed clock, a work pool and a renderer of the linked
// drawing code with a fresh image cache), calling a tool and
// taking its failure text, and byte-for-byte snapshots of a folder.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/file_system.h"
#include "base/work_pool.h"
#include "devices/programs.h"
#include "mcp/tool.h"
#include "render/renderer.h"
#include "test_util.h"
#include "tools/context.h"
#include "tools/device_tools.h"
#include "tools/output_tools.h"
#include "tools/project_tools.h"
#include "tools/screen_tools.h"
#include "tools/undo.h"

namespace panelora::testing {

// A clock that always says the same local time.
class FixedClock : public Clock {
 public:
  explicit FixedClock(std::tm time = std::tm{}) : time_(time) {}
  std::tm localNow() const override { return time_; }
  void set(std::tm time) { time_ = time; }

 private:
  std::tm time_;
};

// The real file system, with "~" leading where the test says.
class TestFileSystem : public RealFileSystem {
 public:
  std::optional<std::string> home;
  std::string homeFolder() override { return home ? *home : RealFileSystem::homeFolder(); }
};

// A renderer made at once from the linked drawing code.
class MadeRenderer : public RendererSource {
 public:
  MadeRenderer(WorkPool& work, ImageStore& store) : renderer_(makeRenderer(work, store)) {}
  Renderer& renderer() override { return *renderer_; }

 private:
  std::unique_ptr<Renderer> renderer_;
};

// Everything a tool call needs; a test changes what it must (programs,
// clock, home) before calling.
struct ToolWorld {
  TestFileSystem files;
  DevicePrograms programs = DevicePrograms::standard();
  FixedClock clock;
  WorkPool work{2};
  ImageStore images;
  MadeRenderer drawing{work, images};  // destroyed (its jobs waited for) before the store and the pool

  ToolContext context(std::function<void(double, double)> progress = nullptr) {
    return ToolContext{files, programs, clock, drawing, work, std::move(progress)};
  }
};

// One world for the tests that change nothing in it (image names never
// repeat, so they can share its image store).
inline ToolWorld& sharedWorld() {
  static ToolWorld world;
  return world;
}

// The tool called `name`, from every group of tools.
inline const Tool& toolNamed(const std::string& name) {
  static const std::vector<Tool> tools = [] {
    std::vector<Tool> all;
    for (std::vector<Tool> group :
         {projectTools(), screenTools(), std::vector<Tool>{undoTool()}, outputTools(), deviceTools()})
      all.insert(all.end(), group.begin(), group.end());
    return all;
  }();
  for (const Tool& tool : tools)
    if (tool.name == name) return tool;
  throw std::logic_error("no tool " + name);
}

// The identifier written as `text` (which must be one).
inline Uuid uuid(const char* text) { return *Uuid::parse(text); }

// Runs the tool on `arguments` in `world`.
inline ToolResult runTool(const Tool& tool, const Json& arguments, ToolWorld& world,
                          std::function<void(double, double)> progress = nullptr) {
  ToolContext context = world.context(std::move(progress));
  context.toolName = tool.name;
  return tool.run(Arguments(arguments), context);
}

// The first text item of a result.
inline std::string resultText(const ToolResult& result) {
  return result.content.at(0).at("text").get<std::string>();
}

// What the user reads when the call fails: the ToolError's message (or an
// error result's text); "<no failure>" when the call succeeded.
inline std::string failureText(const Tool& tool, const Json& arguments, ToolWorld& world) {
  try {
    ToolResult result = runTool(tool, arguments, world);
    if (result.isError) return resultText(result);
  } catch (const ToolError& error) {
    return error.message();
  }
  return "<no failure>";
}

// Every file under a folder (path relative to it -> bytes), folders as
// "<path>/" with no bytes and symbolic links as "<path> -> <target>".
inline std::map<std::string, std::string> snapshotFiles(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(folder))) return files;
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::path relative = fs::relative(it->path(), folder);
    if (it->is_symlink()) {
      files[relative.string() + " -> " + fs::read_symlink(it->path()).string()] = "";
    } else if (it->is_directory()) {
      files[relative.string() + "/"] = "";
    } else {
      files[relative.string()] = readFile(it->path());
    }
  }
  return files;
}

}  // namespace panelora::testing
