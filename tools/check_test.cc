#include "tools/check.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "base/text.h"
#include "image_fixtures.h"
#include "project/defaults.h"
#include "project/hex_color.h"
#include "project/package.h"
#include "test_util.h"
#include "tool_harness.h"

namespace panelora {
namespace {

// A clean Mac screen: dark solid background, a white headline, a 16:10
// screenshot drawn a little smaller than its pixels.
struct Design {
  ProjectPackage package;
  ScreenGroup& group() { return package.project.groups.front(); }
  ScreenDesign& screen() { return group().screens.front(); }
};

Design cleanDesign() {
  static const std::string shot = fixtures::rgbaPng(1000, 625, [](int, int) { return 0xDDE4F0FFu; });
  Design design;
  ScreenGroup group = newGroup(Platform::macOS, GroupKind::screenshots);
  group.canvasWidth = 1280;
  group.canvasHeight = 800;
  ScreenDesign& screen = group.screens.front();
  screen.background.kind = BackgroundKind::solid;
  screen.background.color = parseHexColor("#1E3A8A");
  screen.topText.text = "Track every habit";
  screen.screenshotName = addImage(design.package, shot, "png");
  design.package.project.groups = {group};
  return design;
}

struct CheckCase {
  const char* name;
  std::function<void(Design&)> change;
  std::set<std::string> codes;  // exactly the codes the check finds
};

std::set<std::string> codesOf(const Json& structured) {
  std::set<std::string> codes;
  for (const Json& finding : structured.at("findings")) codes.insert(finding.at("code").get<std::string>());
  return codes;
}

TEST(CheckProjectTest, EachDesignProvokesItsCode) {
  const std::vector<CheckCase> cases{
      {"clean", [](Design&) {}, {}},
      {"no screens", [](Design& d) { d.group().screens.clear(); }, {"count"}},
      {"eleven screens",
       [](Design& d) {
         for (int i = 0; i < 10; ++i) {
           ScreenDesign copy = d.screen();
           copy.id = Uuid::random();
           d.group().screens.push_back(copy);
         }
       },
       {"count"}},
      {"not a store size", [](Design& d) { d.group().canvasWidth = 1300; }, {"size"}},
      {"no screenshot", [](Design& d) { d.screen().screenshotName.reset(); }, {"placeholder"}},
      {"screenshot file gone", [](Design& d) { d.screen().screenshotName = "GONE.png"; }, {"placeholder"}},
      {"background image gone",
       [](Design& d) {
         d.screen().background.kind = BackgroundKind::image;
         d.screen().background.imageName = "GONE.png";
       },
       {"background_image"}},
      {"default headline",
       [](Design& d) { d.screen().topText.text = "Your headline here"; },
       {"default_text"}},
      {"headline moved off the top", [](Design& d) { d.screen().topText.offset = -20; }, {"text_cut"}},
      {"word wider than the caption",
       [](Design& d) {
         d.screen().topText.text = "Benachrichtigungseinstellungen";
         d.screen().topText.size = 12;
       },
       {"word_broken"}},
      {"screenshot scaled over the headline",
       [](Design& d) { d.screen().screenshotScale = 1.2; },
       {"overlap"}},
      {"captions fill the screen",
       [](Design& d) {
         d.screen().topText.text = "One\nTwo\nThree\nFour\nFive\nSix";
         d.screen().topText.size = 20;
       },
       {"overlap", "text_cut"}},
      {"screenshot moved off the bottom",
       [](Design& d) { d.screen().screenshotOffset = 40; },
       {"screenshot_cut"}},
      {"small screenshot stretched",
       [](Design& d) {
         d.screen().screenshotName =
             addImage(d.package, fixtures::rgbaPng(400, 250, [](int, int) { return 0xDDE4F0FFu; }), "png");
       },
       {"upscaled"}},
      {"character no font has",
       [](Design& d) { d.screen().topText.text = "Track \U0010FFFD habits"; },
       {"missing_glyphs"}},
      {"white on light grey",
       [](Design& d) { d.screen().background.color = parseHexColor("#F4F4F4"); },
       {"low_contrast"}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ToolWorld& world = testing::sharedWorld();
    testing::TempDir temp;
    Design design = cleanDesign();
    c.change(design);
    saveProject(world.files, design.package, temp / "App.panelora");
    ToolResult result =
        testing::runTool(testing::toolNamed("check_project"), {{"project", temp / "App"}}, world);
    ASSERT_TRUE(result.structuredContent);
    EXPECT_EQ(codesOf(*result.structuredContent), c.codes) << testing::resultText(result);
    // The text says as much, a line per finding after the counts.
    std::vector<std::string> lines = nonEmptyLines(testing::resultText(result));
    EXPECT_EQ(lines.size(), 1 + result.structuredContent->at("findings").size());
  }
}

// The store rules of a group alone: the codes found about the group
// itself (not about its screens).
std::set<std::string> groupCodes(Platform platform, GroupKind kind, int width, int height, int screens) {
  Design design = cleanDesign();
  ScreenGroup& group = design.group();
  group.platform = platform;
  group.kind = kind;
  group.canvasWidth = width;
  group.canvasHeight = height;
  group.screens.resize(screens, group.screens.front());
  for (ScreenDesign& screen : group.screens) screen.id = Uuid::random();
  testing::ToolWorld& world = testing::sharedWorld();
  testing::TempDir temp;
  saveProject(world.files, design.package, temp / "App.panelora");
  ToolResult result =
      testing::runTool(testing::toolNamed("check_project"), {{"project", temp / "App"}}, world);
  std::set<std::string> codes;
  for (const Json& finding : result.structuredContent->at("findings")) {
    if (!finding.contains("screen"))
      codes.insert(finding.at("code").get<std::string>() + ":" + finding.at("level").get<std::string>());
  }
  return codes;
}

TEST(CheckProjectTest, StoreRulesOfEachKindOfGroup) {
  struct Case {
    Platform platform;
    GroupKind kind;
    int width, height, screens;
    std::set<std::string> codes;
  };
  using P = Platform;
  using K = GroupKind;
  const std::vector<Case> cases{
      {P::iOS, K::screenshots, 1320, 2868, 10, {}},
      {P::iOS, K::screenshots, 2868, 1320, 1, {}},  // a preset turned
      {P::iOS, K::screenshots, 1320, 2868, 11, {"count:refusal"}},
      {P::iOS, K::screenshots, 1000, 2000, 3, {"size:warning"}},
      {P::iOS, K::productPageHeader, 3840, 1646, 0, {}},
      {P::macOS, K::screenshots, 2880, 1800, 0, {"count:refusal"}},
      {P::android, K::screenshots, 1080, 1920, 2, {}},
      {P::android, K::screenshots, 1080, 1920, 8, {}},
      {P::android, K::screenshots, 1080, 1920, 1, {"count:refusal"}},
      {P::android, K::screenshots, 1080, 1920, 9, {"count:refusal"}},
      {P::android, K::screenshots, 300, 500, 2, {"size:refusal"}},
      {P::android, K::screenshots, 2000, 4000, 2, {"size:refusal"}},
      {P::android, K::screenshots, 1080, 2400, 2, {"ratio:warning"}},
      {P::android, K::featureGraphic, 1024, 500, 1, {}},
      {P::android, K::featureGraphic, 1024, 500, 2, {"count:refusal"}},
      {P::android, K::featureGraphic, 1000, 500, 1, {"size:refusal"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(enumText(c.platform)) + " " + std::string(enumText(c.kind)) + " " +
                 std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + std::to_string(c.screens));
    EXPECT_EQ(groupCodes(c.platform, c.kind, c.width, c.height, c.screens), c.codes);
  }
}

TEST(CheckProjectTest, TextCountsAndNamesWhereAndWhat) {
  testing::ToolWorld& world = testing::sharedWorld();
  testing::TempDir temp;
  Design design = cleanDesign();
  design.screen().topText.text = "Your headline here";
  design.screen().bottomText.text = "\U0010FFFD habits";
  ScreenGroup other = design.group();
  other.id = Uuid::random();
  other.name = "Dark";
  other.screens.front().id = Uuid::random();
  other.screens.front().screenshotName.reset();
  other.screens.front().topText.text = "Dark mode";
  other.screens.front().bottomText.text = "";
  ScreenDesign second = other.screens.front();
  second.id = Uuid::random();
  other.screens.push_back(second);
  design.package.project.groups.push_back(other);
  saveProject(world.files, design.package, temp / "App.panelora");

  ToolResult whole =
      testing::runTool(testing::toolNamed("check_project"), {{"project", temp / "App"}}, world);
  std::string text = testing::resultText(whole);
  EXPECT_EQ(text.substr(0, text.find('\n')), "0 problems the stores would refuse, 4 warnings.");
  const std::string first = design.group().screens.front().id.text();
  EXPECT_NE(
      text.find("Warning: macOS Screenshots (" + design.group().id.text().substr(0, 8) + "), screen 1 (" +
                first.substr(0, 8) + "): The top caption still reads \"Your headline here"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("U+10FFFD"), std::string::npos) << text;
  EXPECT_NE(text.find("macOS Dark (" + other.id.text().substr(0, 8) + "), screen 2 ("), std::string::npos)
      << text;
  EXPECT_EQ(whole.structuredContent->at("refusals"), 0);
  EXPECT_EQ(whole.structuredContent->at("warnings"), 4);

  // One group alone is checked as it is within the whole project.
  ToolResult alone =
      testing::runTool(testing::toolNamed("check_project"),
                       {{"project", temp / "App"}, {"group", other.id.text().substr(0, 6)}}, world);
  Json expected = Json::array();
  for (const Json& finding : whole.structuredContent->at("findings"))
    if (finding.at("group") == other.id.text()) expected.push_back(finding);
  EXPECT_EQ(alone.structuredContent->at("findings"), expected);
  EXPECT_EQ(expected.size(), 2u);
  EXPECT_EQ(testing::failureText(testing::toolNamed("check_project"),
                                 {{"project", temp / "App"}, {"group", "ZZZZZZ"}}, world)
                .substr(0, 9),
            "No single");
}

}  // namespace
}  // namespace panelora
