#include "project/defaults.h"

#include "project/presets.h"

namespace panelora {

ScreenGroup newGroup(Platform platform, GroupKind kind) {
  ScreenGroup group;  // new id, empty name, one default screen
  group.platform = platform;
  group.kind = kind;
  CanvasPreset preset = defaultPreset(platform, kind);
  group.canvasWidth = preset.width;
  group.canvasHeight = preset.height;
  if (platform == Platform::macOS) group.screens.front().cornerRadius = 1.5;
  return group;
}

Project defaultProject() {
  Project project;
  project.groups = {
      newGroup(Platform::iOS, GroupKind::screenshots),
      newGroup(Platform::iOS, GroupKind::productPageHeader),
      newGroup(Platform::iOS, GroupKind::searchResults),
      newGroup(Platform::android, GroupKind::screenshots),
      newGroup(Platform::android, GroupKind::featureGraphic),
  };
  return project;
}

std::string displayName(const ScreenGroup& group) {
  return group.name.empty() ? std::string(kindLabel(group.kind)) : group.name;
}

std::string sizeText(const ScreenGroup& group) {
  return std::to_string(group.canvasWidth) + "\u00D7" + std::to_string(group.canvasHeight);
}

}  // namespace panelora
