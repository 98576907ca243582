#include "tools/describe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "project/package.h"
#include "test_util.h"
#include "tool_harness.h"

namespace panelora {
namespace {

using ::testing::HasSubstr;

ScreenGroup emptyGroup(Platform platform, GroupKind kind, std::int64_t width, std::int64_t height,
                       std::string name = "") {
  ScreenGroup group;
  group.platform = platform;
  group.kind = kind;
  group.canvasWidth = width;
  group.canvasHeight = height;
  group.name = std::move(name);
  group.screens.clear();
  return group;
}

std::set<std::string> keysOf(const Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

TEST(ProjectDescriptionTest, WholeTextOfASmallProject) {
  Project project;
  project.exportFormat = ExportFormat::jpeg;
  project.groups = {emptyGroup(Platform::iOS, GroupKind::screenshots, 1320, 2868, "A/B \u00FC")};
  project.groups[0].id = testing::uuid("A1B2C3D4-0000-4000-8000-000000000001");
  ScreenDesign screen;
  screen.id = testing::uuid("5C4EE000-0000-4000-8000-0000000000A1");
  screen.topText.text = "Hi/there \u2013 \u00FC";
  screen.bottomText.text = "";
  project.groups[0].screens.push_back(screen);

  // Keys sorted, "/" and non-ASCII written as they are.
  EXPECT_EQ(projectDescription(project, false),
            "{\n"
            "  \"export_format\": \"jpeg\",\n"
            "  \"groups\": [\n"
            "    {\n"
            "      \"group\": \"A1B2C3D4-0000-4000-8000-000000000001\",\n"
            "      \"kind\": \"screenshots\",\n"
            "      \"platform\": \"ios\",\n"
            "      \"preset\": \"iphone-1320\",\n"
            "      \"screens\": [\n"
            "        {\n"
            "          \"has_screenshot\": false,\n"
            "          \"screen\": \"5C4EE000-0000-4000-8000-0000000000A1\",\n"
            "          \"top_text\": \"Hi/there \u2013 \u00FC\"\n"
            "        }\n"
            "      ],\n"
            "      \"size\": \"1320x2868\",\n"
            "      \"title\": \"A/B \u00FC\"\n"
            "    }\n"
            "  ],\n"
            "  \"jpeg_quality\": 0.92\n"
            "}");
}

TEST(ProjectDescriptionTest, ProjectWithoutGroups) {
  const Json description = Json::parse(projectDescription(Project{}, true));
  EXPECT_EQ(description, Json::parse(R"({"export_format": "png", "groups": [], "jpeg_quality": 0.92})"));
}

TEST(ProjectDescriptionTest, GroupsInPlatformOrderWithTitles) {
  Project project;
  project.groups = {
      emptyGroup(Platform::macOS, GroupKind::screenshots, 2880, 1800),
      emptyGroup(Platform::android, GroupKind::featureGraphic, 1024, 500, "Promo"),
      emptyGroup(Platform::iOS, GroupKind::productPageHeader, 3840, 1646),
      emptyGroup(Platform::android, GroupKind::screenshots, 1080, 1920),
      emptyGroup(Platform::iOS, GroupKind::searchResults, 3840, 2560, " "),
  };
  const Json groups = Json::parse(projectDescription(project, false))["groups"];
  ASSERT_EQ(groups.size(), 5u);
  const std::size_t expectedOrder[] = {2, 4, 1, 3, 0};
  const char* expectedTitles[] = {"Product Page Header", " ", "Promo", "Screenshots", "Screenshots"};
  const char* expectedPlatforms[] = {"ios", "ios", "android", "android", "macos"};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(groups[i]["group"], project.groups[expectedOrder[i]].id.text());
    EXPECT_EQ(groups[i]["title"], expectedTitles[i]);
    EXPECT_EQ(groups[i]["platform"], expectedPlatforms[i]);
  }
}

TEST(ProjectDescriptionTest, PresetSizeAndPngOnly) {
  struct Case {
    ScreenGroup group;
    const char* preset;
    const char* size;
    bool pngOnly;
  };
  const Case cases[] = {
      {emptyGroup(Platform::iOS, GroupKind::screenshots, 2868, 1320), "iphone-1320", "2868x1320", false},
      {emptyGroup(Platform::iOS, GroupKind::productPageHeader, 5244, 2950), "header-16x9", "5244x2950", true},
      {emptyGroup(Platform::iOS, GroupKind::searchResults, 5244, 2950), "search-16x9", "5244x2950", true},
      // Turned sizes only count for groups that can turn.
      {emptyGroup(Platform::iOS, GroupKind::searchResults, 2950, 5244), "custom", "2950x5244", false},
      {emptyGroup(Platform::macOS, GroupKind::screenshots, 1800, 2880), "custom", "1800x2880", false},
      {emptyGroup(Platform::android, GroupKind::screenshots, 1000, 2000), "custom", "1000x2000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Project project;
    project.groups = {c.group};
    const Json group = Json::parse(projectDescription(project, false))["groups"][0];
    EXPECT_EQ(group["preset"], c.preset);
    EXPECT_EQ(group["size"], c.size);
    if (c.pngOnly) {
      EXPECT_EQ(group["png_only"], true);
    } else {
      EXPECT_FALSE(group.contains("png_only"));
    }
    EXPECT_EQ(keysOf(group).size(), c.pngOnly ? 8u : 7u);
  }
}

class ScreenDescriptionTest : public ::testing::Test {
 protected:
  ScreenDescriptionTest() {
    project_.groups = {emptyGroup(Platform::iOS, GroupKind::screenshots, 1320, 2868)};
    project_.groups[0].screens.push_back(ScreenDesign{});
  }
  ScreenDesign& screen() { return project_.groups[0].screens[0]; }
  Json describedScreen(bool detail) {
    return Json::parse(projectDescription(project_, detail))["groups"][0]["screens"][0];
  }
  Project project_;
};

TEST_F(ScreenDescriptionTest, WithoutDetailOnlyCaptionsIdAndScreenshot) {
  screen().topText.text = "";
  screen().bottomText.text = "";
  Json described = describedScreen(false);
  EXPECT_EQ(keysOf(described), (std::set<std::string>{"has_screenshot", "screen", "top_text"}));
  EXPECT_EQ(described["top_text"], "");
  EXPECT_EQ(described["has_screenshot"], false);
  EXPECT_EQ(described["screen"], screen().id.text());

  screen().bottomText.text = "Fine print";
  screen().screenshotName = "MISSING.png";  // counts whether or not the file exists
  described = describedScreen(false);
  EXPECT_EQ(described["bottom_text"], "Fine print");
  EXPECT_EQ(described["has_screenshot"], true);
  EXPECT_EQ(keysOf(described).size(), 4u);
}

TEST_F(ScreenDescriptionTest, DetailAddsStyles) {
  Caption& top = screen().topText;
  top.color = {1, 1, 1, 1};
  top.shadowColor = {0, 0, 0, 128 / 255.0};
  top.weight = TextWeight::heavy;
  top.design = TextDesign::monospaced;
  top.shadow = true;
  screen().shadow = false;
  screen().cornerRadius = 1.5;

  const Json described = describedScreen(true);
  EXPECT_EQ(keysOf(described),
            (std::set<std::string>{"background", "bottom_text_style", "corner_radius", "has_screenshot",
                                   "screen", "screenshot_offset", "screenshot_scale", "shadow", "top_text",
                                   "top_text_style"}));
  EXPECT_EQ(described["top_text_style"],
            Json::parse(R"({"color": "#FFFFFF", "design": "monospaced", "offset": 0, "shadow": true,
                            "shadow_blur": 1, "shadow_color": "#00000080", "shadow_offset": 0.4,
                            "size": 7.5, "weight": "heavy"})"));
  EXPECT_EQ(keysOf(described["bottom_text_style"]).size(), 9u);
  EXPECT_EQ(described["bottom_text_style"]["size"], 4.5);
  EXPECT_EQ(described["bottom_text_style"]["weight"], "medium");
  EXPECT_EQ(described["corner_radius"], 1.5);
  EXPECT_EQ(described["screenshot_scale"], 1);
  EXPECT_EQ(described["screenshot_offset"], 0);
  EXPECT_EQ(described["shadow"], false);
}

TEST_F(ScreenDescriptionTest, BackgroundHoldsOnlyItsOwnKind) {
  struct Case {
    BackgroundKind kind;
    std::optional<std::string> imageName;
    const char* expected;
  };
  const Case cases[] = {
      {BackgroundKind::solid, std::nullopt, R"({"kind": "solid", "color": "#1E3A8A"})"},
      {BackgroundKind::gradient, std::nullopt,
       R"({"kind": "gradient", "gradient_angle": 180, "gradient_start": "#6366F1", "gradient_end": "#0EA5E9"})"},
      {BackgroundKind::image, std::nullopt, R"({"kind": "image", "has_image": false})"},
      {BackgroundKind::image, "B.png", R"({"kind": "image", "has_image": true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    screen().background = Background{};
    screen().background.kind = c.kind;
    screen().background.imageName = c.imageName;
    EXPECT_EQ(describedScreen(true)["background"], Json::parse(c.expected));
  }
}

TEST_F(ScreenDescriptionTest, NumbersRoundedToThreeDecimalsInShortestForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {7.5, "7.5"},
      {8, "8"},
      {1.0 / 3, "0.333"},
      {0.12345, "0.123"},
      {0.0005, "0.001"},
      {-0.0005, "-0.001"},
      {0.0004, "0"},
      {-0.0004, "0"},
      {2.0004999, "2"},
      {-12.25, "-12.25"},
      {1e6 + 0.25, "1000000.25"},
      {123456789012.0, "123456789012"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    screen().topText.size = c.value;
    screen().background.gradientAngle = c.value;
    const std::string text = projectDescription(project_, true);
    // Re-dumping a parsed member keeps its written form: 8 stays 8, 8.0 stays 8.0.
    const Json described = Json::parse(text)["groups"][0]["screens"][0];
    EXPECT_EQ(described["top_text_style"]["size"].dump(), c.text);
    EXPECT_EQ(described["background"]["gradient_angle"].dump(), c.text);
    EXPECT_THAT(text, HasSubstr(std::string("\"size\": ") + c.text + ",\n"));
  }
}

// describe_project through its Tool, on a package on disk.
class DescribeToolTest : public ::testing::Test {
 protected:
  DescribeToolTest() {
    Project project;
    project.groups = {emptyGroup(Platform::android, GroupKind::screenshots, 1080, 1920, "Phones")};
    project.groups[0].screens.push_back(ScreenDesign{});
    project_ = project;
    saveProject(world_.files, ProjectPackage{project, {}, nullptr}, dir_ / "Demo.panelora");
  }
  ToolResult run(const Json& arguments) { return testing::runTool(describeProjectTool(), arguments, world_); }
  std::string failure(const Json& arguments) {
    try {
      run(arguments);
    } catch (const ToolError& error) {
      return error.message();
    }
    ADD_FAILURE() << "no failure for " << arguments.dump();
    return "";
  }
  testing::TempDir dir_;
  testing::ToolWorld world_;
  Project project_;
};

TEST_F(DescribeToolTest, ReturnsTheDescriptionAndWritesNothing) {
  const std::string before = testing::readFile(dir_ / "Demo.panelora/project.json");
  struct Case {
    Json detail;
    bool expectDetail;
  };
  const Case cases[] = {{nullptr, false}, {false, false}, {"no", false},
                        {true, true},     {"YES", true},  {1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail.dump());
    Json arguments{{"project", dir_ / "Demo"}};  // extension left out
    if (!c.detail.is_null()) arguments["detail"] = c.detail;
    const ToolResult result = run(arguments);
    EXPECT_FALSE(result.isError);
    ASSERT_EQ(result.content.size(), 1u);
    EXPECT_EQ(result.content[0]["type"], "text");
    EXPECT_EQ(result.content[0]["text"], projectDescription(project_, c.expectDetail));
  }
  EXPECT_EQ(testing::readFile(dir_ / "Demo.panelora/project.json"), before);
}

TEST_F(DescribeToolTest, Failures) {
  EXPECT_EQ(failure(Json::object()), "Missing \"project\".");
  EXPECT_EQ(failure({{"project", ""}}), "Missing \"project\".");
  // A loading failure comes before a bad "detail".
  EXPECT_EQ(failure({{"project", dir_ / "Nothing"}, {"detail", "maybe"}}),
            "No Panelora project at " + (dir_ / "Nothing.panelora") + ". Create one with create_project.");
  EXPECT_EQ(failure({{"project", dir_ / "Demo.panelora"}, {"detail", "maybe"}}),
            "\"detail\" must be true or false.");
}

TEST(DescribeToolSchemaTest, RecordAndSchema) {
  const Tool tool = describeProjectTool();
  EXPECT_EQ(tool.name, "describe_project");
  EXPECT_EQ(tool.description,
            "Shows a project's groups (id, platform, size) and screens (id, captions, screenshot), as JSON.");
  EXPECT_EQ(Json(tool.inputSchema), Json::parse(R"({
    "type": "object",
    "properties": {
      "project": {"type": "string", "description": "Path to the .panelora project (the extension may be left out)."},
      "detail": {"type": "boolean", "description": "Include every screen's full style (fonts, colors, offsets)."}
    },
    "required": ["project"]})"));
}

}  // namespace
}  // namespace panelora
