// The tool catalogue: every tool of the server, in the order tools/list shows
// them and tools/call searches them.
#pragma once

#include <vector>

#include "mcp/tool.h"

namespace panelora {

// Builds the catalogue. Cheap: the records hold schemas and run functions; no
// tool does any work (fonts, image libraries) before it is called. Call once
// per process; the result does not change.
std::vector<Tool> buildCatalogue();

}  // namespace panelora
