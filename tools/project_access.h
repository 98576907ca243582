// From a call's "project" argument to the package on disk, and the
// load-change-save cycle every changing tool runs.
#pragma once

#include <functional>
#include <string>

#include "mcp/tool.h"
#include "project/model.h"
#include "tools/context.h"

namespace panelora {

// The package named by the "project" argument, resolved with the context's
// home and current folders, with ".panelora" appended unless the extension
// already is that (any case). Throws "Missing \"project\".".
std::string projectLocation(const Arguments& arguments, ToolContext& context);

// projectLocation, loadProject, change, saveProject; returns textResult of
// the change's text. Nothing is saved when the change throws. The save
// records the change (context.toolName, the context's time) in the
// package's undo history (project/history.h) before it replaces
// project.json.
using ProjectChange = std::function<std::string(ProjectPackage&, const Arguments&, ToolContext&)>;
ToolResult withProject(const Arguments& arguments, ToolContext& context, const ProjectChange& change);

}  // namespace panelora
