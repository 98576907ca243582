#include "tools/output_tools.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/file_system.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/work_pool.h"
#include "project/defaults.h"
#include "project/limits.h"
#include "project/package.h"
#include "project/presets.h"
#include "tools/check.h"
#include "tools/export_targets.h"
#include "tools/lookup.h"
#include "tools/preview.h"
#include "tools/project_access.h"
#include "tools/screen_edits.h"

namespace panelora {

namespace {

constexpr int kDefaultPreviewSize = 900;
// A group's overview: ten phone screens in two rows of five keep their
// captions legible at this size.
constexpr int kDefaultOverviewSize = 1600;
constexpr int kSmallestPreviewSize = 200;
constexpr int kLargestPreviewSize = 2000;

std::string replacingSlashesAndColons(std::string text) {
  std::replace(text.begin(), text.end(), '/', '-');
  std::replace(text.begin(), text.end(), ':', '-');
  return text;
}

// What every export file name of a group begins with:
// "<project>_<platform>_<group>_<width>x<height>_", blanks in the group's
// name turned into "-", every "/" and ":" into "-".
std::string exportFilePrefix(const std::string& projectName, const ScreenGroup& group) {
  std::string groupPart = displayName(group);
  std::replace(groupPart.begin(), groupPart.end(), ' ', '-');
  return replacingSlashesAndColons(projectName + "_" + std::string(platformLabel(group.platform)) + "_" +
                                   groupPart + "_" + std::to_string(group.canvasWidth) + "x" +
                                   std::to_string(group.canvasHeight) + "_");
}

// The number of screen `position` (counted from 0) in its file name: 01, 02, ... 99, 100.
std::string positionText(std::size_t position) {
  char number[32];
  std::snprintf(number, sizeof number, "%02zu", position + 1);
  return number;
}

// The longest side asked for with "max_size": `fallback` when absent, else
// rounded half away from zero and held to 200..2000.
int previewSize(const Arguments& arguments, int fallback) {
  std::optional<double> asked = arguments.number("max_size");
  if (!asked) return fallback;
  double rounded = std::round(*asked);
  if (!(rounded >= kSmallestPreviewSize)) return kSmallestPreviewSize;  // also not-a-number
  if (rounded > kLargestPreviewSize) return kLargestPreviewSize;
  return static_cast<int>(rounded);
}

ToolResult previewGroup(const Arguments& arguments, ToolContext& context);

Tool renderPreviewTool() {
  OrderedJson properties{
      {"project", projectProperty()},
      {"screen", stringProperty("Screen id.")},
      {"group", stringProperty("Group id: preview every screen of the group side by side, in order.")},
      {"max_size",
       numberProperty("Longest side of the returned image in pixels (default 900, at most 2000).")},
  };
  return Tool{
      .name = "render_preview",
      .description =
          "Renders a screen exactly as it will be exported and returns a smaller copy to look at. Use it to "
          "check text wrapping, contrast and placement. Give a group instead of a screen to see all of its "
          "screens side by side in one image (longest side 1600 by default).",
      .inputSchema = objectSchema(std::move(properties), {"project"}),
      .run =
          [](const Arguments& arguments, ToolContext& context) {
            if (arguments.has("group")) {
              if (arguments.has("screen")) throw ToolError("Give \"screen\" or \"group\", not both.");
              return previewGroup(arguments, context);
            }
            ProjectPackage package = loadProject(context.files, projectLocation(arguments, context));
            auto [groupIndex, screenIndex] = findScreen(arguments.requiredString("screen"), package.project);
            const ScreenGroup& group = package.project.groups[groupIndex];
            requireDrawableCanvas(group);
            Renderer& renderer = context.renderer();
            BitmapRef bitmap = renderer.renderScreen(group.screens[screenIndex], group, package.images);
            if (!bitmap) throw ToolError("The screen could not be rendered.");
            int longest = previewSize(arguments, kDefaultPreviewSize);
            std::optional<Json> image = previewImageContent(renderer, *bitmap, longest);
            if (!image) throw ToolError("The screen could not be rendered.");
            std::string text = std::string(platformLabel(group.platform)) + " " + displayName(group) +
                               ", screen " + std::to_string(screenIndex + 1) + " of " +
                               std::to_string(group.screens.size()) + ", " + sizeText(group) +
                               " (preview scaled down)";
            return ToolResult{{textContent(text), std::move(*image)}, false};
          },
      .title = "Render preview",
      .annotations =
          ToolAnnotations{.readOnly = true, .destructive = false, .idempotent = true, .openWorld = false},
  };
}

// The groups to export: positions into project.groups, in export order.
std::vector<std::size_t> chosenGroups(const Arguments& arguments, const Project& project) {
  std::vector<std::size_t> chosen;
  if (!arguments.has("groups")) {
    chosen = groupsInPlatformOrder(project);
  } else {
    for (const std::string& text : arguments.stringList("groups").value_or(std::vector<std::string>{})) {
      chosen.push_back(findGroup(text, project));
    }
  }
  std::erase_if(chosen, [&](std::size_t index) { return project.groups[index].screens.empty(); });
  return chosen;
}

ExportFormat requestedFormat(const Arguments& arguments, const Project& project) {
  std::optional<std::string> text = arguments.string("format");
  if (!text) return project.exportFormat;
  std::string lower = lowerAscii(*text);
  if (lower == "png") return ExportFormat::png;
  if (lower == "jpeg" || lower == "jpg") return ExportFormat::jpeg;
  throw ToolError("format must be png or jpeg.");
}

// The package's file name without its extension: /a/MyApp.panelora gives MyApp.
std::string projectName(const std::string& location) {
  std::string name = lastPathComponent(location);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// export's outputSchema: the folder and the files written into it.
OrderedJson exportResultSchema() {
  return objectSchema(
      OrderedJson{
          {"folder", stringProperty("The absolute path of the folder exported into.")},
          {"files", arrayProperty(stringProperty("A file's path inside the folder."),
                                  "Every file written, in the order written.")},
          {"removed", arrayProperty(stringProperty("A file's path inside the folder."),
                                    "Files of these groups that an earlier export wrote and this one did "
                                    "not (of screens since removed, or in the other format), removed after "
                                    "the export; absent when there were none.")},
      },
      {"folder", "files"});
}

// One screen of an export, in the order the files are written.
struct ExportStep {
  const ScreenGroup* group;
  std::size_t position;
  ExportFormat format;
  std::string subfolder;  // empty when the group goes straight into the folder
  std::string directory;
  bool firstOfGroup;     // the group's folder is made before its first screen
  std::string fileName;  // exportFileName of the screen
  // The file's path relative to the export folder.
  std::string relativePath() const { return subfolder.empty() ? fileName : subfolder + "/" + fileName; }
};

// What rendering and encoding one screen gave.
struct EncodedScreen {
  bool rendered = false;
  std::optional<std::string> bytes;  // nothing when encoding failed
};

// Canvas memory that the screens rendered at once may take together. A
// screen in flight holds its canvas and, while drawing, about as much again
// in intermediate surfaces (shadows, rounded screenshots).
constexpr std::size_t kExportMemoryBudget = std::size_t{512} << 20;
constexpr std::size_t kSurfacesPerScreen = 3;

// The memory one screen of `group` takes while it is rendered.
std::size_t screenBytes(const ScreenGroup& group) {
  return static_cast<std::size_t>(std::max<std::int64_t>(group.canvasWidth, 1)) *
         static_cast<std::size_t>(std::max<std::int64_t>(group.canvasHeight, 1)) * 4 * kSurfacesPerScreen;
}

// How many screens to render at once, the largest taking `largestBytes`
// (screenBytes): the threads asked for (one per thread of the work pool by
// default), as many as the memory budget allows, and at least one.
std::size_t screensAtOnce(std::size_t largestBytes, const ToolContext& context) {
  std::size_t threads = context.exportThreads > 0 ? context.exportThreads : context.work.size();
  return std::clamp<std::size_t>(
      std::min(threads, kExportMemoryBudget / std::max<std::size_t>(largestBytes, 1)), 1,
      WorkPool::kMaxThreads);
}

// Renders and encodes the screens of `steps` (JPEG files at `jpegQuality`)
// several at a time on the work pool and writes the files one by one in
// order, reporting progress after each. Files, progress and failures come
// exactly as if each screen were rendered, encoded and written in turn: the
// first screen in order that fails decides the error, and nothing after it is
// written. A cancelled call stops before the next file; the screens not yet
// started are dropped and those running are waited for, before the call
// returns. Returns the files written, relative to the export folder.
std::vector<std::string> exportScreens(const std::vector<ExportStep>& steps, const ProjectPackage& package,
                                       double jpegQuality, ToolContext& context) {
  const double total = static_cast<double>(steps.size());
  Renderer& renderer = context.renderer();
  std::size_t largest = 1;
  for (const ExportStep& step : steps) largest = std::max(largest, screenBytes(*step.group));
  OrderedJobs<EncodedScreen> screens(
      context.work, steps.size(), screensAtOnce(largest, context), [&](std::size_t index) {
        const ExportStep& step = steps[index];
        EncodedScreen screen;
        BitmapRef bitmap =
            renderer.renderScreen(step.group->screens[step.position], *step.group, package.images);
        if (!bitmap) return screen;
        screen.rendered = true;
        screen.bytes = renderer.encodeImage(*bitmap, step.format, jpegQuality);
        return screen;
      });

  std::vector<std::string> written;
  for (const ExportStep& step : steps) {
    if (context.cancelled()) throw ToolError("The export was cancelled.");
    if (step.firstOfGroup) createFolders(context.files, step.directory);
    const EncodedScreen screen = screens.take();
    if (!screen.rendered) throw ToolError("The image could not be rendered.");
    if (!screen.bytes) throw ToolError("Could not save " + step.fileName + ".");
    try {
      writeFileAtomically(context.files, joinedPath(step.directory, step.fileName), *screen.bytes,
                          Durability::unflushed);
    } catch (const std::exception&) {
      throw ToolError("Could not save " + step.fileName + ".");
    }
    written.push_back(step.relativePath());
    context.reportProgress(static_cast<double>(written.size()), total);
  }
  return written;
}

// What cleaning up after an export did.
struct EarlierFiles {
  std::vector<std::string> removed;   // paths relative to the export folder
  std::vector<std::string> failures;  // "<absolute path>: <reason>" of those that stayed
};

// Removes, from each folder the groups of `steps` were written into, the
// regular files of a group's export naming (isExportFileName) that this
// export did not write there; nothing else in the folder. Run only once
// every file of `steps` is written.
EarlierFiles removeEarlierExportFiles(FileSystem& files, const std::vector<ExportStep>& steps,
                                      const std::string& name) {
  std::map<std::string, std::set<std::string>> written;  // folder -> file names written into it
  for (const ExportStep& step : steps) written[step.directory].insert(step.fileName);
  EarlierFiles result;
  std::set<std::pair<const ScreenGroup*, std::string>> cleaned;  // a group chosen twice is cleaned once
  for (const ExportStep& step : steps) {
    if (!cleaned.emplace(step.group, step.directory).second) continue;
    std::vector<std::string> entries = files.listFolder(step.directory);
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
      if (written[step.directory].contains(entry) || !isExportFileName(entry, name, *step.group)) continue;
      const std::string path = joinedPath(step.directory, entry);
      if (files.fileInfo(path, /*followLinks=*/false).type != FileInfo::Type::file) continue;
      const std::string relative = step.subfolder.empty() ? entry : step.subfolder + "/" + entry;
      try {
        files.removeFile(path);
        result.removed.push_back(relative);
      } catch (const ToolError& error) {
        if (error.errorNumber() == ENOENT) continue;  // gone meanwhile
        result.failures.push_back(error.message());
      }
    }
  }
  return result;
}

// render_preview's group form: the group's screens rendered as export
// renders them, as many at a time as export would (Renderer::renderOverview
// scales each into its tile of the overview as soon as it is drawn).
ToolResult previewGroup(const Arguments& arguments, ToolContext& context) {
  ProjectPackage package = loadProject(context.files, projectLocation(arguments, context));
  const ScreenGroup& group =
      package.project.groups[findGroup(arguments.requiredString("group"), package.project)];
  const std::string name = std::string(platformLabel(group.platform)) + " " + displayName(group);
  if (group.screens.empty()) throw ToolError("The group \"" + name + "\" has no screens.");
  requireDrawableCanvas(group);
  const int longest = previewSize(arguments, kDefaultOverviewSize);
  const std::optional<std::string> jpeg = context.renderer().renderOverview(
      group, package.images, longest, screensAtOnce(screenBytes(group), context));
  if (!jpeg) throw ToolError("The screen could not be rendered.");

  const std::size_t count = group.screens.size();
  std::string text = name + ", " + std::to_string(count) + (count == 1 ? " screen, " : " screens, ") +
                     sizeText(group) + " each (overview scaled down)";
  for (std::size_t i = 0; i < count; ++i)
    text += '\n' + std::to_string(i + 1) + ": " + group.screens[i].id.text();
  return ToolResult{
      {textContent(text),
       imageContent(std::span(reinterpret_cast<const std::uint8_t*>(jpeg->data()), jpeg->size()),
                    "image/jpeg")},
      false};
}

// Refuses, before anything is written, an export that would write two
// groups to the same files: by their names, or because the target disk folds
// their names together.
void refuseGroupsSharingFiles(FileSystem& files, const std::string& folder,
                              const std::vector<ExportStep>& steps) {
  std::vector<ExportTarget> targets;
  targets.reserve(steps.size());
  for (const ExportStep& step : steps) {
    targets.push_back(ExportTarget{step.group, step.subfolder, step.fileName});
  }
  refuseTargetsSharedByGroups(targets);
  refuseTargetsFoldedTogether(files, folder, targets);
}

// Google Play refuses images larger than this.
constexpr std::uint64_t kPlayMaxFileBytes = std::uint64_t{8} << 20;

// The line export ends with when check_project finds something in the
// exported groups, naming the files Google Play would refuse for their
// size; empty when all is well.
std::string checkNote(const ProjectPackage& package, std::vector<std::size_t> groups,
                      const std::vector<ExportStep>& steps, const std::string& folder, ToolContext& context) {
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  const std::vector<Finding> findings = checkGroups(package, groups, context);
  std::vector<std::string> large;
  for (const ExportStep& step : steps) {
    if (step.group->platform != Platform::android) continue;
    const std::string relative = step.relativePath();
    if (context.files.fileInfo(joinedPath(folder, relative), /*followLinks=*/false).size >
            kPlayMaxFileBytes &&
        std::find(large.begin(), large.end(), relative) == large.end())
      large.push_back(relative);
  }
  std::string note;
  if (!findings.empty()) {
    std::string counts = findingCounts(findings);
    counts.pop_back();  // its full stop
    note =
        "check_project finds " + counts + " in the exported groups; it lists them with what would fix them.";
  }
  if (!large.empty()) {
    if (!note.empty()) note += " ";
    note += "Over Google Play's 8 MB limit: ";
    for (std::size_t i = 0; i < large.size(); ++i) note += (i > 0 ? ", " : "") + large[i];
    note += " (export them as JPEG).";
  }
  return note;
}

// The lines export ends with about the JPEG quality: the quality used when
// any file is a JPEG (after a note when "quality" was held to its range),
// or that a given "quality" went unused when every file is a PNG.
std::string qualityLines(const std::vector<ExportStep>& steps, std::optional<double> given, double used) {
  const bool wroteJpeg = std::any_of(
      steps.begin(), steps.end(), [](const ExportStep& step) { return step.format == ExportFormat::jpeg; });
  if (!wroteJpeg) {
    if (!given) return "";
    return "\nquality " + numberText(*given) + " was not used: this export wrote PNG files only.";
  }
  std::string text;
  ClampNotes notes;
  if (given) notes.clamped("quality", *given, used, kJpegQualityRange);
  notes.appendTo(text);
  return text + "\nJPEG quality " + numberText(used) +
         (given ? " (from \"quality\")." : " (the project's jpeg_quality).");
}

Tool exportTool() {
  OrderedJson properties{
      {"project", projectProperty()},
      {"folder", stringProperty("Folder to export into; created if needed.")},
      {"groups",
       arrayProperty(stringProperty("Group id."), "Groups to export. Default: every group with screens.")},
      {"format", stringProperty("Image format. 16:9 App Store creatives are always PNG.", {"png", "jpeg"})},
      {"quality", numberProperty("JPEG quality, 0\u20131. Default: the project's jpeg_quality (see "
                                 "update_project).")},
  };
  return Tool{
      .name = "export",
      .description =
          "Renders screens at full size into a folder. One group goes straight into the folder; several get "
          "a "
          "subfolder each. Files are named <project>_<platform>_<group>_<size>_<number>.",
      .inputSchema = objectSchema(std::move(properties), {"project", "folder"}),
      .run =
          [](const Arguments& arguments, ToolContext& context) {
            std::string location = projectLocation(arguments, context);
            ProjectPackage package = loadProject(context.files, location);
            const Project& project = package.project;
            std::vector<std::size_t> groups = chosenGroups(arguments, project);
            if (groups.empty()) throw ToolError("There is nothing to export: the groups have no screens.");
            for (std::size_t index : groups) requireDrawableCanvas(project.groups[index]);
            ExportFormat format = requestedFormat(arguments, project);
            const std::optional<double> givenQuality = arguments.number("quality");
            const double jpegQuality =
                givenQuality ? kJpegQualityRange.clamp(*givenQuality) : project.jpegQuality;
            std::string folder = resolvePath(context.files, arguments.requiredString("folder"));
            std::string name = projectName(location);

            std::vector<ExportStep> steps;
            for (std::size_t index : groups) {
              const ScreenGroup& group = project.groups[index];
              std::string subfolder = groups.size() == 1 ? "" : exportFolderName(group);
              std::string directory = subfolder.empty() ? folder : joinedPath(folder, subfolder);
              std::optional<CanvasPreset> preset =
                  matchingPreset(group.platform, group.kind, group.canvasWidth, group.canvasHeight);
              ExportFormat groupFormat = preset && preset->pngOnly ? ExportFormat::png : format;
              for (std::size_t position = 0; position < group.screens.size(); ++position) {
                steps.push_back(ExportStep{&group, position, groupFormat, subfolder, directory, position == 0,
                                           exportFileName(name, group, position, groupFormat)});
              }
            }
            refuseGroupsSharingFiles(context.files, folder, steps);
            std::vector<std::string> written =
                exportScreens(steps, package, jpegQuality, context);  // paths relative to the folder
            const EarlierFiles earlier = removeEarlierExportFiles(context.files, steps, name);

            std::string text = "Exported " + std::to_string(written.size()) + " image" +
                               (written.size() == 1 ? "" : "s") + " to " + folder + ":\n";
            for (std::size_t i = 0; i < written.size(); ++i) {
              if (i > 0) text += "\n";
              text += "  " + written[i];
            }
            Json structured{{"folder", folder}, {"files", written}};
            if (!earlier.removed.empty()) {
              const std::size_t count = earlier.removed.size();
              const bool oneGroup = std::all_of(groups.begin(), groups.end(),
                                                [&](std::size_t index) { return index == groups.front(); });
              text += "\nRemoved " + std::to_string(count) + " earlier " + (count == 1 ? "file" : "files") +
                      " of " + (oneGroup ? "this group" : "these groups") +
                      " that this export did not write:";
              for (const std::string& path : earlier.removed) text += "\n  " + path;
              structured["removed"] = earlier.removed;
            }
            for (const std::string& failure : earlier.failures)
              text += "\nCould not remove the earlier file " + failure + ".";
            if (std::string note = checkNote(package, groups, steps, folder, context); !note.empty())
              text += "\n" + note;
            text += qualityLines(steps, givenQuality, jpegQuality);
            return structuredResult(text, structured);
          },
      .title = "Export images",
      // Replaces files of the same name; the same call writes the same files again.
      .annotations =
          ToolAnnotations{.readOnly = false, .destructive = true, .idempotent = true, .openWorld = false},
      .outputSchema = exportResultSchema(),
  };
}

}  // namespace

std::string exportFileName(const std::string& projectName, const ScreenGroup& group, std::size_t position,
                           ExportFormat format) {
  return exportFilePrefix(projectName, group) + positionText(position) +
         (format == ExportFormat::png ? ".png" : ".jpg");
}

bool isExportFileName(std::string_view fileName, const std::string& projectName, const ScreenGroup& group) {
  const std::string prefix = exportFilePrefix(projectName, group);
  if (!fileName.starts_with(prefix)) return false;
  std::string_view rest = fileName.substr(prefix.size());
  if (!rest.ends_with(".png") && !rest.ends_with(".jpg")) return false;
  const std::string_view digits = rest.substr(0, rest.size() - 4);
  // Longer numbers than this are no position an export reaches.
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const std::size_t number = std::stoul(std::string(digits));
  return number >= 1 && positionText(number - 1) == digits;
}

std::string exportFolderName(const ScreenGroup& group) {
  return replacingSlashesAndColons(std::string(platformLabel(group.platform)) + " - " + displayName(group));
}

std::vector<Tool> outputTools() { return {renderPreviewTool(), checkProjectTool(), exportTool()}; }

}  // namespace panelora
