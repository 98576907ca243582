// The screen tools: add_screen, update_screen, remove and replace
// (tools/replace.h).
//
// Each runs through withProject: it loads the package named by "project",
// changes it in memory and saves it only when the whole change succeeded, so
// a failed call leaves project.json and Images as they were. Stateless.
#pragma once

#include <vector>

#include "mcp/tool.h"

namespace panelora {

// The four tools in catalogue order: add_screen, update_screen, remove, replace.
std::vector<Tool> screenTools();

}  // namespace panelora
