#include "tools/describe.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "project/defaults.h"
#include "project/hex_color.h"
#include "project/package.h"
#include "project/presets.h"
#include "tools/project_access.h"

namespace panelora {
namespace {

// Rounded to three decimals, halves away from zero. Integral results become
// JSON integers so that they print without a fraction (8, not 8.0).
Json rounded(double value) {
  const double result = std::round(value * 1000) / 1000;
  // 2^63: every integral double below it in magnitude fits an int64.
  constexpr double kInt64Limit = 9223372036854775808.0;
  if (std::isfinite(result) && result == std::trunc(result) && std::fabs(result) < kInt64Limit) {
    return static_cast<std::int64_t>(result);
  }
  return result;
}

std::string text(auto value) { return std::string(enumText(value)); }

Json captionStyle(const Caption& caption) {
  return Json{
      {"color", hexString(caption.color)},
      {"design", text(caption.design)},
      {"offset", rounded(caption.offset)},
      {"shadow", caption.shadow},
      {"shadow_blur", rounded(caption.shadowBlur)},
      {"shadow_color", hexString(caption.shadowColor)},
      {"shadow_offset", rounded(caption.shadowOffset)},
      {"size", rounded(caption.size)},
      {"weight", text(caption.weight)},
  };
}

// Only the members of the background's own kind; stored colours of the
// other kinds are left out.
Json backgroundObject(const Background& background) {
  Json object{{"kind", text(background.kind)}};
  switch (background.kind) {
    case BackgroundKind::solid:
      object["color"] = hexString(background.color);
      break;
    case BackgroundKind::gradient:
      object["gradient_angle"] = rounded(background.gradientAngle);
      object["gradient_end"] = hexString(background.gradientEnd);
      object["gradient_start"] = hexString(background.gradientStart);
      break;
    case BackgroundKind::image:
      object["has_image"] = background.imageName.has_value();
      break;
  }
  return object;
}

Json screenObject(const ScreenDesign& screen, bool detail) {
  Json object{
      {"has_screenshot", screen.screenshotName.has_value()},
      {"screen", screen.id.text()},
      {"top_text", screen.topText.text},
  };
  if (!screen.bottomText.text.empty()) object["bottom_text"] = screen.bottomText.text;
  if (detail) {
    object["background"] = backgroundObject(screen.background);
    object["bottom_text_style"] = captionStyle(screen.bottomText);
    object["corner_radius"] = rounded(screen.cornerRadius);
    object["screenshot_offset"] = rounded(screen.screenshotOffset);
    object["screenshot_scale"] = rounded(screen.screenshotScale);
    object["shadow"] = screen.shadow;
    object["top_text_style"] = captionStyle(screen.topText);
  }
  return object;
}

Json groupObject(const ScreenGroup& group, bool detail) {
  const auto preset = matchingPreset(group.platform, group.kind, group.canvasWidth, group.canvasHeight);
  Json screens = Json::array();
  for (const ScreenDesign& screen : group.screens) screens.push_back(screenObject(screen, detail));
  Json object{
      {"group", group.id.text()},
      {"kind", text(group.kind)},
      {"platform", text(group.platform)},
      {"preset", preset ? std::string(preset->id) : std::string("custom")},
      {"screens", std::move(screens)},
      {"size", std::to_string(group.canvasWidth) + "x" + std::to_string(group.canvasHeight)},
      {"title", displayName(group)},
  };
  if (preset && preset->pngOnly) object["png_only"] = true;
  return object;
}

// The description as its text. Json objects keep their keys sorted; dump
// writes "/" as is and non-ASCII as UTF-8. It throws only on text that is
// not valid UTF-8, which prints as nothing.
std::string printed(const Json& description) {
  try {
    return description.dump(2);
  } catch (const Json::exception&) {
    return "";
  }
}

}  // namespace

Json projectDescriptionObject(const Project& project, bool detail) {
  Json groups = Json::array();
  for (std::size_t index : groupsInPlatformOrder(project)) {
    groups.push_back(groupObject(project.groups[index], detail));
  }
  return Json{
      {"export_format", project.exportFormat == ExportFormat::jpeg ? "jpeg" : "png"},
      {"groups", std::move(groups)},
      {"jpeg_quality", rounded(project.jpegQuality)},
  };
}

std::string projectDescription(const Project& project, bool detail) {
  return printed(projectDescriptionObject(project, detail));
}

OrderedJson projectDescriptionSchema() {
  const std::vector<std::string> platforms = enumTexts(kAllPlatforms);
  const OrderedJson captionStyle = objectProperty(
      "Caption style.", OrderedJson{
                            {"size", numberProperty("Font size, % of the canvas's shorter side.")},
                            {"weight", stringProperty("Font weight.", enumTexts(kAllTextWeights))},
                            {"design", stringProperty("Font design.", enumTexts(kAllTextDesigns))},
                            {"color", stringProperty("Hex color.")},
                            {"offset", numberProperty("Moves the text down, % of canvas height.")},
                            {"shadow", booleanProperty("Shadow behind the text.")},
                            {"shadow_color", stringProperty("Hex color.")},
                            {"shadow_blur", numberProperty("% of the shorter side.")},
                            {"shadow_offset", numberProperty("% of the shorter side.")},
                        });
  const OrderedJson background =
      objectProperty("Background: only the members of its kind.",
                     OrderedJson{
                         {"kind", stringProperty("Background type.", enumTexts(kAllBackgroundKinds))},
                         {"color", stringProperty("Solid color (kind solid).")},
                         {"gradient_start", stringProperty("Gradient start color (kind gradient).")},
                         {"gradient_end", stringProperty("Gradient end color (kind gradient).")},
                         {"gradient_angle", numberProperty("Gradient direction in degrees (kind gradient).")},
                         {"has_image", booleanProperty("Whether an image is set (kind image).")},
                     });
  OrderedJson screen = objectSchema(
      OrderedJson{
          {"screen", stringProperty("Screen id.")},
          {"top_text", stringProperty("Top caption.")},
          {"bottom_text", stringProperty("Bottom caption, when there is one.")},
          {"has_screenshot", booleanProperty("Whether an app screenshot is set.")},
          {"background", background},
          {"top_text_style", captionStyle},
          {"bottom_text_style", captionStyle},
          {"screenshot_scale", numberProperty("Share of the space between the captions.")},
          {"screenshot_offset", numberProperty("% of canvas height.")},
          {"corner_radius", numberProperty("% of the screenshot's width.")},
          {"shadow", booleanProperty("Shadow under the screenshot.")},
      },
      {"screen", "top_text", "has_screenshot"});
  OrderedJson group = objectSchema(
      OrderedJson{
          {"group", stringProperty("Group id.")},
          {"platform", stringProperty("Platform.", platforms)},
          {"kind", stringProperty("Kind of image.", enumTexts(kAllGroupKinds))},
          {"title", stringProperty("Name shown for the group.")},
          {"size", stringProperty("Canvas size in pixels, \"<width>x<height>\".")},
          {"preset", stringProperty("Preset id of that size, or \"custom\".")},
          {"png_only", booleanProperty("Present (true) when the size is exported as PNG only.")},
          {"screens", arrayProperty(std::move(screen), "The group's screens in order.")},
      },
      {"group", "platform", "kind", "title", "size", "preset", "screens"});
  return objectSchema(
      OrderedJson{
          {"export_format", stringProperty("The project's export format.", enumTexts(kAllExportFormats))},
          {"groups", arrayProperty(std::move(group), "Groups, iOS first, then Android, then macOS.")},
          {"jpeg_quality", numberProperty("The quality of JPEG exports, 0\u20131.")},
      },
      {"export_format", "groups", "jpeg_quality"});
}

Tool describeProjectTool() {
  return Tool{
      .name = "describe_project",
      .description =
          "Shows a project's groups (id, platform, size) and screens (id, captions, screenshot), as JSON.",
      .inputSchema = objectSchema(
          OrderedJson{
              {"project", projectProperty()},
              {"detail", booleanProperty("Include every screen's full style (fonts, colors, offsets).")},
          },
          {"project"}),
      .run =
          [](const Arguments& arguments, ToolContext& context) {
            const ProjectPackage package = loadProject(context.files, projectLocation(arguments, context));
            const bool detail = arguments.boolean("detail").value_or(false);
            Json description = projectDescriptionObject(package.project, detail);
            const std::string text = printed(description);
            return structuredResult(text, std::move(description));
          },
      .title = "Describe project",
      .annotations =
          ToolAnnotations{.readOnly = true, .destructive = false, .idempotent = true, .openWorld = false},
      .outputSchema = projectDescriptionSchema(),
  };
}

}  // namespace panelora
