/*
 * Runs the replace tool on a project saved in a temporary folder and checks both the reply text
 * and what a fresh load of the package then holds. SetUp saves a small project and keeps a copy in
 * `original`; a test applies the expected edits to such a copy, or undoes the tool's edits, and
 * compares whole projects. run() adds the project path and expects success, so refusals go through
 * failureText instead. Where no change is expected, file contents are compared, since a needless
 * save would not show in a loaded project.
 */
#include "tools/replace.h"

#include <gtest/gtest.h>

#include "project/defaults.h"
#include "project/hex_color.h"
#include "project/package.h"
#include "test_util.h"
#include "tool_harness.h"

namespace panelora {
namespace {

// A project of an Android group (listed last, though first in the file) and
// an iOS group of two screens, with the brand colour #2F6FEB in six places
// (two of them with alpha 50%), the typo "Budjet" in three captions (twice
// in one) and "budjet" in one.
class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const RGBAColor brand = parseHexColor("#2F6FEB");
    const RGBAColor brandHalf = parseHexColor("#2F6FEB80");
    ProjectPackage package;
    ScreenGroup android = newGroup(Platform::android, GroupKind::screenshots);
    // Replies count fields, not occurrences: this caption holds the word twice but adds one to the
    // 3 places that the text test expects.
    android.screens[0].topText.text = "Budjet and Budjet";
    android.screens[0].background.gradientEnd = brand;
    ScreenGroup phones = newGroup(Platform::iOS, GroupKind::screenshots);
    phones.name = "Phones";
    ScreenDesign first = phones.screens[0];
    first.topText.text = "Your budjet";
    first.bottomText.text = "Budjet\nplanner";
    first.background.kind = BackgroundKind::solid;
    first.background.color = brand;
    first.topText.shadowColor = brandHalf;
    // Copied from the group's own first screen, which the edits to `first` did not touch, so none
    // of them carry over.
    ScreenDesign second = phones.screens[0];
    // The copy would otherwise share its id with `first`.
    second.id = Uuid::random();
    second.topText.text = "Budjet";
    second.topText.color = brand;
    second.bottomText.color = brandHalf;
    second.background.gradientStart = brand;
    phones.screens = {first, second};
    package.project.groups = {android, phones};
    saveProject(world.files, package, location);
    // Tests compare this with a project loaded again, so the fixture relies on a save and load
    // giving back an equal project.
    original = package.project;
  }

  // Takes the arguments by value to add the project path to its own copy. The check is an EXPECT
  // because gtest's ASSERT macros return without a value, which a function returning a string does
  // not allow.
  std::string run(Json arguments) {
    arguments["project"] = location;
    ToolResult result = testing::runTool(testing::toolNamed("replace"), arguments, world);
    EXPECT_FALSE(result.isError);
    return testing::resultText(result);
  }
  // Loads from disk at each call, so it sees what the tool wrote and not the fixture's memory.
  Project onDisk() { return loadProject(world.files, location).project; }
  // A group as the replies name it: platform, name and the first eight characters of its id. It
  // fits the two groups of SetUp, where index 0 is the Android group.
  std::string label(std::size_t group) {
    return (group == 0 ? "Android Screenshots (" : "iOS Phones (") +
           original.groups[group].id.text().substr(0, 8) + ")";
  }

  testing::TempDir temp;
  // Built from `temp`, which must therefore stay declared before it.
  std::string location = temp / "Budget.panelora";
  Project original;
  testing::ToolWorld world;
};

TEST_F(ReplaceTest, TextInEveryCaptionCaseSensitively) {
  // The places are listed with the iOS group first, although it is the second in the project's
  // list.
  EXPECT_EQ(run({{"find", "Budjet"}, {"replace_with", "Budget"}, {"what", "text"}}),
            "Replaced \"Budjet\" with \"Budget\" in 3 places:\n"
            "  " +
                label(1) +
                ", screen 1: bottom_text\n"
                "  " +
                label(1) +
                ", screen 2: top_text\n"
                "  " +
                label(0) + ", screen 1: top_text");
  Project expected = original;
  expected.groups[0].screens[0].topText.text = "Budget and Budget";
  expected.groups[1].screens[0].bottomText.text = "Budget\nplanner";
  expected.groups[1].screens[1].topText.text = "Budget";
  EXPECT_EQ(onDisk(), expected);  // "Your budjet" stays
}

TEST_F(ReplaceTest, TextWithLineBreaksInOneGroupAndEmptyReplacement) {
  // The C++ literal ends in a backslash and an n, two characters that the tool reads as a line
  // break. So "Budjet" and the break after it go, and "Budjet\nplanner" becomes "planner", while
  // the reply quotes the search text as it was typed.
  EXPECT_EQ(run({{"find", "Budjet\\n"},
                 {"replace_with", ""},
                 {"what", "Text"},
                 {"group", original.groups[1].id.text()}}),
            "Replaced \"Budjet\\n\" with \"\" in 1 place:\n  " + label(1) + ", screen 1: bottom_text");
  EXPECT_EQ(onDisk().groups[1].screens[0].bottomText.text, "planner");
  EXPECT_EQ(onDisk().groups[0], original.groups[0]);
}

// Alpha is compared only when "find" gives it; a replacement without alpha
// keeps each field's own.
TEST_F(ReplaceTest, ColorInEveryColorField) {
  // The search color is given in lower case and without #, yet the reply writes it as #2F6FEB.
  // Within a screen the background is listed first, then the top caption, then the bottom one.
  EXPECT_EQ(run({{"find", "2f6feb"}, {"replace_with", "#0F9D58"}, {"what", "color"}}),
            "Replaced #2F6FEB with #0F9D58 in 6 places:\n"
            "  " +
                label(1) +
                ", screen 1: background.color\n"
                "  " +
                label(1) +
                ", screen 1: top_text_style.shadow_color\n"
                "  " +
                label(1) +
                ", screen 2: background.gradient_start\n"
                "  " +
                label(1) +
                ", screen 2: top_text_style.color\n"
                "  " +
                label(1) +
                ", screen 2: bottom_text_style.color\n"
                "  " +
                label(0) + ", screen 1: background.gradient_end");
  const Project project = onDisk();
  EXPECT_EQ(hexString(project.groups[1].screens[0].background.color), "#0F9D58");
  // This field began as #2F6FEB80, so its 80 must survive a replacement that names no alpha.
  EXPECT_EQ(hexString(project.groups[1].screens[0].topText.shadowColor), "#0F9D5880");
  EXPECT_EQ(hexString(project.groups[1].screens[1].bottomText.color), "#0F9D5880");
  EXPECT_EQ(hexString(project.groups[0].screens[0].background.gradientEnd), "#0F9D58");
  // Puts the original colors back into the six replaced fields. If the result equals `original`,
  // the tool touched no other field.
  Project unchanged = project;
  unchanged.groups[1].screens[0].background.color = original.groups[1].screens[0].background.color;
  unchanged.groups[1].screens[0].topText.shadowColor = original.groups[1].screens[0].topText.shadowColor;
  unchanged.groups[1].screens[1].background.gradientStart =
      original.groups[1].screens[1].background.gradientStart;
  unchanged.groups[1].screens[1].topText.color = original.groups[1].screens[1].topText.color;
  unchanged.groups[1].screens[1].bottomText.color = original.groups[1].screens[1].bottomText.color;
  unchanged.groups[0].screens[0].background.gradientEnd =
      original.groups[0].screens[0].background.gradientEnd;
  EXPECT_EQ(unchanged, original);  // nothing else changed
}

TEST_F(ReplaceTest, ColorWithAlphaMatchesThatAlphaOnly) {
  // The four opaque uses of the brand color must stay. The replacement names an alpha too, so the
  // two matches take 40 in place of their 80.
  EXPECT_EQ(run({{"find", "#2F6FEB80"}, {"replace_with", "#00000040"}, {"what", "colour"}}),
            "Replaced #2F6FEB80 with #00000040 in 2 places:\n"
            "  " +
                label(1) +
                ", screen 1: top_text_style.shadow_color\n"
                "  " +
                label(1) + ", screen 2: bottom_text_style.color");
  EXPECT_EQ(hexString(onDisk().groups[1].screens[0].topText.shadowColor), "#00000040");
  // Runs on the result of the call above: of six uses two are gone, so four are left. They were
  // set from a hex without alpha, and FF still matches them.
  EXPECT_TRUE(run({{"find", "#2F6FEBFF"}, {"replace_with", "#111111"}, {"what", "color"}})
                  .starts_with("Replaced #2F6FEBFF with #111111 in 4 places:\n"));
}

// Nothing found is said, and the package is not written: project.json keeps
// the bytes a hand edit gave it.
TEST_F(ReplaceTest, NothingFoundSavesNothing) {
  // The extra line breaks leave the JSON valid but make the file differ from what a save would
  // write, so that a rewrite with equal content would show too.
  const std::string handWritten = testing::readFile(location + "/project.json") + "\n\n";
  testing::writeFile(location + "/project.json", handWritten);
  EXPECT_EQ(run({{"find", "Budgett"}, {"replace_with", "x"}, {"what", "text"}}),
            "Found \"Budgett\" nowhere; nothing changed.");
  EXPECT_EQ(run({{"find", "#123456"}, {"replace_with", "#FFFFFF"}, {"what", "color"}}),
            "Found #123456 nowhere; nothing changed.");
  // "Your" does occur, but in the iOS group; limited to the Android group the search finds
  // nothing, and the reply names that group.
  EXPECT_EQ(run({{"find", "Your"},
                 {"replace_with", "Our"},
                 {"what", "text"},
                 {"group", original.groups[0].id.text()}}),
            "Found \"Your\" nowhere in " + label(0) + "; nothing changed.");
  // Replacing a word with itself counts the places as usual, yet the project stays equal and must
  // not be written. The comparison below covers this call and the three before it.
  EXPECT_TRUE(run({{"find", "Budjet"}, {"replace_with", "Budjet"}, {"what", "text"}})
                  .starts_with("Replaced \"Budjet\" with \"Budjet\" in 3 places:\n"));
  EXPECT_EQ(testing::readFile(location + "/project.json"), handWritten);
  // A real replacement as a counter-check: the file does change when there is something to save.
  run({{"find", "Budjet"}, {"replace_with", "Budget"}, {"what", "text"}});
  EXPECT_NE(testing::readFile(location + "/project.json"), handWritten);
}

TEST_F(ReplaceTest, BadArgumentsChangeNothing) {
  const auto before = testing::snapshotFiles(location);
  // An empty "find" is reported as missing, just like an absent one. An empty "replace_with" is
  // fine for text but is no color. In the last case both words of "Budjet and Budjet" grow to 600
  // characters, and with the 5 of " and " that makes 1205.
  const struct {
    Json arguments;
    std::string message;
  } cases[] = {
      {{{"replace_with", "x"}, {"what", "text"}}, "Missing \"find\"."},
      {{{"find", ""}, {"replace_with", "x"}, {"what", "text"}}, "Missing \"find\"."},
      {{{"find", "x"}, {"what", "text"}}, "Missing \"replace_with\"."},
      {{{"find", "x"}, {"replace_with", "y"}}, "Missing \"what\"."},
      {{{"find", "x"}, {"replace_with", "y"}, {"what", "font"}}, "\"what\" must be text or color."},
      {{{"find", "blue"}, {"replace_with", "#FFFFFF"}, {"what", "color"}},
       "\"blue\" isn't a color: use hex like \"#1E3A8A\" or \"#00000080\"."},
      {{{"find", "#2F6FEB"}, {"replace_with", ""}, {"what", "color"}},
       "\"\" isn't a color: use hex like \"#1E3A8A\" or \"#00000080\"."},
      {{{"find", "Budjet"}, {"replace_with", std::string(600, 'x')}, {"what", "text"}},
       "The replacement would make top_text of " + label(0) +
           ", screen 1 1205 characters long; a caption may have at most 1000."},
  };
  for (const auto& c : cases) {
    Json arguments = c.arguments;
    arguments["project"] = location;
    // Calls the tool directly, because run() would report the expected error as a test failure.
    EXPECT_EQ(testing::failureText(testing::toolNamed("replace"), arguments, world), c.message)
        << arguments.dump();
  }
  // One comparison after the loop is enough: a write by one of the cases would still show here.
  EXPECT_EQ(testing::snapshotFiles(location), before);
}

}  // namespace
}  // namespace panelora
