#include "base/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>

#include <cstdlib>
#include <filesystem>

namespace panelora {
namespace {

namespace fs = std::filesystem;

std::string cwd() { return fs::current_path().string(); }

TEST(ResolvePathTest, StandardisesTextually) {
  fs::path parent = fs::current_path().parent_path();
  struct Case {
    std::string text;
    std::string resolved;
  };
  const Case cases[] = {
      {"/a/b/../c/./d/", "/a/c/d"},
      {"//a//b", "/a/b"},
      {"/../x", "/x"},
      {"/", "/"},
      {"Demo", cwd() + "/Demo"},
      {"./x/../Demo.panelora", cwd() + "/Demo.panelora"},
      {"a/../../b", (parent == "/" ? std::string() : parent.string()) + "/b"},
      {"", cwd()},
  };
  for (const Case& c : cases) EXPECT_EQ(resolvePath(c.text, "/home/someone", cwd()), c.resolved) << c.text;
}
TEST(ResolvePathTest, ExpandsTildes) {
  EXPECT_EQ(resolvePath("~", "/home/someone", cwd()), "/home/someone");
  EXPECT_EQ(resolvePath("~/", "/home/someone", cwd()), "/home/someone");
  EXPECT_EQ(resolvePath("~/Designs/../Demo", "/home/someone", cwd()), "/home/someone/Demo");
  EXPECT_EQ(resolvePath("/x/~/y", "/home/someone", cwd()), "/x/~/y");

  passwd* root = ::getpwnam("root");
  ASSERT_NE(root, nullptr);
  std::string rootHome = root->pw_dir;
  EXPECT_EQ(resolvePath("~root/Designs", "/home/someone", cwd()),
            resolvePath(rootHome + "/Designs", "/home/someone", cwd()));
  // An unknown user leaves the text alone; it is then relative.
  EXPECT_EQ(resolvePath("~no-such-user-here/a", "/home/someone", cwd()), cwd() + "/~no-such-user-here/a");
}
TEST(LastPathComponentTest, Table) {
  EXPECT_EQ(lastPathComponent("/a/b/Demo.panelora"), "Demo.panelora");
  EXPECT_EQ(lastPathComponent("/a/b/"), "b");
  EXPECT_EQ(lastPathComponent("Demo"), "Demo");
  EXPECT_EQ(lastPathComponent("/"), "/");
}
TEST(ExtensionTest, TheTwoRulesDifferOnlyWhereTheirCallersNeedIt) {
  struct Case {
    const char* name;
    const char* displayed;  // what import names a copied image after
    const char* afterDot;   // what capture and the app bundle check look at
  };
  const Case cases[] = {
      {"shot.PNG", "PNG", "PNG"}, {"a/b.c/shot", "", ""},   {".hidden", "", "hidden"},
      {"name.", "", ""},          {"x.tar.gz", "gz", "gz"}, {"/p/Panelora.app", "app", "app"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displayedExtension(lastPathComponent(c.name)), c.displayed) << c.name;
    EXPECT_EQ(textAfterLastDot(c.name), c.afterDot) << c.name;
  }
}

TEST(TemporaryFolderTest, TakesTmpdirElseTheSystemsFolder) {
  const std::optional<std::string> saved = environmentValue("TMPDIR");
  setenv("TMPDIR", "/var/tmp/own//", 1);
  EXPECT_EQ(temporaryFolder(), "/var/tmp/own");
  setenv("TMPDIR", "", 1);
  const std::string whenEmpty = temporaryFolder();
  unsetenv("TMPDIR");
  EXPECT_EQ(temporaryFolder(), whenEmpty);
#ifdef __APPLE__
  // The user's own folder, which the system makes when it is missing.
  EXPECT_NE(whenEmpty, "/tmp");
  EXPECT_TRUE(fs::is_directory(whenEmpty)) << whenEmpty;
#else
  EXPECT_EQ(whenEmpty, "/tmp");
#endif
  if (saved) setenv("TMPDIR", saved->c_str(), 1);
}

}  // namespace
}  // namespace panelora
