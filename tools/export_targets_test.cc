#include "tools/export_targets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "faulty_file_system.h"
#include "folding_file_system.h"
#include "project/defaults.h"
#include "project/package.h"
#include "test_util.h"
#include "tool_harness.h"

namespace panelora {
namespace {

namespace fs = std::filesystem;

class ExportDiskTest : public ::testing::Test {
 protected:
  // Saves MyApp.panelora with one iOS group of one screen per name.
  void saveGroups(const std::vector<std::string>& names) {
    ProjectPackage package;
    package.project.groups.clear();
    ids.clear();
    for (const std::string& name : names) {
      ScreenGroup group = newGroup(Platform::iOS, GroupKind::screenshots);
      group.name = name;
      group.canvasWidth = 120;
      group.canvasHeight = 260;
      package.project.groups.push_back(group);
      ids.push_back(group.id.text());
    }
    saveProject(real, package, project);
  }
  // Runs export on `files` as the session would.
  ToolResult exportOn(FileSystem& files, const Json& arguments) {
    testing::ToolWorld& world = testing::sharedWorld();
    ToolContext context{files, world.programs, world.clock, world.drawing, world.work, nullptr};
    return testing::toolNamed("export").run(Arguments(arguments), context);
  }
  std::string refusal(const std::string& first, const std::string& second, const char* place = "folder") {
    return "The groups \"" + first + "\" (" + ids[0] + ") and \"" + second + "\" (" + ids[1] +
           ") would be exported to the same " + place +
           " on this disk; rename one of them with update_group.";
  }

  RealFileSystem real;
  testing::TempDir temp;
  std::string project = temp / "MyApp.panelora";
  std::string out = temp / "out";
  std::vector<std::string> ids;
};

// Subfolders spelt apart only by letter case or normalisation are one folder
// on a disk that folds them: refused before anything is written (the folder
// made, a probe left). A disk that keeps them apart gets both, as ever.
TEST_F(ExportDiskTest, GroupsWhoseFoldersAreOneOnTheDiskAreRefused) {
  struct Case {
    std::string first, second;
    bool folderExists;
  };
  for (const Case& c : {Case{"Dark", "dark", false}, Case{"Caf\u00e9", "Cafe\u0301", true},
                        Case{"\u00c9t\u00e9", "e\u0301t\u00e9", false}}) {
    SCOPED_TRACE(c.first);
    saveGroups({c.first, c.second});
    if (c.folderExists) fs::create_directories(out);
    const auto before = testing::snapshotFiles(temp.path());
    testing::FoldingFileSystem folding;
    EXPECT_EQ(testing::toolErrorMessage([&] {
                exportOn(folding, {{"project", project}, {"folder", out}});
              }),
              refusal(c.first, c.second));
    EXPECT_EQ(testing::snapshotFiles(temp.path()), before);

#if defined(__linux__)
    ToolResult result = exportOn(real, {{"project", project}, {"folder", out}});
    ASSERT_FALSE(result.isError) << testing::resultText(result);
    EXPECT_EQ(result.structuredContent->at("files"),
              Json({"iOS - " + c.first + "/MyApp_iOS_" + c.first + "_120x260_01.png",
                    "iOS - " + c.second + "/MyApp_iOS_" + c.second + "_120x260_01.png"}));
    EXPECT_EQ(testing::folderEntries(out), (std::set<std::string>{"iOS - " + c.first, "iOS - " + c.second}));
#endif
    fs::remove_all(out);
  }
}

// One group chosen twice is written twice, as asked, on a folding disk too.
TEST_F(ExportDiskTest, AGroupChosenTwiceIsWrittenTwice) {
  saveGroups({"Dark", "DARK"});
  for (bool foldingDisk : {true, false}) {
    SCOPED_TRACE(foldingDisk);
    testing::FoldingFileSystem folding;
    FileSystem& files = foldingDisk ? static_cast<FileSystem&>(folding) : real;
    ToolResult result =
        exportOn(files, {{"project", project}, {"folder", out}, {"groups", {ids[0], ids[0]}}});
    ASSERT_FALSE(result.isError) << testing::resultText(result);
    const std::string file = "iOS - Dark/MyApp_iOS_Dark_120x260_01.png";
    EXPECT_EQ(result.structuredContent->at("files"), Json({file, file}));
    EXPECT_FALSE(result.structuredContent->contains("removed"));
    EXPECT_EQ(testing::snapshotFiles(out).size(), 2u);  // the folder and the file, no probe
    fs::remove_all(out);
  }
}

// Two groups of one platform, name and size would write the same files on
// every disk: refused before anything is written, naming both. Sharing a
// folder with different file names (another size) is fine.
TEST_F(ExportDiskTest, TwoGroupsWritingTheSameFilesAreRefused) {
  saveGroups({"Dark", "Dark", "Dark"});
  ProjectPackage package = loadProject(real, project);
  package.project.groups[2].canvasWidth = 130;
  saveProject(real, package, project);
  fs::create_directories(out);
  testing::writeFile(fs::path(out) / "notes.txt", "mine");
  const auto before = testing::snapshotFiles(temp.path());
  for (bool foldingDisk : {false, true}) {
    testing::FoldingFileSystem folding;
    FileSystem& files = foldingDisk ? static_cast<FileSystem&>(folding) : real;
    EXPECT_EQ(
        testing::toolErrorMessage([&] {
          exportOn(files, {{"project", project}, {"folder", out}, {"groups", {ids[0], ids[2], ids[1]}}});
        }),
        "The groups \"Dark\" (" + ids[0] + ") and \"Dark\" (" + ids[1] +
            ") would be exported to the same files; rename one of them with update_group.");
    EXPECT_EQ(testing::snapshotFiles(temp.path()), before);
  }

  ToolResult result = exportOn(real, {{"project", project}, {"folder", out}, {"groups", {ids[0], ids[2]}}});
  ASSERT_FALSE(result.isError) << testing::resultText(result);
  EXPECT_EQ(result.structuredContent->at("files"),
            Json({"iOS - Dark/MyApp_iOS_Dark_120x260_01.png", "iOS - Dark/MyApp_iOS_Dark_130x260_01.png"}));
}

// Files are compared as folders are, within what is one folder.
TEST_F(ExportDiskTest, FilesOfTwoGroupsThatAreOneOnTheDiskAreRefused) {
  saveGroups({"Dark", "dark"});
  ProjectPackage package = loadProject(real, project);
  const ScreenGroup& first = package.project.groups[0];
  const ScreenGroup& second = package.project.groups[1];
  const std::vector<ExportTarget> targets{{&first, "Shared", "Dark_01.png"},
                                          {&second, "Shared", "dark_01.png"}};
  testing::FoldingFileSystem folding;
  EXPECT_EQ(testing::toolErrorMessage([&] { refuseTargetsFoldedTogether(folding, out, targets); }),
            refusal("Dark", "dark", "file"));
  testing::FoldingFileSystem normalizationOnly(/*letterCase=*/false, /*normalization=*/true);
  EXPECT_EQ(testing::toolErrorMessage([&] { refuseTargetsFoldedTogether(normalizationOnly, out, targets); }),
            "<no ToolError>");
  EXPECT_FALSE(fs::exists(out));
}

// Exports can be made again: written atomically, but nothing flushed (the
// package they come from is).
TEST_F(ExportDiskTest, ExportedFilesAreNotFlushed) {
  testing::FaultyFileSystem files;
  saveGroups({"Dark", "Light"});
  ToolResult result = exportOn(files, {{"project", project}, {"folder", out}});
  ASSERT_FALSE(result.isError) << testing::resultText(result);
  EXPECT_EQ(result.structuredContent->at("files").size(), 2u);
  EXPECT_TRUE(files.syncs.empty()) << files.syncs.front();
  saveProject(files, loadProject(files, project), project);
  EXPECT_FALSE(files.syncs.empty());
}

}  // namespace
}  // namespace panelora
