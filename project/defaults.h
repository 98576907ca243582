// Making groups from nothing, and the name a group shows.
#pragma once

#include <string>

#include "project/model.h"

namespace panelora {

// A new group with a new id, empty name, one default screen, and the canvas of
// defaultPreset(platform, kind); on macOS that screen's corner radius is 1.5.
ScreenGroup newGroup(Platform platform, GroupKind kind);

// The group's name when not empty, else kindLabel(kind) ("Screenshots", ...).
std::string displayName(const ScreenGroup& group);

// The group's canvas size as "<W>×<H>" ("1320×2868"): the sides joined by the
// multiplication sign U+00D7, no blanks.
std::string sizeText(const ScreenGroup& group);

}  // namespace panelora
