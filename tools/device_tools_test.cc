#include "tools/device_tools.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "devices/fake_programs.h"
#include "devices/programs.h"
#include "devices/shell.h"
#include "render/image_store.h"
#include "test_util.h"
#include "tool_harness.h"

namespace panelora {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FakePrograms;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using testing::TempDir;
using testing::TemporaryFolder;

std::string textOf(const ToolResult& result) { return testing::resultText(result); }

std::string base64Decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    const std::size_t index = alphabet.find(c);
    if (index == std::string::npos) continue;  // padding
    value = (value << 6) | static_cast<unsigned>(index);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return bytes;
}

TEST(DeviceToolsCatalogueTest, NamesOrderAndSchemas) {
  const std::vector<Tool> tools = deviceTools();
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0].name, "list_devices");
  EXPECT_EQ(tools[1].name, "capture_device");
  EXPECT_EQ(tools[2].name, "open_in_app");
  EXPECT_EQ(Json(tools[0].inputSchema), Json::parse(R"({"type":"object","properties":{}})"));
  const Json& capture = tools[1].inputSchema;
  EXPECT_FALSE(capture.contains("required"));
  EXPECT_EQ(capture["properties"]["device"]["type"], "string");
  EXPECT_EQ(capture["properties"]["save_to"]["type"], "string");
  EXPECT_EQ(capture["properties"]["clean_status_bar"]["type"], "boolean");
  EXPECT_EQ(capture["properties"].size(), 3u);
  EXPECT_EQ(Json(tools[2].inputSchema["required"]), Json::array({"project"}));
  EXPECT_EQ(tools[2].inputSchema["properties"].size(), 1u);
}

// 2024-03-14 09:41:07, as a clock gives local time.
std::tm sampleTime() {
  std::tm time{};
  time.tm_year = 124;
  time.tm_mon = 2;
  time.tm_mday = 14;
  time.tm_hour = 9;
  time.tm_min = 41;
  time.tm_sec = 7;
  return time;
}

TEST(CaptureFileNameTest, DeviceNameWithSlashesAndTimeStamp) {
  EXPECT_EQ(captureFileName("iPhone 16 Pro", sampleTime()), "iPhone 16 Pro 20240314T094107.png");
  EXPECT_EQ(captureFileName("A/B//C", sampleTime()), "A-B--C 20240314T094107.png");
}

class DeviceToolsTest : public ::testing::Test {
 protected:
  DeviceToolsTest() {
    world.programs = fakes.programs(temporary.text());
    world.clock.set(sampleTime());
  }

  ToolResult call(const std::string& name, const Json& arguments = Json::object()) {
    return testing::runTool(testing::toolNamed(name), arguments, world);
  }
  std::string errorOf(const std::string& name, const Json& arguments) {
    return testing::failureText(testing::toolNamed(name), arguments, world);
  }

  FakePrograms fakes;
  TempDir work;
  TemporaryFolder temporary;
  testing::ToolWorld world;

  // One Android emulator named `name` whose screencap prints `png`.
  void fakeEmulator(const std::string& name, const std::string& png) {
    fakes.addFile("screen.png", png);
    fakes.add("adb",
              "case \"$*\" in\n"
              "  devices) printf 'List of devices attached\\nemulator-5554\\tdevice\\n' ;;\n"
              "  *\"avd name\") echo '" +
                  name +
                  "' ;;\n"
                  "  *screencap*) cat '" +
                  fakes.path("screen.png") +
                  "' ;;\n"
                  "esac");
  }

  std::string captures() const { return (temporary.path() / "Panelora Captures").string(); }
};

TEST_F(DeviceToolsTest, ListDevicesWithNothingRunningIsNotAnError) {
  const ToolResult result = call("list_devices");
  EXPECT_FALSE(result.isError);
  EXPECT_EQ(textOf(result),
            "Nothing is running. Boot an iOS simulator (Xcode's Simulator app) or an Android emulator, and "
            "open the user's app on the screen to capture.");
}

TEST_F(DeviceToolsTest, ListDevicesGivesOneLinePerDevice) {
  fakes.add("xcrun",
            "echo '{\"devices\":{\"com.apple.CoreSimulator.SimRuntime.iOS-18-0\":"
            "[{\"state\":\"Booted\",\"udid\":\"UD-1\",\"name\":\"iPhone 16\"}]}}'");
  fakeEmulator("Pixel_7_API_34", "");
  const ToolResult result = call("list_devices");
  EXPECT_FALSE(result.isError);
  EXPECT_EQ(textOf(result),
            "iOS simulator: iPhone 16 (iOS 18.0) \u2014 device: UD-1\n"
            "Android: Pixel 7 API 34 (emulator) \u2014 device: emulator-5554");
}

TEST_F(DeviceToolsTest, FailingSimulatorToolIsReportedInsteadOfNothingRunning) {
  fakes.add(
      "xcrun",
      "echo 'xcrun: error: unable to find utility \"simctl\", not a developer tool or in PATH' >&2; exit 72");
  const std::string problem =
      "The iOS simulators could not be listed: xcrun: error: unable to find utility \"simctl\", not a "
      "developer "
      "tool or in PATH";

  ToolResult result = call("list_devices");
  EXPECT_FALSE(result.isError);
  EXPECT_EQ(textOf(result), problem + "\nNo Android emulator or device is connected.");
  EXPECT_EQ(result.structuredContent, Json({{"devices", Json::array()}, {"simulator_problem", problem}}));
  EXPECT_EQ(errorOf("capture_device", Json::object()),
            problem + "\nNo Android emulator or device is connected.");

  // Android devices are still listed, with the reason after them.
  fakeEmulator("Pixel_7", testing::pngOfSize(2, 2));
  result = call("list_devices");
  EXPECT_EQ(textOf(result), "Android: Pixel 7 (emulator) \u2014 device: emulator-5554\n" + problem);
  EXPECT_EQ(result.structuredContent->at("devices").size(), 1u);
  EXPECT_EQ(result.structuredContent->at("simulator_problem"), problem);
  EXPECT_THAT(textOf(call("capture_device", {{"clean_status_bar", false}})),
              StartsWith("Captured Pixel 7, 2\u00d72: "));
}

TEST_F(DeviceToolsTest, CaptureSavesFullSizePngAndReturnsTextThenSmallJpeg) {
  const std::string png = testing::pngOfSize(900, 1300);
  fakeEmulator("Pixel_7", png);

  const ToolResult result = call("capture_device");

  ASSERT_EQ(result.content.size(), 2u);
  EXPECT_FALSE(result.isError);
  const std::string text = textOf(result);
  const std::string prefix = "Captured Pixel 7, 900\u00d71300: " + captures() + "/";
  ASSERT_THAT(text, StartsWith(prefix));
  const std::string fileName = text.substr(prefix.size());
  EXPECT_EQ(fileName, "Pixel 7 20240314T094107.png");  // the context's clock names the file
  EXPECT_TRUE(testing::readFile(captures() + "/" + fileName) == png)
      << "the file must hold the bytes as captured";

  const Json& image = result.content[1];
  EXPECT_EQ(image["type"], "image");
  EXPECT_EQ(image["mimeType"], "image/jpeg");
  const std::string jpeg = base64Decode(image["data"].get<std::string>());
  ASSERT_THAT(jpeg, StartsWith("\xFF\xD8"));
  const BitmapRef preview = decodeImage(jpeg);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->height, 700);
  EXPECT_NEAR(preview->width, 485, 1);

  // The status bar was cleaned by default: demo mode, then the wait.
  const auto runs = fakes.runs();
  EXPECT_EQ(std::count(runs.begin(), runs.end(), std::vector<std::string>{"wait 0.6"}), 1);
  EXPECT_EQ(runs.size(), 2u + 7u + 1u + 1u);  // devices, name, clean-up, wait, screencap
}

TEST_F(DeviceToolsTest, CaptureWithoutCleanStatusBarSendsNoCleanUp) {
  fakeEmulator("Pixel", testing::pngOfSize(2, 2));
  for (const Json& value : {Json(false), Json("no"), Json(0)}) {
    fs::remove(fakes.logPath());
    call("capture_device", {{"clean_status_bar", value}});
    const auto runs = fakes.runs();
    ASSERT_EQ(runs.size(), 3u) << value;
    EXPECT_THAT(runs.back(), ElementsAre("-s", "emulator-5554", "exec-out", "screencap", "-p"));
  }
  EXPECT_EQ(errorOf("capture_device", {{"clean_status_bar", "maybe"}}),
            "\"clean_status_bar\" must be true or false.");
}

TEST_F(DeviceToolsTest, CaptureTargets) {
  fakeEmulator("Pixel", testing::pngOfSize(2, 2));
  fs::create_directories(work.path() / "existing.png");
  struct Case {
    std::string saveTo;
    std::string folder;  // where the file lands
    bool generatedName;  // else the file is saveTo itself
  };
  const std::vector<Case> cases = {
      {work / "shot.PNG", work.path().string(), false},
      {work / "new/nested/shot.png", work / "new/nested", false},
      {work / "shots", work / "shots", true},
      {work / "shots.jpeg", work / "shots.jpeg", true},
      {work / "existing.png", work / "existing.png", true},
  };
  for (const Case& c : cases) {
    const std::string text =
        textOf(call("capture_device", {{"save_to", c.saveTo}, {"clean_status_bar", false}}));
    const std::string path = text.substr(text.find(": ") + 2);
    EXPECT_TRUE(fs::is_regular_file(path)) << c.saveTo;
    EXPECT_EQ(fs::path(path).parent_path().string(), c.folder) << c.saveTo;
    if (c.generatedName) {
      EXPECT_THAT(fs::path(path).filename().string(), MatchesRegex("Pixel [0-9]{8}T[0-9]{6}\\.png"))
          << c.saveTo;
    } else {
      EXPECT_EQ(path, c.saveTo);
    }
  }
  // An existing file is replaced.
  testing::writeFile(work / "old.png", "old");
  call("capture_device", {{"save_to", work / "old.png"}, {"clean_status_bar", false}});
  EXPECT_EQ(testing::readFile(work / "old.png"), testing::pngOfSize(2, 2));
  EXPECT_FALSE(fs::exists(captures()));
}

TEST_F(DeviceToolsTest, CaptureFileNameReplacesSlashesInTheDeviceName) {
  fakeEmulator("A/B", testing::pngOfSize(2, 2));
  const std::string text = textOf(call("capture_device", {{"clean_status_bar", false}}));
  EXPECT_THAT(text, HasSubstr(captures() + "/A-B "));
  EXPECT_THAT(text, StartsWith("Captured A/B, 2\u00d72: "));
}

TEST_F(DeviceToolsTest, CaptureFailures) {
  // Nothing running: the choice fails before anything is captured.
  EXPECT_THAT(errorOf("capture_device", Json::object()), StartsWith("No booted iOS simulator"));

  // Bytes that start like a PNG but are not one: nothing is written.
  fakeEmulator("Pixel", "\x89PNG but not really");
  EXPECT_EQ(errorOf("capture_device", Json::object()), "The captured image could not be read.");
  EXPECT_FALSE(fs::exists(captures()));

  // A file where a folder should be made: the file system's error.
  fakeEmulator("Pixel", testing::pngOfSize(2, 2));
  testing::writeFile(work / "blocker", "");
  EXPECT_EQ(errorOf("capture_device", {{"save_to", work / "blocker/sub"}, {"clean_status_bar", false}}),
            "Could not create the folder " + work / "blocker" + ": Not a directory");

  EXPECT_EQ(errorOf("capture_device", {{"device", "galaxy"}}),
            "No running device matches \"galaxy\". Running:\nAndroid: Pixel (emulator) \u2014 device: "
            "emulator-5554");
}

class OpenInAppTest : public DeviceToolsTest {
 protected:
  OpenInAppTest() {
    fs::create_directories(project);
    testing::writeFile(project + "/project.json", "{}");
  }
  // An opener that records its arguments and runs `body`.
  void fakeOpener(bool takesApp, const std::string& body = "") {
    world.programs.openerTakesApp = takesApp;
    fakes.add("open", body);
  }

  const std::string project = work / "Shop.panelora";
};

TEST_F(OpenInAppTest, OpensThePackageWithTheOpener) {
  fakeOpener(false);
  const ToolResult result = call("open_in_app", {{"project", work / "Shop"}});  // extension added
  EXPECT_FALSE(result.isError);
  EXPECT_EQ(textOf(result), "Opened Shop.panelora in Panelora.");
  EXPECT_THAT(fakes.runs(), ElementsAre(ElementsAre(project)));
}

TEST_F(OpenInAppTest, NamesTheAppWhenTheServerSitsInsideItsBundle) {
  // The server is started through a link to the program inside the bundle.
  const std::string macos = work / "Apps/Panelora.app/Contents/MacOS";
  fs::create_directories(macos);
  testing::writeFile(macos + "/panelora-mcp", "");
  fs::create_symlink(macos + "/panelora-mcp", work / "panelora-mcp");
  world.programs.programPath = (work / "panelora-mcp");
  fakeOpener(true);
  call("open_in_app", {{"project", project}});
  // The bundle is found through the link's target, so its path is the real
  // one (a temporary folder may itself sit behind a link, as on macOS).
  const std::string app = fs::canonical(work / "Apps/Panelora.app").string();
  EXPECT_THAT(fakes.runs(), ElementsAre(ElementsAre("-a", app, project)));
}

TEST_F(OpenInAppTest, OpensThePackageAloneOutsideAnAppBundle) {
  const std::string bin = work / "Apps/Panelora.App/Contents/bin";  // "App" is not "app"
  fs::create_directories(bin);
  world.programs.programPath = (bin + "/panelora-mcp");
  fakeOpener(true);
  call("open_in_app", {{"project", project}});
  world.programs.programPath = ("/usr/local/bin/panelora-mcp");
  call("open_in_app", {{"project", project}});
  EXPECT_THAT(fakes.runs(), ElementsAre(ElementsAre(project), ElementsAre(project)));
}

TEST_F(OpenInAppTest, Failures) {
  fakeOpener(false, "echo 'no application knows this package' >&2; exit 1");
  EXPECT_EQ(errorOf("open_in_app", {{"project", project}}),
            "Could not open the project: no application knows this package");
  EXPECT_EQ(errorOf("open_in_app", {{"project", work / "Missing"}}),
            "No Panelora project at " + work / "Missing.panelora" + ".");
  EXPECT_EQ(errorOf("open_in_app", Json::object()), "Missing \"project\".");
  fs::remove(fakes.path("open"));
  EXPECT_EQ(errorOf("open_in_app", {{"project", project}}),
            "Could not run " + fakes.path("open") + ": No such file or directory");
}

TEST(CompanionAppPathTest, RelativeProgramPathIsResolvedAgainstTheCurrentFolder) {
  TempDir work;
  fs::create_directories(work.path() / "My App.app/Contents/MacOS");
  const fs::path previous = fs::current_path();
  fs::current_path(work.path());
  const std::optional<std::string> app = companionAppPath("My App.app/Contents/MacOS/panelora-mcp");
  fs::current_path(previous);
  ASSERT_TRUE(app);
  EXPECT_EQ(fs::path(*app).filename(), "My App.app");
  EXPECT_EQ(companionAppPath(""), std::nullopt);
}

// --- against the real adb of this machine, when it is installed ---------------

bool adbServerRunning() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(5037);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

TEST(RealAdbTest, ListDevicesWithNothingAttached) {
  std::optional<std::string> adb;
  for (const char* candidate : {"/usr/lib/android-sdk/platform-tools/adb", "/usr/bin/adb"}) {
    if (access(candidate, X_OK) == 0) adb = candidate;
  }
  if (!adb) GTEST_SKIP() << "adb is not installed";
  DevicePrograms programs = DevicePrograms::standard();
  programs.xcrun = "/nonexistent/xcrun";
  programs.adbCandidates = std::vector<std::string>{*adb};
  testing::ToolWorld world;
  world.programs = programs;
  const bool serverWasRunning = adbServerRunning();

  const ToolResult result = testing::runTool(testing::toolNamed("list_devices"), Json::object(), world);

  if (!serverWasRunning) Shell::runProgram(*adb, {"kill-server"}, "/tmp");
  EXPECT_FALSE(result.isError);
  EXPECT_THAT(textOf(result), StartsWith("Nothing is running."));
}

}  // namespace
}  // namespace panelora
