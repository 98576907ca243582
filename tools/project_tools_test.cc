/*
 * Calls the project and group tools the way a client does and compares the exact text they answer,
 * then loads the package from disk to see what was really saved. makeGroup is also called
 * directly, as its size and preset rules are easier to pin there. The create_project tests start
 * from an empty temporary folder, while the other two fixtures save a known package in their
 * constructor and keep its in-memory copy to compare with. Failure tests take a byte snapshot of
 * the package, make the bad call and expect the same bytes. Several tables run their rows against
 * one package, so a row can start from what the row before it saved, and reordering rows changes
 * the expected texts.
 */
#include "tools/project_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "image_fixtures.h"
#include "project/defaults.h"
#include "project/package.h"
#include "project/presets.h"
#include "test_util.h"
#include "tool_harness.h"
#include "tools/describe.h"
#include "tools/screen_edits.h"

namespace panelora {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The two EXPECT checks don't stop the test, so a bad result is still read after them. If the
// content is empty, at(0) throws, and GoogleTest reports that as a failure of the running test.
std::string textOf(const ToolResult& result) {
  EXPECT_FALSE(result.isError);
  EXPECT_EQ(result.content.size(), 1u);
  return result.content.at(0).at("text").get<std::string>();
}

// Nothing is caught here: a ToolError from a call that was meant to succeed leaves the helper and
// ends the test as failed.
std::string run(const std::string& name, const Json& arguments) {
  return textOf(testing::runTool(testing::toolNamed(name), arguments, testing::sharedWorld()));
}

// The ToolError message of a call that must fail.
std::string failure(const std::string& name, const Json& arguments) {
  // Only ToolError is caught, because it carries the message the user reads. Another kind of
  // exception passes through and fails the test, so a crash deeper down can't be mistaken for a
  // polite refusal.
  try {
    testing::runTool(testing::toolNamed(name), arguments, testing::sharedWorld());
  } catch (const ToolError& error) {
    return error.message();
  }
  // Reached when the call succeeded. ADD_FAILURE records that without leaving the function, and
  // the empty string then also fails the caller's comparison with a real message.
  ADD_FAILURE() << name << " did not fail for " << arguments.dump();
  return "";
}

// Every file of a package, byte for byte.
std::map<std::string, std::string> snapshot(const std::string& package) {
  return testing::snapshotFiles(package);
}

// Pins what a client sees before it calls anything: the order of the tools, which arguments are
// required and some of the property schemas. The vector comparison covers order and number at
// once, so a new tool has to be added here in its place.
TEST(ProjectToolsTest, CatalogueOrderAndSchemas) {
  std::vector<std::string> names;
  for (const Tool& t : projectTools()) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"list_presets", "create_project", "describe_project",
                                             "update_project", "add_group", "update_group", "copy_group"}));

  // A tool without required arguments has no "required" key at all, rather than an empty list.
  EXPECT_FALSE(testing::toolNamed("list_presets").inputSchema.contains("required"));
  EXPECT_EQ(Json(testing::toolNamed("create_project").inputSchema["required"]),
            Json::parse(R"(["project"])"));
  EXPECT_EQ(Json(testing::toolNamed("add_group").inputSchema["required"]),
            Json::parse(R"(["project", "platform", "kind"])"));
  EXPECT_EQ(Json(testing::toolNamed("update_group").inputSchema["required"]),
            Json::parse(R"(["project", "group"])"));
  EXPECT_EQ(Json(testing::toolNamed("copy_group").inputSchema["required"]),
            Json::parse(R"(["project", "group"])"));
  // These four must carry the very property that projectProperty() returns, so that its wording is
  // kept in one place and not retyped per tool.
  for (const char* name : {"create_project", "add_group", "update_group", "copy_group"}) {
    EXPECT_EQ(testing::toolNamed(name).inputSchema["properties"]["project"], projectProperty()) << name;
  }
  // The group objects of create_project carry no size and no required list.
  EXPECT_EQ(Json(testing::toolNamed("create_project").inputSchema["properties"]["groups"]["items"]),
            Json::parse(R"({
    "type": "object", "description": "A group.",
    "properties": {
      "platform": {"type": "string", "description": "Platform.", "enum": ["ios", "android", "macos"]},
      "kind": {"type": "string", "description": "Kind of image.",
               "enum": ["screenshots", "productPageHeader", "searchResults", "featureGraphic"]},
      "preset": {"type": "string", "description": "Preset id from list_presets; defaults to the largest size."},
      "name": {"type": "string", "description": "Optional name shown in the sidebar."}}})"));
  EXPECT_EQ(Json(testing::toolNamed("update_group").inputSchema["properties"]["orientation"]["enum"]),
            Json::parse(R"(["portrait", "landscape"])"));
  EXPECT_EQ(testing::toolNamed("add_group").inputSchema["properties"]["width"]["type"], "number");
  // copy_group's screen entries carry the caption and screenshot fields of the screen tools.
  const Json fields = screenFieldProperties();
  // The expected object is built from the shared field definitions, so a change of wording there
  // needs no change here. The whole object is compared, so a further property in a screen entry,
  // or one of these three gone, fails.
  EXPECT_EQ(
      Json(testing::toolNamed("copy_group").inputSchema["properties"]["screens"]["items"]["properties"]),
      (Json{{"top_text", fields["top_text"]},
            {"bottom_text", fields["bottom_text"]},
            {"screenshot_path", fields["screenshot_path"]}}));
}

// --- list_presets ---

TEST(ListPresetsTest, HeadingsAndPresetLines) {
  // The two counts describe the layout of the answer: a line that starts with two spaces is a
  // preset, and any other line is a heading.
  struct Case {
    Json arguments;
    int headings;
    int presets;
    const char* firstLine;
  };
  // The totals have to add up over the platforms. macOS has 1 heading and 4 presets, Android 2 and
  // 5, which leaves 3 and 13 for iOS out of the full 6 and 22. The platform may also be given by
  // its store name, and a null platform counts as not given, so it lists everything.
  const Case cases[] = {
      {Json::object(), 6, 22,
       "App Store \u2014 Screenshots (platform: ios, kind: screenshots), portrait or landscape"},
      {{{"platform", "macos"}},
       1,
       4,
       "Mac App Store \u2014 Screenshots (platform: macos, kind: screenshots)"},
      {{{"platform", "Mac App Store"}},
       1,
       4,
       "Mac App Store \u2014 Screenshots (platform: macos, kind: screenshots)"},
      {{{"platform", "googleplay"}},
       2,
       5,
       "Google Play \u2014 Screenshots (platform: android, kind: screenshots), portrait or landscape"},
      {{{"platform", nullptr}},
       6,
       22,
       "App Store \u2014 Screenshots (platform: ios, kind: screenshots), portrait or landscape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const std::string text = run("list_presets", c.arguments);
    int headings = 0;
    int presets = 0;
    std::size_t start = 0;
    std::string first;
    // The condition is <= and not < so that a text ending in a line break gets one more round with
    // an empty line, which the blank line check below then reports. Without a final break, end is
    // text.size() in the last round, start becomes one more than that, and the loop stops.
    while (start <= text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      if (first.empty()) first = line;
      EXPECT_FALSE(line.empty()) << "blank line";
      (line.starts_with("  ") ? presets : headings)++;
      start = end + 1;
    }
    EXPECT_EQ(headings, c.headings);
    EXPECT_EQ(presets, c.presets);
    EXPECT_EQ(first, c.firstLine);
  }
}

// The message repeats the value as the user wrote it and names the ids that would work. A filter
// that matches no platform is an error, not an empty list.
TEST(ListPresetsTest, UnknownPlatform) {
  EXPECT_EQ(failure("list_presets", {{"platform", "windows"}}),
            "Unknown platform \"windows\": use ios, android or macos.");
}

// --- makeGroup ---

struct MakeGroupCase {
  Json object;
  // Expected on success:
  Platform platform = Platform::iOS;
  GroupKind kind = GroupKind::screenshots;
  // Zero is outside the allowed 100 to 8000, so a row that forgets its size can't pass by
  // accident.
  std::int64_t width = 0;
  std::int64_t height = 0;
  // Rows may stop after the height. They then expect an empty name, which is also what a call
  // without "name" gives.
  std::string name = "";
};

TEST(MakeGroupTest, PlatformKindPresetSizeAndName) {
  // The size is settled in steps: the default of the platform and kind, then the preset, then each
  // side that was given. With preset iphone-1290 and height 3000 the preset gives 1290 x 2796 and
  // only the height is replaced, so 1290 x 3000. A width alone leaves the default height of 2868.
  // Text such as "2400.5" is read as a number and gives 2401, where rounding halves to even would
  // give 2400. A null width counts as not given.
  const MakeGroupCase cases[] = {
      {{{"platform", "mac"}, {"kind", "Screenshots"}}, Platform::macOS, GroupKind::screenshots, 2880, 1800},
      {{{"platform", "Google Play"}, {"kind", "feature-graphic"}},
       Platform::android,
       GroupKind::featureGraphic,
       1024,
       500},
      {{{"platform", "android"}, {"kind", "screenshots"}},
       Platform::android,
       GroupKind::screenshots,
       1080,
       1920},
      {{{"platform", "iphone"}, {"kind", "Product Page Header"}, {"name", "Banner"}},
       Platform::iOS,
       GroupKind::productPageHeader,
       3840,
       1646,
       "Banner"},
      {{{"platform", "ios"}, {"kind", "screenshots"}, {"name", ""}},
       Platform::iOS,
       GroupKind::screenshots,
       1320,
       2868,
       ""},
      {{{"platform", "ios"}, {"kind", "screenshots"}, {"preset", "IPHONE-1290"}},
       Platform::iOS,
       GroupKind::screenshots,
       1290,
       2796},
      // Sizes win over the preset, and each side is set on its own.
      {{{"platform", "ios"}, {"kind", "screenshots"}, {"preset", "iphone-1290"}, {"height", 3000}},
       Platform::iOS,
       GroupKind::screenshots,
       1290,
       3000},
      {{{"platform", "ios"},
        {"kind", "searchResults"},
        {"preset", "search-3x2-min"},
        {"width", 1000},
        {"height", 1000}},
       Platform::iOS,
       GroupKind::searchResults,
       1000,
       1000},
      // Rounding, halves away from zero, then the 100 to 8000 range.
      {{{"platform", "ios"}, {"kind", "screenshots"}, {"width", 99.5}},
       Platform::iOS,
       GroupKind::screenshots,
       100,
       2868},
      {{{"platform", "ios"}, {"kind", "screenshots"}, {"width", 8000.4}},
       Platform::iOS,
       GroupKind::screenshots,
       8000,
       2868},
      {{{"platform", "ios"}, {"kind", "screenshots"}, {"width", "1200"}, {"height", "2400.5"}},
       Platform::iOS,
       GroupKind::screenshots,
       1200,
       2401},
      {{{"platform", "ios"}, {"kind", "screenshots"}, {"width", nullptr}},
       Platform::iOS,
       GroupKind::screenshots,
       1320,
       2868},
  };
  for (const MakeGroupCase& c : cases) {
    SCOPED_TRACE(c.object.dump());
    const ScreenGroup group = makeGroup(Arguments(c.object));
    EXPECT_EQ(group.platform, c.platform);
    EXPECT_EQ(group.kind, c.kind);
    EXPECT_EQ(group.canvasWidth, c.width);
    EXPECT_EQ(group.canvasHeight, c.height);
    EXPECT_EQ(group.name, c.name);
    // makeGroup leaves the screens to the caller. The groups made by add_group and create_project
    // are empty for the same reason.
    EXPECT_TRUE(group.screens.empty());
  }
}

// Covers each way makeGroup can refuse its input, with the full message, since that text is all
// the user gets to correct the call. An empty platform is treated like a missing one.
TEST(MakeGroupTest, Failures) {
  const std::string sides = "Canvas sides must be 100\u20138000 pixels.";
  const Json ios{{"platform", "ios"}, {"kind", "screenshots"}};
  // Merges the extra fields into a copy of a valid iOS screenshots object, so that each row has a
  // single thing wrong, or two where the order of the checks is the point.
  auto with = [&](Json extra) {
    Json object = ios;
    object.update(extra);
    return object;
  };
  // Rounding comes before the range check: 8000.5 becomes 8001 and is refused, just as 99.4
  // becomes 99. The values 1e19 and -1e300 don't fit a 64-bit integer, and converting such a
  // double is undefined in C++, so the range has to be settled while the value is still a double.
  // A NaN passed as a number gets the range message, while the text "nan" isn't accepted as a
  // number in the first place.
  const std::pair<Json, std::string> cases[] = {
      {{{"kind", "screenshots"}}, "Missing \"platform\"."},
      {{{"platform", ""}, {"kind", "screenshots"}}, "Missing \"platform\"."},
      {{{"platform", "ios"}}, "Missing \"kind\"."},
      {{{"platform", "windows"}, {"kind", "screenshots"}},
       "Unknown platform \"windows\": use ios, android or macos."},
      {{{"platform", "ios"}, {"kind", "header"}},
       "Unknown kind \"header\": use screenshots, productPageHeader, searchResults, featureGraphic."},
      {{{"platform", "ios"}, {"kind", "featureGraphic"}},
       "App Store has no Feature Graphic. It has: screenshots, productPageHeader, searchResults"},
      {{{"platform", "android"}, {"kind", "searchResults"}},
       "Google Play has no Search Results. It has: screenshots, featureGraphic"},
      {{{"platform", "macos"}, {"kind", "productPageHeader"}},
       "Mac App Store has no Product Page Header. It has: screenshots"},
      {with({{"preset", "play-feature"}}),
       "\"play-feature\" isn't a iOS Screenshots preset. Use one of: iphone-1320 (1320 \u00D7 2868), "
       "iphone-1290 (1290 \u00D7 2796), iphone-1260 (1260 \u00D7 2736), iphone-duo-inner (2007 \u00D7 2853), "
       "iphone-duo-outer (1398 \u00D7 2034), ipad-13 (2064 \u00D7 2752), ipad-12.9 (2048 \u00D7 2732), "
       "ipad-11 (1668 \u00D7 2388)"},
      {with({{"width", 8000.5}}), sides},
      {with({{"width", 99.4}}), sides},
      {with({{"height", -2.5}}), sides},
      {with({{"width", 0}}), sides},
      // Non-finite values that reach the tool as JSON numbers.
      {with({{"width", std::numeric_limits<double>::infinity()}}), sides},
      {with({{"height", -std::numeric_limits<double>::infinity()}}), sides},
      {with({{"width", std::numeric_limits<double>::quiet_NaN()}}), sides},
      {with({{"width", "nan"}}), "\"width\" must be a number."},
      {with({{"width", 1e19}}), sides},
      {with({{"width", -1e300}}), sides},
      {with({{"width", "wide"}}), "\"width\" must be a number."},
      {with({{"height", Json::array()}}), "\"height\" must be a number."},
      // The width is checked before the height is read.
      {with({{"width", 50}, {"height", "tall"}}), sides},
      {with({{"width", "wide"}, {"height", 50}}), "\"width\" must be a number."},
      {with({{"width", 5000}, {"height", "tall"}}), "\"height\" must be a number."},
  };
  for (const auto& [object, message] : cases) {
    SCOPED_TRACE(object.dump());
    try {
      makeGroup(Arguments(object));
      // Records the failure and goes on, so one row that wrongly succeeds doesn't hide the result
      // of the rows after it.
      ADD_FAILURE() << "no failure";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.message(), message);
    }
  }
}

// The ids must differ even for the same arguments object, because the tools find a group by its id
// and two equal ids in a project would make that ambiguous.
TEST(MakeGroupTest, EveryGroupGetsANewId) {
  const Arguments object(Json{{"platform", "ios"}, {"kind", "screenshots"}});
  EXPECT_NE(makeGroup(object).id, makeGroup(object).id);
}

// --- create_project ---

class CreateProjectTest : public ::testing::Test {
 protected:
  // Gives the path where the package ends up. The tool adds ".panelora" when the project argument
  // lacks it, so tests may pass package("Empty") to the tool but have to load
  // package("Empty.panelora"). GoogleTest builds a new fixture for each test, so each one starts
  // with its own folder.
  std::string package(const std::string& name = "Shop.panelora") { return dir_ / name; }
  testing::TempDir dir_;
};

// Without "groups" the project gets five groups, three for iOS and two for Android, each at the
// default size of its kind and without screens. macOS isn't part of this set and has to be asked
// for.
TEST_F(CreateProjectTest, UsualSetOfEmptyGroups) {
  const std::string text = run("create_project", {{"project", dir_ / "Shop"}});
  const ProjectPackage loaded = loadProject(testing::sharedWorld().files, package());
  // The expected description is made from the project as loaded from disk. The ids in the answer
  // therefore have to be the saved ones, or a client couldn't use them in its next call.
  EXPECT_EQ(text, "Created " + package() + "\n\n" + projectDescription(loaded.project, false));
  // The first line holds just the path, so the first blank line is where the description starts,
  // and the 2 skips both line breaks. The rest must be what describe_project would answer, which
  // spares the client a second call.
  EXPECT_EQ(text.substr(text.find("\n\n") + 2), run("describe_project", {{"project", package()}}));

  EXPECT_EQ(loaded.project.version, 2);
  EXPECT_EQ(loaded.project.exportFormat, ExportFormat::png);
  // Compared exactly and not with a tolerance: the default has to come back from the JSON file as
  // the same double.
  EXPECT_EQ(loaded.project.jpegQuality, 0.92);
  EXPECT_TRUE(loaded.images.empty());
  // The folder is created even though the project has no image yet.
  EXPECT_TRUE(std::filesystem::is_directory(package() + "/Images"));
  struct Expected {
    Platform platform;
    GroupKind kind;
    std::int64_t width, height;
  };
  const Expected expected[] = {
      {Platform::iOS, GroupKind::screenshots, 1320, 2868},
      {Platform::iOS, GroupKind::productPageHeader, 3840, 1646},
      {Platform::iOS, GroupKind::searchResults, 3840, 2560},
      {Platform::android, GroupKind::screenshots, 1080, 1920},
      {Platform::android, GroupKind::featureGraphic, 1024, 500},
  };
  // ASSERT, not EXPECT: the loop below indexes up to 4, and fewer groups would send it out of
  // range.
  ASSERT_EQ(loaded.project.groups.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const ScreenGroup& group = loaded.project.groups[i];
    EXPECT_EQ(group.platform, expected[i].platform);
    EXPECT_EQ(group.kind, expected[i].kind);
    EXPECT_EQ(group.canvasWidth, expected[i].width);
    EXPECT_EQ(group.canvasHeight, expected[i].height);
    EXPECT_EQ(group.name, "");
    EXPECT_TRUE(group.screens.empty());
  }
}

TEST_F(CreateProjectTest, ListedGroupsReplaceTheUsualSet) {
  // Three entries give two groups, because the one that isn't an object is skipped without an
  // error. copy_group is stricter and refuses such an entry in "screens". The last entry also
  // shows that a height is honoured here although the schema of the group objects doesn't list
  // one.
  run("create_project", {{"project", package()}, {"groups", Json::parse(R"([
                            {"platform": "mac", "kind": "Screenshots"},
                            "not an object",
                            {"platform": "ios", "kind": "screenshots", "preset": "iphone-1290", "height": 3000,
                             "name": "Tall"}])")}});
  const Project project = loadProject(testing::sharedWorld().files, package()).project;
  ASSERT_EQ(project.groups.size(), 2u);
  EXPECT_EQ(project.groups[0].platform, Platform::macOS);
  EXPECT_EQ(project.groups[0].canvasWidth, 2880);
  EXPECT_EQ(project.groups[0].canvasHeight, 1800);
  EXPECT_EQ(project.groups[1].name, "Tall");
  EXPECT_EQ(project.groups[1].canvasWidth, 1290);
  EXPECT_EQ(project.groups[1].canvasHeight, 3000);
  EXPECT_TRUE(project.groups[0].screens.empty());
  EXPECT_TRUE(project.groups[1].screens.empty());

  // An empty list is a real answer, meaning no groups. Only leaving "groups" out brings the usual
  // set.
  run("create_project", {{"project", package("Empty")}, {"groups", Json::array()}});
  EXPECT_TRUE(loadProject(testing::sharedWorld().files, package("Empty.panelora")).project.groups.empty());
}

// Covers the guard against replacing work by mistake: without a true "overwrite" the call fails
// and the existing package keeps its bytes.
TEST_F(CreateProjectTest, ExistingItemNeedsOverwrite) {
  run("create_project", {{"project", package()}});
  const auto before = snapshot(package());
  const std::vector<ScreenGroup> oldGroups =
      loadProject(testing::sharedWorld().files, package()).project.groups;
  const std::string exists =
      package() + " already exists. Use describe_project to work on it, or overwrite: true.";

  // Left out and false are treated alike, but "maybe" gets a message of its own instead of being
  // taken as false. The snapshot afterwards covers all three calls.
  EXPECT_EQ(failure("create_project", {{"project", package()}}), exists);
  EXPECT_EQ(failure("create_project", {{"project", package()}, {"overwrite", false}}), exists);
  EXPECT_EQ(failure("create_project", {{"project", package()}, {"overwrite", "maybe"}}),
            "\"overwrite\" must be true or false.");
  EXPECT_EQ(snapshot(package()), before);

  run("create_project", {{"project", package()}, {"overwrite", "yes"}});
  const std::vector<ScreenGroup> newGroups =
      loadProject(testing::sharedWorld().files, package()).project.groups;
  ASSERT_EQ(newGroups.size(), 5u);
  // Differing ids show that the project was made anew. Had the old package been kept or merged,
  // the same five kinds would still be there, but under their old ids.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_NE(newGroups[i].id, oldGroups[i].id);
}

TEST_F(CreateProjectTest, OverwriteReplacesAWholeFolderOrAFile) {
  // The folder is laid out by hand and has no project.json, so overwriting must work on whatever
  // lies at the path and not just on a package that loads.
  std::filesystem::create_directories(package() + "/Images");
  testing::writeFile(package() + "/Images/old.png", "old");
  testing::writeFile(package() + "/notes.txt", "old");
  testing::writeFile(package("File.panelora"), "a plain file");

  EXPECT_THAT(failure("create_project", {{"project", package("File")}}), HasSubstr(" already exists."));
  run("create_project", {{"project", package()}, {"overwrite", true}});
  // The number 1 counts as true, like "yes" in the test above. The target here is a plain file,
  // which has to give way to a folder of the same name.
  run("create_project", {{"project", package("File")}, {"overwrite", 1}});

  EXPECT_FALSE(std::filesystem::exists(package() + "/notes.txt"));
  // is_empty throws when the path doesn't exist, so this line checks both that the new Images
  // folder is there and that the old picture is gone from it.
  EXPECT_TRUE(std::filesystem::is_empty(package() + "/Images"));
  EXPECT_EQ(loadProject(testing::sharedWorld().files, package("File.panelora")).project.groups.size(), 5u);
}

// Each bad call is tried twice, once over an existing package and once at a free path. The first
// must leave the old bytes, the second must not leave a half-made package behind.
TEST_F(CreateProjectTest, BadArgumentsChangeNothingOnDisk) {
  run("create_project",
      {{"project", package()}, {"groups", Json::parse(R"([{"platform": "ios", "kind": "screenshots"}])")}});
  const auto before = snapshot(package());
  // In the first row the first group is valid and the second isn't, so all groups have to be built
  // before the old package is touched. A single object in place of a list is refused too, not
  // taken as a list of one.
  const std::pair<Json, std::string> cases[] = {
      {{{"groups", Json::parse(R"([{"platform": "ios", "kind": "screenshots"}, {"platform": "ios",
                                     "kind": "featureGraphic"}])")}},
       "App Store has no Feature Graphic. It has: screenshots, productPageHeader, searchResults"},
      {{{"groups", Json::parse(R"([{"platform": "ios", "kind": "screenshots", "width": 9000}])")}},
       "Canvas sides must be 100\u20138000 pixels."},
      {{{"groups", Json::parse(R"([{"kind": "screenshots"}])")}}, "Missing \"platform\"."},
      {{{"groups", Json::parse(R"({"platform": "ios", "kind": "screenshots"})")}},
       "\"groups\" must be a list of objects."},
  };
  for (const auto& [extra, message] : cases) {
    SCOPED_TRACE(extra.dump());
    // With overwrite true nothing but the argument checks stands between the call and the old
    // package.
    Json arguments{{"project", package()}, {"overwrite", true}};
    arguments.update(extra);
    EXPECT_EQ(failure("create_project", arguments), message);
    EXPECT_EQ(snapshot(package()), before);

    // The same arguments at a path where nothing exists. The message must not depend on whether
    // there was something to replace.
    arguments["project"] = package("New");
    EXPECT_EQ(failure("create_project", arguments), message);
    EXPECT_FALSE(std::filesystem::exists(package("New.panelora")));
  }
  EXPECT_EQ(failure("create_project", Json::object()), "Missing \"project\".");
}

// The value "maybe", refused above when a package exists, passes here because nothing is there to
// overwrite and the argument isn't looked at. Reading it earlier would make this call fail.
TEST_F(CreateProjectTest, OverwriteIsReadOnlyWhenSomethingExists) {
  run("create_project", {{"project", package()}, {"overwrite", "maybe"}});
  EXPECT_TRUE(std::filesystem::exists(package() + "/project.json"));
}

TEST_F(CreateProjectTest, CreatesMissingParentFoldersAndKeepsItsExtension) {
  // The extension is recognised whatever its case, so the folder isn't named
  // Shop.PANELORA.panelora. The folders a and b don't exist yet and are made on the way.
  const std::string text = run("create_project", {{"project", dir_ / "a/b/Shop.PANELORA"}});
  EXPECT_THAT(text, StartsWith("Created " + (dir_ / "a/b/Shop.PANELORA") + "\n\n{"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "a/b/Shop.PANELORA/project.json"));
}

TEST_F(CreateProjectTest, FileSystemFailureIsReported) {
  // A plain file where a parent folder is needed makes creating the package impossible on any
  // system and with any user rights, which a test based on permissions couldn't promise.
  testing::writeFile(dir_ / "blocker", "a file where a folder should be");
  // Any exception derived from std::exception will do. The wording depends on the operating
  // system, so it isn't compared.
  EXPECT_THROW(testing::runTool(testing::toolNamed("create_project"),
                                Json{{"project", dir_ / "blocker/Shop"}}, testing::sharedWorld()),
               std::exception);
}

// --- add_group and update_group ---

// A package with one screen that uses an image, and groups of every shape the
// group tools care about.
class GroupToolsTest : public ::testing::Test {
 protected:
  // Builds the package in memory, saves it and keeps the project for comparison. The order of the
  // groups matters, since tests name them by index: 0 can be turned, 1 and 2 are headers with and
  // without a name, 3 is a Mac group and 4 has equal sides.
  GroupToolsTest() {
    ProjectPackage package;
    package.project.groups = {
        group(Platform::iOS, GroupKind::screenshots, 1320, 2868, ""),              // 0
        group(Platform::iOS, GroupKind::productPageHeader, 3840, 1646, "Banner"),  // 1
        group(Platform::iOS, GroupKind::productPageHeader, 3840, 1646, ""),        // 2
        group(Platform::macOS, GroupKind::screenshots, 2880, 1800, ""),            // 3
        group(Platform::android, GroupKind::screenshots, 2000, 2000, "Square"),    // 4
    };
    // Fixed ids make the prefix tests predictable: groups 3 and 4 share "E4" and differ from the
    // third character on. Each text has to be a valid UUID, because the result of parse is
    // dereferenced without a check.
    const char* ids[] = {"A0A0A0A0-0000-4000-8000-000000000000", "B1B1B1B1-0000-4000-8000-000000000001",
                         "C2C2C2C2-0000-4000-8000-000000000002", "E4D3D3D3-0000-4000-8000-000000000003",
                         "E4E4E4E4-0000-4000-8000-000000000004"};
    for (std::size_t i = 0; i < 5; ++i) package.project.groups[i].id = *Uuid::parse(ids[i]);
    ScreenDesign screen;
    // The screen and the images map below must use the same name, as that is the only link between
    // a screen and its picture.
    screen.screenshotName = "11111111-1111-4111-8111-111111111111.png";
    package.images[*screen.screenshotName] = "image bytes";
    package.project.groups[0].screens.push_back(screen);
    saveProject(testing::sharedWorld().files, package, path_);
    // From here on project_ is the state as first saved. The tests change the package on disk but
    // not this copy.
    project_ = package.project;
  }

  static ScreenGroup group(Platform platform, GroupKind kind, std::int64_t width, std::int64_t height,
                           std::string name) {
    ScreenGroup g;
    g.platform = platform;
    g.kind = kind;
    g.canvasWidth = width;
    g.canvasHeight = height;
    g.name = std::move(name);
    // The list is emptied explicitly, so the fixture holds exactly the screens it adds itself,
    // whatever a ScreenGroup starts with.
    g.screens.clear();
    return g;
  }

  std::string groupId(std::size_t index) const { return project_.groups[index].id.text(); }
  // Loads the package again on each call, so a test sees what was saved and not something left in
  // memory.
  Project onDisk() const { return loadProject(testing::sharedWorld().files, path_).project; }

  // Sends the project and group together with the given fields and returns the answer. The change
  // stays on disk, so a second call in the same test works on the result of the first.
  std::string update(std::size_t index, Json extra) {
    Json arguments{{"project", path_}, {"group", groupId(index)}};
    arguments.update(extra);
    return run("update_group", arguments);
  }

  testing::TempDir dir_;
  // Built from dir_, so it must stay declared after it: C++ initialises members in the order of
  // their declaration.
  const std::string path_ = dir_ / "Shop.panelora";
  Project project_;
};

TEST_F(GroupToolsTest, AddGroupAppendsAnEmptyGroup) {
  // The project is named without its extension here and by its full path in the second call. Both
  // must reach the same package.
  const std::string text = run("add_group", {{"project", dir_ / "Shop"},
                                             {"platform", "Google Play"},
                                             {"kind", "screenshots"},
                                             {"preset", "play-tablet-10"}});
  const Project project = onDisk();
  ASSERT_EQ(project.groups.size(), 6u);
  const ScreenGroup& added = project.groups.back();
  EXPECT_EQ(text, "Added Android Screenshots 1600\u00D72560, group: " + added.id.text());
  EXPECT_EQ(added.platform, Platform::android);
  EXPECT_EQ(added.canvasWidth, 1600);
  EXPECT_EQ(added.canvasHeight, 2560);
  EXPECT_TRUE(added.screens.empty());
  // Adding appends: the five earlier groups keep their place and their content, including the one
  // with a screen.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(project.groups[i], project_.groups[i]);

  // Sides given here replace the default size: 1000.5 rounds to 1001 and the text "2000" is read
  // as a number. The answer names the group "Promo", where the unnamed one above was called by its
  // kind.
  const std::string named = run("add_group", {{"project", path_},
                                              {"platform", "ios"},
                                              {"kind", "screenshots"},
                                              {"width", 1000.5},
                                              {"height", "2000"},
                                              {"name", "Promo"}});
  EXPECT_EQ(named, "Added iOS Promo 1001\u00D72000, group: " + onDisk().groups.back().id.text());
}

TEST_F(GroupToolsTest, AddGroupFailuresLeaveThePackageAsItWas) {
  const auto before = snapshot(path_);
  // The same refusals as from makeGroup, now checked through the tool. A preset belongs to one
  // platform and kind, so a Mac preset is unknown to an iOS group, and the message lists those
  // that fit.
  const std::pair<Json, std::string> cases[] = {
      {{{"platform", "macos"}, {"kind", "productPageHeader"}},
       "Mac App Store has no Product Page Header. It has: screenshots"},
      {{{"platform", "ios"}}, "Missing \"kind\"."},
      {{{"platform", "ios"}, {"kind", "screenshots"}, {"preset", "mac-2880"}},
       "\"mac-2880\" isn't a iOS Screenshots preset. Use one of: iphone-1320 (1320 \u00D7 2868), "
       "iphone-1290 (1290 \u00D7 2796), iphone-1260 (1260 \u00D7 2736), iphone-duo-inner (2007 \u00D7 2853), "
       "iphone-duo-outer (1398 \u00D7 2034), ipad-13 (2064 \u00D7 2752), ipad-12.9 (2048 \u00D7 2732), "
       "ipad-11 (1668 \u00D7 2388)"},
      {{{"platform", "ios"}, {"kind", "screenshots"}, {"height", 8001}},
       "Canvas sides must be 100\u20138000 pixels."},
      {{{"platform", "ios"}, {"kind", "screenshots"}, {"width", "big"}}, "\"width\" must be a number."},
  };
  for (const auto& [extra, message] : cases) {
    SCOPED_TRACE(extra.dump());
    Json arguments{{"project", path_}};
    arguments.update(extra);
    EXPECT_EQ(failure("add_group", arguments), message);
    EXPECT_EQ(snapshot(path_), before);
  }
  EXPECT_EQ(failure("add_group", {{"platform", "ios"}, {"kind", "screenshots"}}), "Missing \"project\".");
  // The message shows the path with the extension added, so the user sees where the tool looked.
  // add_group must not create the package it couldn't find.
  EXPECT_EQ(failure("add_group", {{"project", dir_ / "Other"}, {"platform", "ios"}, {"kind", "screenshots"}}),
            "No Panelora project at " + (dir_ / "Other.panelora") + ". Create one with create_project.");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Other.panelora"));
}

TEST_F(GroupToolsTest, TurningAnIphoneGroup) {
  // The rows build on each other. Asking for landscape twice gives 2868 x 1320 both times, so the
  // orientation puts the longer side where it belongs and doesn't just swap the sides. The answer
  // still names iphone-1320 for a turned canvas, which means that a size matches its preset either
  // way round.
  const struct {
    Json orientation;
    const char* text;
  } steps[] = {
      {"landscape", "Updated Screenshots: 2868\u00D71320 (iphone-1320)"},
      {"landscape", "Updated Screenshots: 2868\u00D71320 (iphone-1320)"},
      {"Landscape", "Updated Screenshots: 1320\u00D72868 (iphone-1320)"},  // case-sensitive: portrait
      {"landscape", "Updated Screenshots: 2868\u00D71320 (iphone-1320)"},
      {"portrait", "Updated Screenshots: 1320\u00D72868 (iphone-1320)"},
      {"portrait", "Updated Screenshots: 1320\u00D72868 (iphone-1320)"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.orientation.dump());
    EXPECT_EQ(update(0, {{"orientation", step.orientation}}), step.text);
  }
  // A preset and an orientation together give the preset turned.
  EXPECT_EQ(update(0, {{"preset", "iphone-1290"}, {"orientation", "landscape"}}),
            "Updated Screenshots: 2796\u00D71290 (iphone-1290)");
  // The preset comes first and is then turned: 1290 x 2796 becomes 2796 x 1290. Turning first
  // would be lost, as the preset sets both sides again.
  const ScreenGroup stored = onDisk().groups[0];
  EXPECT_EQ(stored.canvasWidth, 2796);
  EXPECT_EQ(stored.canvasHeight, 1290);
  // A new canvas size leaves the screens as they were, down to their ids and image names.
  EXPECT_EQ(stored.screens, project_.groups[0].screens);
}

TEST_F(GroupToolsTest, NamesSizesAndPresets) {
  // The rows for group 0 continue from one another. Width 1000 leaves the height at 2868 and
  // matches no preset, the iPad preset then sets 1668 x 2388, and 2388.4 with "1667.5" rounds back
  // to that size. An empty name is a real change and makes the answer fall back to the kind,
  // whereas the misspelt "nmae" isn't recognised and counts as nothing to change. Equal sides
  // accept either orientation and stay the same.
  const struct {
    std::size_t group;
    Json arguments;
    const char* text;
  } cases[] = {
      {0, {{"width", 1000}}, "Updated Screenshots: 1000\u00D72868 (not a store preset size)"},
      {0, {{"name", "Phones"}, {"preset", "IPAD-11"}}, "Updated Phones: 1668\u00D72388 (ipad-11)"},
      {0, {{"name", ""}}, "Updated Screenshots: 1668\u00D72388 (ipad-11)"},
      {0, {{"height", 2388.4}, {"width", "1667.5"}}, "Updated Screenshots: 1668\u00D72388 (ipad-11)"},
      {4, {{"orientation", "landscape"}}, "Updated Square: 2000\u00D72000 (not a store preset size)"},
      {4, {{"orientation", "portrait"}}, "Updated Square: 2000\u00D72000 (not a store preset size)"},
      {1, Json::object(),
       "Updated Banner: 3840\u00D71646 (header-21x9)\nNothing to change: the call gave no field to change."},
      {1,
       {{"nmae", "x"}},
       "Updated Banner: 3840\u00D71646 (header-21x9)\nNothing to change: the call gave no field to change."},
      {2, {{"preset", "header-16x9"}}, "Updated Product Page Header: 5244\u00D72950 (header-16x9)"},
      {3, {{"width", 1440}, {"height", 900}}, "Updated Screenshots: 1440\u00D7900 (mac-1440)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(update(c.group, c.arguments), c.text);
  }
  const Project project = onDisk();
  ASSERT_EQ(project.groups.size(), 5u);
  EXPECT_EQ(project.groups[0].name, "");
  EXPECT_EQ(project.groups[2].canvasWidth, 5244);
  EXPECT_EQ(project.groups[3].canvasWidth, 1440);
  // No update may give a group a new id, or ids that a client already holds would stop working.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(project.groups[i].id, project_.groups[i].id);
}

TEST_F(GroupToolsTest, GroupByPrefix) {
  // Group 4's id begins "E4E4"; group 3's "E4D3".
  EXPECT_EQ(run("update_group", {{"project", path_}, {"group", "e4e4"}, {"name", "x"}}),
            "Updated x: 2000\u00D72000 (not a store preset size)");
  // Both groups are checked, because a match on the first two characters alone would also fit
  // group 3.
  EXPECT_EQ(onDisk().groups[4].name, "x");
  EXPECT_EQ(onDisk().groups[3].name, "");
}

TEST_F(GroupToolsTest, UpdateGroupFailuresLeaveThePackageAsItWas) {
  const auto before = snapshot(path_);
  // The list offered when no group matches, in project order. A group without a name appears under
  // its kind, so two groups can look alike and just the id tells them apart.
  const std::string groupListing = "  " + groupId(0) + ": iOS Screenshots\n  " + groupId(1) +
                                   ": iOS Banner\n  " + groupId(2) + ": iOS Product Page Header\n  " +
                                   groupId(3) + ": macOS Screenshots\n  " + groupId(4) + ": Android Square";
  // Several rows pair a valid change with a bad one, to show that nothing is saved by halves.
  // "Wide has a fixed shape" uses the new name, so the name is already set in memory when the
  // orientation is refused, yet the file keeps the old one. The height 99.49 rounds to 99 and
  // takes the valid width down with it. The three-character prefix fits just one group and is
  // still refused, while four characters are enough in GroupByPrefix.
  const struct {
    Json group;
    Json arguments;
    std::string message;
  } cases[] = {
      {groupId(1), {{"orientation", "landscape"}}, "Banner has a fixed shape and can't be turned."},
      {groupId(2),
       {{"orientation", "portrait"}},
       "Product Page Header has a fixed shape and can't be turned."},
      {groupId(1), {{"name", "Wide"}, {"orientation", "x"}}, "Wide has a fixed shape and can't be turned."},
      {groupId(3), {{"orientation", "portrait"}}, "Screenshots has a fixed shape and can't be turned."},
      {groupId(0),
       {{"name", "Changed"}, {"preset", "mac-2880"}},
       "\"mac-2880\" isn't a iOS Screenshots preset. Use one of: iphone-1320 (1320 \u00D7 2868), "
       "iphone-1290 (1290 \u00D7 2796), iphone-1260 (1260 \u00D7 2736), iphone-duo-inner (2007 \u00D7 2853), "
       "iphone-duo-outer (1398 \u00D7 2034), ipad-13 (2064 \u00D7 2752), ipad-12.9 (2048 \u00D7 2732), "
       "ipad-11 (1668 \u00D7 2388)"},
      {groupId(0), {{"width", 1000}, {"height", 99.49}}, "Canvas sides must be 100\u20138000 pixels."},
      {groupId(0), {{"height", "1e400"}}, "\"height\" must be a number."},
      {groupId(0),
       {{"width", std::numeric_limits<double>::quiet_NaN()}},
       "Canvas sides must be 100\u20138000 pixels."},
      {"", {{"name", "x"}}, "Missing \"group\"."},
      {nullptr, {{"name", "x"}}, "Missing \"group\"."},
      {groupId(0).substr(0, 3),
       {{"name", "x"}},
       "No single group matches \"" + groupId(0).substr(0, 3) + "\". Groups:\n" + groupListing},
      {"zzzz", {{"name", "x"}}, "No single group matches \"zzzz\". Groups:\n" + groupListing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    // The group is inserted as it stands, since some rows use null or an empty text. Both must
    // read as missing and not as a prefix that matches anything.
    Json arguments{{"project", path_}, {"group", c.group}};
    arguments.update(c.arguments);
    EXPECT_EQ(failure("update_group", arguments), c.message);
    EXPECT_EQ(snapshot(path_), before);
  }
}

// --- copy_group ---

// A package with an English iPhone group of three styled screens (two
// screenshots, a background image, captions with styles of their own) at a
// size that is not its platform's default, and an iOS header group, a kind
// Google Play does not have.
// ---- update_project

TEST_F(GroupToolsTest, UpdateProjectSetsTheExportSettingsThatDescribeShows) {
  const std::string nothing = "\nNothing to change: the call gave no field to change.";
  // The rows build on one another: the second gives a quality alone and still reports jpeg, set by
  // the first. A quality outside 0 to 1 isn't refused like a canvas side but moved to the nearer
  // end, with a line that says so: 1.5 becomes 1 and -2 becomes 0. The row with "quality" shows
  // that an unknown field counts as no change.
  const struct {
    Json arguments;
    std::string text;
    ExportFormat format;
    double quality;
  } cases[] = {
      {{{"export_format", "JPG"}, {"jpeg_quality", 0.9}},
       "Updated the project: export format jpeg, JPEG quality 0.9.",
       ExportFormat::jpeg,
       0.9},
      {{{"jpeg_quality", "0.75"}},
       "Updated the project: export format jpeg, JPEG quality 0.75.",
       ExportFormat::jpeg,
       0.75},
      {{{"jpeg_quality", 1.5}},
       "Updated the project: export format jpeg, JPEG quality 1.\njpeg_quality 1.5 was kept at 1 (its range "
       "is "
       "0\u20131).",
       ExportFormat::jpeg,
       1},
      {{{"jpeg_quality", -2}, {"export_format", "png"}},
       "Updated the project: export format png, JPEG quality 0.\njpeg_quality -2 was kept at 0 (its range is "
       "0\u20131).",
       ExportFormat::png,
       0},
      {Json::object(), "Updated the project: export format png, JPEG quality 0." + nothing, ExportFormat::png,
       0},
      {{{"quality", 0.5}},
       "Updated the project: export format png, JPEG quality 0." + nothing,
       ExportFormat::png,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    Json arguments = c.arguments;
    arguments["project"] = path_;
    EXPECT_EQ(run("update_project", arguments), c.text);
    const Project project = onDisk();
    EXPECT_EQ(project.exportFormat, c.format);
    EXPECT_EQ(project.jpegQuality, c.quality);
    // The export settings belong to the project, so changing them must leave all groups as first
    // saved.
    EXPECT_EQ(project.groups, project_.groups);
    // Asks describe_project as well, because that is where a client reads the settings. The format
    // must appear there in the spelling of enumText, so "JPG" comes back as the stored name and
    // not as it was typed.
    const Json described = Json::parse(testing::resultText(testing::runTool(
        testing::toolNamed("describe_project"), {{"project", path_}}, testing::sharedWorld())));
    EXPECT_EQ(described["export_format"], std::string(enumText(c.format)));
    EXPECT_EQ(described["jpeg_quality"], c.quality);
  }
}

TEST_F(GroupToolsTest, UpdateProjectFailuresLeaveThePackageAsItWas) {
  const auto before = testing::snapshotFiles(path_);
  // An unknown format is refused, with no fallback to one of the known ones. In the second row the
  // format is fine and the quality isn't, and the call as a whole must fail.
  const struct {
    Json arguments;
    std::string message;
  } cases[] = {
      {{{"project", path_}, {"export_format", "webp"}}, "export_format must be png or jpeg."},
      {{{"project", path_}, {"export_format", "png"}, {"jpeg_quality", "high"}},
       "\"jpeg_quality\" must be a number."},
      {{{"export_format", "png"}}, "Missing \"project\"."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::failureText(testing::toolNamed("update_project"), c.arguments, testing::sharedWorld()),
              c.message);
    EXPECT_EQ(testing::snapshotFiles(path_), before);
  }
}

class CopyGroupTest : public ::testing::Test {
 protected:
  // Gives the styles values that are easy to tell apart, so a field lost in copying shows up as a
  // difference. The size 1290 x 2796 is deliberately not the iOS default of 1320 x 2868, or a copy
  // that fell back to the default would look right.
  CopyGroupTest() {
    ProjectPackage package;
    ScreenGroup english = newGroup(Platform::iOS, GroupKind::screenshots);
    english.name = "English";
    english.canvasWidth = 1290;
    english.canvasHeight = 2796;
    // newGroup brings a screen of its own, as the banner below relies on. It is removed here so
    // that the group has exactly the three added in the loop.
    english.screens.clear();
    // addImage puts the bytes into the package and returns the name to store in a screen. The two
    // pictures differ in colour, so a screenshot given to the wrong screen can be noticed.
    const std::string shots[] = {
        addImage(package, fixtures::rgbaPng(6, 12, [](int, int) { return 0x204080FFu; }), "png"),
        addImage(package, fixtures::rgbaPng(6, 12, [](int, int) { return 0x802040FFu; }), "png"),
    };
    const std::string backdrop =
        addImage(package, fixtures::rgbaPng(4, 4, [](int, int) { return 0x10FF10FFu; }), "png");
    const char* headlines[] = {"Plan ahead", "Track habits", "See progress"};
    // The angle runs from 135 to 137 and the texts differ, so screens in the wrong order don't
    // compare equal. The first and third screen share one screenshot, which covers an image used
    // more than once in a group.
    for (int i = 0; i < 3; ++i) {
      ScreenDesign screen;
      screen.background.gradientStart = {1, 0, 0, 1};
      screen.background.gradientEnd = {0, 0, 1, 1};
      screen.background.gradientAngle = 135 + i;
      screen.topText.text = headlines[i];
      screen.topText.size = 8.5;
      screen.topText.weight = TextWeight::heavy;
      screen.topText.design = TextDesign::rounded;
      screen.topText.color = {1, 0.9, 0.2, 1};
      screen.topText.shadow = true;
      screen.topText.shadowBlur = 2;
      screen.bottomText.text = "Every day, " + std::to_string(i + 1);
      screen.bottomText.offset = -2;
      screen.screenshotName = shots[i == 1 ? 1 : 0];
      screen.screenshotScale = 0.9;
      screen.screenshotOffset = 3;
      screen.cornerRadius = 12;
      screen.shadow = i != 1;
      english.screens.push_back(screen);
    }
    // Just the third screen has an image background, so the copy has to carry a second kind of
    // image name besides the screenshots.
    english.screens[2].background.kind = BackgroundKind::image;
    english.screens[2].background.imageName = backdrop;
    // Keeps the one screen that newGroup supplies. The count of ids and the message "Banner has 1
    // screen" below depend on it.
    ScreenGroup banner = newGroup(Platform::iOS, GroupKind::productPageHeader);
    banner.name = "Banner";
    package.project.groups = {english, banner};
    saveProject(world_.files, package, location_);
    original_ = package.project;
  }

  // Takes the arguments by value because it adds the project to them. The caller's object, often a
  // table row, stays unchanged.
  ToolResult call(Json arguments) {
    arguments["project"] = location_;
    return testing::runTool(testing::toolNamed("copy_group"), arguments, world_);
  }
  std::string copy(const Json& arguments) { return textOf(call(arguments)); }
  ProjectPackage onDisk() { return loadProject(world_.files, location_); }
  std::string groupId(std::size_t index) const { return original_.groups[index].id.text(); }
  // Writes a small one-colour PNG outside the package and returns its path, ready for
  // "screenshot_path". The colour makes the bytes differ from the pictures already in the package.
  std::string imageFile(const std::string& name, std::uint32_t rgba) {
    testing::writeFile(dir_ / name, fixtures::rgbaPng(3, 3, [rgba](int, int) { return rgba; }));
    return dir_ / name;
  }

  testing::ToolWorld world_;
  testing::TempDir dir_;
  // Has to stay below dir_, from which it is built.
  const std::string location_ = dir_ / "Habits.panelora";
  Project original_;
};

TEST_F(CopyGroupTest, CopyKeepsEveryStyleAndImageUnderNewIds) {
  const auto images = testing::snapshotFiles(location_ + "/Images");
  // The first eight characters of the id are enough to name the group, as in the other group
  // tools.
  const std::string text = copy({{"group", groupId(0).substr(0, 8)}});

  const Project project = onDisk().project;
  ASSERT_EQ(project.groups.size(), 3u);
  EXPECT_EQ(project.groups[0], original_.groups[0]);
  EXPECT_EQ(project.groups[1], original_.groups[1]);
  const ScreenGroup& source = original_.groups[0];
  const ScreenGroup& copied = project.groups[2];
  // The answer lists the new screen ids one per line, counted from 1, so the client can go on
  // editing the copy without describing the project first.
  std::string expected = "Copied English to iOS English copy 1290\u00D72796, group: " + copied.id.text();
  for (std::size_t i = 0; i < copied.screens.size(); ++i)
    expected += "\n" + std::to_string(i + 1) + ": " + copied.screens[i].id.text();
  EXPECT_EQ(text, expected);

  ASSERT_EQ(copied.screens.size(), source.screens.size());
  for (std::size_t i = 0; i < source.screens.size(); ++i) {
    SCOPED_TRACE(i);
    // Only the id may differ, so it is set to that of the source and the whole screen is compared.
    // This also covers fields that the test doesn't name, which a list of single checks would
    // miss.
    ScreenDesign withSourceId = copied.screens[i];
    withSourceId.id = source.screens[i].id;
    EXPECT_EQ(withSourceId, source.screens[i]);
  }
  // The same for the group itself: id, name and the screens already checked are evened out, and
  // the rest, such as platform, kind and size, must match.
  ScreenGroup rest = copied;
  rest.id = source.id;
  rest.name = source.name;
  rest.screens = source.screens;
  EXPECT_EQ(rest, source);

  // A set drops duplicates, so its size equals the number of groups and screens only if no id
  // occurs twice. That makes 3 groups plus 3, 1 and 3 screens, 10 in all.
  std::set<Uuid> ids;
  for (const ScreenGroup& group : project.groups) {
    ids.insert(group.id);
    for (const ScreenDesign& screen : group.screens) ids.insert(screen.id);
  }
  EXPECT_EQ(ids.size(), 3u + 3u + 1u + 3u) << "every group and screen has an id of its own";
  // The copy draws the same image files; none is added.
  EXPECT_EQ(testing::snapshotFiles(location_ + "/Images"), images);
}

TEST_F(CopyGroupTest, NamePlatformKindAndSize) {
  // The default size of another platform or kind applies when neither a preset nor a side is
  // given. An orientation alone doesn't count as a size, so Android in landscape is 1080 x 1920
  // turned to 1920 x 1080. A width alone does count: the other side then comes from the source,
  // hence 1200 x 2796 and not 1200 x 1920. Without "name" the copy is called after the source with
  // " copy" added, while an empty name is taken as given.
  const struct {
    Json arguments;
    Platform platform;
    GroupKind kind;
    std::int64_t width, height;
    std::string name;
    std::string text;  // after "Copied English to ", before ", group: "
  } cases[] = {
      {Json::object(), Platform::iOS, GroupKind::screenshots, 1290, 2796, "English copy",
       "iOS English copy 1290\u00D72796"},
      {{{"name", ""}},
       Platform::iOS,
       GroupKind::screenshots,
       1290,
       2796,
       "",
       "iOS Screenshots 1290\u00D72796"},
      {{{"name", "Deutsch"}},
       Platform::iOS,
       GroupKind::screenshots,
       1290,
       2796,
       "Deutsch",
       "iOS Deutsch 1290\u00D72796"},
      // The same platform, however written, keeps the size.
      {{{"platform", "iphone"}},
       Platform::iOS,
       GroupKind::screenshots,
       1290,
       2796,
       "English copy",
       "iOS English copy 1290\u00D72796"},
      // Another platform or kind starts from its default size...
      {{{"platform", "android"}},
       Platform::android,
       GroupKind::screenshots,
       1080,
       1920,
       "English copy",
       "Android English copy 1080\u00D71920"},
      {{{"platform", "mac"}},
       Platform::macOS,
       GroupKind::screenshots,
       2880,
       1800,
       "English copy",
       "macOS English copy 2880\u00D71800"},
      {{{"kind", "Search Results"}},
       Platform::iOS,
       GroupKind::searchResults,
       3840,
       2560,
       "English copy",
       "iOS English copy 3840\u00D72560"},
      {{{"platform", "android"}, {"orientation", "landscape"}},
       Platform::android,
       GroupKind::screenshots,
       1920,
       1080,
       "English copy",
       "Android English copy 1920\u00D71080"},
      // ... unless a size is given.
      {{{"platform", "Google Play"}, {"preset", "PLAY-TABLET-10"}},
       Platform::android,
       GroupKind::screenshots,
       1600,
       2560,
       "English copy",
       "Android English copy 1600\u00D72560"},
      {{{"platform", "android"}, {"width", 1200}},
       Platform::android,
       GroupKind::screenshots,
       1200,
       2796,
       "English copy",
       "Android English copy 1200\u00D72796"},
      // Preset, then sides, then orientation, as update_group.
      {{{"preset", "ipad-13"}},
       Platform::iOS,
       GroupKind::screenshots,
       2064,
       2752,
       "English copy",
       "iOS English copy 2064\u00D72752"},
      {{{"preset", "ipad-13"}, {"width", "2000.5"}},
       Platform::iOS,
       GroupKind::screenshots,
       2001,
       2752,
       "English copy",
       "iOS English copy 2001\u00D72752"},
      {{{"height", 3000}},
       Platform::iOS,
       GroupKind::screenshots,
       1290,
       3000,
       "English copy",
       "iOS English copy 1290\u00D73000"},
      {{{"orientation", "landscape"}},
       Platform::iOS,
       GroupKind::screenshots,
       2796,
       1290,
       "English copy",
       "iOS English copy 2796\u00D71290"},
      {{{"preset", "ipad-13"}, {"orientation", "landscape"}},
       Platform::iOS,
       GroupKind::screenshots,
       2752,
       2064,
       "English copy",
       "iOS English copy 2752\u00D72064"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    Json arguments = c.arguments;
    // The source is always the first group, which copying doesn't change, so these rows are
    // independent of each other although the copies pile up in one package.
    arguments["group"] = groupId(0);
    const std::string text = copy(arguments);
    const ScreenGroup copied = onDisk().project.groups.back();
    // The first line ends at the line break, and the lines with the screen ids follow after it.
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "Copied English to " + c.text + ", group: " + copied.id.text());
    EXPECT_EQ(copied.platform, c.platform);
    EXPECT_EQ(copied.kind, c.kind);
    EXPECT_EQ(copied.canvasWidth, c.width);
    EXPECT_EQ(copied.canvasHeight, c.height);
    EXPECT_EQ(copied.name, c.name);
    EXPECT_EQ(copied.screens.size(), 3u);
  }
  // The 2 groups of the fixture plus one copy per row: each call must append exactly one group and
  // replace none.
  EXPECT_EQ(onDisk().project.groups.size(), 2 + std::size(cases));
}

TEST_F(CopyGroupTest, CaptionsAndScreenshotsPerScreen) {
  const std::string shot = imageFile("de.png", 0x00FF00FFu);
  const std::size_t imagesBefore = testing::snapshotFiles(location_ + "/Images").size();
  Json screens = Json::array();
  // In C++ source "\\n" is a backslash and an n, the form in which a client may send a line break.
  // The expected caption below has a real line break in its place.
  screens.push_back({{"top_text", "Vorausplanen\\nleicht gemacht"}, {"screenshot_path", shot}});
  // An empty text clears the caption, whereas a field left out keeps it, as "top_text" does here.
  // Two entries for three screens are allowed: they apply by position and the third screen stays a
  // plain copy.
  screens.push_back({{"bottom_text", ""}, {"screenshot_path", shot}});
  copy({{"group", groupId(0)}, {"name", "Deutsch"}, {"screens", screens}});

  const ProjectPackage package = onDisk();
  EXPECT_EQ(package.project.groups[0], original_.groups[0]);
  const ScreenGroup& copied = package.project.groups.back();
  ASSERT_EQ(copied.screens.size(), 3u);
  // The stored name can't be known in advance, so it is read from the copy. The assertion below
  // has to come first, because the name is dereferenced afterwards.
  const std::optional<std::string> imported = copied.screens[0].screenshotName;
  ASSERT_TRUE(imported);
  // The file is stored byte for byte and not encoded again.
  EXPECT_EQ(*package.images.at(*imported).bytes(), testing::readFile(shot));
  // One path given twice is imported once.
  EXPECT_EQ(testing::snapshotFiles(location_ + "/Images").size(), imagesBefore + 1);

  // Starts from the source screens and changes just what the call asked for, so the comparison
  // also catches a style that was altered along with a caption or screenshot.
  std::vector<ScreenDesign> expected = original_.groups[0].screens;
  expected[0].topText.text = "Vorausplanen\nleicht gemacht";
  expected[0].screenshotName = imported;
  expected[1].bottomText.text = "";
  expected[1].screenshotName = imported;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    expected[i].id = copied.screens[i].id;
    EXPECT_EQ(copied.screens[i], expected[i]);
  }
}

TEST_F(CopyGroupTest, FailuresLeaveThePackageByteForByte) {
  const std::string shot = imageFile("ok.png", 0xFF0000FFu);
  // This path is never written, so reading it must fail.
  const std::string missing = dir_ / "missing.png";
  testing::writeFile(dir_ / "notes.png", "not an image");
  // Going through a vector makes the value a list for certain, also when it has a single entry,
  // which nested braces would leave open.
  auto entries = [](std::vector<Json> list) { return Json(std::move(list)); };
  const Json caption{{"top_text", "Hallo"}};
  // The order of the checks shows in the messages. Four entries for three screens are refused by
  // number although the first names a missing file. In the third row the first screenshot is good
  // and the second isn't, so an image already imported must not stay in the package. Preset and
  // orientation are judged by the copy and not its source: a Mac copy of the iPhone group can't be
  // turned, and the message uses the copy's name.
  const struct {
    std::size_t group;
    Json arguments;
    std::string message;
  } cases[] = {
      // Too many entries are refused before any of them is read.
      {0,
       {{"screens", entries({{{"screenshot_path", missing}}, caption, caption, caption})}},
       "\"screens\" has 4 entries but English has 3 screens."},
      {1, {{"screens", entries({caption, caption})}}, "\"screens\" has 2 entries but Banner has 1 screen."},
      {0,
       {{"screens",
         entries({{{"top_text", "Hallo"}, {"screenshot_path", shot}}, {{"screenshot_path", missing}}})}},
       "Could not read " + missing + "."},
      {0,
       {{"screens", entries({{{"screenshot_path", dir_ / "notes.png"}}})}},
       "notes.png is not a PNG or JPEG image."},
      {0, {{"screens", caption}}, "\"screens\" must be a list of objects."},
      {0, {{"screens", entries({caption, "Hallo"})}}, "\"screens\" must be a list of objects."},
      {0, {{"screens", entries({caption, nullptr})}}, "\"screens\" must be a list of objects."},
      {1,
       {{"platform", "android"}},
       "Google Play has no Product Page Header. It has: screenshots, featureGraphic"},
      {0,
       {{"platform", "macos"}, {"kind", "featureGraphic"}},
       "Mac App Store has no Feature Graphic. It has: screenshots"},
      {0, {{"platform", "windows"}}, "Unknown platform \"windows\": use ios, android or macos."},
      // The preset must be one of the copy's platform.
      {0,
       {{"platform", "android"}, {"preset", "ipad-13"}},
       "\"ipad-13\" isn't a Android Screenshots preset. Use one of: play-phone (1080 \u00D7 1920), "
       "play-phone-qhd (1440 \u00D7 2560), play-tablet-7 (1200 \u00D7 1920), play-tablet-10 (1600 \u00D7 "
       "2560)"},
      {0, {{"width", 99}}, "Canvas sides must be 100\u20138000 pixels."},
      {1, {{"orientation", "portrait"}}, "Banner copy has a fixed shape and can't be turned."},
      {0,
       {{"platform", "mac"}, {"orientation", "landscape"}},
       "English copy has a fixed shape and can't be turned."},
      {0, {{"group", nullptr}}, "Missing \"group\"."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    // Taken anew for each row, so a failure is reported at the row that changed the package and
    // not at all the rows after it.
    const auto before = testing::snapshotFiles(location_);
    Json arguments{{"project", location_}, {"group", groupId(c.group)}};
    // The row is merged last and may replace the defaults, which the final row uses to set the
    // group to null.
    arguments.update(c.arguments);
    EXPECT_EQ(testing::failureText(testing::toolNamed("copy_group"), arguments, world_), c.message);
    EXPECT_EQ(testing::snapshotFiles(location_), before);
  }
}

}  // namespace
}  // namespace panelora
