// The project document: plain value types for projects, groups, screens,
// captions, backgrounds and colours, with every field's default.
//
// All types are values: copies are independent, == compares every field, and
// std::hash is consistent with ==. Making a value with no arguments gives the
// defaults that a missing key in project.json also gets. Nothing here does I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/uuid.h"
#include "project/image_data.h"

namespace panelora {

// Four doubles from 0 to 1; alpha 1 is opaque. No default value.
struct RGBAColor {
  double red;
  double green;
  double blue;
  double alpha;
  friend bool operator==(const RGBAColor&, const RGBAColor&) = default;
};

// Enumerations, with the text values project.json stores (see enumText/parse*).
enum class TextWeight { regular, medium, semibold, bold, heavy, black };
enum class TextDesign { standard, rounded, serif, monospaced };
enum class BackgroundKind { solid, gradient, image };
enum class Platform { iOS, android, macOS };
enum class GroupKind { screenshots, productPageHeader, searchResults, featureGraphic };
enum class ExportFormat { png, jpeg };

// All cases in declaration order.
inline constexpr std::array kAllTextWeights{TextWeight::regular, TextWeight::medium, TextWeight::semibold,
                                            TextWeight::bold,    TextWeight::heavy,  TextWeight::black};
inline constexpr std::array kAllTextDesigns{TextDesign::standard, TextDesign::rounded, TextDesign::serif,
                                            TextDesign::monospaced};
inline constexpr std::array kAllBackgroundKinds{BackgroundKind::solid, BackgroundKind::gradient,
                                                BackgroundKind::image};
inline constexpr std::array kAllPlatforms{Platform::iOS, Platform::android, Platform::macOS};
inline constexpr std::array kAllGroupKinds{GroupKind::screenshots, GroupKind::productPageHeader,
                                           GroupKind::searchResults, GroupKind::featureGraphic};
inline constexpr std::array kAllExportFormats{ExportFormat::png, ExportFormat::jpeg};

// The text value of a case ("semibold", "productPageHeader", "ios", ...).
std::string_view enumText(TextWeight value);
std::string_view enumText(TextDesign value);
std::string_view enumText(BackgroundKind value);
std::string_view enumText(Platform value);
std::string_view enumText(GroupKind value);
std::string_view enumText(ExportFormat value);

// The text values of `values`, in order.
template <typename Enum, std::size_t N>
std::vector<std::string> enumTexts(const std::array<Enum, N>& values) {
  std::vector<std::string> out;
  for (Enum value : values) out.emplace_back(enumText(value));
  return out;
}

// Exact (case-sensitive) reading of a text value; nothing for any other text.
template <typename Enum>
std::optional<Enum> enumFromText(std::string_view text);

struct Caption {
  std::string text;  // "\n" breaks the line; empty means no caption
  double size = 7;   // % of the shorter side
  TextWeight weight = TextWeight::bold;
  TextDesign design = TextDesign::standard;
  RGBAColor color{1, 1, 1, 1};
  double offset = 0;  // % of canvas height, positive moves down
  bool shadow = false;
  RGBAColor shadowColor{0, 0, 0, 0.5};
  double shadowBlur = 1;      // % of the shorter side
  double shadowOffset = 0.4;  // % of the shorter side, positive moves down
  friend bool operator==(const Caption&, const Caption&) = default;
};

// The two captions of a default screen (they differ from a bare Caption).
Caption defaultTopCaption();     // "Your headline here", 7.5, bold
Caption defaultBottomCaption();  // "", 4.5, medium

struct Background {
  BackgroundKind kind = BackgroundKind::gradient;
  RGBAColor color{30 / 255.0, 58 / 255.0, 138 / 255.0, 1};
  RGBAColor gradientStart{99 / 255.0, 102 / 255.0, 241 / 255.0, 1};
  RGBAColor gradientEnd{14 / 255.0, 165 / 255.0, 233 / 255.0, 1};
  double gradientAngle = 180;  // degrees, CSS-style: 180 top to bottom
  std::optional<std::string> imageName;
  friend bool operator==(const Background&, const Background&) = default;
};

struct ScreenDesign {
  Uuid id = Uuid::random();
  Background background;
  Caption topText = defaultTopCaption();
  Caption bottomText = defaultBottomCaption();
  std::optional<std::string> screenshotName;
  double screenshotScale = 1;
  double screenshotOffset = 0;  // % of canvas height
  double cornerRadius = 8;      // % of the screenshot's width
  bool shadow = true;
  friend bool operator==(const ScreenDesign&, const ScreenDesign&) = default;
};

struct ScreenGroup {
  Uuid id = Uuid::random();
  Platform platform = Platform::iOS;
  GroupKind kind = GroupKind::screenshots;
  std::string name;  // empty: displayName gives the kind's words
  std::int64_t canvasWidth = 1320;
  std::int64_t canvasHeight = 2868;
  std::vector<ScreenDesign> screens{ScreenDesign{}};
  friend bool operator==(const ScreenGroup&, const ScreenGroup&) = default;
};

struct Project {
  std::int64_t version = 2;
  std::vector<ScreenGroup> groups;  // see defaultProject() for the usual five
  ExportFormat exportFormat = ExportFormat::png;
  double jpegQuality = 0.92;
  friend bool operator==(const Project&, const Project&) = default;
};

// The usual project: version 2, png, 0.92 and five groups made by newGroup:
// iOS screenshots, iOS productPageHeader, iOS searchResults, android
// screenshots, android featureGraphic. Defined with the other defaults.
Project defaultProject();

struct PackageOrigin;  // project/package.h

// One package: the document and its image files (name -> bytes, files read
// on demand). `origin` is what loadProject found on disk, which saveProject
// checks against; it is not part of the value (== and the hash ignore it).
struct ProjectPackage {
  Project project = defaultProject();
  ImageMap images;
  std::shared_ptr<const PackageOrigin> origin;
  friend bool operator==(const ProjectPackage& a, const ProjectPackage& b) {
    return a.project == b.project && a.images == b.images;
  }
};

// Every screenshotName and background imageName (whatever the background kind).
std::set<std::string> referencedImageNames(const Project& project);
// Positions of the iOS groups, then android, then macOS, each in list order.
std::vector<std::size_t> groupsInPlatformOrder(const Project& project);
// Stores bytes under "<NEW-UUID>.<extension in lower case, or png>" and returns the name.
std::string addImage(ProjectPackage& package, ImageData image, std::string_view extension);

}  // namespace panelora

// Hashes consistent with ==: equal values hash equally (0.0 and -0.0 too).
#define PANELORA_DECLARE_HASH(Type)                                     \
  template <>                                                           \
  struct std::hash<panelora::Type> {                                    \
    std::size_t operator()(const panelora::Type& value) const noexcept; \
  };
PANELORA_DECLARE_HASH(Uuid)
PANELORA_DECLARE_HASH(RGBAColor)
PANELORA_DECLARE_HASH(Caption)
PANELORA_DECLARE_HASH(Background)
PANELORA_DECLARE_HASH(ScreenDesign)
PANELORA_DECLARE_HASH(ScreenGroup)
PANELORA_DECLARE_HASH(Project)
PANELORA_DECLARE_HASH(ProjectPackage)
#undef PANELORA_DECLARE_HASH
