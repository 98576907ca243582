// The replace tool: one text in every caption, or one colour in every colour
// field, changed across a project (or one group) in a single call.
//
// Text is matched case-sensitively as given, every occurrence in the top and
// bottom captions. Colours are matched as stored, to 8 bits a channel: the
// solid colour and both gradient ends of each background, and each
// caption's colour and shadow colour, alpha compared only when "find" gives
// one; a replacement without alpha keeps each field's own. The result names
// every place changed; a project where nothing changes is not saved.
// Stateless; runs its change through withProject.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mcp/tool.h"
#include "project/model.h"

namespace panelora {

// One field of one screen that a replacement changed (or would change).
struct ReplacedPlace {
  std::size_t group;   // index into project.groups
  std::size_t screen;  // index into that group's screens
  std::string field;   // as the tools name it: "top_text", "background.gradient_end", ...
};

// Replaces every occurrence of `find` in the captions of the screens of
// `project` (only of group `onlyGroup`, when given) with `replaceWith`;
// returns the places changed, groups in groupsInPlatformOrder. Throws
// ToolError when a caption would grow beyond kMaxCaptionCharacters.
// REQUIRES: `find` is not empty.
std::vector<ReplacedPlace> replaceText(Project& project, const std::string& find,
                                       const std::string& replaceWith, std::optional<std::size_t> onlyGroup);

// Sets every colour field equal to `find` to `replaceWith`, in the same
// order of places. `findAlpha`: compare alpha too; `replaceAlpha`: set the
// replacement's alpha, else keep the field's own.
std::vector<ReplacedPlace> replaceColor(Project& project, const RGBAColor& find, bool findAlpha,
                                        const RGBAColor& replaceWith, bool replaceAlpha,
                                        std::optional<std::size_t> onlyGroup);

// The replace tool.
Tool replaceTool();

}  // namespace panelora
