#include "tools/lookup.h"

#include <string>
#include <vector>

#include "base/text.h"
#include "mcp/tool.h"
#include "project/defaults.h"
#include "project/limits.h"
#include "project/presets.h"

namespace panelora {
namespace {

// True when the lower-cased id text begins with the lower-cased given text.
bool idBeginsWith(const Uuid& id, const std::string& lowerText) {
  return lowerAscii(id.text()).starts_with(lowerText);
}

// Only texts of four or more characters may name anything; a shorter one
// fails even when it fits exactly one id.
constexpr std::size_t kShortestPrefix = 4;

}  // namespace

std::size_t findGroup(std::string_view text, const Project& project) {
  const std::string lowerText = lowerAscii(text);
  std::vector<std::size_t> matches;
  for (std::size_t i = 0; i < project.groups.size(); ++i) {
    if (idBeginsWith(project.groups[i].id, lowerText)) matches.push_back(i);
  }
  if (text.size() >= kShortestPrefix && matches.size() == 1) return matches.front();

  std::string message = "No single group matches \"" + std::string(text) + "\". Groups:\n";
  for (std::size_t i = 0; i < project.groups.size(); ++i) {
    const ScreenGroup& group = project.groups[i];
    if (i > 0) message += '\n';
    message +=
        "  " + group.id.text() + ": " + std::string(platformLabel(group.platform)) + " " + displayName(group);
  }
  throw ToolError(message);
}

std::pair<std::size_t, std::size_t> findScreen(std::string_view text, const Project& project) {
  const std::string lowerText = lowerAscii(text);
  std::vector<std::pair<std::size_t, std::size_t>> matches;
  for (std::size_t g = 0; g < project.groups.size(); ++g) {
    const auto& screens = project.groups[g].screens;
    for (std::size_t s = 0; s < screens.size(); ++s) {
      if (idBeginsWith(screens[s].id, lowerText)) matches.emplace_back(g, s);
    }
  }
  if (text.size() >= kShortestPrefix && matches.size() == 1) return matches.front();
  throw ToolError("No single screen matches \"" + std::string(text) +
                  "\". Use describe_project for the screen ids.");
}

void requireDrawableCanvas(const ScreenGroup& group) {
  if (isDrawableCanvasSide(group.canvasWidth) && isDrawableCanvasSide(group.canvasHeight)) return;
  throw ToolError("Group \"" + displayName(group) + "\" (" + group.id.text() + ") has a canvas of " +
                  std::to_string(group.canvasWidth) + "\u00D7" + std::to_string(group.canvasHeight) +
                  " pixels; sides must be " + std::to_string(kMinCanvasSide) + "\u2013" +
                  std::to_string(kMaxCanvasSide) + " pixels. Change its size with update_group.");
}

std::string groupLabel(const ScreenGroup& group) {
  return std::string(platformLabel(group.platform)) + " " + displayName(group) + " (" +
         group.id.text().substr(0, 8) + ")";
}

}  // namespace panelora
