#include "tools/check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "base/text.h"
#include "base/work_pool.h"
#include "project/defaults.h"
#include "project/hex_color.h"
#include "project/limits.h"
#include "project/package.h"
#include "project/presets.h"
#include "tools/lookup.h"
#include "tools/project_access.h"

namespace panelora {
namespace {

// What the stores take (as of this writing).
constexpr std::size_t kAppStoreMaxScreens = 10;
constexpr std::size_t kPlayMinScreens = 2;
constexpr std::size_t kPlayMaxScreens = 8;
constexpr std::int64_t kPlayMinSide = 320;
constexpr std::int64_t kPlayMaxSide = 3840;
// A screenshot drawn larger than this many times its own pixels looks soft.
constexpr double kMaxUpscale = 1.25;
// WCAG's least contrast for large text.
constexpr double kMinContrast = 3;
// Parts within this many pixels of the canvas edge count as inside.
constexpr double kEdgeTolerance = 0.5;

std::string plural(std::size_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string idPrefix(const Uuid& id) { return id.text().substr(0, 8); }

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", value);
  return text;
}

// The WCAG relative luminance of an opaque colour.
double luminance(const RGBAColor& color) {
  auto linear = [](double c) {
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
}

// The contrast of text in `text` (its alpha laid over the background) on
// the opaque `background`, 1 to 21.
double contrastRatio(const RGBAColor& text, const RGBAColor& background) {
  const double a = std::clamp(text.alpha, 0.0, 1.0);
  auto over = [a](double top, double bottom) { return std::clamp(top, 0.0, 1.0) * a + bottom * (1 - a); };
  const RGBAColor shown{over(text.red, background.red), over(text.green, background.green),
                        over(text.blue, background.blue), 1};
  double lighter = luminance(shown), darker = luminance(background);
  if (lighter < darker) std::swap(lighter, darker);
  return (lighter + 0.05) / (darker + 0.05);
}

bool inside(const Rect& rect, const CanvasMetrics& m) {
  return rect.x >= -kEdgeTolerance && rect.y >= -kEdgeTolerance &&
         rect.x + rect.width <= m.width + kEdgeTolerance && rect.y + rect.height <= m.height + kEdgeTolerance;
}

bool overlaps(const Rect& a, const Rect& b) {
  Rect both = intersection(a, b);
  return both.width > kEdgeTolerance && both.height > kEdgeTolerance;
}

// "U+00E9 "é"" for each character (the character left out when it is a
// control character).
std::string characterList(const std::vector<char32_t>& characters) {
  std::string list;
  for (char32_t c : characters) {
    if (!list.empty()) list += ", ";
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    list += code;
    if (c >= 0x20 && c != 0x7F) list += " \"" + utf8Encoded(c) + "\"";
  }
  return list;
}

class Checker {
 public:
  Checker(const ScreenGroup& group, std::vector<Finding>& findings) : group_(group), findings_(findings) {}

  void groupRules();
  void screen(std::size_t position, const ScreenLayout& layout);

 private:
  void add(Finding::Level level, std::string code, std::string message,
           std::optional<Uuid> screen = std::nullopt) {
    findings_.push_back(Finding{level, std::move(code), group_.id, screen, std::move(message)});
  }
  void caption(const ScreenDesign& design, const char* which, const char* key, const Caption& caption,
               const std::optional<CaptionLayout>& laid, const std::optional<RGBAColor>& background,
               const ScreenLayout& layout);

  const ScreenGroup& group_;
  std::vector<Finding>& findings_;
};

void Checker::groupRules() {
  const std::size_t count = group_.screens.size();
  const std::int64_t w = group_.canvasWidth, h = group_.canvasHeight;
  const std::string store(storeName(group_.platform));
  if (group_.kind == GroupKind::featureGraphic) {
    if (count != 1)
      add(Finding::Level::refusal, "count",
          store + " takes exactly one feature graphic; this group has " + plural(count, "screen") +
              (count == 0 ? ". Add one with add_screen, or remove the group if you don't ship it."
                          : ". Keep one and remove the others with remove."));
    if (w != 1024 || h != 500)
      add(Finding::Level::refusal, "size",
          "A feature graphic must be 1024×500 pixels; this one is " + sizeText(group_) +
              ". Change it with update_group preset \"play-feature\" or width 1024 and height 500.");
    return;
  }
  if (group_.kind != GroupKind::screenshots && group_.platform == Platform::android) return;
  if (group_.platform == Platform::android) {
    if (count < kPlayMinScreens || count > kPlayMaxScreens)
      add(Finding::Level::refusal, "count",
          store + " takes 2 to 8 screenshots per device type; this group has " + plural(count, "screen") +
              (count < kPlayMinScreens
                   ? ". Add screens with add_screen, or remove the group if you don't ship it."
                   : ". Remove some with remove, or split them into two groups."));
    if (std::min(w, h) < kPlayMinSide || std::max(w, h) > kPlayMaxSide)
      add(Finding::Level::refusal, "size",
          store + " takes screenshots whose sides are 320 to 3840 pixels; this group is " + sizeText(group_) +
              ". Change its size with update_group (list_presets names the usual ones).");
    if (std::max(w, h) > 2 * std::min(w, h))
      add(Finding::Level::warning, "ratio",
          store + " takes screenshots whose long side is at most twice the short side; this group is " +
              sizeText(group_) + ". Change its size with update_group.");
    return;
  }
  if (group_.kind == GroupKind::screenshots && (count == 0 || count > kAppStoreMaxScreens))
    add(Finding::Level::refusal, "count",
        store + " takes 1 to 10 screenshots per size; this group has " + plural(count, "screen") +
            (count == 0 ? ". Add screens with add_screen, or remove the group if you don't ship it."
                        : ". Remove some with remove, or move them to another group."));
  bool preset = false;
  for (const CanvasPreset& candidate : presetsFor(group_.platform, group_.kind)) {
    if ((candidate.width == w && candidate.height == h) || (candidate.width == h && candidate.height == w))
      preset = true;
  }
  if (!preset)
    add(Finding::Level::warning, "size",
        sizeText(group_) + " is none of the " + store +
            " sizes for this kind of image, which the store may not take. Give the group a preset with "
            "update_group (list_presets names them).");
}

void Checker::caption(const ScreenDesign& design, const char* which, const char* key, const Caption& caption,
                      const std::optional<CaptionLayout>& laid, const std::optional<RGBAColor>& background,
                      const ScreenLayout& layout) {
  const std::string name = std::string("The ") + which + " caption";
  if (caption.text == defaultTopCaption().text)
    add(Finding::Level::warning, "default_text",
        name + " still reads \"" + caption.text + "\". Give it your own words with update_screen " + key +
            ".",
        design.id);
  if (!laid) return;
  const CanvasMetrics& m = layout.geometry.metrics;
  if (std::any_of(laid->lineInk.begin(), laid->lineInk.end(),
                  [&](const Rect& line) { return !inside(line, m); }))
    add(Finding::Level::warning, "text_cut",
        name +
            " reaches beyond the canvas, so part of it is cut off. Move it back (its style's offset), make "
            "it smaller or shorter.",
        design.id);
  if (!laid->brokenWords.empty()) {
    std::string words;
    for (const std::string& word : laid->brokenWords) words += (words.empty() ? "\"" : ", \"") + word + "\"";
    add(Finding::Level::warning, "word_broken",
        name + " breaks " + words + " inside the word, as " +
            (laid->brokenWords.size() == 1 ? "it is" : "they are") +
            " wider than the caption. Make the caption smaller (its style's size), or use a shorter word or "
            "a "
            "hyphen where it may break.",
        design.id);
  }
  const std::optional<Rect>& shot =
      layout.geometry.screenshot ? layout.geometry.screenshot : layout.geometry.placeholder;
  if (shot && std::any_of(laid->lineInk.begin(), laid->lineInk.end(),
                          [&](const Rect& line) { return overlaps(line, *shot); }))
    add(Finding::Level::warning, "overlap",
        name +
            " and the screenshot overlap. Lower screenshot_scale, shorten or shrink the caption, or move "
            "one of them with an offset.",
        design.id);
  if (!laid->missingCharacters.empty())
    add(Finding::Level::warning, "missing_glyphs",
        name + " has characters no installed font draws, shown as boxes: " +
            characterList(laid->missingCharacters) + ". Remove them or use other characters.",
        design.id);
  if (background) {
    const double ratio = contrastRatio(caption.color, *background);
    if (ratio < kMinContrast)
      add(Finding::Level::warning, "low_contrast",
          name + " in " + hexString(caption.color) + " on a background of about " + hexString(*background) +
              " has a contrast of " + number(ratio) +
              ":1, under the 3:1 that large text needs to be read. Choose a lighter or darker color, or "
              "another background.",
          design.id);
  }
}

void Checker::screen(std::size_t position, const ScreenLayout& layout) {
  const ScreenDesign& design = group_.screens[position];
  if (layout.screenshot == ScreenLayout::Screenshot::none) {
    add(Finding::Level::warning, "placeholder",
        "The screen has no screenshot, so it shows the \"Add a screenshot\" placeholder. Give it one with "
        "update_screen screenshot_path.",
        design.id);
  } else if (layout.screenshot == ScreenLayout::Screenshot::unreadable) {
    add(Finding::Level::warning, "placeholder",
        "The screen's screenshot (" + design.screenshotName.value_or("") +
            ") is missing from the project or unreadable, so it shows the \"Add a screenshot\" placeholder. "
            "Give it the screenshot again with update_screen screenshot_path.",
        design.id);
  }
  if (layout.backgroundImageUnreadable)
    add(Finding::Level::warning, "background_image",
        design.background.imageName
            ? "The background image (" + *design.background.imageName +
                  ") is missing from the project or unreadable, so its solid color shows instead. Give it "
                  "again with update_screen background.image_path."
            : std::string("The background is of kind image but has no image, so its solid color shows "
                          "instead. Give one with update_screen background.image_path."),
        design.id);
  caption(design, "top", "top_text", design.topText, layout.top, layout.backgroundUnderTop, layout);
  caption(design, "bottom", "bottom_text", design.bottomText, layout.bottom, layout.backgroundUnderBottom,
          layout);
  const CanvasLayout& geometry = layout.geometry;
  if ((layout.top || layout.bottom) && !(geometry.stack.screenshotArea.height > 0))
    add(Finding::Level::warning, "overlap",
        "The captions fill the whole screen and leave the screenshot no room. Shorten them or make them "
        "smaller.",
        design.id);
  if (geometry.screenshot) {
    const Rect& shot = *geometry.screenshot;
    if (!inside(shot, geometry.metrics))
      add(Finding::Level::warning, "screenshot_cut",
          "Part of the screenshot lies beyond the canvas and is cut off. Lower screenshot_scale or move it "
          "back "
          "with screenshot_offset.",
          design.id);
    const double factor = layout.screenshotWidth > 0 ? shot.width / layout.screenshotWidth : 0;
    if (factor > kMaxUpscale)
      add(Finding::Level::warning, "upscaled",
          "The screenshot is " + std::to_string(layout.screenshotWidth) + "×" +
              std::to_string(layout.screenshotHeight) + " pixels but drawn " + number(factor) +
              " times as large, so it looks soft. Use a larger capture (capture_device, or a screenshot of "
              "at least " +
              std::to_string(static_cast<long long>(std::ceil(shot.width))) +
              " pixels wide), or lower "
              "screenshot_scale.",
          design.id);
  }
}

// The layouts of a group's screens, laid out on the work pool.
std::vector<std::optional<ScreenLayout>> layoutsOf(const ScreenGroup& group, const ImageMap& images,
                                                   ToolContext& context) {
  Renderer& renderer = context.renderer();
  const std::size_t count = group.screens.size();
  OrderedJobs<std::optional<ScreenLayout>> inspected(context.work, count, count, [&](std::size_t i) {
    return renderer.inspectScreen(group.screens[i], group, images);
  });
  std::vector<std::optional<ScreenLayout>> layouts;
  layouts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) layouts.push_back(inspected.take());
  return layouts;
}

// One line of check_project's text: where, and what.
std::string findingLine(const Finding& finding, const Project& project) {
  std::string line = finding.level == Finding::Level::refusal ? "Refusal: " : "Warning: ";
  for (const ScreenGroup& group : project.groups) {
    if (group.id != finding.group) continue;
    line += groupLabel(group);
    if (finding.screen) {
      for (std::size_t i = 0; i < group.screens.size(); ++i) {
        if (group.screens[i].id == *finding.screen)
          line += ", screen " + std::to_string(i + 1) + " (" + idPrefix(group.screens[i].id) + ")";
      }
    }
    break;
  }
  return line + ": " + finding.message;
}

OrderedJson checkResultSchema() {
  OrderedJson finding = objectSchema(
      OrderedJson{
          {"level", stringProperty("refusal: a store would not take it; warning: it would look wrong.",
                                   {"refusal", "warning"})},
          {"code", stringProperty("What kind of problem.",
                                  {"count", "size", "ratio", "placeholder", "background_image",
                                   "default_text", "text_cut", "word_broken", "overlap", "screenshot_cut",
                                   "upscaled", "missing_glyphs", "low_contrast"})},
          {"group", stringProperty("The group's id.")},
          {"screen", stringProperty("The screen's id, when it is about one screen.")},
          {"message", stringProperty("What is wrong and what would fix it.")},
      },
      {"level", "code", "group", "message"});
  return objectSchema(
      OrderedJson{
          {"refusals", integerProperty("Problems a store would refuse.")},
          {"warnings", integerProperty("Things that would pass but look wrong.")},
          {"findings",
           arrayProperty(std::move(finding), "Each problem once, group by group, screen by screen.")},
      },
      {"refusals", "warnings", "findings"});
}

}  // namespace

std::vector<Finding> checkGroups(const ProjectPackage& package, const std::vector<std::size_t>& groups,
                                 ToolContext& context) {
  std::vector<Finding> findings;
  for (std::size_t index : groups) {
    const ScreenGroup& group = package.project.groups[index];
    Checker checker(group, findings);
    checker.groupRules();
    // A canvas the drawing refuses is named by the size rule or by
    // requireDrawableCanvas when it is drawn; its screens have no layout.
    if (!isDrawableCanvasSide(group.canvasWidth) || !isDrawableCanvasSide(group.canvasHeight)) continue;
    std::vector<std::optional<ScreenLayout>> layouts = layoutsOf(group, package.images, context);
    for (std::size_t i = 0; i < layouts.size(); ++i) {
      if (!layouts[i])
        throw ToolError("The screens could not be laid out: the drawing code is not available.");
      checker.screen(i, *layouts[i]);
    }
  }
  return findings;
}

std::string findingCounts(const std::vector<Finding>& findings) {
  const auto refusals = static_cast<std::size_t>(std::count_if(
      findings.begin(), findings.end(), [](const Finding& f) { return f.level == Finding::Level::refusal; }));
  const std::size_t warnings = findings.size() - refusals;
  return std::to_string(refusals) + (refusals == 1 ? " problem" : " problems") +
         " the stores would refuse, " + plural(warnings, "warning") + ".";
}

Tool checkProjectTool() {
  return Tool{
      .name = "check_project",
      .description =
          "Checks a project before export: what the stores would refuse (screen counts, sizes) and what "
          "would "
          "look wrong (placeholders, captions cut off, broken words, overlaps, soft screenshots, missing "
          "characters, low contrast), each with what would fix it. Changes nothing.",
      .inputSchema = objectSchema(
          OrderedJson{
              {"project", projectProperty()},
              {"group", stringProperty("Group id: check only this group.")},
          },
          {"project"}),
      .run =
          [](const Arguments& arguments, ToolContext& context) {
            ProjectPackage package = loadProject(context.files, projectLocation(arguments, context));
            const Project& project = package.project;
            std::vector<std::size_t> groups;
            if (auto group = arguments.string("group")) {
              groups.push_back(findGroup(*group, project));
            } else {
              for (std::size_t i = 0; i < project.groups.size(); ++i) groups.push_back(i);
            }
            std::vector<Finding> findings = checkGroups(package, groups, context);

            std::size_t screens = 0;
            for (std::size_t index : groups) screens += project.groups[index].screens.size();
            std::string text = findings.empty() ? "Nothing found in " + plural(groups.size(), "group") +
                                                      ", " + plural(screens, "screen") + "."
                                                : findingCounts(findings);
            Json list = Json::array();
            std::size_t refusals = 0;
            for (const Finding& finding : findings) {
              text += '\n';
              text += findingLine(finding, project);
              const bool refusal = finding.level == Finding::Level::refusal;
              refusals += refusal ? 1 : 0;
              Json item{{"level", refusal ? "refusal" : "warning"},
                        {"code", finding.code},
                        {"group", finding.group.text()}};
              if (finding.screen) item["screen"] = finding.screen->text();
              item["message"] = finding.message;
              list.push_back(std::move(item));
            }
            return structuredResult(
                text,
                Json{{"refusals", refusals}, {"warnings", findings.size() - refusals}, {"findings", list}});
          },
      .title = "Check project",
      .annotations =
          ToolAnnotations{.readOnly = true, .destructive = false, .idempotent = true, .openWorld = false},
      .outputSchema = checkResultSchema(),
  };
}

}  // namespace panelora
