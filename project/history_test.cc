#include "project/history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/error.h"
#include "project/package.h"
#include "test_util.h"

namespace panelora::history_test {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A package whose first screen gets a new 1000-byte screenshot with every
// change, saved as withProject saves: recording the change right before
// project.json is replaced.
class HistoryTest : public ::testing::Test {
 protected:
  HistoryTest() : location_(dir_ / "Demo.panelora") {
    ProjectPackage package;
    package.project.groups[0].screens[0].screenshotName = addImage(package, std::string(1000, 'a'), "png");
    saveProject(files_, package, location_);
  }

  // Gives the first screen a new screenshot; returns the old one's name.
  std::string replaceScreenshot(const HistoryBounds& bounds = {}) {
    ProjectPackage package = loadProject(files_, location_);
    const std::set<std::string> before = referencedImageNames(package.project);
    std::optional<std::string>& shot = package.project.groups[0].screens[0].screenshotName;
    const std::string old = *shot;
    shot = addImage(package, std::string(1000, char('b' + changes_++ % 20)), "png");
    saveProject(files_, package, location_, [&](const std::string& json) {
      History history = readHistory(files_, location_);
      recordChange(files_, location_, history,
                   HistoryChange{"update_screen", "2025-03-14 14:05:12", package.origin->jsonBytes, before,
                                 json, referencedImageNames(package.project)},
                   bounds);
    });
    return old;
  }

  std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(location_) / folder))
      names.insert(entry.path().filename().string());
    return names;
  }

  RealFileSystem files_;
  TempDir dir_;
  std::string location_;
  int changes_ = 0;
};

TEST_F(HistoryTest, BoundsDropTheOldestStepsAndTheImagesOnlyTheyNeeded) {
  struct Case {
    HistoryBounds bounds;
    std::size_t steps;
  };
  const Case cases[] = {
      {{.steps = 5, .imageBytes = 1'000'000}, 5},
      {{.steps = 30, .imageBytes = 2500}, 2},  // two held images of 1000 bytes fit
      {{.steps = 30, .imageBytes = 500}, 1},   // the newest step always stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    fs::remove_all(fs::path(location_) / ".history");
    std::vector<std::string> replaced;
    for (int i = 0; i < 8; ++i) replaced.push_back(replaceScreenshot(c.bounds));

    const History history = readHistory(files_, location_);
    ASSERT_EQ(history.steps.size(), c.steps);
    std::set<std::string> stepFiles{"index-a.json", "index-b.json", "images"};
    std::map<std::string, std::uint64_t> held;
    for (std::size_t i = 0; i < c.steps; ++i) {
      const HistoryStep& step = history.steps[i];
      EXPECT_EQ(step.images, std::set<std::string>{replaced[8 - c.steps + i]});
      EXPECT_TRUE(readStepDocument(files_, location_, step).has_value());
      stepFiles.insert(std::to_string(step.number) + ".json");
      held[replaced[8 - c.steps + i]] = 1000;
    }
    EXPECT_EQ(entries(".history"), stepFiles);
    EXPECT_EQ(history.held, held);
    std::set<std::string> heldNames;
    for (const auto& [name, size] : held) heldNames.insert(name);
    EXPECT_EQ(entries(".history/images"), heldNames);
    for (const std::string& name : heldNames)  // the replaced screenshot, gone from Images, whole here
      EXPECT_EQ(testing::readFile(heldImagePath(location_, name)).size(), 1000u);
  }
}

TEST_F(HistoryTest, AHeldImageSharesTheFileItWasTakenFrom) {
  const fs::path image = fs::path(location_) / "Images" /
                         *loadProject(files_, location_).project.groups[0].screens[0].screenshotName;
  const auto inode = [](const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
  };
  const auto before = inode(image);
  const std::string name = replaceScreenshot();
  EXPECT_FALSE(fs::exists(image));
  EXPECT_EQ(inode(heldImagePath(location_, name)), before);
}

// A copy of the index as the history writes it: a header with a sequence
// number and the fingerprint of the JSON after it.
std::string indexCopy(std::uint64_t sequence, const std::string& json) {
  return "panelora-history " + std::to_string(sequence) + " " + documentFingerprint(json) + "\n" + json;
}

TEST_F(HistoryTest, ADamagedIndexReadsEmptyAndTheNextChangeClearsWhatItNamed) {
  replaceScreenshot();
  replaceScreenshot();
  const fs::path folder = historyFolder(location_);
  const std::string whole = testing::readFile(folder / "index-b.json");
  for (const std::string& damage :
       {std::string(), std::string("{"), whole.substr(0, whole.size() / 2),
        indexCopy(9, "format 2\nnext 3\nstep 1\n"),
        indexCopy(9, "format 2\nnext 2\nheld 4 ../../outside.png\n"),
        indexCopy(
            9, "format 2\nnext 2\nstep 2 a b update_screen 2025-03-14%2014:05:12\n"),  // numbered past next
        indexCopy(9, "format 2\nnext 2\nheld 4 a%2\n"), indexCopy(9, "format 2\nnext 2\nheld -4 a.png\n"),
        indexCopy(9, "format 2\nnext 2\nheld 4 a.png"),  // a line not ended
        indexCopy(9, R"({"format":1,"next":1,"steps":[],"held":{}})"), indexCopy(9, "format 1\nnext 1\n")}) {
    SCOPED_TRACE(damage);
    testing::writeFile(folder / "index-a.json", damage);
    testing::writeFile(folder / "index-b.json", damage);
    EXPECT_EQ(readHistory(files_, location_), History{});
  }
  testing::writeFile(fs::path(historyFolder(location_)) / "images" / "stray.png", "left by a crash");
  fs::remove(folder / "index-b.json");
  replaceScreenshot();
  const History history = readHistory(files_, location_);
  ASSERT_EQ(history.steps.size(), 1u);
  EXPECT_EQ(entries(".history"), (std::set<std::string>{"index-a.json", "images", "1.json"}));
  ASSERT_EQ(history.held.size(), 1u);
  EXPECT_EQ(entries(".history/images"), std::set<std::string>{history.held.begin()->first});
}

// The index keeps any plain file name, and any tool and time text.
TEST_F(HistoryTest, TheIndexKeepsAwkwardNamesAndTexts) {
  History history;
  history.nextNumber = 12;
  HistoryStep first{3,     "",      "2025-03-14 14:05:12",
                    "0-0", "7-abc", {"shot one.png", "100%.png", "line\nbreak.png"}};
  HistoryStep second{
      11, "update screen\t%20", "", "7-abc", "9-def", {"\u00e9t\u00e9 \U0001F600.png", "shot one.png"}};
  history.steps = {first, second};
  for (const auto& step : history.steps)
    for (const std::string& name : step.images) history.held[name] = name.size() * 1000;
  writeHistory(files_, location_, history, {});
  const History read = readHistory(files_, location_);
  EXPECT_EQ(read, history);
  EXPECT_EQ(read.sequence, 1u);
}

// Each write of the index goes into the older of its two copies, in place:
// one cut short or spoilt leaves the other, the index before that write.
TEST_F(HistoryTest, AnIndexWriteCutShortLeavesTheIndexAsItWasBefore) {
  const fs::path folder = historyFolder(location_);
  std::vector<History> after;  // the history after each change
  for (int i = 0; i < 4; ++i) {
    replaceScreenshot();
    after.push_back(readHistory(files_, location_));
  }
  // Four writes: a, b, a, b; b is the newest.
  EXPECT_EQ(after[3].copyRead, 1);
  EXPECT_EQ(after[3].sequence, 4u);
  const std::string newest = testing::readFile(folder / "index-b.json");
  std::string spoilt = newest;
  spoilt[spoilt.size() / 2] ^= 0x20;
  for (const std::string& damage : {newest.substr(0, newest.size() - 10), spoilt, std::string()}) {
    testing::writeFile(folder / "index-b.json", damage);
    EXPECT_EQ(readHistory(files_, location_), after[2]);
  }
  // The next write goes into the spoilt copy, and the history goes on from
  // the one it read.
  replaceScreenshot();
  const History history = readHistory(files_, location_);
  EXPECT_EQ(history.copyRead, 1);
  ASSERT_EQ(history.steps.size(), 4u);
  EXPECT_EQ(history.steps[2], after[2].steps[2]);
  // A copy that is a second name of another file is replaced, not written into.
  const fs::path outside = dir_.path() / "outside.txt";
  testing::writeFile(outside, "someone's file");
  fs::remove(folder / "index-a.json");
  fs::create_hard_link(outside, folder / "index-a.json");
  replaceScreenshot();
  EXPECT_EQ(testing::readFile(outside), "someone's file");
  EXPECT_EQ(readHistory(files_, location_).steps.size(), 5u);
}

TEST_F(HistoryTest, AHistoryFolderThatIsALinkIsRefusedAndNothingIsWrittenThrough) {
  const fs::path outside = dir_.path() / "Outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, historyFolder(location_));
  EXPECT_EQ(readHistory(files_, location_), History{});
  EXPECT_EQ(testing::toolErrorMessage([&] { replaceScreenshot(); }),
            "Demo.panelora: .history is not a folder; Panelora keeps its undo history there and does not "
            "follow links.");
  EXPECT_TRUE(fs::is_empty(outside));
}

// Steps that undo takes, given the fingerprint of the document on disk.
TEST(UndoableStepsTest, FollowsTheChainOfWrittenDocuments) {
  auto step = [](const char* before, const char* after) {
    HistoryStep made;
    made.before = before;
    made.after = after;
    return made;
  };
  History history;
  history.steps = {step("A", "B"), step("B", "C"), step("C", "D")};
  History phantom = history;  // a step written for a save that never happened
  phantom.steps.push_back(step("D", "E"));
  History broken = history;  // another program saved X over C, then a change made Y of it
  broken.steps.push_back(step("X", "Y"));
  struct Case {
    const char* label;
    const History& history;
    const char* current;
    std::vector<std::size_t> steps;
    bool changedOutside;
  };
  const Case cases[] = {
      {"all three", history, "D", {2, 1, 0}, false},
      {"after an undo the index does not show", history, "C", {1, 0}, false},
      {"a save that never happened", phantom, "D", {2, 1, 0}, false},
      {"saved by another program", history, "Z", {}, true},
      {"a change after another program's save", broken, "Y", {3}, true},
      {"nothing recorded", History{}, "A", {}, false},
  };
  for (const Case& c : cases) {
    bool changedOutside = !c.changedOutside;
    EXPECT_EQ(undoableSteps(c.history, c.current, changedOutside), c.steps) << c.label;
    EXPECT_EQ(changedOutside, c.changedOutside) << c.label;
  }
}

TEST(DocumentFingerprintTest, TellsDocumentsApartBySizeAndBytes) {
  EXPECT_EQ(documentFingerprint("abc"), documentFingerprint(std::string("abc")));
  EXPECT_NE(documentFingerprint("abc"), documentFingerprint("abd"));
  EXPECT_NE(documentFingerprint(""), documentFingerprint(std::string(1, '\0')));
  EXPECT_EQ(documentFingerprint("").substr(0, 2), "0-");
}

}  // namespace
}  // namespace panelora::history_test
