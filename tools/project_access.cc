#include "tools/project_access.h"

#include "base/paths.h"
#include "base/text.h"
#include "project/history.h"
#include "project/package.h"

namespace panelora {

std::string projectLocation(const Arguments& arguments, ToolContext& context) {
  std::string location = resolvePath(context.files, arguments.requiredString("project"));
  std::string name = lastPathComponent(location);
  std::size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (lowerAscii(extension) != "panelora") location += ".panelora";
  return location;
}

ToolResult withProject(const Arguments& arguments, ToolContext& context, const ProjectChange& change) {
  const std::string location = projectLocation(arguments, context);
  ProjectPackage package = loadProject(context.files, location);
  // What the change replaces, for undo (the origin keeps the bytes as loaded).
  const std::shared_ptr<const PackageOrigin> origin = package.origin;
  std::set<std::string> imagesBefore = referencedImageNames(package.project);
  std::string text = change(package, arguments, context);

  // The change is recorded right before project.json is replaced, once
  // everything else of the save has succeeded.
  auto record = [&](const std::string& json) {
    History history = readHistory(context.files, location);
    recordChange(context.files, location, history,
                 HistoryChange{.tool = context.toolName,
                               .time = historyTime(context.clock.localNow()),
                               .beforeBytes = origin->jsonBytes,
                               .beforeImages = std::move(imagesBefore),
                               .afterBytes = json,
                               .afterImages = referencedImageNames(package.project)});
  };
  // Images decoded while they were in memory stay cached under the files' names.
  for (const auto& [inMemory, asFile] : saveProject(context.files, package, location, record))
    context.renderer().rekey(inMemory, asFile);
  return textResult(text);
}

}  // namespace panelora
