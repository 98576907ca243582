#include "server/catalogue.h"

namespace panelora {

std::vector<Tool> buildCatalogue() {
  std::vector<Tool> tools;
  auto append = [&tools](std::vector<Tool> more) {
    for (Tool& tool : more) tools.push_back(std::move(tool));
  };
  (void)append;
  return tools;
}

}  // namespace panelora
