#include "base/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "base/error.h"
#include "base/paths.h"
#include "faulty_file_system.h"
#include "folding_file_system.h"
#include "test_util.h"

namespace panelora {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// The real file system started in a given folder, with a given home.
class StartedInFileSystem : public RealFileSystem {
 public:
  StartedInFileSystem(std::string current, std::string home)
      : current_(std::move(current)), home_(std::move(home)) {}
  std::string currentFolder() override { return current_; }
  std::string homeFolder() override { return home_; }

 private:
  std::string current_, home_;
};

TEST(ResolvePathTest, RelativePathsAreRefusedWhenStartedInTheRootFolder) {
  StartedInFileSystem root("/", "/home/someone");
  for (const char* relative :
       {"Demo", "Designs/Demo.panelora", "./Demo", "../Demo", "~no-such-user-here/a"}) {
    try {
      resolvePath(root, relative);
      ADD_FAILURE() << relative << " was resolved";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.message(),
                "The path \"" + std::string(relative) +
                    "\" is relative, and the server was started in the root folder \"/\" (as "
                    "desktop MCP hosts start it), so it cannot tell which folder is meant. Give "
                    "an absolute path, or one that starts with ~ (the home folder).");
    }
  }
  EXPECT_EQ(resolvePath(root, "/tmp/Demo"), "/tmp/Demo");
  EXPECT_EQ(resolvePath(root, "~/Designs/Demo"), "/home/someone/Designs/Demo");
  // Without a home folder "~" stays relative.
  StartedInFileSystem homeless("/", "");
  EXPECT_THROW(resolvePath(homeless, "~/Demo"), ToolError);

  // Anywhere else relative paths lead into the current folder.
  StartedInFileSystem elsewhere("/work/designs", "/home/someone");
  EXPECT_EQ(resolvePath(elsewhere, "Demo"), "/work/designs/Demo");
  EXPECT_EQ(resolvePath(elsewhere, "../Demo"), "/work/Demo");
}

TEST(WriteFileAtomicallyTest, ReplacesTheTargetAndCleansUpOnFailure) {
  RealFileSystem files;
  TempDir dir;
  std::string target = dir / "file.txt";
  writeFileAtomically(files, target, "first");
  writeFileAtomically(files, target, "second, longer");
  EXPECT_EQ(readFile(target), "second, longer");
  writeFileAtomically(files, target, "");
  EXPECT_EQ(readFile(target), "");
  EXPECT_EQ(testing::folderEntries(dir.path()), (std::set<std::string>{"file.txt"}));

  try {
    writeFileAtomically(files, dir / "missing/file.txt", "x");
    ADD_FAILURE() << "write succeeded";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.errorNumber(), ENOENT);
    EXPECT_EQ(error.message(),
              "Could not write " + (dir / "missing/file.txt") + ": No such file or directory");
  }
  // A folder in the way: the rename fails and the temporary file is removed.
  fs::create_directories(dir.path() / "folder/inside");
  EXPECT_THROW(writeFileAtomically(files, dir / "folder", "x"), ToolError);
  EXPECT_EQ(testing::folderEntries(dir.path()), (std::set<std::string>{"file.txt", "folder"}));
}
// Only a durable write pays for flushing: the file before the rename, the
// folder after it.
TEST(WriteFileAtomicallyTest, FlushesOnlyWhenAskedToBeDurable) {
  TempDir dir;
  const std::string target = dir / "file.txt";
  testing::FaultyFileSystem durable;
  writeFileAtomically(durable, target, "kept through a power cut");
  ASSERT_EQ(durable.syncs.size(), 2u);
  EXPECT_TRUE(isTemporaryName(lastPathComponent(durable.syncs[0]), "file.txt")) << durable.syncs[0];
  EXPECT_EQ(durable.syncs[1], dir.path().string());

  testing::FaultyFileSystem unflushed;
  writeFileAtomically(unflushed, target, "made again if lost", Durability::unflushed);
  EXPECT_TRUE(unflushed.syncs.empty());
  EXPECT_EQ(readFile(target), "made again if lost");
  EXPECT_EQ(testing::folderEntries(dir.path()), (std::set<std::string>{"file.txt"}));
}

// Writing a file again in place: its bytes replaced and cut to the new
// length, and never through a link or into a file with other names.
TEST(RewriteFileTest, ReplacesTheBytesInPlaceAndNeverWritesThroughAnotherName) {
  RealFileSystem files;
  TempDir dir;
  auto rewrite = [&](const std::string& path, std::string_view bytes) {
    std::unique_ptr<WritableFile> file = files.rewriteFile(path);
    file->append(bytes);
    file->close();
  };
  const std::string slot = dir / "slot";
  rewrite(slot, "a first, long text");
  EXPECT_EQ(readFile(slot), "a first, long text");
  const FileInfo first = files.fileInfo(slot, /*followLinks=*/false);
  rewrite(slot, "short");
  EXPECT_EQ(readFile(slot), "short");
  EXPECT_EQ(files.fileInfo(slot, /*followLinks=*/false).inode, first.inode);  // the same file

  writeFile(dir / "other.txt", "someone's file");
  fs::create_symlink(dir / "other.txt", dir / "link");
  fs::create_hard_link(dir / "other.txt", dir / "second-name");
  fs::create_directory(dir / "folder");
  const struct {
    const char* name;
    int error;
  } refused[] = {{"link", ELOOP}, {"second-name", EMLINK}, {"folder", EISDIR}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    try {
      rewrite(dir / c.name, "overwritten");
      ADD_FAILURE() << "written";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.errorNumber(), c.error);
    }
  }
  EXPECT_EQ(readFile(dir / "other.txt"), "someone's file");
}

TEST(NameFoldingTest, TheProbeFindsWhatTheFileSystemFoldsAndLeavesNothing) {
  TempDir dir;
#if defined(__linux__)
  // Linux's own file systems (ext4, tmpfs) keep every spelling apart.
  RealFileSystem real;
  EXPECT_EQ(nameFolding(real, dir.path().string()), NameFolding{});
  if (real.fileInfo("/dev/shm", /*followLinks=*/true).type == FileInfo::Type::folder) {
    EXPECT_EQ(nameFolding(real, "/dev/shm"), NameFolding{});
  }
  EXPECT_TRUE(testing::folderEntries(dir.path()).empty());
#endif
  for (bool letterCase : {false, true}) {
    for (bool normalization : {false, true}) {
      testing::FoldingFileSystem files(letterCase, normalization);
      const NameFolding expected{.letterCase = letterCase, .normalization = normalization};
      EXPECT_EQ(nameFolding(files, dir.path().string()), expected);
      // A folder not made yet is asked of its nearest existing parent, and stays unmade.
      EXPECT_EQ(nameFolding(files, dir / "not/yet"), expected);
      EXPECT_TRUE(testing::folderEntries(dir.path()).empty());
    }
  }
}

TEST(FoldedNameTest, NamesAreOneWhereTheirFoldedNamesAreEqual) {
  const NameFolding none, letterCase{.letterCase = true}, normalization{.normalization = true},
      both{.letterCase = true, .normalization = true};
  struct Case {
    std::string a, b;
    bool byLetterCase, byNormalization, byBoth;
  };
  for (const Case& c : {
           Case{"Shot.png", "shot.png", true, false, true},
           Case{"Caf\u00e9", "Cafe\u0301", false, true, true},   // composed, decomposed
           Case{"\u00c9cran", "\u00e9cran", true, false, true},  // composed, both
           Case{"\u00c9cran", "e\u0301cran", false, false, true},
           Case{"\u03a3\u039f\u03a6\u0399\u0391", "\u03c3\u03bf\u03c6\u03b9\u03b1", true, false, true},
           Case{"Stra\u00dfe", "STRASSE", false, false, false},  // one character for one
           Case{"Dark", "Dunkel", false, false, false},
           Case{"A\xff.png", "a\xff.png", true, false, true},  // not UTF-8: ASCII letters only
           Case{"\xc3\x89\xff", "\xc3\xa9\xff", false, false, false},
       }) {
    EXPECT_EQ(foldedName(c.a, none) == foldedName(c.b, none), c.a == c.b) << c.a;
    EXPECT_EQ(foldedName(c.a, letterCase) == foldedName(c.b, letterCase), c.byLetterCase) << c.a;
    EXPECT_EQ(foldedName(c.a, normalization) == foldedName(c.b, normalization), c.byNormalization) << c.a;
    EXPECT_EQ(foldedName(c.a, both) == foldedName(c.b, both), c.byBoth) << c.a;
  }
}

TEST(ReadWholeFileTest, RegularFilesOnly) {
  RealFileSystem files;
  TempDir dir;
  std::string bytes(200000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  writeFile(dir.path() / "data", bytes);
  EXPECT_EQ(files.readFile(dir / "data"), bytes);
  EXPECT_FALSE(files.readFile(dir / "missing"));
  EXPECT_FALSE(files.readFile(dir.path().string()));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_FALSE(files.readFile(dir / "fifo"));  // must not block
}
TEST(CreateFoldersTest, MakesParentsAndAcceptsExistingFolders) {
  RealFileSystem files;
  TempDir dir;
  createFolders(files, dir / "a/b/c");
  createFolders(files, dir / "a/b/c");
  createFolders(files, dir / "a//b/");
  EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
  writeFile(dir.path() / "file", "x");
  EXPECT_THROW(createFolders(files, dir / "file/sub"), ToolError);
}
}  // namespace
}  // namespace panelora
