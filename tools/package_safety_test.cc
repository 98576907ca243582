// Package safety through the tools: a fault at every file operation of every
// changing tool leaves the old package or the new one, whole, and nothing
// outside it changed; links out of the package are refused; reading a
// project reads no image it does not need.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "base/paths.h"
#include "faulty_file_system.h"
#include "image_fixtures.h"
#include "project/package.h"
#include "test_util.h"
#include "tool_harness.h"
#include "tools/project_tools.h"
#include "tools/screen_tools.h"

namespace panelora {
namespace {

namespace fs = std::filesystem;

std::set<std::string> visibleEntries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with('.')) names.insert(name);
  }
  return names;
}

// A folder with "Demo.panelora" (an iOS group of two screens, the first with
// a screenshot, an Android group of one screen, and an unreferenced image),
// and "Outside" (a screenshot to import, and a file that must never change).
struct Fixture {
  testing::TempDir dir;
  std::string location = dir / "Demo.panelora";
  fs::path outside = dir.path() / "Outside";
  std::string shotBytes = fixtures::rgbaPng(4, 8, [](int, int) { return 0x336699FFu; });
  std::string importBytes = fixtures::rgbaPng(6, 6, [](int, int) { return 0xCC3300FFu; });
  Project old;

  Fixture() {
    fs::create_directories(outside);
    testing::writeFile(outside / "keep.txt", "not the package's");
    testing::writeFile(outside / "import.png", importBytes);
    ProjectPackage package;
    package.project.groups = {newGroupWithScreens(Platform::iOS, 2),
                              newGroupWithScreens(Platform::android, 1)};
    package.project.groups[0].screens[0].screenshotName = addImage(package, shotBytes, "png");
    RealFileSystem files;
    fs::create_directories(location);
    saveProject(files, package, location);
    testing::writeFile(fs::path(location) / "Images" / "Unused.png", "unused bytes");
    old = package.project;
  }

  static ScreenGroup newGroupWithScreens(Platform platform, int count) {
    ScreenGroup group;
    group.platform = platform;
    group.screens.clear();
    for (int i = 0; i < count; ++i) group.screens.push_back(ScreenDesign{});
    return group;
  }
  std::string group(int index) const { return old.groups[index].id.text(); }
  std::string screen(int group, int index) const { return old.groups[group].screens[index].id.text(); }
};

struct Change {
  const char* label;
  std::string tool;
  std::function<Json(const Fixture&)> arguments;
  // True for the document the call makes out of the fixture's.
  std::function<bool(const Project& old, const Project& now)> isNew;
  bool packageExistedBefore = true;
};

const std::vector<Change>& changes() {
  static const std::vector<Change> table{
      {"create a new project", "create_project",
       [](const Fixture& f) {
         return Json{{"project", (f.dir / "Fresh.panelora")}, {"groups", Json::parse(R"([
           {"platform": "ios", "kind": "screenshots", "name": "Fresh"}])")}};
       },
       [](const Project&, const Project& now) {
         return now.groups.size() == 1 && now.groups[0].name == "Fresh";
       },
       false},
      {"create over an existing project", "create_project",
       [](const Fixture& f) {
         return Json{{"project", f.location}, {"overwrite", true}, {"groups", Json::parse(R"([
           {"platform": "android", "kind": "screenshots", "name": "Over"}])")}};
       },
       [](const Project&, const Project& now) {
         return now.groups.size() == 1 && now.groups[0].name == "Over";
       }},
      {"add a group", "add_group",
       [](const Fixture& f) {
         return Json{{"project", f.location}, {"platform", "ios"}, {"kind", "screenshots"}};
       },
       [](const Project& old, const Project& now) { return now.groups.size() == old.groups.size() + 1; }},
      {"update a group", "update_group",
       [](const Fixture& f) {
         return Json{{"project", f.location}, {"group", f.group(1)}, {"name", "Renamed"}};
       },
       [](const Project&, const Project& now) { return now.groups[1].name == "Renamed"; }},
      {"add a screen importing a screenshot", "add_screen",
       [](const Fixture& f) {
         return Json{
             {"project", f.location}, {"group", f.group(0)}, {"screenshot_path", f.outside / "import.png"}};
       },
       [](const Project& old, const Project& now) {
         return now.groups[0].screens.size() == old.groups[0].screens.size() + 1 &&
                now.groups[0].screens.back().screenshotName.has_value();
       }},
      {"replace a screenshot by an import", "update_screen",
       [](const Fixture& f) {
         return Json{{"project", f.location},
                     {"screen", f.screen(0, 0)},
                     {"screenshot_path", f.outside / "import.png"}};
       },
       [](const Project& old, const Project& now) {
         return now.groups[0].screens[0].screenshotName != old.groups[0].screens[0].screenshotName;
       }},
      {"restyle a group", "update_screen",
       [](const Fixture& f) {
         return Json{{"project", f.location}, {"group", f.group(0)}, {"top_text", "New"}};
       },
       [](const Project&, const Project& now) { return now.groups[0].screens[1].topText.text == "New"; }},
      {"remove a screen with a screenshot", "remove",
       [](const Fixture& f) {
         return Json{{"project", f.location}, {"screen", f.screen(0, 0)}};
       },
       [](const Project& old, const Project& now) {
         return now.groups[0].screens.size() == old.groups[0].screens.size() - 1;
       }},
      {"remove a group", "remove",
       [](const Fixture& f) {
         return Json{{"project", f.location}, {"group", f.group(0)}};
       },
       [](const Project& old, const Project& now) { return now.groups.size() == old.groups.size() - 1; }},
  };
  return table;
}

// The package at `location` loads, is the old document or a new one, and
// every image it references is a whole file with one of the known contents.
void expectOldOrNew(const Fixture& f, const Change& change, const std::string& location, bool failed,
                    const std::string& context) {
  RealFileSystem files;
  if (!change.packageExistedBefore && failed && !fs::exists(fs::symlink_status(location))) return;
  ProjectPackage loaded;
  try {
    loaded = loadProject(files, location);
  } catch (const ToolError& error) {
    ADD_FAILURE() << context << ": the package does not load: " << error.message();
    return;
  }
  const bool isOld = change.packageExistedBefore && loaded.project == f.old;
  const bool isNew = change.isNew(f.old, loaded.project);
  EXPECT_TRUE(isNew || (failed && isOld)) << context << (failed ? ": neither old nor new" : ": not new");
  for (const std::string& name : referencedImageNames(loaded.project)) {
    const fs::path path = fs::path(location) / "Images" / name;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << context << ": " << name << " is missing";
    const std::string bytes = testing::readFile(path);
    EXPECT_TRUE(bytes == f.shotBytes || bytes == f.importBytes) << context << ": " << name << " is damaged";
  }
}

TEST(FaultInjectionTest, EveryFaultPointOfEveryChangeLeavesTheOldPackageOrTheNewOne) {
  int faultPoints = 0;
  for (const Change& change : changes()) {
    for (int failAt = 1;; ++failAt) {
      Fixture f;
      const Json arguments = change.arguments(f);
      const std::string location = arguments.at("project").get<std::string>();
      const auto outsideBefore = testing::snapshotFiles(f.outside);
      const auto parentBefore = visibleEntries(f.dir.path());

      testing::FaultyFileSystem files(failAt);
      testing::ToolWorld world;
      ToolContext context{files, world.programs, world.clock, world.drawing, world.work, nullptr};
      std::string error;
      try {
        ToolResult result = testing::toolNamed(change.tool).run(Arguments(arguments), context);
        if (result.isError) error = testing::resultText(result);
      } catch (const ToolError& failure) {
        error = failure.message();
        EXPECT_FALSE(error.empty());
      }
      if (!files.failed()) {  // the call ran to its end without meeting the fault
        EXPECT_EQ(error, "") << change.label;
        expectOldOrNew(f, change, location, false, change.label);
        break;
      }
      ++faultPoints;
      const std::string context_ = std::string(change.label) + ", operation " + std::to_string(failAt) +
                                   (error.empty() ? " (ignored)" : ": " + error);
      expectOldOrNew(f, change, location, !error.empty(), context_);
      EXPECT_EQ(testing::snapshotFiles(f.outside), outsideBefore) << context_;
      std::set<std::string> parentNow = visibleEntries(f.dir.path());
      if (!change.packageExistedBefore) parentNow.erase(lastPathComponent(location));
      EXPECT_EQ(parentNow, parentBefore) << context_;

      // Nothing is left that would stop the call from working when repeated.
      RealFileSystem real;
      if (change.packageExistedBefore && !error.empty() && loadProject(real, location).project == f.old) {
        testing::ToolWorld retryWorld;
        EXPECT_EQ(testing::failureText(testing::toolNamed(change.tool), arguments, retryWorld),
                  "<no failure>")
            << context_;
      }
    }
  }
  RecordProperty("fault_points", faultPoints);
  std::printf("fault points: %d\n", faultPoints);
  EXPECT_GT(faultPoints, 100);
}

// --- links out of the package ---

TEST(PackageLinksTest, ImagesLinkedToAnotherFolderIsRefusedAndNothingChanges) {
  Fixture f;
  const fs::path images = fs::path(f.location) / "Images";
  fs::rename(images, f.dir / "RealImages");
  fs::create_directory_symlink(f.dir / "RealImages", images);
  const auto before = testing::snapshotFiles(f.dir.path());

  testing::ToolWorld world;
  for (const Json& arguments :
       {Json{{"project", f.location}, {"platform", "ios"}, {"kind", "screenshots"}},
        Json{
            {"project", f.location}, {"group", f.group(0)}, {"screenshot_path", f.outside / "import.png"}}}) {
    const std::string name = arguments.contains("kind") ? "add_group" : "add_screen";
    EXPECT_EQ(testing::failureText(testing::toolNamed(name), arguments, world),
              "Demo.panelora: Images is a link to another folder; Panelora does not follow it.");
  }
  EXPECT_EQ(
      testing::failureText(testing::toolNamed("describe_project"), Json{{"project", f.location}}, world),
      "Demo.panelora: Images is a link to another folder; Panelora does not follow it.");
  EXPECT_EQ(testing::snapshotFiles(f.dir.path()), before);  // Unused.png outside survives too
}

TEST(PackageLinksTest, LinkedProjectJsonIsRefused) {
  Fixture f;
  const fs::path json = fs::path(f.location) / "project.json";
  fs::rename(json, f.outside / "elsewhere.json");
  fs::create_symlink(f.outside / "elsewhere.json", json);
  const auto before = testing::snapshotFiles(f.dir.path());
  testing::ToolWorld world;
  EXPECT_EQ(testing::failureText(testing::toolNamed("add_group"),
                                 Json{{"project", f.location}, {"platform", "ios"}, {"kind", "screenshots"}},
                                 world),
            "Demo.panelora: project.json is a link to another file; Panelora does not follow it.");
  EXPECT_EQ(testing::snapshotFiles(f.dir.path()), before);
}

TEST(PackageLinksTest, LinksInsideImagesAreNeverFollowedAndAtMostUnlinked) {
  Fixture f;
  const fs::path images = fs::path(f.location) / "Images";
  fs::create_directories(f.outside / "Folder");
  testing::writeFile(f.outside / "Folder" / "inner.png", "outside bytes");
  fs::create_symlink(f.outside / "keep.txt", images / "ToFile.png");
  fs::create_directory_symlink(f.outside / "Folder", images / "ToFolder");
  const auto outsideBefore = testing::snapshotFiles(f.outside);

  testing::ToolWorld world;
  EXPECT_EQ(testing::failureText(testing::toolNamed("add_group"),
                                 Json{{"project", f.location}, {"platform", "ios"}, {"kind", "screenshots"}},
                                 world),
            "<no failure>");
  EXPECT_EQ(testing::snapshotFiles(f.outside), outsideBefore);
  EXPECT_FALSE(fs::exists(fs::symlink_status(images / "ToFile.png")));  // unreferenced: the link itself went
  EXPECT_FALSE(fs::exists(fs::symlink_status(images / "ToFolder")));
}

// --- reading only what is needed ---

// describe_project reads project.json and nothing else, however large the
// package's images (referenced or not), yet knows which screens have a
// screenshot; a caption change reads no image either. Nothing is decoded.
TEST(LazyImagesTest, DescribeAndCaptionChangesReadNoImage) {
  Fixture f;
  testing::writeFile(fs::path(f.location) / "Images" / "Big.bin", std::string(1 << 20, 'x'));
  testing::writeFile(fs::path(f.location) / "Images" / ".hidden", "hidden");
  const std::string json = joinedPath(f.location, "project.json");
  struct Case {
    std::string tool;
    Json arguments;
    bool describes;  // describe_project: reads the document alone
  };
  const Case cases[] = {
      {"describe_project", {{"project", f.location}}, true},
      {"describe_project", {{"project", f.location}, {"detail", true}}, true},
      {"update_screen",
       {{"project", f.location}, {"screen", f.screen(0, 1)}, {"top_text", "Only text"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    testing::FaultyFileSystem files;
    testing::ToolWorld world;
    ToolContext context{files, world.programs, world.clock, world.drawing, world.work, nullptr};
    context.toolName = c.tool;
    const ToolResult result = testing::toolNamed(c.tool).run(Arguments(c.arguments), context);
    ASSERT_FALSE(result.isError) << testing::resultText(result);
    if (c.describes) {
      EXPECT_EQ(files.reads, std::vector<std::string>{json});
      const Json& screens = result.structuredContent->at("groups").at(0).at("screens");
      EXPECT_EQ(screens.at(0).at("has_screenshot"), true);
      EXPECT_EQ(screens.at(1).at("has_screenshot"), false);
    } else {
      EXPECT_NE(std::find(files.reads.begin(), files.reads.end(), json), files.reads.end());
    }
    for (const std::string& path : files.reads) {
      EXPECT_EQ(path.find("/Images/"), std::string::npos) << "read " << path;
    }
    EXPECT_EQ(world.images.entryCount(), 0u);
  }
}

// A screenshot decoded when it was imported is still decoded after the save
// wrote it into the package, and so is the version its group draws (made
// meanwhile): the next render neither reads nor decodes it.
TEST(LazyImagesTest, AnImportedScreenshotIsNotReadAgainByTheNextRender) {
  Fixture f;
  testing::FaultyFileSystem files;
  testing::ToolWorld world;
  ToolContext context{files, world.programs, world.clock, world.drawing, world.work, nullptr};
  const std::string text =
      testing::resultText(testing::toolNamed("add_screen")
                              .run(Arguments(Json{{"project", f.location},
                                                  {"group", f.group(0)},
                                                  {"screenshot_path", (f.outside / "import.png").string()}}),
                                   context));
  const std::string screen = text.substr(text.rfind(' ') + 1);
  // Made while the package was saved: the version of the screenshot that the
  // group's size draws.
  EXPECT_EQ(world.images.entryCount(), 2u);
  files.reads.clear();
  const ToolResult preview = testing::toolNamed("render_preview")
                                 .run(Arguments(Json{{"project", f.location}, {"screen", screen}}), context);
  ASSERT_FALSE(preview.isError);
  for (const std::string& path : files.reads)
    EXPECT_EQ(path.find("/Images/"), std::string::npos) << "the render read " << path;
  EXPECT_EQ(world.images.entryCount(), 2u);  // the screenshot and its rounded version, once each
}

}  // namespace
}  // namespace panelora
