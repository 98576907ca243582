// Every changing tool, made to fail at its last step: the package on disk
// stays byte for byte as it was, whatever the call had already changed in
// memory (a screenshot imported, captions rewritten, a group added).
#include <gtest/gtest.h>

#include <filesystem>

#include "image_fixtures.h"
#include "project/package.h"
#include "tool_harness.h"
#include "tools/project_tools.h"
#include "tools/screen_tools.h"

namespace panelora {
namespace {

const Tool& changingTool(const std::string& name) {
  static const std::vector<Tool> tools = [] {
    std::vector<Tool> all = projectTools();
    for (Tool& tool : screenTools()) all.push_back(std::move(tool));
    return all;
  }();
  for (const Tool& tool : tools) {
    if (tool.name == name) return tool;
  }
  throw std::logic_error("no tool " + name);
}

class FailedCallsTest : public ::testing::Test {
 protected:
  FailedCallsTest() {
    ProjectPackage package;
    package.project.groups[0].screens[0].screenshotName =
        addImage(package, fixtures::rgbaPng(4, 8, [](int, int) { return 0x336699FFu; }), "png");
    saveProject(world_.files, package, location_);
    testing::writeFile(dir_.path() / "new.png",
                       fixtures::rgbaPng(3, 3, [](int, int) { return 0xFF0000FFu; }));
    groupId_ = package.project.groups[0].id.text();
    screenId_ = package.project.groups[0].screens[0].id.text();
  }

  testing::ToolWorld world_;
  testing::TempDir dir_;
  std::string location_ = dir_ / "Demo.panelora";
  std::string groupId_;
  std::string screenId_;
};

TEST_F(FailedCallsTest, LeaveThePackageByteForByte) {
  const std::string shot = dir_ / "new.png";
  const Json badColour = {{"color", "#12345"}};
  const std::string badColourText = "\"#12345\" isn't a color: use hex like \"#1E3A8A\" or \"#00000080\".";
  struct Case {
    const char* tool;
    Json arguments;  // "project" is added
    std::string message;
  };
  const Case cases[] = {
      {"create_project",
       {{"overwrite", true}, {"groups", Json::array({{{"platform", "ios"}, {"kind", "sideways"}}})}},
       "Unknown kind \"sideways\": use screenshots, productPageHeader, searchResults, featureGraphic."},
      {"add_group",
       {{"platform", "android"}, {"kind", "screenshots"}, {"width", 50}},
       "Canvas sides must be 100\u20138000 pixels."},
      {"update_group",
       {{"group", groupId_}, {"name", "Renamed"}, {"height", 9000}},
       "Canvas sides must be 100\u20138000 pixels."},
      {"add_screen",
       {{"group", groupId_}, {"screenshot_path", shot}, {"top_text", "New"}, {"background", badColour}},
       badColourText},
      {"update_screen",
       {{"group", groupId_}, {"screenshot_path", shot}, {"top_text", "New"}, {"background", badColour}},
       badColourText},
      {"update_screen",
       {{"screen", screenId_}, {"top_text_style", {{"weight", "feather"}}}},
       "Unknown weight \"feather\": use regular, medium, semibold, bold, heavy, black."},
      {"remove",
       {{"screen", "FFFF"}},
       "No single screen matches \"FFFF\". Use describe_project for the screen ids."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
    const auto before = testing::snapshotFiles(location_);
    Json arguments = c.arguments;
    arguments["project"] = location_;
    EXPECT_EQ(testing::failureText(changingTool(c.tool), arguments, world_), c.message);
    EXPECT_EQ(testing::snapshotFiles(location_), before);
  }
}

}  // namespace
}  // namespace panelora
