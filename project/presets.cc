#include "project/presets.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/error.h"
#include "base/text.h"

namespace panelora {
namespace {

using P = Platform;
using K = GroupKind;

constexpr std::array<CanvasPreset, 22> kPresets{{
    {"iphone-1320", P::iOS, K::screenshots, "iPhone", "iPhone", 1320, 2868, false},
    {"iphone-1290", P::iOS, K::screenshots, "iPhone", "iPhone", 1290, 2796, false},
    {"iphone-1260", P::iOS, K::screenshots, "iPhone", "iPhone", 1260, 2736, false},
    {"iphone-duo-inner", P::iOS, K::screenshots, "iPhone Duo", "Inner display", 2007, 2853, false},
    {"iphone-duo-outer", P::iOS, K::screenshots, "iPhone Duo", "Outer display", 1398, 2034, false},
    {"ipad-13", P::iOS, K::screenshots, "iPad", "iPad 13\"", 2064, 2752, false},
    {"ipad-12.9", P::iOS, K::screenshots, "iPad", "iPad Pro 12.9\" (2nd gen)", 2048, 2732, false},
    {"ipad-11", P::iOS, K::screenshots, "iPad", "iPad 11\"", 1668, 2388, false},
    {"header-21x9", P::iOS, K::productPageHeader, "Product Page Header", "21:9", 3840, 1646, false},
    {"header-16x9", P::iOS, K::productPageHeader, "Product Page Header", "16:9 (PNG only)", 5244, 2950, true},
    {"search-3x2-max", P::iOS, K::searchResults, "Search Results", "3:2 (largest)", 3840, 2560, false},
    {"search-3x2-min", P::iOS, K::searchResults, "Search Results", "3:2 (smallest)", 1920, 1280, false},
    {"search-16x9", P::iOS, K::searchResults, "Search Results", "16:9 (PNG only)", 5244, 2950, true},
    {"play-phone", P::android, K::screenshots, "Phone", "Phone (Full HD)", 1080, 1920, false},
    {"play-phone-qhd", P::android, K::screenshots, "Phone", "Phone (QHD)", 1440, 2560, false},
    {"play-tablet-7", P::android, K::screenshots, "Tablet", "7\" Tablet", 1200, 1920, false},
    {"play-tablet-10", P::android, K::screenshots, "Tablet", "10\" Tablet", 1600, 2560, false},
    {"play-feature", P::android, K::featureGraphic, "Feature Graphic", "Feature graphic", 1024, 500, false},
    {"mac-2880", P::macOS, K::screenshots, "Mac", "Mac", 2880, 1800, false},
    {"mac-2560", P::macOS, K::screenshots, "Mac", "Mac", 2560, 1600, false},
    {"mac-1440", P::macOS, K::screenshots, "Mac", "Mac", 1440, 900, false},
    {"mac-1280", P::macOS, K::screenshots, "Mac", "Mac", 1280, 800, false},
}};

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string sizeText(const CanvasPreset& preset) {
  return std::to_string(preset.width) + " \u00D7 " + std::to_string(preset.height);
}

}  // namespace

std::span<const CanvasPreset> presetTable() { return kPresets; }

std::vector<CanvasPreset> presetsFor(Platform platform, GroupKind kind) {
  std::vector<CanvasPreset> out;
  for (const CanvasPreset& preset : kPresets) {
    if (preset.platform == platform && preset.kind == kind) out.push_back(preset);
  }
  return out;
}

CanvasPreset defaultPreset(Platform platform, GroupKind kind) {
  for (const CanvasPreset& preset : kPresets) {
    if (preset.platform == platform && preset.kind == kind) return preset;
  }
  return kPresets.front();
}

bool isTurnable(Platform platform, GroupKind kind) {
  return platform != Platform::macOS && kind == GroupKind::screenshots;
}

std::optional<CanvasPreset> matchingPreset(Platform platform, GroupKind kind, std::int64_t width,
                                           std::int64_t height) {
  bool turnable = isTurnable(platform, kind);
  for (const CanvasPreset& preset : kPresets) {
    if (preset.platform != platform || preset.kind != kind) continue;
    if (preset.width == width && preset.height == height) return preset;
    if (turnable && preset.width == height && preset.height == width) return preset;
  }
  return std::nullopt;
}

CanvasPreset findPreset(std::string_view id, Platform platform, GroupKind kind) {
  std::vector<CanvasPreset> candidates = presetsFor(platform, kind);
  for (const CanvasPreset& preset : candidates) {
    if (equalIgnoringAsciiCase(preset.id, id)) return preset;
  }
  std::string choices;
  for (const CanvasPreset& preset : candidates) {
    if (!choices.empty()) choices += ", ";
    choices += std::string(preset.id) + " (" + sizeText(preset) + ")";
  }
  throw ToolError("\"" + std::string(id) + "\" isn't a " + std::string(platformLabel(platform)) + " " +
                  std::string(kindLabel(kind)) + " preset. Use one of: " + choices);
}

Platform parsePlatform(std::string_view text) {
  std::string keyword = normalizedKeyword(text);
  static constexpr std::pair<std::string_view, Platform> kKeywords[] = {
      {"ios", P::iOS},         {"iphone", P::iOS},         {"ipad", P::iOS},          {"appstore", P::iOS},
      {"android", P::android}, {"googleplay", P::android}, {"play", P::android},      {"macos", P::macOS},
      {"mac", P::macOS},       {"osx", P::macOS},          {"macappstore", P::macOS},
  };
  for (const auto& [word, platform] : kKeywords) {
    if (keyword == word) return platform;
  }
  throw ToolError("Unknown platform \"" + std::string(text) + "\": use ios, android or macos.");
}

GroupKind parseGroupKind(std::string_view text) {
  std::string keyword = normalizedKeyword(text);
  for (GroupKind kind : kAllGroupKinds) {
    if (keyword == normalizedKeyword(enumText(kind))) return kind;
  }
  std::string choices;
  for (GroupKind kind : kAllGroupKinds) {
    if (!choices.empty()) choices += ", ";
    choices += enumText(kind);
  }
  throw ToolError("Unknown kind \"" + std::string(text) + "\": use " + choices + ".");
}

std::vector<Platform> platformsForKind(GroupKind kind) {
  switch (kind) {
    case GroupKind::screenshots:
      return {P::iOS, P::android, P::macOS};
    case GroupKind::productPageHeader:
      return {P::iOS};
    case GroupKind::searchResults:
      return {P::iOS};
    case GroupKind::featureGraphic:
      return {P::android};
  }
  return {};
}

std::string_view platformLabel(Platform platform) {
  switch (platform) {
    case P::iOS:
      return "iOS";
    case P::android:
      return "Android";
    case P::macOS:
      return "macOS";
  }
  return "";
}

std::string_view storeName(Platform platform) {
  switch (platform) {
    case P::iOS:
      return "App Store";
    case P::android:
      return "Google Play";
    case P::macOS:
      return "Mac App Store";
  }
  return "";
}

std::string_view kindLabel(GroupKind kind) {
  switch (kind) {
    case K::screenshots:
      return "Screenshots";
    case K::productPageHeader:
      return "Product Page Header";
    case K::searchResults:
      return "Search Results";
    case K::featureGraphic:
      return "Feature Graphic";
  }
  return "";
}

std::vector<std::string> presetListing(std::optional<Platform> filter) {
  std::vector<std::string> lines;
  for (Platform platform : kAllPlatforms) {
    if (filter && *filter != platform) continue;
    for (GroupKind kind : kAllGroupKinds) {
      std::vector<Platform> platforms = platformsForKind(kind);
      if (std::find(platforms.begin(), platforms.end(), platform) == platforms.end()) continue;
      std::string heading = std::string(storeName(platform)) + " \u2014 " + std::string(kindLabel(kind)) +
                            " (platform: " + std::string(enumText(platform)) +
                            ", kind: " + std::string(enumText(kind)) + ")";
      if (isTurnable(platform, kind)) heading += ", portrait or landscape";
      lines.push_back(std::move(heading));
      for (const CanvasPreset& preset : presetsFor(platform, kind)) {
        std::string line = "  " + std::string(preset.id) + ": " + std::string(preset.section) + " ";
        if (preset.name != preset.section) line += "\u2013 " + std::string(preset.name) + " ";
        line += sizeText(preset);
        if (preset.pngOnly) line += ", PNG only";
        lines.push_back(std::move(line));
      }
    }
  }
  return lines;
}

}  // namespace panelora
