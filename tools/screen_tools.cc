#include "tools/screen_tools.h"

#include <algorithm>
#include <cmath>

#include "project/defaults.h"
#include "project/package.h"
#include "tools/lookup.h"
#include "tools/project_access.h"
#include "tools/replace.h"
#include "tools/screen_edits.h"

namespace panelora {
namespace {

// The tool's own properties ("project" first), then screenFieldProperties().
OrderedJson screenSchemaProperties(OrderedJson own) {
  OrderedJson properties = std::move(own);
  const OrderedJson fields = screenFieldProperties();
  for (const auto& [key, value] : fields.items()) properties[key] = value;
  return properties;
}

// Where "position" (1 = first) puts a new screen among `count` screens:
// rounded half away from zero, limited to the first and the last place.
std::size_t insertionIndex(const Arguments& arguments, std::size_t count) {
  const std::optional<double> position = arguments.number("position");
  if (!position) return count;
  const double index = std::round(*position) - 1;
  if (!(index > 0)) return 0;  // also for a value that is not a number
  return index >= static_cast<double>(count) ? count : static_cast<std::size_t>(index);
}

// The line add_screen adds when "position" lay outside 1 to count + 1 and
// the screen went to the first or the last place instead; "" otherwise.
std::string insertionNote(const Arguments& arguments, std::size_t index, std::size_t count) {
  const std::optional<double> position = arguments.number("position");
  if (!position) return "";
  const double rounded = std::round(*position);
  const std::string placed = "the screen was added as screen " + std::to_string(index + 1) + " of " +
                             std::to_string(count + 1) + ".";
  if (rounded < 1) return "position " + numberText(*position) + " is before the first; " + placed;
  if (rounded > static_cast<double>(count + 1))
    return "position " + numberText(*position) + " is past the end; " + placed;
  return "";
}

// The screen named by "style_from" (any group of the project), as it is
// before the call changes anything, and the line saying the style was taken.
std::optional<std::pair<ScreenDesign, std::string>> styleSource(const Arguments& arguments,
                                                                const Project& project) {
  const std::optional<std::string> text = arguments.string("style_from");
  if (!text) return std::nullopt;
  auto [groupIndex, screenIndex] = findScreen(*text, project);
  const ScreenGroup& group = project.groups[groupIndex];
  return std::pair{group.screens[screenIndex], "Took the style of screen " + std::to_string(screenIndex + 1) +
                                                   " of " + groupLabel(group) + "."};
}

// `text` and `line` on a line of its own, when there is a line.
std::string withLine(std::string text, const std::string& line) {
  if (!line.empty()) text += "\n" + line;
  return text;
}

// Moves screen `from` of `screens` to the 1-based "position", refused
// outside 1 to the number of screens; returns the line saying so.
std::string moveScreen(std::vector<ScreenDesign>& screens, std::size_t from, double position) {
  const std::size_t count = screens.size();
  const double rounded = std::round(position);
  if (!(rounded >= 1 && rounded <= static_cast<double>(count))) {
    const std::string has =
        "(the group has " + std::to_string(count) + (count == 1 ? " screen)." : " screens).");
    throw ToolError(count == 1 ? "\"position\" must be 1 " + has
                               : "\"position\" must be 1 to " + std::to_string(count) + " " + has);
  }
  const std::size_t to = static_cast<std::size_t>(rounded) - 1;
  const std::string of = " of " + std::to_string(count) + ".";
  if (to == from) return "The screen stays at position " + std::to_string(from + 1) + of;
  ScreenDesign moved = std::move(screens[from]);
  screens.erase(screens.begin() + static_cast<std::ptrdiff_t>(from));
  screens.insert(screens.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  return "Moved the screen from position " + std::to_string(from + 1) + " to " + std::to_string(to + 1) + of;
}

// A screenshot to import is decoded before the reply, which takes a while:
// meanwhile the renderer lays out the screen's captions as they will be, in
// the background, so that the screen's first drawing finds their fonts loaded.
void prepareCaptionsMeanwhile(const Arguments& arguments, ScreenDesign screen, const ScreenGroup& group,
                              const ToolContext& context) {
  if (!arguments.string("screenshot_path")) return;
  try {
    applyCaptionChanges(arguments, screen);
  } catch (const std::exception&) {
    return;  // the call itself reports it
  }
  context.renderer().prepareCaptions(screen, group);
}

OrderedJson styleFromProperty() {
  return stringProperty(
      "Screen id (of any group) whose look to take first: background, caption styles (not texts), "
      "screenshot scale, offset, corner radius and shadow. The call's own fields then apply.");
}

std::string addScreen(ProjectPackage& package, const Arguments& arguments, ToolContext& context) {
  const std::size_t groupIndex = findGroup(arguments.requiredString("group"), package.project);
  const ScreenGroup& group = package.project.groups[groupIndex];

  ScreenDesign screen;
  if (!group.screens.empty()) {
    screen = group.screens.back();
    screen.id = Uuid::random();
    screen.screenshotName.reset();
    screen.topText.text.clear();
    screen.bottomText.text.clear();
  } else {
    screen = newGroup(group.platform, group.kind).screens.front();
    screen.topText.text.clear();
  }
  const auto style = styleSource(arguments, package.project);
  if (style) applyStyleOf(style->first, screen);
  prepareCaptionsMeanwhile(arguments, screen, group, context);
  ImportedPaths importedPaths;
  ClampNotes notes;
  applyScreenChanges(context.files, context.drawing, arguments, screen, package, importedPaths, &notes);

  // The screenshot, just decoded, is rounded and reduced for the group's size
  // while the package is saved, ready for the screen's first drawing.
  if (arguments.string("screenshot_path")) context.renderer().prepareScreen(screen, group, package.images);

  std::vector<ScreenDesign>& screens = package.project.groups[groupIndex].screens;
  const std::size_t count = screens.size();
  const std::size_t index = insertionIndex(arguments, count);
  screens.insert(screens.begin() + static_cast<std::ptrdiff_t>(index), screen);
  std::string text = "Added screen " + std::to_string(index + 1) + " of " + std::to_string(count + 1) +
                     " to " + displayName(package.project.groups[groupIndex]) +
                     ", screen: " + screen.id.text();
  notes.appendTo(text);
  if (style) text = withLine(std::move(text), style->second);
  return withLine(std::move(text), insertionNote(arguments, index, count));
}

std::string updateScreen(ProjectPackage& package, const Arguments& arguments, ToolContext& context) {
  std::vector<std::pair<std::size_t, std::size_t>> targets;
  const std::optional<double> position = arguments.number("position");
  if (auto screenId = arguments.string("screen")) {
    targets.push_back(findScreen(*screenId, package.project));
  } else if (auto groupId = arguments.string("group")) {
    if (position) throw ToolError("\"position\" moves one screen: give \"screen\", not \"group\".");
    const std::size_t groupIndex = findGroup(*groupId, package.project);
    for (std::size_t i = 0; i < package.project.groups[groupIndex].screens.size(); ++i)
      targets.emplace_back(groupIndex, i);
  } else {
    throw ToolError("Give \"screen\" or \"group\".");
  }

  const auto style = styleSource(arguments, package.project);
  ImportedPaths importedPaths;
  ClampNotes notes;
  for (auto [groupIndex, screenIndex] : targets) {
    ScreenDesign screen = package.project.groups[groupIndex].screens[screenIndex];
    if (style) applyStyleOf(style->first, screen);
    applyScreenChanges(context.files, context.drawing, arguments, screen, package, importedPaths, &notes);
    package.project.groups[groupIndex].screens[screenIndex] = std::move(screen);
  }
  std::string text =
      "Updated " + std::to_string(targets.size()) + (targets.size() == 1 ? " screen." : " screens.");
  notes.appendTo(text);
  if (style) text = withLine(std::move(text), style->second);
  if (position) {
    auto [groupIndex, screenIndex] = targets.front();
    text = withLine(std::move(text),
                    moveScreen(package.project.groups[groupIndex].screens, screenIndex, *position));
  }
  if (!style && !position && !givesScreenField(arguments))
    text = withLine(std::move(text), std::string(kNothingToChange));
  return text;
}

std::string removeScreenOrGroup(ProjectPackage& package, const Arguments& arguments, ToolContext&) {
  if (auto screenId = arguments.string("screen")) {
    auto [groupIndex, screenIndex] = findScreen(*screenId, package.project);
    auto& screens = package.project.groups[groupIndex].screens;
    screens.erase(screens.begin() + static_cast<std::ptrdiff_t>(screenIndex));
    return "Removed the screen.";
  }
  if (auto groupId = arguments.string("group")) {
    const std::size_t groupIndex = findGroup(*groupId, package.project);
    auto& groups = package.project.groups;
    const std::string name = displayName(groups[groupIndex]);
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(groupIndex));
    return "Removed the group " + name + ".";
  }
  throw ToolError("Give \"screen\" or \"group\".");
}

Tool addScreenTool() {
  return Tool{
      .name = "add_screen",
      .description =
          "Adds a screen to a group and returns its id. It copies the look of the group's last screen "
          "(background, "
          "fonts, colors), so style the first screen and later ones match; \"style_from\" takes another "
          "screen's look instead.",
      .inputSchema = objectSchema(
          screenSchemaProperties(OrderedJson{
              {"project", projectProperty()},
              {"group", stringProperty("Group id.")},
              {"position", numberProperty("Where to insert it, 1 = first. Default: at the end.")},
              {"style_from", styleFromProperty()},
          }),
          {"project", "group"}),
      .run = [](const Arguments& arguments,
                ToolContext& context) { return withProject(arguments, context, addScreen); },
      .title = "Add screen",
      // Only adds (images it imports are added beside the others); a repeat adds another screen.
      .annotations =
          ToolAnnotations{.readOnly = false, .destructive = false, .idempotent = false, .openWorld = false},
  };
}

Tool updateScreenTool() {
  return Tool{
      .name = "update_screen",
      .description =
          "Changes a screen's captions, styles, background or screenshot. Give \"screen\" for one screen, or "
          "\"group\" "
          "to apply the same changes to every screen in the group (for a consistent look). \"position\" "
          "moves a screen within its group; \"style_from\" gives it another screen's look.",
      .inputSchema =
          objectSchema(screenSchemaProperties(OrderedJson{
                           {"project", projectProperty()},
                           {"screen", stringProperty("Screen id.")},
                           {"group", stringProperty("Group id: change every screen in it.")},
                           {"position", numberProperty("Moves the screen to this place in its group, 1 = "
                                                       "first; keeps its id. Only with \"screen\".")},
                           {"style_from", styleFromProperty()},
                       }),
                       {"project"}),
      .run = [](const Arguments& arguments,
                ToolContext& context) { return withProject(arguments, context, updateScreen); },
      .title = "Update screens",
      // Overwrites captions, styles and images; every value it sets is absolute, so a repeat changes nothing.
      .annotations =
          ToolAnnotations{.readOnly = false, .destructive = true, .idempotent = true, .openWorld = false},
  };
}

Tool removeTool() {
  return Tool{
      .name = "remove",
      .description = "Removes a screen, or a whole group with its screens.",
      .inputSchema = objectSchema(
          OrderedJson{
              {"project", projectProperty()},
              {"screen", stringProperty("Screen id to remove.")},
              {"group", stringProperty("Group id to remove.")},
          },
          {"project"}),
      .run = [](const Arguments& arguments,
                ToolContext& context) { return withProject(arguments, context, removeScreenOrGroup); },
      .title = "Remove screen or group",
      // Deletes by id: a repeat finds nothing and changes nothing.
      .annotations =
          ToolAnnotations{.readOnly = false, .destructive = true, .idempotent = true, .openWorld = false},
  };
}

}  // namespace

std::vector<Tool> screenTools() { return {addScreenTool(), updateScreenTool(), removeTool(), replaceTool()}; }

}  // namespace panelora
