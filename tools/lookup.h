// Finding a group or a screen of a loaded project from the id text a user
// gave: the full id or a case-insensitive beginning of it of at least four
// characters that fits exactly one group or screen.
//
// Pure functions: they read the project and never change it. The results are
// positions into the project the caller holds, valid while it is unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "project/model.h"

namespace panelora {

// Index into project.groups of the one group whose id begins with `text`
// (letter case ignored, no trimming, four or more characters). Otherwise
// throws ToolError "No single group matches \"<text>\". Groups:\n" followed by
// one line "  <ID>: <platformLabel> <displayName>" per group, joined by "\n".
std::size_t findGroup(std::string_view text, const Project& project);

// (group index, screen index within that group) of the one screen whose id
// begins with `text`, by the same rule. Otherwise throws ToolError
// "No single screen matches \"<text>\". Use describe_project for the screen ids."
std::pair<std::size_t, std::size_t> findScreen(std::string_view text, const Project& project);

// How results name a group: "<platformLabel> <displayName> (<first 8
// characters of its id>)", e.g. "iOS Screenshots (1A2B3C4D)".
std::string groupLabel(const ScreenGroup& group);

// Throws ToolError naming the group, its id and its size when a canvas side
// is outside kMinCanvasSide to kMaxCanvasSide (project/limits.h), as a
// hand-edited project.json can have it: "Group \"<displayName>\" (<ID>) has a
// canvas of <W>×<H> pixels; sides must be 100–8000 pixels. Change its size
// with update_group." Called before a group's screens are drawn.
void requireDrawableCanvas(const ScreenGroup& group);

}  // namespace panelora
