#include "tools/project_tools.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/file_system.h"
#include "base/paths.h"
#include "base/text.h"
#include "project/defaults.h"
#include "project/limits.h"
#include "project/package.h"
#include "project/presets.h"
#include "tools/describe.h"
#include "tools/lookup.h"
#include "tools/project_access.h"
#include "tools/screen_edits.h"

namespace panelora {
namespace {

const std::vector<std::string> kPlatformValues{"ios", "android", "macos"};
const std::vector<std::string> kKindValues{"screenshots", "productPageHeader", "searchResults",
                                           "featureGraphic"};

// The canvas side under `key`, if given: rounded half away from zero and
// required to be 100 to 8000 pixels (which also turns away values that are
// not finite or do not fit an int64).
std::optional<std::int64_t> canvasSide(const Arguments& arguments, std::string_view key) {
  const std::optional<double> value = arguments.number(key);
  if (!value) return std::nullopt;
  const double side = std::round(*value);
  if (!std::isfinite(side) || side < double(kMinCanvasSide) || side > double(kMaxCanvasSide)) {
    throw ToolError("Canvas sides must be 100\u20138000 pixels.");
  }
  return static_cast<std::int64_t>(side);
}

// Applies "width" then "height" (each checked before the next is read).
void applyCanvasSides(ScreenGroup& group, const Arguments& arguments) {
  if (auto width = canvasSide(arguments, "width")) group.canvasWidth = *width;
  if (auto height = canvasSide(arguments, "height")) group.canvasHeight = *height;
}

// "<storeName> has no <kindLabel>. It has: <kinds of that platform>"
[[noreturn]] void failKindNotOffered(Platform platform, GroupKind kind) {
  std::string kinds;
  for (GroupKind candidate : kAllGroupKinds) {
    for (Platform offered : platformsForKind(candidate)) {
      if (offered != platform) continue;
      if (!kinds.empty()) kinds += ", ";
      kinds += enumText(candidate);
    }
  }
  throw ToolError(std::string(storeName(platform)) + " has no " + std::string(kindLabel(kind)) +
                  ". It has: " + kinds);
}

bool offers(Platform platform, GroupKind kind) {
  for (Platform offered : platformsForKind(kind)) {
    if (offered == platform) return true;
  }
  return false;
}

// True when anything (file, folder, link) exists at the path.
bool somethingExistsAt(FileSystem& files, const std::string& path) {
  return files.fileInfo(path, /*followLinks=*/false).type != FileInfo::Type::missing;
}

// Writes `package` whole into a hidden temporary folder beside `path`, then
// moves it into place: an exchange with the old package when `replace`
// (then the old one is removed), a rename otherwise. At every moment `path`
// holds the old package or the new one, never a part of either.
void buildPackageInPlace(FileSystem& files, const ProjectPackage& package, const std::string& path,
                         bool replace) {
  const std::string parent = parentFolder(path);
  const std::string name = lastPathComponent(path);
  createFolders(files, parent);
  removeStaleTemporaries(files, parent, name);  // left by an earlier create that was cut short
  std::string temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = joinedPath(parent, temporaryName(name));
    try {
      files.makeFolder(temporary);
      break;
    } catch (const ToolError& error) {
      if (error.errorNumber() != EEXIST || attempt == 100)
        throw systemError(error.errorNumber(), "Could not create the folder " + path);
    }
  }
  try {
    saveProject(files, package, temporary);
    files.syncFolder(temporary);
    if (replace) {
      replaceByExchange(files, temporary, path);
    } else {
      files.rename(temporary, path);
    }
    files.syncFolder(parent);
  } catch (const ToolError&) {
    removeTree(files, temporary);
    throw;
  }
  if (replace) removeTree(files, temporary);  // the old package, now under the temporary name
}

// The presets of list_presets as objects, in the order of its text: by
// platform, then kind, then the table's order.
Json presetObjects(std::optional<Platform> filter) {
  Json presets = Json::array();
  for (Platform platform : kAllPlatforms) {
    if (filter && *filter != platform) continue;
    for (GroupKind kind : kAllGroupKinds) {
      if (!offers(platform, kind)) continue;
      for (const CanvasPreset& preset : presetsFor(platform, kind)) {
        presets.push_back(Json{
            {"id", std::string(preset.id)},
            {"platform", std::string(enumText(platform))},
            {"kind", std::string(enumText(kind))},
            {"store", std::string(storeName(platform))},
            {"section", std::string(preset.section)},
            {"name", std::string(preset.name)},
            {"width", preset.width},
            {"height", preset.height},
            {"png_only", preset.pngOnly},
            {"turnable", isTurnable(platform, kind)},
        });
      }
    }
  }
  return Json{{"presets", std::move(presets)}};
}

OrderedJson presetListSchema() {
  OrderedJson preset = objectSchema(
      OrderedJson{
          {"id", stringProperty("Preset id, for add_group and update_group.")},
          {"platform", stringProperty("Platform.", kPlatformValues)},
          {"kind", stringProperty("Kind of image.", kKindValues)},
          {"store", stringProperty("The store the size is for.")},
          {"section", stringProperty("Device family or image type.")},
          {"name", stringProperty("Name of the size.")},
          {"width", integerProperty("Width in pixels.")},
          {"height", integerProperty("Height in pixels.")},
          {"png_only", booleanProperty("Exported as PNG whatever the project's format.")},
          {"turnable", booleanProperty("update_group can turn it to portrait or landscape.")},
      },
      {"id", "platform", "kind", "store", "section", "name", "width", "height", "png_only", "turnable"});
  return objectSchema(OrderedJson{{"presets", arrayProperty(std::move(preset), "The sizes, as listed.")}},
                      {"presets"});
}

Tool listPresetsTool() {
  return Tool{
      .name = "list_presets",
      .description =
          "Lists the store image sizes Panelora knows, with the preset ids add_group and update_group take.",
      .inputSchema =
          objectSchema(OrderedJson{{"platform", stringProperty("Only this platform.", kPlatformValues)}}),
      .run =
          [](const Arguments& arguments, ToolContext&) {
            std::optional<Platform> platform;
            if (auto text = arguments.string("platform")) platform = parsePlatform(*text);
            std::string listing;
            for (const std::string& line : presetListing(platform)) {
              if (!listing.empty()) listing += '\n';
              listing += line;
            }
            return structuredResult(listing, presetObjects(platform));
          },
      .title = "List store image sizes",
      .annotations =
          ToolAnnotations{.readOnly = true, .destructive = false, .idempotent = true, .openWorld = false},
      .outputSchema = presetListSchema(),
  };
}

Tool createProjectTool() {
  const OrderedJson groupObject = objectProperty(
      "A group.",
      OrderedJson{
          {"platform", stringProperty("Platform.", kPlatformValues)},
          {"kind", stringProperty("Kind of image.", kKindValues)},
          {"preset", stringProperty("Preset id from list_presets; defaults to the largest size.")},
          {"name", stringProperty("Optional name shown in the sidebar.")},
      });
  return Tool{
      .name = "create_project",
      .description =
          "Creates a new .panelora project. Without \"groups\" it gets the usual set: iOS Screenshots, "
          "Product Page Header, Search Results, Android Screenshots and Feature Graphic. Groups start "
          "empty; fill them with add_screen.",
      .inputSchema = objectSchema(
          OrderedJson{
              {"project", projectProperty()},
              {"groups", arrayProperty(groupObject, "Groups to create instead of the usual set.")},
              {"overwrite", booleanProperty("Replace an existing project at this path.")},
          },
          {"project"}),
      .run =
          [](const Arguments& arguments, ToolContext& context) {
            const std::string path = projectLocation(arguments, context);
            const bool exists = somethingExistsAt(context.files, path);
            if (exists && !arguments.boolean("overwrite").value_or(false)) {
              throw ToolError(path +
                              " already exists. Use describe_project to work on it, or overwrite: true.");
            }

            ProjectPackage package;
            if (auto objects = arguments.objectList("groups")) {
              package.project.groups.clear();
              for (const Json& object : *objects)
                package.project.groups.push_back(makeGroup(Arguments(object)));
            } else {
              for (ScreenGroup& group : package.project.groups) group.screens.clear();
            }

            // Every argument is checked; only now does anything on disk change.
            buildPackageInPlace(context.files, package, path, exists);
            return textResult("Created " + path + "\n\n" + projectDescription(package.project, false));
          },
      .title = "Create project",
      // overwrite: true replaces a whole project; every call makes new ids.
      .annotations =
          ToolAnnotations{.readOnly = false, .destructive = true, .idempotent = false, .openWorld = false},
  };
}

// "png", "jpeg" or "jpg", in any case, under `key`.
ExportFormat exportFormatNamed(const std::string& text, std::string_view key) {
  const std::string lower = lowerAscii(text);
  if (lower == "png") return ExportFormat::png;
  if (lower == "jpeg" || lower == "jpg") return ExportFormat::jpeg;
  throw ToolError(std::string(key) + " must be png or jpeg.");
}

std::string updateProject(ProjectPackage& package, const Arguments& arguments, ToolContext&) {
  Project& project = package.project;
  ClampNotes notes;
  const std::optional<std::string> format = arguments.string("export_format");
  const std::optional<double> quality = arguments.number("jpeg_quality");
  if (format) project.exportFormat = exportFormatNamed(*format, "export_format");
  if (quality) {
    project.jpegQuality = kJpegQualityRange.clamp(*quality);
    notes.clamped("jpeg_quality", *quality, project.jpegQuality, kJpegQualityRange);
  }
  std::string text = "Updated the project: export format " + std::string(enumText(project.exportFormat)) +
                     ", JPEG quality " + numberText(project.jpegQuality) + ".";
  notes.appendTo(text);
  if (!format && !quality) text += "\n" + std::string(kNothingToChange);
  return text;
}

Tool updateProjectTool() {
  return Tool{
      .name = "update_project",
      .description =
          "Changes the project's export settings: the format export uses when it is given none, and the "
          "quality of JPEG files. describe_project shows both.",
      .inputSchema = objectSchema(
          OrderedJson{
              {"project", projectProperty()},
              {"export_format", stringProperty("Format of exported images.", {"png", "jpeg"})},
              {"jpeg_quality", numberProperty("Quality of exported JPEG files, 0\u20131 (default 0.92).")},
          },
          {"project"}),
      .run = [](const Arguments& arguments,
                ToolContext& context) { return withProject(arguments, context, updateProject); },
      .title = "Update project settings",
      // Overwrites the settings; every value it sets is absolute, so a repeat changes nothing.
      .annotations =
          ToolAnnotations{.readOnly = false, .destructive = true, .idempotent = true, .openWorld = false},
  };
}

std::string addGroup(ProjectPackage& package, const Arguments& arguments, ToolContext&) {
  ScreenGroup group = makeGroup(arguments);
  std::string text = "Added " + std::string(platformLabel(group.platform)) + " " + displayName(group) + " " +
                     sizeText(group) + ", group: " + group.id.text();
  package.project.groups.push_back(std::move(group));
  return text;
}

Tool addGroupTool() {
  return Tool{
      .name = "add_group",
      .description = "Adds an empty group (one canvas size) to a project and returns its id.",
      .inputSchema = objectSchema(
          OrderedJson{
              {"project", projectProperty()},
              {"platform", stringProperty("Platform.", kPlatformValues)},
              {"kind", stringProperty("Kind of image.", kKindValues)},
              {"preset", stringProperty("Preset id from list_presets.")},
              {"width", numberProperty("Custom width in pixels (instead of a preset).")},
              {"height", numberProperty("Custom height in pixels.")},
              {"name", stringProperty("Optional name shown in the sidebar.")},
          },
          {"project", "platform", "kind"}),
      .run = [](const Arguments& arguments,
                ToolContext& context) { return withProject(arguments, context, addGroup); },
      .title = "Add group",
      // Only adds; a repeat adds another group.
      .annotations =
          ToolAnnotations{.readOnly = false, .destructive = false, .idempotent = false, .openWorld = false},
  };
}

// Turns a turnable group so that its longer side is the width ("landscape",
// exactly) or the height (any other value).
void turn(ScreenGroup& group, const std::string& orientation) {
  if (!isTurnable(group.platform, group.kind)) {
    throw ToolError(displayName(group) + " has a fixed shape and can't be turned.");
  }
  const bool landscape = orientation == "landscape";
  const bool swap =
      landscape ? group.canvasHeight >= group.canvasWidth : group.canvasHeight < group.canvasWidth;
  if (swap) std::swap(group.canvasWidth, group.canvasHeight);
}

// Applies "preset" (one of the group's platform and kind), then "width" and
// "height", then "orientation", turned last so that a preset and an
// orientation together give the preset's size turned.
void applyGroupSize(ScreenGroup& group, const Arguments& arguments) {
  if (auto presetId = arguments.string("preset")) {
    const CanvasPreset preset = findPreset(*presetId, group.platform, group.kind);
    group.canvasWidth = preset.width;
    group.canvasHeight = preset.height;
  }
  applyCanvasSides(group, arguments);
  if (auto orientation = arguments.string("orientation")) turn(group, *orientation);
}

// What update_group can change.
constexpr const char* kGroupFields[] = {"name", "preset", "width", "height", "orientation"};

std::string updateGroup(ProjectPackage& package, const Arguments& arguments, ToolContext&) {
  const std::size_t index = findGroup(arguments.requiredString("group"), package.project);
  ScreenGroup group = package.project.groups[index];
  if (auto name = arguments.string("name")) group.name = *name;
  applyGroupSize(group, arguments);

  package.project.groups[index] = group;
  const auto preset = matchingPreset(group.platform, group.kind, group.canvasWidth, group.canvasHeight);
  std::string text =
      "Updated " + displayName(group) + ": " + sizeText(group) +
      (preset ? " (" + std::string(preset->id) + ")" : std::string(" (not a store preset size)"));
  const bool changesSomething = std::any_of(std::begin(kGroupFields), std::end(kGroupFields),
                                            [&](const char* key) { return arguments.has(key); });
  if (!changesSomething) text += "\n" + std::string(kNothingToChange);
  return text;
}

Tool updateGroupTool() {
  return Tool{
      .name = "update_group",
      .description = "Renames a group or changes its canvas size or orientation.",
      .inputSchema = objectSchema(
          OrderedJson{
              {"project", projectProperty()},
              {"group", stringProperty("Group id.")},
              {"name", stringProperty("New name; empty string for the default.")},
              {"preset", stringProperty("Preset id from list_presets.")},
              {"width", numberProperty("Custom width in pixels.")},
              {"height", numberProperty("Custom height in pixels.")},
              {"orientation", stringProperty("Turn a screenshots group.", {"portrait", "landscape"})},
          },
          {"project", "group"}),
      .run = [](const Arguments& arguments,
                ToolContext& context) { return withProject(arguments, context, updateGroup); },
      .title = "Update group",
      // Overwrites the name and size; every value it sets is absolute, so a repeat changes nothing.
      .annotations =
          ToolAnnotations{.readOnly = false, .destructive = true, .idempotent = true, .openWorld = false},
  };
}

// The objects of "screens", in order. An entry that is not an object is
// refused as a "screens" that is not a list is: skipping it would move every
// later entry onto another screen.
std::vector<Json> screenEntries(const Arguments& arguments) {
  std::optional<std::vector<Json>> entries = arguments.objectList("screens");
  if (!entries) return {};
  if (entries->size() != arguments.values().at("screens").size())
    throw ToolError("\"screens\" must be a list of objects.");
  return std::move(*entries);
}

std::string copyGroup(ProjectPackage& package, const Arguments& arguments, ToolContext& context) {
  const std::size_t index = findGroup(arguments.requiredString("group"), package.project);
  const ScreenGroup& source = package.project.groups[index];
  const std::string sourceName = displayName(source);

  ScreenGroup copy = source;
  copy.id = Uuid::random();
  for (ScreenDesign& screen : copy.screens) screen.id = Uuid::random();
  copy.name = arguments.string("name").value_or(sourceName + " copy");

  if (auto text = arguments.string("platform")) copy.platform = parsePlatform(*text);
  if (auto text = arguments.string("kind")) copy.kind = parseGroupKind(*text);
  if (!offers(copy.platform, copy.kind)) failKindNotOffered(copy.platform, copy.kind);
  // The source's size; a copy to another platform or kind starts instead from
  // that pair's usual size, unless a preset or a side is given.
  const bool sizeGiven = arguments.string("preset") || arguments.has("width") || arguments.has("height");
  if ((copy.platform != source.platform || copy.kind != source.kind) && !sizeGiven) {
    const CanvasPreset preset = defaultPreset(copy.platform, copy.kind);
    copy.canvasWidth = preset.width;
    copy.canvasHeight = preset.height;
  }
  applyGroupSize(copy, arguments);

  const std::vector<Json> entries = screenEntries(arguments);
  if (entries.size() > copy.screens.size()) {
    const std::size_t screens = copy.screens.size();
    throw ToolError("\"screens\" has " + std::to_string(entries.size()) +
                    (entries.size() == 1 ? " entry" : " entries") + " but " + sourceName + " has " +
                    std::to_string(screens) + (screens == 1 ? " screen." : " screens."));
  }
  ImportedPaths importedPaths;
  ClampNotes notes;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    applyScreenChanges(context.files, context.drawing, Arguments(entries[i]), copy.screens[i], package,
                       importedPaths, &notes);
  }

  std::string text = "Copied " + sourceName + " to " + std::string(platformLabel(copy.platform)) + " " +
                     displayName(copy) + " " + sizeText(copy) + ", group: " + copy.id.text();
  for (std::size_t i = 0; i < copy.screens.size(); ++i) {
    text += '\n';
    text += std::to_string(i + 1) + ": " + copy.screens[i].id.text();
  }
  notes.appendTo(text);
  package.project.groups.push_back(std::move(copy));
  return text;
}

Tool copyGroupTool() {
  const OrderedJson fields = screenFieldProperties();
  const OrderedJson screen = objectProperty("Changes to the copied screen at the same position.",
                                            OrderedJson{
                                                {"top_text", fields.at("top_text")},
                                                {"bottom_text", fields.at("bottom_text")},
                                                {"screenshot_path", fields.at("screenshot_path")},
                                            });
  return Tool{
      .name = "copy_group",
      .description =
          "Copies a group and all its screens into a new group, optionally at another size or platform, "
          "with other captions or screenshots per screen (for another language or device); returns the "
          "new group's id.",
      .inputSchema = objectSchema(
          OrderedJson{
              {"project", projectProperty()},
              {"group", stringProperty("Group id to copy.")},
              {"name", stringProperty("Name of the copy; default: the group's name and \" copy\", empty "
                                      "string for the default name.")},
              {"platform", stringProperty("Platform of the copy; default: the group's.", kPlatformValues)},
              {"kind", stringProperty("Kind of image of the copy; default: the group's.", kKindValues)},
              {"preset", stringProperty("Preset id from list_presets.")},
              {"width", numberProperty("Custom width in pixels.")},
              {"height", numberProperty("Custom height in pixels.")},
              {"orientation", stringProperty("Turn a screenshots group.", {"portrait", "landscape"})},
              {"screens", arrayProperty(screen,
                                        "Per screen, in order: changes to the copy's screen at the "
                                        "same position; may be shorter than the group.")},
          },
          {"project", "group"}),
      .run = [](const Arguments& arguments,
                ToolContext& context) { return withProject(arguments, context, copyGroup); },
      .title = "Copy group",
      // Only adds; a repeat adds another copy.
      .annotations =
          ToolAnnotations{.readOnly = false, .destructive = false, .idempotent = false, .openWorld = false},
  };
}

}  // namespace

ScreenGroup makeGroup(const Arguments& object) {
  const Platform platform = parsePlatform(object.requiredString("platform"));
  const GroupKind kind = parseGroupKind(object.requiredString("kind"));
  if (!offers(platform, kind)) failKindNotOffered(platform, kind);

  ScreenGroup group = newGroup(platform, kind);
  group.screens.clear();
  if (auto presetId = object.string("preset")) {
    const CanvasPreset preset = findPreset(*presetId, platform, kind);
    group.canvasWidth = preset.width;
    group.canvasHeight = preset.height;
  }
  applyCanvasSides(group, object);
  if (auto name = object.string("name")) group.name = *name;
  return group;
}

std::vector<Tool> projectTools() {
  return {listPresetsTool(), createProjectTool(), describeProjectTool(), updateProjectTool(),
          addGroupTool(),    updateGroupTool(),   copyGroupTool()};
}

}  // namespace panelora
