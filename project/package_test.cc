#include "project/package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "base/paths.h"
#include "folding_file_system.h"
#include "project/defaults.h"
#include "project/project_json.h"
#include "test_util.h"

namespace panelora {
namespace {

using testing::toolErrorMessage;

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Every entry under a folder (relative path -> bytes; folders with "/").
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).string();
    if (entry.is_directory()) {
      files[relative + "/"] = "";
    } else {
      files[relative] = readFile(entry.path());
    }
  }
  return files;
}

class PackageTest : public ::testing::Test {
 protected:
  PackageTest() : location_(dir_ / "Demo.panelora"), images_(fs::path(location_) / "Images") {}

  // A saved package with one image referenced by the first screen.
  ProjectPackage savedPackage() {
    ProjectPackage package;
    package.project.groups[0].screens[0].screenshotName = addImage(package, "shot bytes", "png");
    saveProject(files_, package, location_);
    return package;
  }
  std::string json() const { return readFile(fs::path(location_) / "project.json"); }

  RealFileSystem files_;
  TempDir dir_;
  std::string location_;
  fs::path images_;
};

TEST_F(PackageTest, SaveCreatesThePackageAndLoadReadsItBack) {
  ProjectPackage package = savedPackage();
  EXPECT_EQ(testing::folderEntries(location_), (std::set<std::string>{"Images", "project.json"}));
  EXPECT_EQ(testing::folderEntries(images_),
            (std::set<std::string>{*package.project.groups[0].screens[0].screenshotName}));
  EXPECT_EQ(json(), writeProjectJson(package.project));
  EXPECT_EQ(loadProject(files_, location_), package);
}

TEST_F(PackageTest, FilesAreWrittenWithMode0644AndNoTemporaryFilesRemain) {
  mode_t old = ::umask(022);
  ProjectPackage package = savedPackage();
  ::umask(old);
  struct stat info {};
  ASSERT_EQ(::stat((fs::path(location_) / "project.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat((images_ / *package.project.groups[0].screens[0].screenshotName).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  saveProject(files_, package, location_);
  EXPECT_EQ(testing::folderEntries(location_).size(), 2u);
  EXPECT_EQ(testing::folderEntries(images_).size(), 1u);
}

TEST_F(PackageTest, UnreadableProjectJsonMeansNoProject) {
  fs::create_directories(fs::path(location_) / "project.json");  // a folder, not a file
  EXPECT_EQ(toolErrorMessage([&] { loadProject(files_, location_); }),
            "No Panelora project at " + location_ + ". Create one with create_project.");
  EXPECT_EQ(toolErrorMessage([&] { loadProject(files_, dir_ / "Other.panelora"); }),
            "No Panelora project at " + (dir_ / "Other.panelora") + ". Create one with create_project.");
}

TEST_F(PackageTest, CorruptOrTruncatedProjectJsonCannotBeRead) {
  savedPackage();
  std::string good = json();
  for (const std::string& bytes :
       {good.substr(0, good.size() / 2), std::string("not json"), std::string("[1]"),
        std::string(R"({"groups": [{"kind": "Gradient"}]})")}) {
    writeFile(fs::path(location_) / "project.json", bytes);
    std::string message = toolErrorMessage([&] { loadProject(files_, location_); });
    EXPECT_TRUE(message.starts_with("Demo.panelora could not be read: ")) << message;
    EXPECT_GT(message.size(), std::string("Demo.panelora could not be read: ").size()) << message;
  }
  writeFile(fs::path(location_) / "project.json", R"({"groups": [{"kind": "Gradient"}]})");
  EXPECT_EQ(
      toolErrorMessage([&] { loadProject(files_, location_); }),
      "Demo.panelora could not be read: \"groups[0].kind\" must be one of screenshots, productPageHeader, "
      "searchResults, featureGraphic, not \"Gradient\".");
}

TEST_F(PackageTest, MissingImagesFolderLoadsEmptyAndIsCreatedBySave) {
  ProjectPackage package = savedPackage();
  fs::remove_all(images_);
  ProjectPackage loaded = loadProject(files_, location_);
  EXPECT_TRUE(loaded.images.empty());
  saveProject(files_, loaded, location_);  // the referenced image is gone; nothing to write for it
  EXPECT_TRUE(fs::is_directory(images_));
  EXPECT_TRUE(testing::folderEntries(images_).empty());
}

TEST_F(PackageTest, HiddenFilesAreLoadedAndKeptOtherUnreferencedEntriesRemoved) {
  ProjectPackage package = savedPackage();
  const std::string used = *package.project.groups[0].screens[0].screenshotName;
  writeFile(images_ / ".DS_Store", "hidden");
  writeFile(images_ / "OLD.png", "old");
  fs::create_directories(images_ / "Sub/Deeper");
  writeFile(images_ / "Sub/Deeper/file.png", "x");
  fs::create_directories(images_ / ".hiddenFolder");

  ProjectPackage loaded = loadProject(files_, location_);
  EXPECT_EQ(loaded.images.at(".DS_Store"), "hidden");
  EXPECT_EQ(loaded.images.at("OLD.png"), "old");
  EXPECT_FALSE(loaded.images.contains("Sub"));
  EXPECT_FALSE(loaded.images.contains(".hiddenFolder"));

  saveProject(files_, loaded, location_);
  EXPECT_EQ(testing::folderEntries(images_), (std::set<std::string>{".DS_Store", ".hiddenFolder", used}));
}

TEST_F(PackageTest, RemovingTheLastUseOfAnImageDeletesItsFile) {
  ProjectPackage package = savedPackage();
  std::string name = *package.project.groups[0].screens[0].screenshotName;
  package.project.groups[1].screens[0].background.imageName = name;  // used twice
  saveProject(files_, package, location_);
  package.project.groups[0].screens[0].screenshotName.reset();
  saveProject(files_, package, location_);
  EXPECT_TRUE(fs::exists(images_ / name));
  package.project.groups[1].screens.clear();
  saveProject(files_, package, location_);
  EXPECT_FALSE(fs::exists(images_ / name));
}

TEST_F(PackageTest, WritesOnlyReferencedNewImagesAndNeverRewritesOnes) {
  ProjectPackage package = savedPackage();
  const std::string used = *package.project.groups[0].screens[0].screenshotName;
  struct stat before {};
  ASSERT_EQ(::stat((images_ / used).c_str(), &before), 0);
  const auto modifiedBefore = fs::last_write_time(images_ / used);

  package.images[used] = "different bytes under an existing name";
  std::string unused = addImage(package, "never referenced", "png");
  package.project.groups[1].screens[0].screenshotName = "NOT-ANYWHERE.png";
  package.project.groups[0].screens[0].topText.text = "Changed caption";
  saveProject(files_, package, location_);

  struct stat after {};
  ASSERT_EQ(::stat((images_ / used).c_str(), &after), 0);
  EXPECT_EQ(readFile(images_ / used), "shot bytes");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(fs::last_write_time(images_ / used), modifiedBefore);
  EXPECT_EQ(testing::folderEntries(images_), (std::set<std::string>{used}));
  EXPECT_EQ(loadProject(files_, location_).project.groups[0].screens[0].topText.text, "Changed caption");
}

TEST_F(PackageTest, NamesThatLeaveTheImagesFolderAreNeverWritten) {
  ProjectPackage package = savedPackage();
  package.images["../escaped.png"] = "x";
  package.project.groups[1].screens[0].screenshotName = "../escaped.png";
  saveProject(files_, package, location_);
  EXPECT_FALSE(fs::exists(fs::path(location_) / "escaped.png"));
}

TEST_F(PackageTest, FailedImageWriteStopsBeforeProjectJson) {
  ProjectPackage package = savedPackage();
  std::string before = json();
  std::string tooLong(300, 'A');
  package.images[tooLong] = "bytes";
  package.project.groups[1].screens[0].screenshotName = tooLong;
  try {
    saveProject(files_, package, location_);
    ADD_FAILURE() << "save succeeded";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.errorNumber(), ENAMETOOLONG);
    EXPECT_TRUE(std::string(error.what()).starts_with("Could not write " + (images_ / tooLong).string()))
        << error.what();
  }
  EXPECT_EQ(json(), before);
}

TEST_F(PackageTest, UnlistableImagesFolder) {
  // A file where the Images folder should be: loading sees no images, saving
  // fails without writing anything.
  ProjectPackage package = savedPackage();
  fs::remove_all(images_);
  writeFile(images_, "not a folder");
  std::string before = json();
  ProjectPackage loaded = loadProject(files_, location_);
  EXPECT_TRUE(loaded.images.empty());
  loaded.project.groups[0].screens[0].topText.text = "Changed";
  try {
    saveProject(files_, loaded, location_);
    ADD_FAILURE() << "save succeeded";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.errorNumber(), ENOTDIR);
    EXPECT_EQ(std::string(error.what()), "Could not create the folder " + images_.string() + ": " +
                                             std::generic_category().message(ENOTDIR));
  }
  EXPECT_EQ(json(), before);
  EXPECT_EQ(readFile(images_), "not a folder");
}

// Another writer (the design app, a second server) saving between our load
// and our save: our save writes nothing and says so; its work stays.
TEST_F(PackageTest, ProjectChangedOnDiskSinceLoadIsNotOverwritten) {
  struct Case {
    const char* label;
    std::function<void(const fs::path& json)> otherWriter;
  };
  const std::vector<Case> cases{
      {"replaced by rename",
       [](const fs::path& json) {
         writeFile(json.parent_path() / "incoming", "{\"version\": 2, \"groups\": []}");
         fs::rename(json.parent_path() / "incoming", json);
       }},
      {"rewritten in place",
       [](const fs::path& json) {
         std::string bytes = readFile(json);
         bytes[bytes.find("Your headline here")] = 'J';  // same size, same inode
         std::FILE* file = std::fopen(json.c_str(), "r+");
         std::fwrite(bytes.data(), 1, bytes.size(), file);
         std::fclose(file);
       }},
      {"removed", [](const fs::path& json) { fs::remove(json); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(location_);
    savedPackage();
    ProjectPackage ours = loadProject(files_, location_);
    const fs::path jsonPath = fs::path(location_) / "project.json";
    c.otherWriter(jsonPath);
    writeFile(images_ / "THEIRS.png", "their new image");  // not referenced by our document
    const auto theirs = snapshot(location_);

    ours.project.groups[1].screens[0].screenshotName = addImage(ours, "our new image", "png");
    EXPECT_EQ(toolErrorMessage([&] { saveProject(files_, ours, location_); }),
              "Demo.panelora changed on disk since it was read; nothing was saved. Repeat the call.");
    EXPECT_EQ(snapshot(location_), theirs);
  }
}

// The document replaced while our save is writing, after the first check: the
// check right before the rename still catches it.
TEST_F(PackageTest, ProjectChangedDuringTheSaveIsNotOverwritten) {
  class ChangingFileSystem : public RealFileSystem {
   public:
    std::string json;
    std::unique_ptr<WritableFile> createFile(const std::string& path) override {
      if (path.find("/.project.json.") != std::string::npos)
        writeFile(json, "{\"version\": 2, \"groups\": []}");
      return RealFileSystem::createFile(path);
    }
  } files;
  files.json = location_ + "/project.json";
  savedPackage();
  ProjectPackage ours = loadProject(files, location_);
  ours.project.groups[0].name = "Ours";
  EXPECT_EQ(toolErrorMessage([&] { saveProject(files, ours, location_); }),
            "Demo.panelora changed on disk since it was read; nothing was saved. Repeat the call.");
  EXPECT_EQ(json(), "{\"version\": 2, \"groups\": []}");
  EXPECT_EQ(testing::folderEntries(location_),
            (std::set<std::string>{"Images", "project.json"}));  // no temporary left
}

// Where the file system folds letter case or Unicode normalisation, a name
// the project uses opens a file listed under another spelling: that file is
// the image, and saves keep it. Where it does not, that file is another one,
// unused, and goes like any other.
TEST_F(PackageTest, AnImageFoundUnderAnotherSpellingLoadsAndStaysWhereTheFileSystemFolds) {
  struct Case {
    std::string used, stored;
  };
  for (const Case& c : {Case{"Shot.png", "shot.png"}, Case{"Caf\u00e9.png", "Cafe\u0301.png"},
                        Case{"Cafe\u0301.png", "Caf\u00e9.png"}}) {
    testing::FoldingFileSystem folding;
    ProjectPackage package;
    package.project.groups[0].screens[0].screenshotName = c.used;
    saveProject(folding, package, location_);
    writeFile(images_ / c.stored, "shot bytes");
    writeFile(images_ / "unused.png", "unused");

    ProjectPackage loaded = loadProject(folding, location_);
    ASSERT_TRUE(loaded.images.contains(c.used)) << c.used;
    EXPECT_EQ(*loaded.images.at(c.used).bytes(), "shot bytes");
    saveProject(folding, loaded, location_);
    EXPECT_EQ(testing::folderEntries(images_), (std::set<std::string>{c.stored}));
    saveProject(folding, loadProject(folding, location_), location_);
    EXPECT_EQ(readFile(images_ / c.stored), "shot bytes");

#if defined(__linux__)
    ProjectPackage apart = loadProject(files_, location_);
    EXPECT_FALSE(apart.images.contains(c.used));
    saveProject(files_, apart, location_);
    EXPECT_TRUE(testing::folderEntries(images_).empty());
#endif
  }
}

// Removing what the document no longer references takes only entries that
// were there when the package was loaded, still the same entries.
TEST_F(PackageTest, SaveDeletesOnlyUnreferencedEntriesThatWereThereAtLoad) {
  ProjectPackage package = savedPackage();
  const std::string used = *package.project.groups[0].screens[0].screenshotName;
  writeFile(images_ / "KNOWN.png", "known at load");
  writeFile(images_ / "SWAPPED.png", "replaced after load");
  ProjectPackage loaded = loadProject(files_, location_);
  writeFile(images_ / "ADDED.png", "added after load");
  fs::remove(images_ / "SWAPPED.png");
  writeFile(images_ / "SWAPPED.png", "a new file under the old name");

  saveProject(files_, loaded, location_);
  EXPECT_EQ(testing::folderEntries(images_), (std::set<std::string>{used, "ADDED.png", "SWAPPED.png"}));
  EXPECT_EQ(readFile(images_ / "SWAPPED.png"), "a new file under the old name");
}

TEST_F(PackageTest, StaleTemporariesOfOurNamingAreRemovedFreshOnesAndOtherHiddenFilesStay) {
  ProjectPackage package = savedPackage();
  const auto twoDaysAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
  auto put = [&](const fs::path& path, bool stale) {
    writeFile(path, "several megabytes, once");
    if (stale) fs::last_write_time(path, twoDaysAgo);
  };
  const fs::path root(location_);
  put(root / ".project.json.a1b2c3.tmp", true);
  put(root / ".project.json.d4e5f6.tmp", false);  // a save in flight
  put(images_ / ".SHOT.png.0z9y8x.tmp", true);
  put(images_ / ".SHOT.png.7w6v5u.tmp", false);
  put(images_ / ".DS_Store", true);
  put(images_ / ".notes.tmp", true);                      // not our naming
  put(images_ / ".SHOT.png.ABCDEF.tmp", true);            // not our naming (capitals)
  fs::create_directories(images_ / ".cache.q1w2e3.tmp");  // ours would be a file
  fs::last_write_time(images_ / ".cache.q1w2e3.tmp", twoDaysAgo);

  ProjectPackage loaded = loadProject(files_, location_);
  saveProject(files_, loaded, location_);
  EXPECT_EQ(testing::folderEntries(root),
            (std::set<std::string>{"Images", "project.json", ".project.json.d4e5f6.tmp"}));
  EXPECT_EQ(
      testing::folderEntries(images_),
      (std::set<std::string>{*package.project.groups[0].screens[0].screenshotName, ".SHOT.png.7w6v5u.tmp",
                             ".DS_Store", ".notes.tmp", ".SHOT.png.ABCDEF.tmp"}));
}

TEST_F(PackageTest, LoadingListsImagesAndReadsThemOnlyWhenAsked) {
  class CountingFileSystem : public RealFileSystem {
   public:
    std::vector<std::string> reads;
    std::optional<std::string> readFile(const std::string& path) override {
      reads.push_back(lastPathComponent(path));
      return RealFileSystem::readFile(path);
    }
  } files;
  ProjectPackage package = savedPackage();
  const std::string used = *package.project.groups[0].screens[0].screenshotName;
  writeFile(images_ / "UNUSED.bin", std::string(1 << 20, 'x'));
  writeFile(images_ / ".hidden", "hidden");

  ProjectPackage loaded = loadProject(files, location_);
  EXPECT_EQ(files.reads, (std::vector<std::string>{"project.json"}));
  EXPECT_EQ(loaded.images.at("UNUSED.bin").size(), 1u << 20);
  EXPECT_EQ(*loaded.images.at(used).bytes(), "shot bytes");
  ProjectPackage copy = loaded;  // copies share what was read
  EXPECT_EQ(*copy.images.at(used).bytes(), "shot bytes");
  EXPECT_EQ(files.reads, (std::vector<std::string>{"project.json", used}));
}

}  // namespace
}  // namespace panelora
