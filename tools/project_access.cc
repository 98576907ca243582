#include "tools/project_access.h"

#include "base/paths.h"
#include "base/text.h"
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
  std::string text = change(package, arguments, context);
  // Images decoded while they were in memory stay cached under the files' names.
  for (const auto& [inMemory, asFile] : saveProject(context.files, package, location))
    context.renderer().rekey(inMemory, asFile);
  return textResult(text);
}

}  // namespace panelora
