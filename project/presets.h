// The store canvas presets (22 rows), their lookups, the platform and kind
// keyword parsers, display words and the text listing of list_presets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "project/model.h"

namespace panelora {

struct CanvasPreset {
  std::string_view id;
  Platform platform;
  GroupKind kind;
  std::string_view section;
  std::string_view name;
  std::int64_t width;
  std::int64_t height;
  bool pngOnly;
  friend bool operator==(const CanvasPreset&, const CanvasPreset&) = default;
};

// The table, in its significant order.
std::span<const CanvasPreset> presetTable();

std::vector<CanvasPreset> presetsFor(Platform platform, GroupKind kind);
// First row of that platform and kind, else the table's first row.
CanvasPreset defaultPreset(Platform platform, GroupKind kind);
// Not macOS, and kind screenshots.
bool isTurnable(Platform platform, GroupKind kind);
// First row of that platform and kind with that size (or, when turnable, turned).
std::optional<CanvasPreset> matchingPreset(Platform platform, GroupKind kind, std::int64_t width,
                                           std::int64_t height);
// Case-insensitive id lookup within the platform and kind; throws ToolError.
CanvasPreset findPreset(std::string_view id, Platform platform, GroupKind kind);

// Loose keyword parsers; throw ToolError with the exact messages.
Platform parsePlatform(std::string_view text);
GroupKind parseGroupKind(std::string_view text);

std::vector<Platform> platformsForKind(GroupKind kind);
std::string_view platformLabel(Platform platform);  // "iOS", "Android", "macOS"
std::string_view storeName(Platform platform);      // "App Store", "Google Play", "Mac App Store"
std::string_view kindLabel(GroupKind kind);         // "Screenshots", "Product Page Header", ...

// The lines of the list_presets text, optionally for one platform.
std::vector<std::string> presetListing(std::optional<Platform> platform);

}  // namespace panelora
