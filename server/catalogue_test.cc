#include "server/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace panelora {
namespace {

TEST(CatalogueTest, EveryToolOnceInCatalogueOrder) {
  std::vector<std::string> names;
  for (const Tool& tool : buildCatalogue()) names.push_back(tool.name);
  EXPECT_EQ(names, (std::vector<std::string>{"list_presets", "create_project", "describe_project",
                                             "update_project", "add_group", "update_group", "copy_group",
                                             "add_screen", "update_screen", "remove", "replace", "undo",
                                             "render_preview", "check_project", "export", "list_devices",
                                             "capture_device", "open_in_app"}));
}

TEST(CatalogueTest, EveryToolIsListable) {
  for (const Tool& tool : buildCatalogue()) {
    SCOPED_TRACE(tool.name);
    EXPECT_FALSE(tool.description.empty());
    EXPECT_TRUE(tool.run);
    ASSERT_TRUE(tool.inputSchema.is_object());
    EXPECT_EQ(tool.inputSchema["type"], "object");
    EXPECT_TRUE(tool.inputSchema["properties"].is_object());
    // Every "project" property is the shared one.
    if (tool.inputSchema["properties"].contains("project")) {
      EXPECT_EQ(tool.inputSchema["properties"]["project"], projectProperty());
    }
    // Required names are properties.
    if (tool.inputSchema.contains("required")) {
      for (const auto& name : tool.inputSchema["required"]) {
        EXPECT_TRUE(tool.inputSchema["properties"].contains(name.get<std::string>())) << name;
      }
    }
  }
}

}  // namespace
}  // namespace panelora
