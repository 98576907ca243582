/*
 * Runs the tools against a package in a temporary folder and checks that undo puts it back byte
 * for byte. The fixture writes the package and importable screenshots and sets the clock, because
 * undo's messages quote the time of the change. The tests follow one pattern: take a snapshot with
 * state(), change the package through a tool, undo, then compare the snapshots and the exact
 * message. They also cover long runs of changes, a save from outside the tools, bad step counts,
 * disk faults during a call, and the history's size.
 */
#include "tools/undo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "faulty_file_system.h"
#include "image_fixtures.h"
#include "project/defaults.h"
#include "project/history.h"
#include "project/package.h"
#include "project/project_json.h"
#include "tool_harness.h"
#include "tools/project_access.h"

namespace panelora::undo_test {
namespace {

namespace fs = std::filesystem;
using testing::failureText;
using testing::resultText;
using testing::runTool;
using testing::toolNamed;

// A package with an iOS group "Phones" of two screens (the first with a
// screenshot) and an Android group of one, and four screenshots to import
// beside it. The clock reads 2025-03-14 14:05:12 unless a test sets it.
class UndoTest : public ::testing::Test {
 public:
  UndoTest() {
    for (int i = 0; i < 4; ++i) {
      // Size and colour both depend on i, so the four files differ: shot 0 is 4x8 in 0x102030FF,
      // shot 3 is 7x8 in 0xA02030FF. Replacing one with another therefore really changes the
      // package.
      const std::uint32_t colour = 0x102030FFu + 0x30000000u * static_cast<std::uint32_t>(i);
      testing::writeFile(shot(i), fixtures::rgbaPng(4 + i, 8, [colour](int, int) { return colour; }));
    }
    makePackage();
    at(14, 5, 12);
  }

  // Can be called again in the middle of a test. The history lies inside the package folder, so
  // removing the folder also drops the recorded steps, and the new package starts with nothing to
  // undo.
  void makePackage() {
    fs::remove_all(location);
    ProjectPackage package;
    package.project.groups = {newGroup(Platform::iOS, GroupKind::screenshots),
                              newGroup(Platform::android, GroupKind::screenshots)};
    package.project.groups[0].name = "Phones";
    package.project.groups[0].screens.push_back(ScreenDesign{});
    package.project.groups[0].screens[0].screenshotName =
        addImage(package, fixtures::rgbaPng(3, 6, [](int, int) { return 0x336699FFu; }), "png");
    fs::create_directories(location);
    saveProject(world.files, package, location);
  }

  std::string shot(int i) const { return dir / ("shot" + std::to_string(i) + ".png"); }
  void at(int hour, int minute, int second) {
    std::tm time{};
    // std::tm counts years from 1900 and months from 0, so 125 and 2 stand for March 2025.
    time.tm_year = 125;
    time.tm_mon = 2;
    time.tm_mday = 14;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    world.clock.set(time);
  }
  // Reads the package from disk again at each call, so group() and screen() give the ids as the
  // last tool call left them. An index out of range throws through at() and fails the test.
  Project project() { return loadProject(world.files, location).project; }
  std::string group(int g) { return project().groups.at(g).id.text(); }
  std::string screen(int g, int s) { return project().groups.at(g).screens.at(s).id.text(); }

  // Runs a tool that must succeed; its text.
  std::string call(const std::string& tool, Json arguments) {
    arguments["project"] = location;
    ToolResult result = runTool(toolNamed(tool), arguments, world);
    // EXPECT and not ASSERT: gtest's fatal assertions return without a value, which a function
    // returning a string cannot do.
    EXPECT_FALSE(result.isError) << tool << ": " << resultText(result);
    return resultText(result);
  }
  // Steps of 0 means that the argument is left out, which tests the tool's default of one step. To
  // send a real 0, a test has to go through undoFailure().
  std::string undo(int steps = 0) { return call("undo", steps ? Json{{"steps", steps}} : Json::object()); }
  std::string undoFailure(Json arguments) {
    arguments["project"] = location;
    return failureText(toolNamed("undo"), arguments, world);
  }

  // project.json and Images, byte for byte (not the history).
  std::map<std::string, std::string> state() {
    std::map<std::string, std::string> files = testing::snapshotFiles(location);
    // Keys are paths relative to the package folder. The history must be left out because it
    // changes with each recorded step and undo, so a comparison with it could not show that the
    // project itself came back.
    std::erase_if(files, [](const auto& entry) { return entry.first.starts_with(".history"); });
    return files;
  }
  std::set<std::string> heldImages() {
    std::set<std::string> names;
    // A missing folder gives an empty set, since directory_iterator would throw on it. Tests can
    // thus expect an empty set whether or not undo leaves the folder behind.
    const fs::path folder = fs::path(historyFolder(location)) / "images";
    if (fs::exists(folder))
      for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  // Members are initialised in the order they are declared: location is built from dir, and the
  // constructor's body needs all three.
  testing::TempDir dir;
  std::string location = dir / "Demo.panelora";
  testing::ToolWorld world;
};

TEST_F(UndoTest, EachKindOfChangeIsUndoneWithItsImages) {
  struct Case {
    std::string tool;
    // A function and not a ready Json, because the ids must be read from the package that
    // makePackage() has just written for this case.
    std::function<Json(UndoTest&)> arguments;
  };
  const Case cases[] = {
      {"add_group",
       [](UndoTest&) {
         return Json{{"platform", "macos"}, {"kind", "screenshots"}};
       }},
      {"update_group",
       [](UndoTest& t) {
         return Json{{"group", t.group(0)}, {"name", "Renamed"}, {"preset", "iphone-1290"}};
       }},
      {"copy_group",
       [](UndoTest& t) {
         return Json{{"group", t.group(0)},
                     {"name", "Deutsch"},
                     {"screens", Json::array({Json{{"top_text", "Hallo"}, {"screenshot_path", t.shot(1)}}})}};
       }},
      {"add_screen",
       [](UndoTest& t) {
         return Json{{"group", t.group(0)}, {"screenshot_path", t.shot(2)}, {"top_text", "New"}};
       }},
      // The screenshot it replaces comes back.
      {"update_screen",
       [](UndoTest& t) {
         return Json{{"screen", t.screen(0, 0)}, {"screenshot_path", t.shot(3)}};
       }},
      {"update_screen",
       [](UndoTest& t) {
         return Json{{"group", t.group(0)}, {"top_text", "For all"}, {"shadow", false}};
       }},
      {"remove",
       [](UndoTest& t) {
         return Json{{"screen", t.screen(0, 0)}};
       }},
      {"remove",
       [](UndoTest& t) {
         return Json{{"group", t.group(0)}};
       }},
      {"replace",
       [](UndoTest&) {
         return Json{{"find", "headline"}, {"replace_with", "title"}, {"what", "text"}};
       }},
      {"replace",
       [](UndoTest&) {
         return Json{{"find", "#FFFFFF"}, {"replace_with", "#0F9D58"}, {"what", "color"}};
       }},
      {"update_project",
       [](UndoTest&) {
         return Json{{"export_format", "jpeg"}, {"jpeg_quality", 0.5}};
       }},
  };
  for (const Case& c : cases) {
    makePackage();
    const Json arguments = c.arguments(*this);
    SCOPED_TRACE(c.tool + " " + arguments.dump());
    const auto before = state();
    call(c.tool, arguments);
    // Without this check, a case whose tool changed nothing, such as a replace that finds no
    // match, would pass the comparison after undo without testing it.
    ASSERT_NE(state(), before);
    EXPECT_EQ(undo(), "Undid " + c.tool + " of 14:05:12.\nNothing more to undo.");
    EXPECT_EQ(state(), before);
    EXPECT_EQ(heldImages(), std::set<std::string>{});  // no step is left to need one
    // An empty history is an ordinary result and not an error: undo() goes through call(), which
    // expects success.
    EXPECT_EQ(undo(), "Nothing to undo: Demo.panelora has no change made through these tools to go back to.");
  }
}

TEST_F(UndoTest, TwentyFiveChangesAreUndoneOneByOneAndAllAtOnce) {
  // The second on the clock is the change's number, so change 7 is stamped 10:00:07 and can be
  // recognised in undo's message. The kinds repeat in fives; the Android group gains a screen at
  // remainder 1 and loses one at remainder 2, so it has a screen to remove in each round.
  auto change = [&](int i) {
    at(10, 0, i);
    // Changes 5, 10, 15, 20 and 25 import shots 1, 2, 3, 0 and 1, so no import puts in the
    // screenshot that the one before it did.
    if (i % 5 == 0)
      return call("update_screen", Json{{"screen", screen(0, 0)}, {"screenshot_path", shot(i % 4)}});
    if (i % 5 == 1)
      return call("add_screen", Json{{"group", group(1)}, {"top_text", "Screen " + std::to_string(i)}});
    if (i % 5 == 2) return call("remove", Json{{"screen", screen(1, 0)}});
    return call("update_screen", Json{{"group", group(0)}, {"top_text", "Change " + std::to_string(i)}});
  };
  // Mirrors the branches of change() and must be altered together with them, or the expected
  // messages no longer match.
  auto toolOf = [](int i) {
    return std::string(i % 5 == 0   ? "update_screen"
                       : i % 5 == 1 ? "add_screen"
                       : i % 5 == 2 ? "remove"
                                    : "update_screen");
  };
  // states[i] is the package after change i, and states[0] the untouched one, so undoing change i
  // must lead to states[i - 1].
  std::vector<std::map<std::string, std::string>> states{state()};
  for (int i = 1; i <= 25; ++i) {
    change(i);
    states.push_back(state());
  }
  // Later, but on the same day, so the messages give the time without a date.
  at(10, 5, 0);
  // One step too many must undo nothing at all, rather than the 25 that are possible. The next
  // line checks this on disk.
  EXPECT_EQ(undoFailure(Json{{"steps", 26}}), "Only 25 changes can be undone; nothing was undone.");
  EXPECT_EQ(state(), states[25]);
  for (int i = 25; i >= 1; --i) {
    char time[16];
    std::snprintf(time, sizeof time, "10:00:%02d", i);
    EXPECT_EQ(undo(),
              "Undid " + toolOf(i) + " of " + time + ".\n" +
                  (i == 1 ? "Nothing more to undo."
                          : std::to_string(i - 1) + (i == 2 ? " earlier change" : " earlier changes") +
                                " can still be undone."));
    ASSERT_EQ(state(), states[i - 1]) << "after undoing change " << i;
  }

  // The same 25 changes again, on a package that has been undone to its start. Undoing 3 leaves
  // 22, and those are then undone in one call, newest first.
  for (int i = 1; i <= 25; ++i) change(i);
  EXPECT_EQ(undo(3),
            "Undid 3 changes: update_screen of 10:00:25, update_screen of 10:00:24 and update_screen of "
            "10:00:23.\n22 earlier changes can still be undone.");
  const std::string all = undo(22);
  EXPECT_TRUE(all.starts_with("Undid 22 changes: remove of 10:00:22, add_screen of 10:00:21, ")) << all;
  EXPECT_TRUE(all.ends_with(", remove of 10:00:02 and add_screen of 10:00:01.\nNothing more to undo."))
      << all;
  EXPECT_EQ(state(), states[0]);
  EXPECT_EQ(heldImages(), std::set<std::string>{});
}

TEST_F(UndoTest, ChangesDaysAgoNameTheirDate) {
  at(9, 30, 0);
  call("update_group", Json{{"group", group(1)}, {"name", "Play"}});
  std::tm later{};
  later.tm_year = 125;
  later.tm_mon = 2;
  later.tm_mday = 16;
  // The clock now reads midnight of 16 March, while the change was made on 14 March, so the time
  // alone would not tell which day is meant.
  world.clock.set(later);
  EXPECT_EQ(undo(), "Undid update_group of 2025-03-14 09:30:00.\nNothing more to undo.");
}

TEST_F(UndoTest, AnotherAppsSaveRefusesUndoAndLosesNothing) {
  call("update_group", Json{{"group", group(0)}, {"name", "Mine"}});
  // The design app saves the package: a new project.json put in place.
  Project theirs = project();
  theirs.groups[1].name = "Theirs";
  testing::writeFile(dir / "saved.json", writeProjectJson(theirs));
  // Replaces project.json without going through a tool, so the history has no step for this save
  // and its latest step no longer leads to what is on disk.
  fs::rename(dir / "saved.json", fs::path(location) / "project.json");
  // The whole folder this time, history included, because a refused undo must leave the recorded
  // steps alone too.
  const auto before = testing::snapshotFiles(location);
  const std::string refusal =
      "Demo.panelora changed on disk since it was read; nothing was saved. Repeat the call. Undo does not go "
      "back past a save by another app (the design app); the undo history is kept.";
  EXPECT_EQ(undoFailure(Json::object()), refusal);
  EXPECT_EQ(testing::snapshotFiles(location), before);

  // A change made after it is undone; undo stops at the other app's save.
  const auto theirState = state();
  // This step starts from the other app's version. Of the two recorded changes only this one can
  // be undone, since the rename to "Mine" lies behind the foreign save.
  call("update_screen", Json{{"group", group(0)}, {"top_text", "After"}});
  EXPECT_EQ(
      undoFailure(Json{{"steps", 2}}),
      "Only 1 change can be undone: before them Demo.panelora was saved by another app; nothing was undone.");
  EXPECT_EQ(undo(), "Undid update_screen of 14:05:12.\nNothing more to undo.");
  EXPECT_EQ(state(), theirState);
  // With the newer step gone, the foreign save is next in the way again. The answer is the refusal
  // and not "Nothing to undo", which shows that the older step is still known.
  EXPECT_EQ(undoFailure(Json::object()), refusal);
  EXPECT_EQ(project().groups[1].name, "Theirs");
}

TEST_F(UndoTest, StepsMustBeAWholeNumberFromOne) {
  call("update_group", Json{{"group", group(0)}, {"name", "Mine"}});
  // 1e300 is a whole number as a double but far beyond an int, so it must be turned down before
  // any conversion. One change is on record, so a value wrongly accepted would show up in the name
  // checked at the end.
  for (const Json& steps : {Json(0), Json(-1), Json(1.5), Json(1e300)})
    EXPECT_EQ(undoFailure(Json{{"steps", steps}}), "\"steps\" must be a whole number from 1.") << steps;
  EXPECT_EQ(undoFailure(Json{{"steps", "many"}}), "\"steps\" must be a number.");
  EXPECT_EQ(project().groups[0].name, "Mine");
}

// A fault at every file operation of a call, then an undo on a sound disk:
// the package loads, and undo takes it back over the last change that took
// effect, images included, whichever operation failed.
TEST_F(UndoTest, AFaultAnywhereInASaveLeavesAHistoryThatUndoesRight) {
  const auto initial = state();
  call("update_screen", Json{{"group", group(0)}, {"top_text", "First"}});
  const auto first = state();
  call("update_screen", Json{{"screen", screen(0, 0)}, {"screenshot_path", shot(1)}});
  const auto second = state();
  const fs::path saved = dir.path() / "Saved.panelora";
  // Copies the history with its two steps as well. Each run below starts from this copy, which is
  // why a single screenId, read once, fits them all.
  fs::copy(location, saved, fs::copy_options::recursive);
  const std::string screenId = screen(0, 0);

  struct Case {
    std::string tool;
    Json arguments;
  };
  const Case cases[] = {
      {"update_screen", Json{{"screen", screenId}, {"screenshot_path", shot(2)}}},
      {"add_screen", Json{{"group", group(0)}, {"screenshot_path", shot(3)}}},
      {"remove", Json{{"screen", screenId}}},
      {"undo", Json::object()},
  };
  int faultPoints = 0;
  for (const Case& c : cases) {
    // No upper bound is needed: failAt moves on by one operation until the call finishes without
    // reaching it. A call with 12 operations would run with faults at 1 to 12, and the run with 13
    // would end the loop after its checks.
    for (int failAt = 1;; ++failAt) {
      fs::remove_all(location);
      fs::copy(saved, location, fs::copy_options::recursive);
      testing::FaultyFileSystem files(failAt);
      // Only the call under test gets the failing file system. The load and the undo after it use
      // world, whose disk is sound.
      ToolContext context{files, world.programs, world.clock, world.drawing, world.work, nullptr};
      context.toolName = c.tool;
      Json arguments = c.arguments;
      arguments["project"] = location;
      try {
        toolNamed(c.tool).run(Arguments(arguments), context);
      } catch (const ToolError&) {
      }
      const std::string label = c.tool + ", operation " + std::to_string(failAt);
      // Compares project.json alone, so an image file left by a call that failed halfway does not
      // count as a change. If project.json were missing, at() would throw.
      const bool unchanged = state().at("project.json") == second.at("project.json");
      ASSERT_NO_THROW(loadProject(world.files, location)) << label;
      ToolResult undone = runTool(toolNamed("undo"), Json{{"project", location}}, world);
      ASSERT_FALSE(undone.isError) << label << ": " << resultText(undone);
      // A call that did not take effect leaves the second change to undo; one
      // that did, its own change (for an undo: the first change).
      if (c.tool == "undo") {
        // If the faulted undo had no effect, this undo takes back the second change and gives
        // first. If it did take effect, the package was already at first, and this one leads to
        // initial.
        EXPECT_EQ(state(), unchanged ? first : initial) << label;
      } else {
        EXPECT_EQ(state(), unchanged ? first : second) << label;
      }
      if (!files.failed()) break;
      ++faultPoints;
    }
  }
  std::printf("fault points: %d\n", faultPoints);
  // Keeps the test from passing emptily: if no fault were ever raised, each loop would end at its
  // first round.
  EXPECT_GT(faultPoints, 40);
}

// The history's size after 100 changes, each replacing a 2 MB screenshot:
// the last kHistorySteps steps, each holding the screenshot it replaced.
TEST_F(UndoTest, HistoryOfAHundredChangesWithTwoMegabyteScreenshotsStaysBounded) {
  constexpr std::size_t kShotBytes = 2 * 1024 * 1024;
  // A fixed seed gives the same bytes on each run, while the noise makes the images differ from
  // one another, so the number of held images can be compared with the number of steps.
  std::mt19937_64 random(7);
  for (int i = 0; i < 100; ++i) {
    std::string bytes(kShotBytes, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    ToolContext context = world.context();
    context.toolName = "update_screen";
    // Changes the package through withProject directly, as the bytes are noise and not a readable
    // PNG. The callback moves bytes away, so it is good for one run; each round makes a new
    // string.
    withProject(Arguments(Json{{"project", location}}), context,
                [&bytes](ProjectPackage& package, const Arguments&, ToolContext&) {
                  package.project.groups[0].screens[0].screenshotName =
                      addImage(package, std::move(bytes), "png");
                  return std::string("Updated.");
                });
  }
  std::uintmax_t historyBytes = 0;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(historyFolder(location))) {
    if (!entry.is_regular_file()) continue;
    historyBytes += entry.file_size();
    ++files;
  }
  std::uintmax_t imagesBytes = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(location) / "Images"))
    imagesBytes += entry.file_size();
  std::printf("history after 100 changes of 2 MB screenshots: %ju bytes in %zu files (Images: %ju bytes)\n",
              historyBytes, files, imagesBytes);
  RecordProperty("history_bytes", std::to_string(historyBytes));
  EXPECT_EQ(readHistory(world.files, location).steps.size(), kHistorySteps);
  EXPECT_EQ(heldImages().size(), kHistorySteps);
  // The lower bound shows that the replaced screenshots are really kept in full: each step
  // accounts for at least 2,097,152 bytes.
  EXPECT_GT(historyBytes, kHistorySteps * kShotBytes);
  // Beside the screenshots: one project.json a step, and the index.
  const std::uintmax_t jsonBytes = fs::file_size(fs::path(location) / "project.json");
  // The current project.json stands in for the size of the older ones, which differ from it only
  // in the screenshot's name. The extra 16 KiB is room for the index.
  EXPECT_LT(historyBytes, kHistorySteps * (kShotBytes + jsonBytes) + 16 * 1024);
}

}  // namespace
}  // namespace panelora::undo_test
