// check_project: would the stores take a project's images, and does every
// screen look as meant? The store rules (how many screens a group may have,
// which sizes and proportions) are read from the project; how a screen looks
// is read from its layout, the one the drawing paints (Renderer::
// inspectScreen), never from a second estimate of the geometry.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "mcp/tool.h"
#include "project/model.h"
#include "tools/context.h"

namespace panelora {

// One thing found wrong. A refusal is what a store would not take; a
// warning, what would pass but look wrong.
struct Finding {
  enum class Level { refusal, warning };
  Level level = Level::warning;
  std::string code;  // "count", "size", "placeholder", ... (see check.cc)
  Uuid group;
  std::optional<Uuid> screen;  // when it is about one screen
  std::string message;         // what is wrong and what would fix it
};

// Checks the groups at these indices of the package's project, in order,
// with their screens: store rules of each group, then each screen's layout
// (laid out on the context's work pool). Throws ToolError when the drawing
// code cannot lay screens out.
std::vector<Finding> checkGroups(const ProjectPackage& package, const std::vector<std::size_t>& groups,
                                 ToolContext& context);

// "<n> problems the stores would refuse, <m> warnings." (singular for one).
std::string findingCounts(const std::vector<Finding>& findings);

// The check_project tool.
Tool checkProjectTool();

}  // namespace panelora
