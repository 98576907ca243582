// The undo tool: puts a project back to what it was before its last changes
// made through the tools, from the history the package keeps
// (project/history.h). Stateless.
#pragma once

#include "mcp/tool.h"

namespace panelora {

Tool undoTool();

}  // namespace panelora
