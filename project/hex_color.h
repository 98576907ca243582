// Hex colour text, as tools take and show it: "#1E3A8A", "#00000080", "fff".
// Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "project/model.h"

namespace panelora {

// Reads "#RRGGBB", "#RRGGBBAA" or "#RGB" (the "#" optional, blanks around it
// ignored); each byte b becomes b / 255. Throws ToolError
// "\"<text>\" isn't a color: use hex like \"#1E3A8A\" or \"#00000080\"."
RGBAColor parseHexColor(std::string_view text);

// "#RRGGBB" for opaque colours, "#RRGGBBAA" when alpha < 1; components clamped.
std::string hexString(const RGBAColor& color);

}  // namespace panelora
