/*
 * Runs the screen tools on a project saved in a temporary directory and checks both the reply text
 * and what a fresh load from disk gives. The fixture writes the project and keeps the same state
 * in `original`. Expected results are mostly built by editing a copy of `original` or of one of
 * its screens and comparing it whole, so a change that spills onto another field shows up. Refused
 * calls are checked by comparing snapshots of the package files taken before and after. SetUp
 * gives the Phones screens new ids, so arguments holding ids have to be built after it has run.
 */
#include "tools/screen_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "image_fixtures.h"
#include "project/defaults.h"
#include "project/package.h"
#include "test_util.h"
#include "tool_harness.h"

namespace panelora {
namespace {

// A project on disk with a gradient-styled iOS group of three screens (the
// last one with a screenshot), an empty iOS group, an empty macOS group and an
// Android group of one screen.
class ScreenToolsTest : public ::testing::Test {
 protected:
  // Some tests call this again inside a loop to start over. It writes to the same location and
  // replaces `original`, so ids read before such a call no longer match the project on disk.
  void SetUp() override {
    ProjectPackage package;
    package.project.groups.clear();

    // newGroup comes with at least one screen: front() below relies on it, and the Android group
    // keeps that screen as its only one.
    ScreenGroup styled = newGroup(Platform::iOS, GroupKind::screenshots);
    styled.name = "Phones";
    // A copy, not a reference, because the screens it comes from are cleared before the look is
    // used.
    ScreenDesign look = styled.screens.front();
    look.background.kind = BackgroundKind::gradient;
    look.background.gradientStart = {1, 0, 0, 1};
    look.background.gradientEnd = {0, 0, 1, 1};
    look.background.gradientAngle = 135;
    look.topText.weight = TextWeight::bold;
    look.topText.color = {1, 1, 1, 1};
    look.bottomText.weight = TextWeight::bold;
    look.bottomText.text = "Subtitle";
    look.screenshotScale = 0.9;
    // Differs from the iOS default of 8, so a new screen that copied this look can be told from
    // one that started from the defaults.
    look.cornerRadius = 12;
    std::string shot =
        addImage(package, fixtures::rgbaPng(6, 12, [](int, int) { return 0x204080FFu; }), "png");
    styled.screens.clear();
    for (const char* headline : {"One", "Two", "Three"}) {
      ScreenDesign screen = look;
      // The copies of `look` share its id. Without a new one the three screens could not be told
      // apart, and an id lookup needs a single match.
      screen.id = Uuid::random();
      screen.topText.text = headline;
      styled.screens.push_back(screen);
    }
    // Only the last screen has an image. It is also the one add_screen copies its look from, so
    // the tests can see that the screenshot is left behind.
    styled.screens.back().screenshotName = shot;

    ScreenGroup empty = newGroup(Platform::iOS, GroupKind::screenshots);
    empty.screens.clear();
    ScreenGroup mac = newGroup(Platform::macOS, GroupKind::screenshots);
    mac.screens.clear();
    ScreenGroup android = newGroup(Platform::android, GroupKind::screenshots);

    package.project.groups = {styled, empty, mac, android};
    saveProject(world.files, package, location);
    // Comparing this with onDisk() relies on a project coming back equal after a save and a load.
    original = package.project;
  }

  // Runs a tool that should succeed and returns the text of its first content item. `arguments` is
  // taken by value, so adding "project" leaves the caller's object alone. A ToolError isn't caught
  // here and so fails the test.
  std::string run(const std::string& name, Json arguments) {
    arguments["project"] = location;
    ToolResult result = testing::runTool(testing::toolNamed(name), arguments, world);
    EXPECT_FALSE(result.isError);
    return result.content.at(0).at("text").get<std::string>();
  }
  // Runs a tool that should be refused and returns the message. A refusal means a thrown
  // ToolError; a call that returns normally is recorded as a failure, and the empty string then
  // also fails the caller's comparison.
  std::string fails(const std::string& name, Json arguments) {
    arguments["project"] = location;
    try {
      testing::runTool(testing::toolNamed(name), arguments, world);
    } catch (const ToolError& error) {
      return error.message();
    }
    ADD_FAILURE() << name << " did not fail for " << arguments.dump();
    return "";
  }
  // Loads again on each call, so it shows what was saved and not what a tool held in memory.
  Project onDisk() { return loadProject(world.files, location).project; }
  std::map<std::string, std::string> snapshot() { return testing::snapshotFiles(location); }
  std::map<std::string, std::string> imageFiles() { return testing::snapshotFiles(location + "/Images"); }
  // Indices count positions in `original`, not on disk, so they keep naming the same group or
  // screen after a test has removed or moved something.
  std::string groupId(std::size_t index) { return original.groups[index].id.text(); }
  std::string screenId(std::size_t group, std::size_t screen) {
    return original.groups[group].screens[screen].id.text();
  }
  // Writes a one-colour PNG beside the package, not in it, so the source file doesn't show up in
  // snapshot() or imageFiles().
  std::string imageFile(const std::string& name, std::uint32_t rgba) {
    testing::writeFile(temp / name, fixtures::rgbaPng(3, 3, [rgba](int, int) { return rgba; }));
    return temp / name;
  }

  // Has to stay above `location`: members are initialised in order of declaration, and the path is
  // made from this directory.
  testing::TempDir temp;
  std::string location = temp / "Demo.panelora";
  Project original;
  // The fixture saves and loads through the same `files` that the tools are given, so both sides
  // see one package.
  testing::ToolWorld world;
};

// The property counts are exact, so adding or dropping an argument in one of these schemas means
// changing the number here. update_screen requires only "project" in its schema; that "screen" or
// "group" must be there as well is checked when the call runs.
TEST_F(ScreenToolsTest, CatalogueOrderAndSchemas) {
  std::vector<std::string> names;
  for (const Tool& t : screenTools()) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"add_screen", "update_screen", "remove", "replace"}));
  Json add = testing::toolNamed("add_screen").inputSchema;
  EXPECT_EQ(add["required"], Json::parse(R"(["project", "group"])"));
  EXPECT_EQ(add["properties"].size(), 14u);
  EXPECT_EQ(add["properties"]["position"]["description"],
            "Where to insert it, 1 = first. Default: at the end.");
  EXPECT_EQ(add["properties"]["project"], Json(projectProperty()));
  Json update = testing::toolNamed("update_screen").inputSchema;
  EXPECT_EQ(update["required"], Json::parse(R"(["project"])"));
  EXPECT_EQ(update["properties"].size(), 15u);
  EXPECT_EQ(update["properties"]["group"]["description"], "Group id: change every screen in it.");
  Json remove = testing::toolNamed("remove").inputSchema;
  EXPECT_EQ(remove["properties"].size(), 3u);
  EXPECT_EQ(remove["properties"]["screen"]["description"], "Screen id to remove.");
}

// ---- add_screen

TEST_F(ScreenToolsTest, AddCopiesTheLookOfTheLastScreen) {
  // The first six characters of a group id are enough to name it.
  std::string text = run("add_screen", {{"group", groupId(0).substr(0, 6)}});
  std::smatch match;
  // The pattern has to match the whole reply, so an extra note line would fail it. The captured id
  // is used below, which is why a mismatch ends the test here.
  ASSERT_TRUE(std::regex_match(
      text, match,
      std::regex("Added screen 4 of 4 to Phones, screen: ([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-"
                 "[0-9A-F]{4}-[0-9A-F]{12})")))
      << text;
  Project project = onDisk();
  const ScreenDesign& added = project.groups[0].screens.at(3);
  EXPECT_EQ(added.id.text(), match[1]);

  // The expected screen starts as the last one and loses only its id, screenshot and both
  // captions. A field added to ScreenDesign is therefore expected to be copied, unless it is reset
  // here too.
  ScreenDesign expected = original.groups[0].screens.back();
  expected.id = added.id;
  expected.screenshotName.reset();
  expected.topText.text = "";
  expected.bottomText.text = "";
  EXPECT_EQ(added, expected);
  // The other screens are untouched.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(project.groups[0].screens[i], original.groups[0].screens[i]);
}

TEST_F(ScreenToolsTest, AddToEmptyGroupsStartsFromTheDefaultScreen) {
  run("add_screen", {{"group", groupId(2)}});  // macOS
  run("add_screen", {{"group", groupId(1)}});  // iOS
  Project project = onDisk();
  for (std::size_t group : {1u, 2u}) {
    ASSERT_EQ(project.groups[group].screens.size(), 1u);
    // The group made here serves only as a source of the platform's default screen. Its id is
    // replaced and its headline emptied, since a new screen starts without one.
    ScreenDesign expected = newGroup(original.groups[group].platform, GroupKind::screenshots).screens.front();
    const ScreenDesign& added = project.groups[group].screens[0];
    expected.id = added.id;
    expected.topText.text = "";
    EXPECT_EQ(added, expected) << "group " << group;
  }
  // The loop compares with newGroup, so it would pass even if both platforms had the same
  // defaults. These two numbers fix the difference: 1.5 for macOS and 8 for iOS.
  EXPECT_EQ(project.groups[2].screens[0].cornerRadius, 1.5);
  EXPECT_EQ(project.groups[1].screens[0].cornerRadius, 8);
}

TEST_F(ScreenToolsTest, AddFillsTheNewScreenInTheSameCall) {
  std::string shot = imageFile("home.png", 0x00FF00FFu);
  // "\\n" in the source is a backslash followed by the letter n in the argument. The tool turns
  // the pair into a real line break, as the check on the saved caption shows.
  std::string text = run("add_screen", {{"group", groupId(0)},
                                        {"top_text", "Plan\\nahead"},
                                        {"screenshot_path", shot},
                                        {"top_text_style", {{"size", 9}}}});
  Project project = onDisk();
  const ScreenDesign& added = project.groups[0].screens.back();
  EXPECT_EQ(added.topText.text, "Plan\nahead");
  EXPECT_EQ(added.topText.size, 9);
  ASSERT_TRUE(added.screenshotName);
  // The image goes into the package byte for byte, under the name that the screen records.
  EXPECT_EQ(testing::readFile(location + "/Images/" + *added.screenshotName), testing::readFile(shot));
  EXPECT_TRUE(text.ends_with(added.id.text())) << text;
}

// A position outside 1 to 4 still adds the screen at the nearer end, and
// the reply says so in a last line.
TEST_F(ScreenToolsTest, AddPosition) {
  // With three screens there are four places to insert. Fractions are rounded first, halves
  // upwards: 2.5 becomes 3 (index 2), 0.5 becomes 1 without a note, 4.4 becomes 4, and 4.5 becomes
  // 5, which is past the end. A number in a string is accepted, null means the same as leaving the
  // position out, and 1e300 stands for values too large for an integer type.
  struct Case {
    Json position;
    std::size_t index;
    std::string note;
  } cases[] = {
      {1, 0, ""},
      {2.5, 2, ""},
      {99, 3, "position 99 is past the end; the screen was added as screen 4 of 4."},
      {0, 0, "position 0 is before the first; the screen was added as screen 1 of 4."},
      {-3, 0, "position -3 is before the first; the screen was added as screen 1 of 4."},
      {"2", 1, ""},
      {1.4, 0, ""},
      {3.5, 3, ""},
      {4.4, 3, ""},
      {4.5, 3, "position 4.5 is past the end; the screen was added as screen 4 of 4."},
      {0.5, 0, ""},
      {1e300, 3, "position 1e+300 is past the end; the screen was added as screen 4 of 4."},
      {nullptr, 3, ""},
  };
  for (const Case& c : cases) {
    SetUp();  // a fresh project for each case
    // Built after SetUp, because the group id has to belong to the project just written.
    Json arguments{{"group", groupId(0)}, {"position", c.position}};
    std::string text = run("add_screen", arguments);
    Project project = onDisk();
    ASSERT_EQ(project.groups[0].screens.size(), 4u);
    // The id is read from the screen at the expected index on disk, so the check covers where the
    // screen really landed as well as the number in the reply.
    EXPECT_EQ(text, "Added screen " + std::to_string(c.index + 1) + " of 4 to Phones, screen: " +
                        project.groups[0].screens[c.index].id.text() + (c.note.empty() ? "" : "\n" + c.note))
        << c.position.dump();
  }
}

// ---- update_screen

TEST_F(ScreenToolsTest, UpdateOneScreen) {
  // Eight characters of a screen id are enough to name it.
  EXPECT_EQ(run("update_screen", {{"screen", screenId(0, 1).substr(0, 8)}, {"top_text", "Changed"}}),
            "Updated 1 screen.");
  Project project = onDisk();
  EXPECT_EQ(project.groups[0].screens[1].topText.text, "Changed");
  Project expected = original;
  expected.groups[0].screens[1].topText.text = "Changed";
  EXPECT_EQ(project, expected);
}

// When both are given, "group" is ignored: the Android screen gets the radius 3 and the Phones
// screens keep their 12.
TEST_F(ScreenToolsTest, ScreenWinsOverGroup) {
  run("update_screen", {{"screen", screenId(3, 0)}, {"group", groupId(0)}, {"corner_radius", 3}});
  Project expected = original;
  expected.groups[3].screens[0].cornerRadius = 3;
  EXPECT_EQ(onDisk(), expected);
}

TEST_F(ScreenToolsTest, UpdateAWholeGroupStoresOneImage) {
  std::string shot = imageFile("shared.png", 0xFF00FFFFu);
  EXPECT_EQ(run("update_screen", {{"group", groupId(0)}, {"screenshot_path", shot}, {"shadow", false}}),
            "Updated 3 screens.");
  Project project = onDisk();
  std::optional<std::string> name = project.groups[0].screens[0].screenshotName;
  ASSERT_TRUE(name);
  // One import serves the whole group, so the three screens hold the same image name instead of
  // one copy each.
  for (const ScreenDesign& screen : project.groups[0].screens) {
    EXPECT_EQ(screen.screenshotName, name);
    EXPECT_FALSE(screen.shadow);
  }
  // The earlier screenshot is no longer used and is gone; only the new file remains.
  auto after = imageFiles();
  // Ends the test if there is no file, because begin() of an empty map can't be dereferenced.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after.begin()->first, *name);
  EXPECT_EQ(project.groups[3], original.groups[3]);
}

// An empty group is not an error, it just counts 0. Only a count of 1 takes the singular "screen".
TEST_F(ScreenToolsTest, UpdateCountsScreens) {
  EXPECT_EQ(run("update_screen", {{"group", groupId(1)}, {"top_text", "x"}}), "Updated 0 screens.");
  EXPECT_EQ(run("update_screen", {{"group", groupId(3)}, {"top_text", "x"}}), "Updated 1 screen.");
}

// Numbers held to their range are named after the usual text, once each
// however many screens took them; the values kept are what is saved.
TEST_F(ScreenToolsTest, ClampedValuesAreNamedInTheReply) {
  EXPECT_EQ(run("update_screen", {{"group", groupId(0)},
                                  {"screenshot_scale", 2},
                                  {"corner_radius", 12},
                                  {"top_text_style", {{"size", 40}, {"shadow_blur", -1}}}}),
            "Updated 3 screens.\n"
            "top_text_style.size 40 was kept at 30 (its range is 1\u201330).\n"
            "top_text_style.shadow_blur -1 was kept at 0 (it can't be below 0).\n"
            "screenshot_scale 2 was kept at 1.2 (its range is 0.3\u20131.2).");
  const Project updated = onDisk();  // a range-for over a temporary's member would outlive it
  for (const ScreenDesign& screen : updated.groups[0].screens) {
    EXPECT_EQ(screen.screenshotScale, 1.2);
    EXPECT_EQ(screen.topText.size, 30);
    EXPECT_EQ(screen.topText.shadowBlur, 0);
  }

  std::string added = run("add_screen", {{"group", groupId(3)}, {"corner_radius", 45}});
  const Project project = onDisk();
  EXPECT_EQ(added, "Added screen 2 of 2 to Screenshots, screen: " + project.groups[3].screens[1].id.text() +
                       "\ncorner_radius 45 was kept at 30 (its range is 0\u201330).");
  EXPECT_EQ(project.groups[3].screens[1].cornerRadius, 30);
}

// A bad colour stops a group-wide update after the screenshot was already
// imported and the captions changed in memory; the package on disk stays
// exactly as it was, with no new image file.
TEST_F(ScreenToolsTest, FailedGroupUpdateLeavesThePackageAlone) {
  // Taken before the call so that an image file left over from the abandoned import would show up
  // as a difference.
  auto before = snapshot();
  ASSERT_EQ(imageFiles().size(), 1u);
  std::string shot = imageFile("new.png", 0x123456FFu);
  std::string message = fails("update_screen", {{"group", groupId(0)},
                                                {"screenshot_path", shot},
                                                {"top_text", "New"},
                                                {"background", {{"color", "#12345"}}}});
  // The value has five hex digits, while the forms named in the message have six or eight.
  EXPECT_EQ(message, "\"#12345\" isn't a color: use hex like \"#1E3A8A\" or \"#00000080\".");
  EXPECT_EQ(snapshot(), before);
}

// ---- update_screen: position

// The screen moves and keeps its id and every field; the others keep their
// order around it.
TEST_F(ScreenToolsTest, PositionMovesAScreenWithinItsGroup) {
  // `from` is a zero-based index, but `position` counts from 1 and means the place the screen ends
  // up in. Moving index 2 to position 1 turns One, Two, Three into Three, One, Two, hence the
  // order {2, 0, 1}. Moving index 0 to position 3 gives Two, Three, One. The 2.4 rounds to 2,
  // where that screen already is, so the reply says that it stays.
  struct Case {
    std::size_t from;
    Json position;
    std::vector<std::size_t> order;  // original positions, in their new order
    std::string line;
  } cases[] = {
      {2, 1, {2, 0, 1}, "Moved the screen from position 3 to 1 of 3."},
      {0, 3, {1, 2, 0}, "Moved the screen from position 1 to 3 of 3."},
      {0, "2", {1, 0, 2}, "Moved the screen from position 1 to 2 of 3."},
      {1, 2.4, {0, 1, 2}, "The screen stays at position 2 of 3."},
  };
  for (const Case& c : cases) {
    // Undoes the move made by the case before; otherwise `from` and `order` would no longer
    // describe the starting order.
    SetUp();
    EXPECT_EQ(run("update_screen", {{"screen", screenId(0, c.from)}, {"position", c.position}}),
              "Updated 1 screen.\n" + c.line)
        << c.position.dump();
    Project expected = original;
    for (std::size_t i = 0; i < 3; ++i)
      expected.groups[0].screens[i] = original.groups[0].screens[c.order[i]];
    EXPECT_EQ(onDisk(), expected) << c.position.dump();
  }
  // With fields to change too: the moved screen takes them.
  SetUp();
  EXPECT_EQ(run("update_screen", {{"screen", screenId(0, 2)}, {"position", 1}, {"top_text", "First"}}),
            "Updated 1 screen.\nMoved the screen from position 3 to 1 of 3.");
  const Project project = onDisk();
  // The id shows that the edit followed the screen to its new place and did not land on the one
  // that was first before.
  EXPECT_EQ(project.groups[0].screens[0].id, original.groups[0].screens[2].id);
  EXPECT_EQ(project.groups[0].screens[0].topText.text, "First");
}

// Unlike add_screen, which brings a position outside the range to the nearer end, a move outside
// it is refused. A move adds no screen, so the limit is the present count: 3.5 rounds to 4 and
// fails in a group of three. With "group" the position is refused even though it would be in
// range.
TEST_F(ScreenToolsTest, PositionOutsideTheGroupOrWithAGroupIsRefused) {
  auto before = snapshot();
  const struct {
    Json arguments;
    std::string message;
  } cases[] = {
      {{{"screen", screenId(0, 0)}, {"position", 4}},
       "\"position\" must be 1 to 3 (the group has 3 screens)."},
      {{{"screen", screenId(0, 0)}, {"position", 0}},
       "\"position\" must be 1 to 3 (the group has 3 screens)."},
      {{{"screen", screenId(0, 0)}, {"position", 3.5}, {"top_text", "x"}},
       "\"position\" must be 1 to 3 (the group has 3 screens)."},
      {{{"screen", screenId(3, 0)}, {"position", 2}}, "\"position\" must be 1 (the group has 1 screen)."},
      {{{"screen", screenId(0, 0)}, {"position", "front"}}, "\"position\" must be a number."},
      {{{"group", groupId(0)}, {"position", 1}, {"top_text", "x"}},
       "\"position\" moves one screen: give \"screen\", not \"group\"."},
  };
  // No new SetUp is needed between cases: a refused call changes nothing, so one snapshot serves
  // them all.
  for (const auto& c : cases) {
    EXPECT_EQ(fails("update_screen", c.arguments), c.message) << c.arguments.dump();
    EXPECT_EQ(snapshot(), before) << c.arguments.dump();
  }
}

// ---- style_from

// The Android screen, styled unlike every screen of Phones.
ScreenDesign otherLook(ScreenDesign screen) {
  screen.background.kind = BackgroundKind::solid;
  screen.background.color = {0, 0.5, 0, 1};
  screen.topText.size = 5;
  screen.topText.design = TextDesign::serif;
  screen.topText.color = {0, 0, 0, 1};
  // Both captions are filled in so that a tool that copied text along with the style would be
  // caught.
  screen.topText.text = "Android headline";
  screen.bottomText.weight = TextWeight::regular;
  screen.bottomText.shadow = true;
  screen.bottomText.text = "Android subtitle";
  screen.screenshotScale = 0.6;
  screen.screenshotOffset = 4;
  screen.cornerRadius = 20;
  screen.shadow = false;
  return screen;
}

// `target` with the look of `source` and its own id, captions and screenshot.
ScreenDesign styledLike(const ScreenDesign& source, const ScreenDesign& target) {
  // Starts from the source and puts back only what belongs to the target. A field added to
  // ScreenDesign therefore counts as style in these tests unless it is restored here as well.
  ScreenDesign expected = source;
  expected.id = target.id;
  expected.topText.text = target.topText.text;
  expected.bottomText.text = target.bottomText.text;
  expected.screenshotName = target.screenshotName;
  return expected;
}

// Adds a second, clearly different look to the project, so that a style taken from the Android
// screen can't be mistaken for the Phones look or a default.
class StyleFromTest : public ScreenToolsTest {
 protected:
  void SetUp() override {
    // Has to come first, since the load below needs the package it writes.
    ScreenToolsTest::SetUp();
    ProjectPackage package = loadProject(world.files, location);
    package.project.groups[3].screens[0] = otherLook(package.project.groups[3].screens[0]);
    saveProject(world.files, package, location);
    // Without this, `original` would still hold the Android screen as it was before the restyling,
    // and android() would return the wrong look.
    original = package.project;
  }
  // Refers into `original`, so the reference doesn't outlast another SetUp.
  const ScreenDesign& android() const { return original.groups[3].screens[0]; }
};

TEST_F(StyleFromTest, UpdateTakesTheLookButNotTheCaptionsOrScreenshot) {
  // The reply names the source by its position, its group's platform and name, and the first eight
  // characters of the group id.
  EXPECT_EQ(run("update_screen", {{"screen", screenId(0, 2)}, {"style_from", screenId(3, 0).substr(0, 8)}}),
            "Updated 1 screen.\nTook the style of screen 1 of Android Screenshots (" +
                groupId(3).substr(0, 8) + ").");
  Project expected = original;
  expected.groups[0].screens[2] = styledLike(android(), original.groups[0].screens[2]);
  EXPECT_EQ(onDisk(), expected);
  // Makes sure that the target really has a screenshot to lose; if both sides had none, the
  // comparison above would prove nothing about it.
  EXPECT_TRUE(onDisk().groups[0].screens[2].screenshotName);
}

TEST_F(StyleFromTest, TheCallsOwnFieldsApplyAfterTheStyle) {
  // The style brings a radius of 20 and a headline size of 5, then the call's own 3 and 9 replace
  // them. The rest of the headline style, such as the serif design, stays as taken from the
  // source.
  run("update_screen", {{"group", groupId(0)},
                        {"style_from", screenId(3, 0)},
                        {"corner_radius", 3},
                        {"top_text_style", {{"size", 9}}}});
  const Project project = onDisk();
  for (std::size_t i = 0; i < 3; ++i) {
    ScreenDesign expected = styledLike(android(), original.groups[0].screens[i]);
    expected.cornerRadius = 3;
    expected.topText.size = 9;
    EXPECT_EQ(project.groups[0].screens[i], expected) << i;
  }
}

// Within one group, every screen takes the style the source had before the call.
TEST_F(StyleFromTest, AGroupTakesTheStyleOfOneOfItsOwnScreensAsItWas) {
  run("update_screen", {{"group", groupId(0)}, {"style_from", screenId(0, 0)}, {"shadow", false}});
  for (std::size_t i = 0; i < 3; ++i) {
    // The source is among the screens being changed. For i = 0 source and target are the same, so
    // only the shadow may differ there; the other two take the gradient look and keep their own
    // captions.
    ScreenDesign expected = styledLike(original.groups[0].screens[0], original.groups[0].screens[i]);
    expected.shadow = false;
    EXPECT_EQ(onDisk().groups[0].screens[i], expected) << i;
  }
}

// The target group is empty and for macOS, so without "style_from" the new screen would start from
// the defaults with a radius of 1.5. Here it gets the Android screen's 20, which also shows that a
// style can cross platforms.
TEST_F(StyleFromTest, AddTakesTheLookInsteadOfTheLastScreens) {
  const std::string text =
      run("add_screen", {{"group", groupId(2)}, {"style_from", screenId(3, 0)}, {"top_text", "Mac"}});
  const Project project = onDisk();
  ASSERT_EQ(project.groups[2].screens.size(), 1u);
  const ScreenDesign& added = project.groups[2].screens[0];
  EXPECT_EQ(text, "Added screen 1 of 1 to Screenshots, screen: " + added.id.text() +
                      "\nTook the style of screen 1 of Android Screenshots (" + groupId(3).substr(0, 8) +
                      ").");
  ScreenDesign expected = android();
  expected.id = added.id;
  expected.topText.text = "Mac";
  // The source has a subtitle, but the call gives none, so the new screen's stays empty.
  expected.bottomText.text = "";
  expected.screenshotName.reset();
  EXPECT_EQ(added, expected);
}

TEST_F(StyleFromTest, AnUnknownSourceChangesNothing) {
  auto before = snapshot();
  const std::string noScreen =
      "No single screen matches \"ABCDEF\". Use describe_project for the screen ids.";
  EXPECT_EQ(fails("update_screen", {{"screen", screenId(0, 0)}, {"style_from", "ABCDEF"}}), noScreen);
  EXPECT_EQ(fails("add_screen", {{"group", groupId(0)}, {"style_from", "ABCDEF"}}), noScreen);
  EXPECT_EQ(snapshot(), before);
}

// ---- nothing to change

TEST_F(ScreenToolsTest, ACallWithNothingToChangeSaysSo) {
  const std::string nothing = "\nNothing to change: the call gave no field to change.";
  // What counts is whether the call gives a field the tool knows. A misspelt name, at the top or
  // inside "background", and a null value are not errors but leave nothing to change. An empty
  // string does count, since it clears the caption, and so does "style_from" alone. The first line
  // still gives the number of screens addressed.
  const struct {
    Json arguments;
    std::string text;
  } cases[] = {
      {{{"screen", screenId(0, 0)}}, "Updated 1 screen." + nothing},
      {{{"group", groupId(0)}}, "Updated 3 screens." + nothing},
      {{{"screen", screenId(0, 0)}, {"top_txt", "x"}}, "Updated 1 screen." + nothing},
      {{{"screen", screenId(0, 0)}, {"background", {{"colour", "#FFFFFF"}}}}, "Updated 1 screen." + nothing},
      {{{"screen", screenId(0, 0)}, {"top_text", nullptr}}, "Updated 1 screen." + nothing},
      {{{"screen", screenId(0, 0)}, {"background", {{"color", "#FFFFFF"}}}}, "Updated 1 screen."},
      {{{"screen", screenId(0, 0)}, {"top_text", ""}}, "Updated 1 screen."},
      {{{"screen", screenId(0, 0)}, {"shadow", true}}, "Updated 1 screen."},
      {{{"screen", screenId(0, 0)}, {"style_from", screenId(0, 1)}},
       "Updated 1 screen.\nTook the style of screen 2 of iOS Phones (" + groupId(0).substr(0, 8) + ")."},
  };
  // The cases run one after another on the same project, so later ones see earlier edits. That is
  // fine here because only the replies are compared.
  for (const auto& c : cases) EXPECT_EQ(run("update_screen", c.arguments), c.text) << c.arguments.dump();
}

// ---- remove

TEST_F(ScreenToolsTest, RemoveAScreenOrAGroup) {
  EXPECT_EQ(run("remove", {{"screen", screenId(0, 2)}}), "Removed the screen.");
  Project project = onDisk();
  ASSERT_EQ(project.groups[0].screens.size(), 2u);
  EXPECT_EQ(project.groups[0].screens[1], original.groups[0].screens[1]);
  EXPECT_TRUE(imageFiles().empty());  // its screenshot went with it

  // The indices still refer to the starting layout, so groupId(0) names Phones although other
  // things have been removed by then.
  EXPECT_EQ(run("remove", {{"group", groupId(1)}}), "Removed the group Screenshots.");
  EXPECT_EQ(run("remove", {{"group", groupId(0)}}), "Removed the group Phones.");
  EXPECT_EQ(run("remove", {{"screen", screenId(3, 0)}}), "Removed the screen.");
  project = onDisk();
  // With groups 1 and 0 gone, the macOS group moves to index 0 and the Android group to index 1.
  ASSERT_EQ(project.groups.size(), 2u);
  EXPECT_EQ(project.groups[0].id, original.groups[2].id);
  EXPECT_TRUE(project.groups[1].screens.empty());  // an empty group stays
}

// ---- failures: the message, and nothing on disk changes

TEST_F(ScreenToolsTest, FailuresLeaveThePackageAlone) {
  auto before = snapshot();
  // A readable image, so in the cases that use it the call fails because of the other bad
  // argument. The snapshot then shows that no copy of it stayed in the package.
  std::string shot = imageFile("unused.png", 0x00FFFFFFu);
  const std::string noScreen =
      "No single screen matches \"ABCDEF\". Use describe_project for the screen ids.";
  // An empty "group" is treated as missing, but an empty "screen" counts as given: it is looked
  // up, fails, and does not fall back on the valid group beside it. Three characters of a real
  // screen id are refused with the same message as an unknown one.
  struct Case {
    const char* tool;
    Json arguments;
    std::string message;
  } cases[] = {
      {"add_screen", {{"top_text", "x"}}, "Missing \"group\"."},
      {"add_screen", {{"group", ""}}, "Missing \"group\"."},
      {"add_screen",
       {{"group", groupId(0)}, {"screenshot_path", shot}, {"position", "first"}},
       "\"position\" must be a number."},
      {"add_screen",
       {{"group", groupId(0)}, {"screenshot_path", shot}, {"corner_radius", "round"}},
       "\"corner_radius\" must be a number."},
      {"update_screen", {{"top_text", "x"}}, "Give \"screen\" or \"group\"."},
      {"update_screen", {{"screen", "ABCDEF"}, {"top_text", "x"}}, noScreen},
      {"update_screen",
       {{"screen", ""}, {"group", groupId(0)}, {"top_text", "x"}},
       "No single screen matches \"\". Use describe_project for the screen ids."},
      {"update_screen",
       {{"screen", screenId(0, 0)}, {"screenshot_path", temp / "nothing.png"}},
       "Could not read " + (temp / "nothing.png") + "."},
      {"remove", Json::object(), "Give \"screen\" or \"group\"."},
      {"remove", {{"screen", "ABCDEF"}}, noScreen},
      {"remove",
       {{"screen", screenId(0, 0).substr(0, 3)}},
       "No single screen matches \"" + screenId(0, 0).substr(0, 3) +
           "\". Use describe_project for the screen ids."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fails(c.tool, c.arguments), c.message) << c.tool << " " << c.arguments.dump();
    EXPECT_EQ(snapshot(), before) << c.tool << " " << c.arguments.dump();
  }
  // A group id that fits nothing gets the group listing.
  std::string message = fails("remove", {{"group", "zzzz"}});
  // Only the start is compared: the heading and the line for the first group, with its full id,
  // platform and name.
  EXPECT_TRUE(
      message.starts_with("No single group matches \"zzzz\". Groups:\n  " + groupId(0) + ": iOS Phones\n"))
      << message;
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace panelora
