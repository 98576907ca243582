// Arguments a tool does not take: a call's keys that its input schema does
// not name, at the top level or inside the objects and lists of objects the
// schema describes, each named in a line of the result so that a misspelt
// key never passes for an accepted one.
//
// The session applies it to every successful tool call after the tool has
// run; tools themselves never see it. Pure functions, usable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mcp/tool.h"

namespace panelora {

// One line per key of `arguments` that `schema` (an object schema as
// objectSchema builds it) does not name, in the order the keys are met (an
// object's keys sorted, a list's elements in order, depth first):
//   Ignored "<path>": <tool> has no such argument; did you mean "<path>"?
//   Ignored "<path>": <tool> has no such argument.
// The path joins keys with "." and gives list elements their index from 0
// ("background.colour", "screens[1].top_txt"). A key is looked into only
// when the schema describes its value as an object with "properties" (or a
// list whose "items" is one) and the value given is one; other values are
// the tool's to judge. The suggestion is the closest sibling name by
// closestName.
std::vector<std::string> ignoredArgumentNotes(std::string_view toolName, const OrderedJson& schema,
                                              const Json& arguments);

// The name of `names` that `key` most likely misspells, or "" when none is
// close: one equal to it apart from letter case, "_" and "-" ("topText",
// "Top-Text" for "top_text"); else the one fewest single-character edits
// away (inserted, removed or changed), with at most 2 edits (1 for a key
// under 5 characters) and the earlier name winning a tie.
std::string closestName(std::string_view key, const std::vector<std::string>& names);

// Appends `lines`, one a line, to the first text item of `result` (a new
// text item when it has none). Leaves an error result and structured
// content as they are.
void appendNoteLines(ToolResult& result, const std::vector<std::string>& lines);

}  // namespace panelora
