#include "server/catalogue.h"

#include "tools/device_tools.h"
#include "tools/output_tools.h"
#include "tools/project_tools.h"
#include "tools/screen_tools.h"
#include "tools/undo.h"

namespace panelora {

std::vector<Tool> buildCatalogue() {
  std::vector<Tool> tools;
  auto append = [&tools](std::vector<Tool> more) {
    for (Tool& tool : more) tools.push_back(std::move(tool));
  };
  append(projectTools());
  append(screenTools());
  append({undoTool()});
  append(outputTools());
  append(deviceTools());
  return tools;
}

}  // namespace panelora
