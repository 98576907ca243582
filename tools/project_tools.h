// The project and group tools: list_presets, create_project,
// describe_project, update_project (the export settings), add_group,
// update_group and copy_group, and makeGroup, which builds one group from a
// platform/kind/preset/size/name object.
//
// Every tool is stateless; the changing ones (update_project, add_group,
// update_group, copy_group) run through withProject, so a failed call leaves
// the package on disk as it was. create_project checks all its arguments
// before it touches the disk. update_project and update_group given nothing
// to change say so in a last line (and save the package unchanged).
//
// copy_group appends a copy of a group with new group and screen ids, every
// style and the same image names, optionally at another platform, kind or
// size, and with captions or screenshots changed per screen by position.
#pragma once

#include <vector>

#include "mcp/tool.h"
#include "project/model.h"

namespace panelora {

// The seven tools in catalogue order: list_presets, create_project,
// describe_project, update_project, add_group, update_group, copy_group.
std::vector<Tool> projectTools();

// A new group (new id, no screens) from "platform" and "kind" (both required,
// read loosely), then "preset", then "width" and "height" (each rounded, 100
// to 8000 pixels) overriding the size, and "name". Throws ToolError with the
// message the user reads; checks "width" fully before reading "height".
ScreenGroup makeGroup(const Arguments& object);

}  // namespace panelora
