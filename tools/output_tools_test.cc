/*
 * Runs render_preview and export as a caller would: a test saves a small project to disk, runs a
 * tool on it, then checks the reply's text, structured content and images, or the files left in a
 * folder. OutputToolsTest gives each test its own paths, saveApp writes the project there, and
 * loadProject reads back the ids that a tool call needs. Calls go through call(), or through
 * previewWith() and exportWith() where the thread count matters; all three turn a thrown ToolError
 * into an error result. The tools share testing::sharedWorld(), so it is the paths that keep one
 * test's files apart from another's. The tests of names and of the schema need no project on disk.
 */
#include "tools/output_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <atomic>
#include <filesystem>

#include "project/defaults.h"
#include "project/package.h"
#include "test_util.h"
#include "tool_harness.h"

namespace panelora {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// ---- Helpers ----

// Runs a tool as the session does: a throw becomes an error result.
ToolResult call(const std::string& name, const Json& arguments,
                std::function<void(double, double)> progress = nullptr) {
  // ToolError has its own handler, placed first, so that the text compared by the tests is its
  // message(). Other standard exceptions fall to the second handler and give their what().
  try {
    return testing::runTool(testing::toolNamed(name), arguments, testing::sharedWorld(), std::move(progress));
  } catch (const ToolError& error) {
    return errorResult(error.message());
  } catch (const std::exception& error) {
    return errorResult(error.what());
  }
}

// Reads the first content item, which holds the words in successes and errors alike; a picture, if
// any, is the second item. at() throws when the item or its "text" is absent, so a malformed reply
// fails the test instead of comparing as empty.
std::string text(const ToolResult& result) { return result.content.at(0).at("text"); }

// Collects six bits per character and emits a byte whenever eight or more are waiting. For "TWFu",
// T is 19 and W is 22, which makes 12 bits; the upper eight are 0x4D, "M", and four stay for the
// next byte. The input must hold only characters of the alphabet, with "=" at the end at most.
std::string base64Decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  // Old bits are not masked off: they move up and drop out of the unsigned value, which is well
  // defined. At most six waiting bits matter between characters, and the 0xFF mask below picks out
  // the byte.
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    // Padding carries no data, so the first "=" ends the decoding and any leftover bits, fewer
    // than eight, are dropped.
    if (c == '=') break;
    value = (value << 6) | static_cast<unsigned>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return bytes;
}

// Compared as a whole through the defaulted ==, so one EXPECT_EQ checks both sides of an image.
struct Size {
  int width, height;
  friend bool operator==(const Size&, const Size&) = default;
};
// Reads only the JPEG header and decodes no pixels, so it shows the size and that the header
// parses, not that the picture is right. The status is checked after tjDestroy, and since
// EXPECT_EQ does not return, a bad header is reported and the function still gives a Size.
Size jpegSize(const std::string& bytes) {
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  int status = tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                   &width, &height, &subsampling, &colorspace);
  tjDestroy(handle);
  EXPECT_EQ(status, 0);
  return {width, height};
}
// Size and colour type from a PNG's IHDR chunk.
struct PngHeader {
  Size size;
  int colorType;
};
// A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type, so
// the width begins at byte 16, the height at 20, and the colour type is byte 25, after the bit
// depth. The input must be at least 26 bytes long.
PngHeader pngHeader(const std::string& bytes) {
  // Byte 0 of the signature is a non-text byte, so the three letters are looked for from byte 1.
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  // PNG numbers are big-endian. Each byte goes through unsigned char because a signed char of 0x80
  // or more would spread its sign bit over the whole int: the height 2950 is 0x0B86, and its last
  // byte, 0x86, would turn the result negative.
  auto word = [&](int at) {
    return int((unsigned char)bytes[at]) << 24 | int((unsigned char)bytes[at + 1]) << 16 |
           int((unsigned char)bytes[at + 2]) << 8 | int((unsigned char)bytes[at + 3]);
  };
  return {{word(16), word(20)}, (unsigned char)bytes[25]};
}

// Builds a group with exactly `screens` screens, none when it is 0. With an empty name the tools
// show the platform and kind, such as "iOS Screenshots". The canvas may be one the tools refuse;
// the range tests depend on that.
ScreenGroup group(Platform platform, GroupKind kind, int width, int height, int screens,
                  const std::string& name = "") {
  ScreenGroup g = newGroup(platform, kind);
  g.canvasWidth = width;
  g.canvasHeight = height;
  g.name = name;
  // The group from newGroup may bring screens of its own; clearing them makes the count, and so
  // the file numbers, depend on the argument alone.
  g.screens.clear();
  for (int i = 0; i < screens; ++i) {
    ScreenDesign screen;
    // A different caption on each screen makes the pictures differ, so a test that compares bytes
    // notices two screens that changed places.
    screen.topText.text = "Screen " + std::to_string(i + 1);
    g.screens.push_back(screen);
  }
  return g;
}

// Lists regular files only, as paths relative to the folder, so empty subfolders do not show.
// Directory iteration has no fixed order, hence the sort. The iterator throws if the folder does
// not exist, which is why tests that expect no output ask fs::exists instead.
std::vector<std::string> filesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).string());
  std::sort(files.begin(), files.end());
  return files;
}

class OutputToolsTest : public ::testing::Test {
 protected:
  // Saves a project MyApp.panelora with these groups and returns its path.
  std::string saveApp(std::vector<ScreenGroup> groups, ExportFormat format = ExportFormat::png) {
    // Saving goes straight through saveProject and not through a tool, so a test can store what
    // the tools would later refuse, such as a canvas 8001 pixels wide. A second call in the same
    // test replaces the project, since the path is fixed.
    ProjectPackage package;
    package.project.groups = std::move(groups);
    package.project.exportFormat = format;
    saveProject(testing::sharedWorld().files, package, projectPath);
    return projectPath;
  }

  // Must stay the first member: projectPath and out are built from it, and members are initialised
  // in the order of declaration.
  testing::TempDir temp;
  std::string projectPath = temp / "MyApp.panelora";
  // Only a path: the fixture does not create the folder. Tests rely on this to show that a refused
  // export leaves no folder behind, and those that place files there first have to create it.
  std::string out = temp / "out";
};

// ---- render_preview ----

TEST_F(OutputToolsTest, PreviewNamesTheScreenAndIsScaledDown) {
  // The longer side is brought down to 900 by default, and the other side follows: 1290 × 900 /
  // 2796 = 415.2, so the preview is 415×900.
  saveApp({group(Platform::iOS, GroupKind::screenshots, 1290, 2796, 5)});
  ProjectPackage package = loadProject(testing::sharedWorld().files, projectPath);
  std::string id = package.project.groups[0].screens[1].id.text();
  // Both arguments are given in short form: the project path without ".panelora", and the first
  // six characters of the screen id, which have to match one screen only.
  ToolResult result = call("render_preview", {{"project", temp / "MyApp"}, {"screen", id.substr(0, 6)}});
  ASSERT_FALSE(result.isError) << text(result);
  ASSERT_EQ(result.content.size(), 2u);
  EXPECT_EQ(text(result), "iOS Screenshots, screen 2 of 5, 1290\u00D72796 (preview scaled down)");
  const Json& image = result.content[1];
  EXPECT_EQ(image.at("type"), "image");
  EXPECT_EQ(image.at("mimeType"), "image/jpeg");
  EXPECT_EQ(jpegSize(base64Decode(image.at("data"))), (Size{415, 900}));
}

TEST_F(OutputToolsTest, PreviewSizeIsRoundedAndHeldTo200Through2000) {
  // The canvas is far taller than wide, so max_size decides the height. It is 2100 high, above the
  // upper limit of 2000, so even the largest preview is still a reduction.
  saveApp({group(Platform::iOS, GroupKind::screenshots, 150, 2100, 1)});
  std::string id =
      loadProject(testing::sharedWorld().files, projectPath).project.groups[0].screens[0].id.text();
  struct Case {
    // Held as Json because one case passes the number as a string.
    Json maxSize;
    int height;
  };
  // 100 is raised to 200, and 5000 and 2100 are lowered to 2000. 640.5 rounds up to 641, and the
  // string "1000" is taken as a number.
  for (const Case& c :
       {Case{100, 200}, Case{5000, 2000}, Case{640.5, 641}, Case{"1000", 1000}, Case{2100, 2000}}) {
    ToolResult result =
        call("render_preview", {{"project", projectPath}, {"screen", id}, {"max_size", c.maxSize}});
    ASSERT_FALSE(result.isError) << text(result);
    EXPECT_EQ(jpegSize(base64Decode(result.content[1].at("data"))).height, c.height) << c.maxSize;
  }
}

TEST_F(OutputToolsTest, PreviewErrors) {
  saveApp({group(Platform::iOS, GroupKind::screenshots, 300, 600, 1)});
  std::string id =
      loadProject(testing::sharedWorld().files, projectPath).project.groups[0].screens[0].id.text();
  struct Case {
    Json arguments;
    std::string message;
  };
  // An empty "screen" counts as a missing one. An id that matches nothing is answered with the
  // tool that lists the ids, and a max_size that is not a number is refused rather than replaced
  // by the default.
  for (const Case& c : {
           Case{{{"project", projectPath}}, "Missing \"screen\"."},
           Case{{{"project", projectPath}, {"screen", ""}}, "Missing \"screen\"."},
           Case{{{"project", projectPath}, {"screen", "ZZZZZ"}},
                "No single screen matches \"ZZZZZ\". Use describe_project for the screen ids."},
           Case{{{"project", projectPath}, {"screen", id}, {"max_size", "big"}},
                "\"max_size\" must be a number."},
       }) {
    ToolResult result = call("render_preview", c.arguments);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(text(result), c.message);
  }
  // For a project that does not exist only the failure is checked, not its wording.
  ToolResult missing = call("render_preview", {{"project", temp / "Nothing"}, {"screen", id}});
  EXPECT_TRUE(missing.isError);
}

// ---- render_preview of a group ----

// Runs render_preview with `threads` screens drawn at once.
ToolResult previewWith(std::size_t threads, const Json& arguments) {
  // Starts from the shared world's context and changes only exportThreads, which sets the number
  // of threads for a group preview as well as for an export. Only ToolError is turned into a
  // result here, so any other exception fails the test.
  ToolContext context = testing::sharedWorld().context();
  context.exportThreads = threads;
  try {
    return testing::toolNamed("render_preview").run(Arguments(arguments), context);
  } catch (const ToolError& error) {
    return errorResult(error.message());
  }
}

TEST_F(OutputToolsTest, PreviewOfAGroupListsItsScreensInOrderBesideOneImage) {
  // The group under test is stored second, behind an Android group, so a preview that ignored
  // "group" and took the first one would give another title, size and list of ids.
  ScreenGroup phones = group(Platform::iOS, GroupKind::screenshots, 1290, 2796, 3);
  phones.screens[1].background.kind = BackgroundKind::solid;
  saveApp({group(Platform::android, GroupKind::screenshots, 300, 600, 1), phones});
  Project project = loadProject(testing::sharedWorld().files, projectPath).project;
  const ScreenGroup& saved = project.groups[1];

  // Five characters of the group id are enough, as for a screen id.
  ToolResult result =
      call("render_preview", {{"project", projectPath}, {"group", saved.id.text().substr(0, 5)}});
  ASSERT_FALSE(result.isError) << text(result);
  ASSERT_EQ(result.content.size(), 2u);
  EXPECT_EQ(text(result), "iOS Screenshots, 3 screens, 1290\u00D72796 each (overview scaled down)\n1: " +
                              saved.screens[0].id.text() + "\n2: " + saved.screens[1].id.text() +
                              "\n3: " + saved.screens[2].id.text());
  EXPECT_EQ(result.content[1].at("type"), "image");
  EXPECT_EQ(result.content[1].at("mimeType"), "image/jpeg");
  // Three in a row, 1600 wide by default; max_size as for a screen.
  EXPECT_EQ(jpegSize(base64Decode(result.content[1].at("data"))), (Size{1600, 1147}));
  struct Case {
    Json maxSize;
    Size size;
  };
  // Three portrait screens side by side are wider than tall, so max_size now sets the width: 300
  // gives 300×209, 100 is raised to 200 and 5000 lowered to 2000.
  for (const Case& c : {Case{300, {300, 209}}, Case{100, {200, 137}}, Case{5000, {2000, 1433}}}) {
    ToolResult sized = call("render_preview",
                            {{"project", projectPath}, {"group", saved.id.text()}, {"max_size", c.maxSize}});
    ASSERT_FALSE(sized.isError) << text(sized);
    EXPECT_EQ(jpegSize(base64Decode(sized.content[1].at("data"))), c.size) << c.maxSize;
  }

  // One screen: the singular, and small screens are never enlarged.
  ToolResult one = call("render_preview", {{"project", projectPath}, {"group", project.groups[0].id.text()}});
  ASSERT_FALSE(one.isError) << text(one);
  EXPECT_EQ(text(one), "Android Screenshots, 1 screen, 300\u00D7600 each (overview scaled down)\n1: " +
                           project.groups[0].screens[0].id.text());
  // The screen keeps its 300×600 pixels although 1600 would be allowed; the sheet around it adds
  // 16 pixels in each direction.
  EXPECT_EQ(jpegSize(base64Decode(one.content[1].at("data"))), (Size{316, 616}));
}

TEST_F(OutputToolsTest, PreviewOfAGroupIsTheSameDrawnOneOrManyAtATime) {
  // Seven screens are more than the four threads of the second run, so they cannot all be drawn at
  // once. Their captions and backgrounds differ, so a screen drawn into another's place would
  // change the picture.
  ScreenGroup phones = group(Platform::iOS, GroupKind::screenshots, 240, 520, 7);
  phones.screens[2].background.kind = BackgroundKind::solid;
  phones.screens[5].topText.text = "A longer caption that wraps onto a second line";
  saveApp({phones});
  std::string id = loadProject(testing::sharedWorld().files, projectPath).project.groups[0].id.text();
  ToolResult one = previewWith(1, {{"project", projectPath}, {"group", id}, {"max_size", 700}});
  ToolResult many = previewWith(4, {{"project", projectPath}, {"group", id}, {"max_size", 700}});
  ASSERT_FALSE(one.isError) << text(one);
  ASSERT_FALSE(many.isError) << text(many);
  // Compares the whole content, text and encoded image alike, so the two JPEGs must agree byte for
  // byte.
  EXPECT_EQ(many.content, one.content);
}

TEST_F(OutputToolsTest, PreviewOfAGroupErrors) {
  // One usable group, one without screens, and one whose width is a single pixel over the limit of
  // 8000.
  saveApp({group(Platform::iOS, GroupKind::screenshots, 300, 600, 1),
           group(Platform::iOS, GroupKind::screenshots, 300, 600, 0),
           group(Platform::android, GroupKind::screenshots, 8001, 600, 1, "Hand edited")});
  Project project = loadProject(testing::sharedWorld().files, projectPath).project;
  std::string full = project.groups[0].id.text(), empty = project.groups[1].id.text(),
              tooWide = project.groups[2].id.text();
  std::string screen = project.groups[0].screens[0].id.text();
  struct Case {
    Json arguments;
    std::string message;
  };
  // Giving both arguments is refused even when each is valid. With neither, the message asks for
  // "screen"; an empty "group" counts as given but missing, so the message names "group" instead.
  // The group without screens has no name of its own and is called by its platform and kind.
  for (const Case& c : {
           Case{{{"project", projectPath}, {"screen", screen}, {"group", full}},
                "Give \"screen\" or \"group\", not both."},
           Case{{{"project", projectPath}}, "Missing \"screen\"."},
           Case{{{"project", projectPath}, {"group", ""}}, "Missing \"group\"."},
           Case{{{"project", projectPath}, {"group", empty}},
                "The group \"iOS Screenshots\" has no screens."},
           Case{{{"project", projectPath}, {"group", full}, {"max_size", "big"}},
                "\"max_size\" must be a number."},
           Case{{{"project", projectPath}, {"group", tooWide}},
                "Group \"Hand edited\" (" + tooWide +
                    ") has a canvas of 8001\u00D7600 pixels; sides must be 100\u20138000 pixels. Change its "
                    "size "
                    "with update_group."},
       }) {
    ToolResult result = call("render_preview", c.arguments);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(text(result), c.message) << c.arguments.dump();
  }
  // The reply goes on to list the project's groups so that the caller can choose one. Only its
  // start is compared, up to the id of the first group.
  ToolResult unknown = call("render_preview", {{"project", projectPath}, {"group", "ZZZZ"}});
  EXPECT_TRUE(unknown.isError);
  EXPECT_THAT(text(unknown), ::testing::StartsWith("No single group matches \"ZZZZ\". Groups:\n  " + full));
}

TEST(RenderPreviewSchemaTest, ScreenOrGroup) {
  const Tool& tool = testing::toolNamed("render_preview");
  std::vector<std::string> properties;
  for (const auto& [key, value] : tool.inputSchema["properties"].items()) properties.push_back(key);
  // The order matters here: ElementsAre passes only if Json keeps keys in the order they were
  // added, since by alphabet "group" would come first.
  EXPECT_THAT(properties, ElementsAre("project", "screen", "group", "max_size"));
  EXPECT_EQ(
      tool.inputSchema["properties"]["group"].dump(),
      R"({"type":"string","description":"Group id: preview every screen of the group side by side, in order."})");
  // Neither "screen" nor "group" can be marked as required, because either one will do. The tool
  // checks when it runs that exactly one is given.
  EXPECT_EQ(tool.inputSchema["required"].dump(), R"(["project"])");
  ASSERT_TRUE(tool.annotations);
  EXPECT_TRUE(tool.annotations->readOnly);
}

// ---- export ----

TEST_F(OutputToolsTest, OneGroupGoesStraightIntoTheFolder) {
  saveApp({group(Platform::iOS, GroupKind::screenshots, 120, 260, 3)});
  std::vector<std::pair<double, double>> progress;
  // One exported group needs no subfolder, so the reply and the disk show bare file names.
  // Progress comes after each file, from 1 of 3 up to 3 of 3.
  ToolResult result =
      call("export", {{"project", projectPath}, {"folder", out}}, [&](double done, double total) {
        progress.push_back({done, total});
      });
  ASSERT_FALSE(result.isError) << text(result);
  EXPECT_EQ(text(result),
            "Exported 3 images to " + out +
                ":\n"
                "  MyApp_iOS_Screenshots_120x260_01.png\n"
                "  MyApp_iOS_Screenshots_120x260_02.png\n"
                "  MyApp_iOS_Screenshots_120x260_03.png\ncheck_project finds 0 problems the stores would "
                "refuse, 4 warnings in the exported groups; it lists them with what would fix them.");
  EXPECT_THAT(filesUnder(out),
              ElementsAre("MyApp_iOS_Screenshots_120x260_01.png", "MyApp_iOS_Screenshots_120x260_02.png",
                          "MyApp_iOS_Screenshots_120x260_03.png"));
  EXPECT_THAT(progress, ElementsAre(std::pair{1.0, 3.0}, std::pair{2.0, 3.0}, std::pair{3.0, 3.0}));
  PngHeader header = pngHeader(testing::readFile(fs::path(out) / "MyApp_iOS_Screenshots_120x260_02.png"));
  EXPECT_EQ(header.size, (Size{120, 260}));
  EXPECT_EQ(header.colorType, 2);  // RGB, no alpha
}

TEST_F(OutputToolsTest, SeveralGroupsGetSubfoldersInPlatformOrder) {
  // Added Android first; iOS comes first in the export all the same.
  saveApp({group(Platform::android, GroupKind::featureGraphic, 256, 125, 1),
           group(Platform::iOS, GroupKind::screenshots, 120, 260, 2, "Dark / Light: Summer"),
           group(Platform::iOS, GroupKind::screenshots, 120, 260, 0)});
  // No groups are named, so the whole project is exported: iOS before Android, whatever their
  // stored order. The iOS group without screens adds neither a line nor a folder, and the total is
  // 2 + 1 = 3 images.
  ToolResult result = call("export", {{"project", projectPath}, {"folder", out}});
  ASSERT_FALSE(result.isError) << text(result);
  // The folder keeps the blanks of the name while the file turns them into hyphens. " / " is
  // therefore " - " in the folder and "---" in the file, and ": " becomes "- " and "--".
  EXPECT_EQ(text(result),
            "Exported 3 images to " + out +
                ":\n"
                "  iOS - Dark - Light- Summer/MyApp_iOS_Dark---Light--Summer_120x260_01.png\n"
                "  iOS - Dark - Light- Summer/MyApp_iOS_Dark---Light--Summer_120x260_02.png\n"
                "  Android - Feature Graphic/MyApp_Android_Feature-Graphic_256x125_01.png\ncheck_project "
                "finds 1 problem the stores would refuse, 4 warnings in the exported groups; it lists them "
                "with what would fix them.");
  EXPECT_THAT(filesUnder(out),
              UnorderedElementsAre("iOS - Dark - Light- Summer/MyApp_iOS_Dark---Light--Summer_120x260_01.png",
                                   "iOS - Dark - Light- Summer/MyApp_iOS_Dark---Light--Summer_120x260_02.png",
                                   "Android - Feature Graphic/MyApp_Android_Feature-Graphic_256x125_01.png"));
}

TEST_F(OutputToolsTest, ChosenGroupsInTheGivenOrderAndFormats) {
  saveApp({group(Platform::iOS, GroupKind::screenshots, 120, 260, 1),
           group(Platform::android, GroupKind::screenshots, 100, 200, 1)});
  Project project = loadProject(testing::sharedWorld().files, projectPath).project;
  std::string ios = project.groups[0].id.text(), android = project.groups[1].id.text();

  // Naming the groups replaces the platform order with the caller's, so Android comes first here.
  // "JPG" is accepted in capitals and as another word for jpeg, and it overrides the project's own
  // PNG setting.
  ToolResult result = call("export", {{"project", projectPath},
                                      {"folder", out},
                                      {"groups", {android, ios.substr(0, 5)}},
                                      {"format", "JPG"}});
  ASSERT_FALSE(result.isError) << text(result);
  EXPECT_EQ(
      text(result),
      "Exported 2 images to " + out +
          ":\n"
          "  Android - Screenshots/MyApp_Android_Screenshots_100x200_01.jpg\n"
          "  iOS - Screenshots/MyApp_iOS_Screenshots_120x260_01.jpg\ncheck_project finds 2 problems the "
          "stores would refuse, 3 warnings in the exported groups; it lists them with what would fix them.\n"
          "JPEG quality 0.92 (the project's jpeg_quality).");
  std::string jpeg =
      testing::readFile(fs::path(out) / "iOS - Screenshots/MyApp_iOS_Screenshots_120x260_01.jpg");
  EXPECT_EQ(jpegSize(jpeg), (Size{120, 260}));

  // A single id as a string exports that group alone, into the folder itself.
  std::string single = temp / "single";
  // No format is given this time, so the project's PNG setting applies again, and the reply ends
  // without a line about JPEG quality.
  ToolResult one = call("export", {{"project", projectPath}, {"folder", single}, {"groups", android}});
  ASSERT_FALSE(one.isError) << text(one);
  EXPECT_EQ(text(one),
            "Exported 1 image to " + single +
                ":\n  MyApp_Android_Screenshots_100x200_01.png\ncheck_project finds 2 problems the stores "
                "would refuse, 1 warning in the exported groups; it lists them with what would fix them.");
}

// JPEG files are written at "quality" when given, else at the project's
// jpeg_quality, and the result ends with the quality used.
TEST_F(OutputToolsTest, JpegQualityFromTheCallOrTheProject) {
  saveApp({group(Platform::iOS, GroupKind::screenshots, 120, 260, 1)});
  // Every result here goes on after the check_project note.
  const std::string checked = "fix them.";
  const std::string file = "MyApp_iOS_Screenshots_120x260_01.jpg";
  // Each case holds only the arguments it is about; the loop adds the project and folder. A
  // quality out of range is not an error: 3 is used as 1 and the reply says so. For a PNG export a
  // quality is ignored, also with a remark.
  const struct {
    Json arguments;
    std::string ending;
  } cases[] = {
      {{{"format", "jpeg"}, {"quality", 0.92}}, checked + "\nJPEG quality 0.92 (from \"quality\")."},
      {{{"format", "jpeg"}}, checked + "\nJPEG quality 0.92 (the project's jpeg_quality)."},
      {{{"format", "jpeg"}, {"quality", 0.1}}, checked + "\nJPEG quality 0.1 (from \"quality\")."},
      {{{"format", "jpeg"}, {"quality", 3}},
       checked + "\nquality 3 was kept at 1 (its range is 0\u20131).\nJPEG quality 1 (from \"quality\")."},
      {{{"format", "png"}, {"quality", 0.5}},
       checked + "\nquality 0.5 was not used: this export wrote PNG files only."},
      {{{"format", "png"}}, checked},
  };
  std::vector<std::string> jpegs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    // Works on a copy, since the cases are const.
    Json arguments = c.arguments;
    arguments["project"] = projectPath;
    arguments["folder"] = out;
    ToolResult result = call("export", arguments);
    ASSERT_FALSE(result.isError) << text(result);
    EXPECT_TRUE(text(result).ends_with(c.ending)) << text(result);
    // The bytes must be read in this pass: the next JPEG case overwrites the same file, and a PNG
    // export removes it as a file of the other format. Reading "format" from a const Json needs
    // the key to be there, so each case has to give it.
    if (c.arguments["format"] == "jpeg") jpegs.push_back(testing::readFile(fs::path(out) / file));
  }
  // Four of the six cases write JPEG, so the indexes below are 0 for the given 0.92, 1 for the
  // project's setting, 2 for 0.1, and 3 for the quality brought down to 1.
  ASSERT_EQ(jpegs.size(), 4u);
  EXPECT_EQ(jpegs[0], jpegs[1]);                // the project's 0.92, given or not
  EXPECT_LT(jpegs[2].size(), jpegs[1].size());  // 0.1 is smaller
  EXPECT_GT(jpegs[3].size(), jpegs[1].size());  // 1 is larger

  // The project's setting decides when the call gives none.
  ProjectPackage package = loadProject(testing::sharedWorld().files, projectPath);
  package.project.jpegQuality = 0.1;
  saveProject(testing::sharedWorld().files, package, projectPath);
  ToolResult result = call("export", {{"project", projectPath}, {"folder", out}, {"format", "jpeg"}});
  EXPECT_TRUE(text(result).ends_with("\nJPEG quality 0.1 (the project's jpeg_quality).")) << text(result);
  // The project's 0.1 gives the same bytes as the call's 0.1 did, so where the quality comes from
  // changes only the wording of the reply.
  EXPECT_EQ(testing::readFile(fs::path(out) / file), jpegs[2]);

  EXPECT_EQ(testing::failureText(testing::toolNamed("export"),
                                 {{"project", projectPath}, {"folder", out}, {"quality", "best"}},
                                 testing::sharedWorld()),
            "\"quality\" must be a number.");
}

TEST_F(OutputToolsTest, PngOnlyPresetsStayPngWhateverTheFormat) {
  saveApp({group(Platform::iOS, GroupKind::productPageHeader, 5244, 2950, 1),
           group(Platform::iOS, GroupKind::screenshots, 120, 260, 1)},
          ExportFormat::jpeg);
  // The project asks for JPEG. The product page header is written as PNG all the same, while the
  // screenshots in the same export become JPEG, so the format is settled for each group and not
  // once for the export.
  ToolResult result = call("export", {{"project", projectPath}, {"folder", out}});
  ASSERT_FALSE(result.isError) << text(result);
  EXPECT_THAT(filesUnder(out),
              UnorderedElementsAre("iOS - Product Page Header/MyApp_iOS_Product-Page-Header_5244x2950_01.png",
                                   "iOS - Screenshots/MyApp_iOS_Screenshots_120x260_01.jpg"));
  PngHeader header = pngHeader(testing::readFile(
      fs::path(out) / "iOS - Product Page Header/MyApp_iOS_Product-Page-Header_5244x2950_01.png"));
  EXPECT_EQ(header.size, (Size{5244, 2950}));
}

TEST_F(OutputToolsTest, ExportErrorsWriteNothing) {
  // The first group does have a screen to export. The empty "groups" list is refused nevertheless,
  // so it means no groups and not the whole project.
  saveApp({group(Platform::iOS, GroupKind::screenshots, 120, 260, 1),
           group(Platform::android, GroupKind::screenshots, 100, 200, 0)});
  std::string emptyGroup = loadProject(testing::sharedWorld().files, projectPath).project.groups[1].id.text();
  struct Case {
    Json arguments;
    std::string message;
  };
  // The format is compared without trimming, so " png" with a leading blank is refused. The number
  // 5 as "groups" is an error, although a lone string is accepted as a list of one.
  for (const Case& c : {
           Case{{{"project", projectPath}, {"folder", out}, {"format", "gif"}},
                "format must be png or jpeg."},
           Case{{{"project", projectPath}, {"folder", out}, {"format", " png"}},
                "format must be png or jpeg."},
           Case{{{"project", projectPath}, {"folder", out}, {"groups", Json::array()}},
                "There is nothing to export: the groups have no screens."},
           Case{{{"project", projectPath}, {"folder", out}, {"groups", {emptyGroup}}},
                "There is nothing to export: the groups have no screens."},
           Case{{{"project", projectPath}, {"folder", out}, {"groups", 5}},
                "\"groups\" must be a list of strings."},
           Case{{{"project", projectPath}}, "Missing \"folder\"."},
           Case{{{"project", projectPath}, {"folder", ""}}, "Missing \"folder\"."},
       }) {
    ToolResult result = call("export", c.arguments);
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(text(result), c.message) << c.arguments.dump();
  }
  ToolResult unknown = call("export", {{"project", projectPath}, {"folder", out}, {"groups", {"ZZZZ"}}});
  EXPECT_TRUE(unknown.isError);
  EXPECT_THAT(text(unknown), ::testing::StartsWith("No single group matches \"ZZZZ\". Groups:\n"));
  // The cases share one folder path, so a single check at the end covers them all: none of them
  // created even the folder.
  EXPECT_FALSE(fs::exists(out));
}

// A hand-edited project.json can hold any canvas size; drawing one outside
// the tools' range is refused, naming the group, before anything is drawn or
// written (the first group is fine, so a late check would leave files).
TEST_F(OutputToolsTest, CanvasesOutsideTheToolsRangeAreRefusedByName) {
  // The second pair is one pixel over the upper limit in width alone, and the third one under the
  // lower limit in height alone, so each side is shown to be checked by itself.
  for (auto [width, height] : {std::pair{32767, 32767}, std::pair{8001, 2000}, std::pair{300, 99}}) {
    saveApp({group(Platform::iOS, GroupKind::screenshots, 120, 260, 1),
             group(Platform::android, GroupKind::screenshots, width, height, 1, "Hand edited")});
    ScreenGroup edited = loadProject(testing::sharedWorld().files, projectPath).project.groups[1];
    // Built anew in each pass, since the message holds the saved group's id and the size under
    // test.
    std::string expected = "Group \"Hand edited\" (" + edited.id.text() + ") has a canvas of " +
                           std::to_string(width) + "\u00D7" + std::to_string(height) +
                           " pixels; sides must be 100\u20138000 pixels. Change its size with update_group.";
    ToolResult preview =
        call("render_preview", {{"project", projectPath}, {"screen", edited.screens[0].id.text()}});
    EXPECT_TRUE(preview.isError);
    EXPECT_EQ(text(preview), expected);
    ToolResult exported = call("export", {{"project", projectPath}, {"folder", out}});
    EXPECT_TRUE(exported.isError);
    EXPECT_EQ(text(exported), expected);
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(OutputToolsTest, ExportingAgainReplacesTheFiles) {
  saveApp({group(Platform::iOS, GroupKind::screenshots, 120, 260, 1)});
  ASSERT_FALSE(call("export", {{"project", projectPath}, {"folder", out}}).isError);
  // The earlier bytes are kept in memory because the second export writes to the same name. The
  // background is changed in between, so the new file must differ from them.
  std::string first = testing::readFile(fs::path(out) / "MyApp_iOS_Screenshots_120x260_01.png");
  ProjectPackage package = loadProject(testing::sharedWorld().files, projectPath);
  package.project.groups[0].screens[0].background.kind = BackgroundKind::solid;
  saveProject(testing::sharedWorld().files, package, projectPath);
  ASSERT_FALSE(call("export", {{"project", projectPath}, {"folder", out}}).isError);
  EXPECT_THAT(filesUnder(out),
              ElementsAre("MyApp_iOS_Screenshots_120x260_01.png"));  // no temporary files left
  EXPECT_NE(testing::readFile(fs::path(out) / "MyApp_iOS_Screenshots_120x260_01.png"), first);
}

// After a screen is removed, the next export removes the file the earlier
// one wrote for the last position, and names it; everything else in the
// folder stays byte for byte: the user's own files, files of another group,
// names only close to the group's, a folder of the group's naming.
TEST_F(OutputToolsTest, ExportRemovesTheGroupsFilesItNoLongerWrites) {
  saveApp({group(Platform::iOS, GroupKind::screenshots, 120, 260, 3)});
  ASSERT_FALSE(call("export", {{"project", projectPath}, {"folder", out}}).isError);
  const fs::path folder(out);
  // Each name misses the group's naming in one point: no number, another platform, another width,
  // a number padded to three digits or not padded at all, capitals in the ending, something after
  // the ending, another project. Each file holds its own name as content, so a change would show
  // in the snapshot.
  for (const char* name :
       {"notes.txt", "MyApp_iOS_Screenshots_120x260_final.png", "MyApp_Android_Screenshots_120x260_04.png",
        "MyApp_iOS_Screenshots_130x260_04.png", "MyApp_iOS_Screenshots_120x260_004.png",
        "MyApp_iOS_Screenshots_120x260_4.png", "MyApp_iOS_Screenshots_120x260_04.PNG",
        "MyApp_iOS_Screenshots_120x260_04.png.bak", "Other_iOS_Screenshots_120x260_04.png"})
    testing::writeFile(folder / name, name);
  // This name does fit the group's naming, for the fifth position, but it belongs to a folder, and
  // only files are removed.
  fs::create_directories(folder / "MyApp_iOS_Screenshots_120x260_05.png");
  // Taken after the extra files are in place and before the second export, so it records what must
  // survive. The one file that has to go is then struck from it.
  auto kept = testing::snapshotFiles(out);
  kept.erase("MyApp_iOS_Screenshots_120x260_03.png");

  // The first screen is removed, not the last. Numbers follow the position, so the remaining two
  // move up to 01 and 02, and it is 03 that no longer gets written.
  ProjectPackage package = loadProject(testing::sharedWorld().files, projectPath);
  package.project.groups[0].screens.erase(package.project.groups[0].screens.begin());
  saveProject(testing::sharedWorld().files, package, projectPath);
  ToolResult result = call("export", {{"project", projectPath}, {"folder", out}});
  ASSERT_FALSE(result.isError) << text(result);
  EXPECT_EQ(text(result),
            "Exported 2 images to " + out +
                ":\n"
                "  MyApp_iOS_Screenshots_120x260_01.png\n"
                "  MyApp_iOS_Screenshots_120x260_02.png\n"
                "Removed 1 earlier file of this group that this export did not write:\n"
                "  MyApp_iOS_Screenshots_120x260_03.png\ncheck_project finds 0 problems the stores would "
                "refuse, 3 warnings in the exported groups; it lists them with what would fix them.");
  EXPECT_EQ(result.structuredContent->at("removed"), Json({"MyApp_iOS_Screenshots_120x260_03.png"}));
  // The two written files are drawn anew; the rest is as it was.
  auto after = testing::snapshotFiles(out);
  // The two rewritten files have new pictures, so their old content is put in before comparing;
  // every other entry must match as it stands.
  for (const char* written : {"MyApp_iOS_Screenshots_120x260_01.png", "MyApp_iOS_Screenshots_120x260_02.png"})
    after[written] = kept[written];
  EXPECT_EQ(after, kept);

  // Nothing left to remove: the reply is as it always was.
  ToolResult again = call("export", {{"project", projectPath}, {"folder", out}});
  ASSERT_FALSE(again.isError) << text(again);
  EXPECT_EQ(text(again),
            "Exported 2 images to " + out +
                ":\n"
                "  MyApp_iOS_Screenshots_120x260_01.png\n"
                "  MyApp_iOS_Screenshots_120x260_02.png\ncheck_project finds 0 problems the stores would "
                "refuse, 3 warnings in the exported groups; it lists them with what would fix them.");
  // The whole object is compared, so "removed" must be absent when nothing was removed, not
  // present as an empty list.
  EXPECT_EQ(
      *again.structuredContent,
      Json({{"folder", out},
            {"files", {"MyApp_iOS_Screenshots_120x260_01.png", "MyApp_iOS_Screenshots_120x260_02.png"}}}));
}

// A file that cannot be removed is named in the reply; the export stands.
TEST_F(OutputToolsTest, AnEarlierFileThatCannotBeRemovedIsNamed) {
  // Refuses to remove PNG files, as a folder without the needed permission would, and passes all
  // other removals on, so the rest of the export's file handling works as usual.
  class KeepingFiles : public testing::TestFileSystem {
   public:
    void removeFile(const std::string& path) override {
      if (path.ends_with(".png")) throw systemError(EACCES, path);
      TestFileSystem::removeFile(path);
    }
  };
  saveApp({group(Platform::iOS, GroupKind::screenshots, 120, 260, 1)});
  // No export has run yet in this test, so the folder must be made by hand. The project has one
  // screen, which makes the file numbered 02 one that this export does not write.
  fs::create_directories(out);
  testing::writeFile(fs::path(out) / "MyApp_iOS_Screenshots_120x260_02.png", "earlier");
  KeepingFiles files;
  testing::ToolWorld& world = testing::sharedWorld();
  // Built by hand so that the tool works through `files` while everything else comes from the
  // shared world. The tool is then run directly, with no handler around it, so a thrown error
  // fails the test.
  ToolContext context{files, world.programs, world.clock, world.drawing, world.work, nullptr};
  ToolResult result =
      testing::toolNamed("export").run(Arguments({{"project", projectPath}, {"folder", out}}), context);
  ASSERT_FALSE(result.isError) << text(result);
  const std::string stale = (fs::path(out) / "MyApp_iOS_Screenshots_120x260_02.png").string();
  EXPECT_EQ(text(result), "Exported 1 image to " + out +
                              ":\n"
                              "  MyApp_iOS_Screenshots_120x260_01.png\n"
                              "Could not remove the earlier file " +
                              stale +
                              ": Permission denied.\ncheck_project finds 0 problems the stores would refuse, "
                              "2 warnings in the exported groups; it lists them with what would fix them.");
  // A failed removal is not counted as one: the reply's text names the file, but the structured
  // result has no "removed" list.
  EXPECT_FALSE(result.structuredContent->contains("removed"));
  EXPECT_EQ(testing::readFile(stale), "earlier");
}

TEST_F(OutputToolsTest, FileSystemFailures) {
  saveApp({group(Platform::iOS, GroupKind::screenshots, 120, 260, 2)});
  // The folder is a file: it cannot be created.
  testing::writeFile(out, "not a folder");
  ToolResult blocked = call("export", {{"project", projectPath}, {"folder", out}});
  EXPECT_TRUE(blocked.isError);
  EXPECT_FALSE(text(blocked).empty());

  // A folder sits where the second image goes: the first stays written.
  std::string folder = temp / "partial";
  // A file cannot take the place of a folder, so saving the second image fails after the first is
  // finished. The message gives the bare file name, without the folder.
  fs::create_directories(fs::path(folder) / "MyApp_iOS_Screenshots_120x260_02.png");
  ToolResult failed = call("export", {{"project", projectPath}, {"folder", folder}});
  EXPECT_TRUE(failed.isError);
  EXPECT_EQ(text(failed), "Could not save MyApp_iOS_Screenshots_120x260_02.png.");
  EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / "MyApp_iOS_Screenshots_120x260_01.png"));
}

// ---- export on several threads ----

// Runs export with `threads` screens at once, recording progress; a throw
// becomes an error result as in the session.
ToolResult exportWith(std::size_t threads, const Json& arguments, std::vector<double>* progress = nullptr,
                      const std::atomic<bool>* cancellation = nullptr,
                      std::function<void(double)> onProgress = nullptr) {
  // The total is fixed at 6, so this helper serves only ParallelExportTest, whose project has six
  // screens. The vector has no lock, so progress must be reported by one thread at a time. The
  // number is recorded before onProgress runs, so the step that triggers a cancellation is counted
  // too.
  ToolContext context = testing::sharedWorld().context([&](double done, double total) {
    EXPECT_EQ(total, 6.0);
    if (progress) progress->push_back(done);
    if (onProgress) onProgress(done);
  });
  context.exportThreads = threads;
  // Atomic because drawing threads may read the flag while the progress callback sets it. A null
  // pointer means that the run has no cancellation flag.
  context.cancellation = cancellation;
  try {
    return testing::toolNamed("export").run(Arguments(arguments), context);
  } catch (const ToolError& error) {
    return errorResult(error.message());
  }
}

class ParallelExportTest : public OutputToolsTest {
 protected:
  // Two groups, six screens in all, each drawn differently, JPEG and PNG.
  void SetUp() override {
    // Four iOS and two Android screens make the six that exportWith expects. A change to the
    // counts, sizes or project format here must be repeated in order().
    ScreenGroup phones = group(Platform::iOS, GroupKind::screenshots, 240, 520, 4);
    phones.screens[1].background.kind = BackgroundKind::solid;
    phones.screens[3].topText.text = "A longer caption that wraps onto a second line";
    saveApp({phones, group(Platform::android, GroupKind::screenshots, 300, 500, 2)}, ExportFormat::jpeg);
  }
  // The file names in the order written.
  std::vector<std::string> order() {
    return {"iOS - Screenshots/MyApp_iOS_Screenshots_240x520_01.jpg",
            "iOS - Screenshots/MyApp_iOS_Screenshots_240x520_02.jpg",
            "iOS - Screenshots/MyApp_iOS_Screenshots_240x520_03.jpg",
            "iOS - Screenshots/MyApp_iOS_Screenshots_240x520_04.jpg",
            "Android - Screenshots/MyApp_Android_Screenshots_300x500_01.jpg",
            "Android - Screenshots/MyApp_Android_Screenshots_300x500_02.jpg"};
  }
};

TEST_F(ParallelExportTest, SameFilesProgressAndResultAsOneAtATime) {
  for (const char* format : {"png", "jpeg"}) {
    SCOPED_TRACE(format);
    // Each run has a folder of its own, so both sets of files exist at the end and can be
    // compared.
    std::string one = temp / (std::string("one-") + format), many = temp / (std::string("many-") + format);
    std::vector<double> progressOne, progressMany;
    ToolResult sequential =
        exportWith(1, {{"project", projectPath}, {"folder", one}, {"format", format}}, &progressOne);
    ToolResult parallel =
        exportWith(4, {{"project", projectPath}, {"folder", many}, {"format", format}}, &progressMany);
    ASSERT_FALSE(sequential.isError) << text(sequential);
    ASSERT_FALSE(parallel.isError) << text(parallel);
    auto files = testing::snapshotFiles(one);
    EXPECT_EQ(files.size(), 8u);  // two folders, six images
    EXPECT_EQ(testing::snapshotFiles(many), files);
    // The replies differ only in the folder path on the first line, so that path is swapped before
    // they are compared. For the same reason only "files" is compared in the structured results,
    // since "folder" differs by design.
    std::string expected = text(sequential);
    expected.replace(expected.find(one), one.size(), many);
    EXPECT_EQ(text(parallel), expected);
    EXPECT_EQ(parallel.structuredContent->at("files"), sequential.structuredContent->at("files"));
    // Four threads may finish drawing in any order, yet progress still counts from 1 to 6 without
    // a gap or a swap.
    EXPECT_THAT(progressMany, ElementsAre(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(progressOne, progressMany);
  }
}

TEST_F(ParallelExportTest, TheFirstFailingScreenInOrderDecides) {
  // Folders block the files at `blocked`: the first of them decides the
  // reply; the files before it are written, none after it.
  struct Case {
    std::vector<std::size_t> blocked;
  };
  // {0, 5} stops at the very first file, so nothing is written, and {5} leaves five files. In {1,
  // 2} the blocked files are neighbours that four threads may work on together, and {3, 4} lies
  // across the border between the two groups. Each list must be in ascending order, since its
  // first entry is taken as the deciding one.
  for (const Case& c : {Case{{0, 5}}, Case{{1, 2}}, Case{{3, 4}}, Case{{5}}}) {
    for (std::size_t threads : {1, 4}) {
      std::string folder = temp / ("blocked-" + std::to_string(c.blocked[0]) + "-" + std::to_string(threads));
      // The folder gets an entry "x" inside, so it is not empty and cannot simply be replaced by
      // the file.
      for (std::size_t index : c.blocked) fs::create_directories(fs::path(folder) / order()[index] / "x");
      ToolResult result = exportWith(threads, {{"project", projectPath}, {"folder", folder}});
      ASSERT_TRUE(result.isError);
      std::string first = order()[c.blocked[0]];
      // The message leaves out the subfolder, so the expected name is what follows the "/".
      EXPECT_EQ(text(result), "Could not save " + first.substr(first.find('/') + 1) + ".");
      for (std::size_t i = 0; i < order().size(); ++i) {
        bool blockedHere = std::find(c.blocked.begin(), c.blocked.end(), i) != c.blocked.end();
        // Files before the first blocked one must exist and none after it, even though other
        // threads may already have drawn later screens when the failure occurs.
        EXPECT_EQ(fs::is_regular_file(fs::path(folder) / order()[i]), i < c.blocked[0] && !blockedHere)
            << order()[i] << " with " << threads << " threads";
      }
    }
  }
}

TEST_F(ParallelExportTest, CancellingStopsBeforeTheNextFile) {
  // Cancels early, near the start and just before the last of the six files.
  for (std::size_t cancelAfter : {1, 2, 5}) {
    SCOPED_TRACE(cancelAfter);
    std::atomic<bool> cancelled = false;
    std::string folder = temp / ("cancelled-" + std::to_string(cancelAfter));
    std::vector<double> progress;
    // The flag is set from inside the progress call for a file, before the next one is written.
    // With cancelAfter 2, files 1 and 2 exist and files 3 to 6 do not, however many of them were
    // already drawn.
    ToolResult result = exportWith(4, {{"project", projectPath}, {"folder", folder}}, &progress, &cancelled,
                                   [&](double done) {
                                     if (done == double(cancelAfter)) cancelled = true;
                                   });
    EXPECT_TRUE(result.isError);
    EXPECT_EQ(text(result), "The export was cancelled.");
    EXPECT_EQ(progress.size(), cancelAfter);
    for (std::size_t i = 0; i < order().size(); ++i) {
      EXPECT_EQ(fs::exists(fs::path(folder) / order()[i]), i < cancelAfter) << order()[i];
    }
  }
}

// Files of an earlier export in the other format, or past the group's
// screens, stay through a cancelled or failed export and are removed by the
// next one that writes every file.
TEST_F(ParallelExportTest, OnlyACompleteExportRemovesEarlierFiles) {
  const fs::path folder = temp / "earlier";
  // Two files are in the other format, and one has the number 05 in a group of four screens. The
  // Android file is listed first on purpose, so the order of removal can be told apart from the
  // order here.
  const std::vector<std::string> earlier = {
      "Android - Screenshots/MyApp_Android_Screenshots_300x500_01.png",
      "iOS - Screenshots/MyApp_iOS_Screenshots_240x520_01.png",
      "iOS - Screenshots/MyApp_iOS_Screenshots_240x520_05.jpg",
  };
  for (const std::string& path : earlier) {
    fs::create_directories((folder / path).parent_path());
    testing::writeFile(folder / path, "earlier");
  }

  std::atomic<bool> cancelled = false;
  // Cancels as soon as the first file is written. Its PNG counterpart from the earlier export must
  // still be there, so removal waits for the whole export and does not follow file by file.
  ToolResult stopped = exportWith(4, {{"project", projectPath}, {"folder", folder.string()}}, nullptr,
                                  &cancelled, [&](double) { cancelled = true; });
  EXPECT_EQ(text(stopped), "The export was cancelled.");
  // The cancelled run did not get as far as this name, so a folder can be put there. The failing
  // run then writes all four iOS files and stops at the first Android one.
  fs::create_directories(folder / order()[4] / "x");  // the fifth file cannot be written
  ToolResult failed = exportWith(4, {{"project", projectPath}, {"folder", folder.string()}});
  EXPECT_EQ(text(failed), "Could not save MyApp_Android_Screenshots_300x500_01.jpg.");
  for (const std::string& path : earlier) EXPECT_EQ(testing::readFile(folder / path), "earlier") << path;

  // The folder holds "x", so it needs remove_all. Once it is gone nothing blocks the third run.
  fs::remove_all(folder / order()[4]);
  ToolResult result = exportWith(4, {{"project", projectPath}, {"folder", folder.string()}});
  ASSERT_FALSE(result.isError) << text(result);
  std::string expected = "Exported 6 images to " + folder.string() + ":";
  for (const std::string& path : order()) expected += "\n  " + path;
  expected +=
      "\nRemoved 3 earlier files of these groups that this export did not write:\n"
      "  iOS - Screenshots/MyApp_iOS_Screenshots_240x520_01.png\n"
      "  iOS - Screenshots/MyApp_iOS_Screenshots_240x520_05.jpg\n"
      "  Android - Screenshots/MyApp_Android_Screenshots_300x500_01.png\n"
      "check_project finds 1 problem the stores would refuse, 7 warnings in the exported groups; it lists "
      "them with what would fix them.\n"
      "JPEG quality 0.92 (the project's jpeg_quality).";
  EXPECT_EQ(text(result), expected);
  // The removed files follow the order of the exported groups, iOS before Android, which gives the
  // indexes 1, 2, 0.
  EXPECT_EQ(result.structuredContent->at("removed"), Json({earlier[1], earlier[2], earlier[0]}));
  std::vector<std::string> files = filesUnder(folder);
  std::vector<std::string> written = order();
  std::sort(written.begin(), written.end());
  EXPECT_EQ(files, written);
}

TEST(ExportNamesTest, FileAndFolderNames) {
  ScreenGroup ios = newGroup(Platform::iOS, GroupKind::screenshots);
  ios.canvasWidth = 1290;
  ios.canvasHeight = 2796;
  struct Case {
    std::string name;
    std::size_t position;
    ExportFormat format;
    std::string file, folder;
  };
  // Positions count from 0 and file numbers from 1, so position 9 gives 10 and position 99 gives
  // 100, which simply grows past two digits. Accented letters are kept, and the two blanks in "Été
  // 2" become two hyphens in the file name but stay in the folder name.
  for (const Case& c : {
           Case{"", 0, ExportFormat::png, "MyApp_iOS_Screenshots_1290x2796_01.png", "iOS - Screenshots"},
           Case{"", 9, ExportFormat::jpeg, "MyApp_iOS_Screenshots_1290x2796_10.jpg", "iOS - Screenshots"},
           Case{"", 99, ExportFormat::png, "MyApp_iOS_Screenshots_1290x2796_100.png", "iOS - Screenshots"},
           Case{"Dark / Light: Summer", 0, ExportFormat::png,
                "MyApp_iOS_Dark---Light--Summer_1290x2796_01.png", "iOS - Dark - Light- Summer"},
           Case{"Été  2", 1, ExportFormat::png, "MyApp_iOS_Été--2_1290x2796_02.png", "iOS - Été  2"},
       }) {
    ios.name = c.name;
    EXPECT_EQ(exportFileName("MyApp", ios, c.position, c.format), c.file);
    EXPECT_EQ(exportFolderName(ios), c.folder);
  }
  ScreenGroup android = newGroup(Platform::android, GroupKind::featureGraphic);
  // The project's name is cleaned as well: "Team:App" becomes "Team-App". The size 1024x500 is the
  // one newGroup gives this kind, as the test sets none.
  EXPECT_EQ(exportFileName("Team:App", android, 0, ExportFormat::png),
            "Team-App_Android_Feature-Graphic_1024x500_01.png");
  EXPECT_EQ(exportFolderName(android), "Android - Feature Graphic");
}

// The names an export of a group can have, and none that only look like them.
TEST(ExportNamesTest, NamesOfAGroupsExport) {
  ScreenGroup ios = newGroup(Platform::iOS, GroupKind::screenshots);
  ios.name = "Dark: Summer";
  ios.canvasWidth = 1290;
  ios.canvasHeight = 2796;
  // Chosen at the edges of the number's width: they give 01, 09, 10, 99, 100 and 1235. Names are
  // made by exportFileName itself, so the two functions are held to the same rule, including the
  // ":" in both the project's and the group's name.
  for (std::size_t position : {0, 8, 9, 98, 99, 1234})
    for (ExportFormat format : {ExportFormat::png, ExportFormat::jpeg})
      EXPECT_TRUE(isExportFileName(exportFileName("My:App", ios, position, format), "My:App", ios))
          << position;
  // The project is passed as "My:App" while the names hold "My-App", so each case fails for its
  // one odd point and not for the colon. The number of twenty nines does not fit in 64 bits and
  // must be refused, not wrapped round to some valid position. The "x_" case shows that the match
  // has to begin at the first character.
  for (const char* name : {
           "My-App_iOS_Dark--Summer_1290x2796_00.png",   // no position 0
           "My-App_iOS_Dark--Summer_1290x2796_001.png",  // padded past two digits
           "My-App_iOS_Dark--Summer_1290x2796_1.png",
           "My-App_iOS_Dark--Summer_1290x2796_.png",
           "My-App_iOS_Dark--Summer_1290x2796_01.PNG",
           "My-App_iOS_Dark--Summer_1290x2796_01.jpeg",
           "My-App_iOS_Dark--Summer_1290x2796_01.png.bak",
           "My-App_iOS_Dark--Summer_1290x2796_0x1.png",
           "My-App_iOS_Dark--Summer_1290x2796_99999999999999999999.png",
           "My-App_iOS_Dark--Summer_1290x2796_final.png",
           "My-App_iOS_Dark--Summer_1290x2795_01.png",
           "My-App_Android_Dark--Summer_1290x2796_01.png",
           "x_My-App_iOS_Dark--Summer_1290x2796_01.png",
       })
    EXPECT_FALSE(isExportFileName(name, "My:App", ios)) << name;
}

}  // namespace
}  // namespace panelora
