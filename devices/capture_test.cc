#include "devices/capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "base/error.h"
#include "devices/programs.h"
#include "fake_programs.h"
#include "test_util.h"

namespace panelora {
namespace {

using testing::toolErrorMessage;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakePrograms;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using testing::TemporaryFolder;
using Args = std::vector<std::string>;

const Devices::Device kEmulator{Devices::Device::Kind::android, "emulator-5554", "Pixel 7", "emulator"};
const Devices::Device kSimulator{Devices::Device::Kind::iOSSimulator, "SIM-UDID", "iPhone 16", "iOS 18.0"};

// PNG signature followed by several MB of every byte value (\r\n and \0 included).
std::string largePngLikeBytes() {
  std::mt19937 generator(7);
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes.reserve(5 * 1024 * 1024);
  while (bytes.size() < 5 * 1024 * 1024) bytes += static_cast<char>(generator() & 0xFF);
  return bytes;
}

Args demo(const Args& command) {
  Args arguments = {"-s", "emulator-5554", "shell", "am", "broadcast", "-a", "com.android.systemui.demo",
                    "-e", "command"};
  arguments.insert(arguments.end(), command.begin(), command.end());
  return arguments;
}

const Args kScreencap = {"-s", "emulator-5554", "exec-out", "screencap", "-p"};

class CaptureTest : public ::testing::Test {
 protected:
  // Declared first so the fakes' folder is not made inside the scoped one.
  FakePrograms fakes;
  TemporaryFolder temporary;
  DevicePrograms programs = fakes.programs(temporary.text());
};

TEST_F(CaptureTest, AndroidWithCleanStatusBarSendsDemoModeThenWaitsThenCaptures) {
  const std::string png = largePngLikeBytes();
  fakes.addFile("screen.png", png);
  fakes.add("adb", "case \"$*\" in *screencap*) cat '" + fakes.path("screen.png") + "' ;; esac");

  const std::string captured = captureScreen(programs, kEmulator, true);
  EXPECT_TRUE(captured == png) << "the screenshot bytes changed on the way";
  const std::vector<Args> expected = {
      {"-s", "emulator-5554", "shell", "settings", "put", "global", "sysui_demo_allowed", "1"},
      demo({"enter"}),
      demo({"clock", "-e", "hhmm", "0941"}),
      demo({"battery", "-e", "level", "100", "-e", "plugged", "false"}),
      demo({"network", "-e", "wifi", "show", "-e", "level", "4"}),
      demo({"network", "-e", "mobile", "show", "-e", "level", "4", "-e", "datatype", "none"}),
      demo({"notifications", "-e", "visible", "false"}),
      {"wait 0.6"},
      kScreencap,
  };
  EXPECT_EQ(fakes.runs(), expected);
  EXPECT_THAT(temporary.entries(), IsEmpty());
}

TEST_F(CaptureTest, AndroidWithoutCleanStatusBarOnlyCaptures) {
  fakes.add("adb", "printf '\\211PNG\\r\\n\\032\\nrest'");
  EXPECT_EQ(captureScreen(programs, kEmulator, false), std::string("\x89PNG\r\n\x1a\nrest"));
  EXPECT_THAT(fakes.runs(), ElementsAre(ElementsAreArray(kScreencap)));
}

TEST_F(CaptureTest, AndroidCleanUpFailuresAreIgnored) {
  // An older system without demo mode: every clean-up command fails loudly.
  fakes.add("adb",
            "case \"$*\" in *screencap*) printf '\\211PNG' ;; *) echo 'unknown' >&2; exit 255 ;; esac");
  EXPECT_EQ(captureScreen(programs, kEmulator, true), "\x89PNG");
  EXPECT_EQ(fakes.runs().size(), 9u);
}

TEST_F(CaptureTest, AndroidScreenshotFailures) {
  struct Case {
    std::string label;
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"text instead of an image", "echo 'error: no display'; echo 'no display' >&2",
       "The Android screenshot failed: no display"},
      {"text, nothing on stderr", "echo 'Error: device offline'", "The Android screenshot failed: "},
      {"non-zero status with a PNG", "printf '\\211PNG'; echo 'device offline' >&2; exit 1",
       "The Android screenshot failed: device offline"},
      {"empty output", "", "The Android screenshot failed: "},
      {"three bytes of the signature", "printf '\\211PN'", "The Android screenshot failed: "},
  };
  for (const Case& c : cases) {
    fakes.add("adb", c.body);
    EXPECT_EQ(toolErrorMessage([&] { captureScreen(programs, kEmulator, false); }), c.message) << c.label;
  }
  EXPECT_THAT(temporary.entries(), IsEmpty());
}

TEST_F(CaptureTest, AndroidWithoutAdbOrWithAnUnstartableAdb) {
  EXPECT_EQ(toolErrorMessage([&] { captureScreen(programs, kEmulator, true); }),
            "adb was not found. Install the Android SDK platform tools.");
  // Executable, but its interpreter is missing: the run itself fails.
  const std::string adb = fakes.addFile("adb", "#!/no/such/shell\n");
  std::filesystem::permissions(adb, std::filesystem::perms::owner_all);
  EXPECT_EQ(toolErrorMessage([&] { captureScreen(programs, kEmulator, false); }),
            "Could not run " + adb + ": No such file or directory");
  EXPECT_THAT(fakes.runs(), IsEmpty());  // nothing waited for either
  EXPECT_THAT(temporary.entries(), IsEmpty());
}

// A fake xcrun whose screenshot command runs `screenshot` (with $last the
// output path) and whose other commands succeed silently.
std::string fakeXcrun(const std::string& screenshot) {
  return "for a; do last=$a; done\ncase \"$*\" in *\" screenshot \"*) " + screenshot + " ;; esac";
}

TEST_F(CaptureTest, SimulatorWithCleanStatusBarOverridesWaitsAndReadsTheShot) {
  const std::string png = testing::pngOfSize(3, 2);
  fakes.addFile("shot.png", png);
  fakes.add("xcrun", fakeXcrun("cp '" + fakes.path("shot.png") + "' \"$last\""));

  EXPECT_EQ(captureScreen(programs, kSimulator, true), png);
  const std::vector<Args> runs = fakes.runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], (Args{"simctl", "status_bar", "SIM-UDID", "override", "--time", "9:41", "--batteryState",
                           "charged", "--batteryLevel", "100", "--wifiBars", "3", "--cellularBars", "4"}));
  EXPECT_EQ(runs[1], Args{"wait 0.6"});
  ASSERT_EQ(runs[2].size(), 6u);
  EXPECT_EQ(Args(runs[2].begin(), runs[2].end() - 1),
            (Args{"simctl", "io", "SIM-UDID", "screenshot", "--type=png"}));
  const std::string folder = temporary.path().string();
  EXPECT_THAT(
      runs[2].back(),
      MatchesRegex(folder +
                   "/panelora-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.png"));
  EXPECT_THAT(temporary.entries(), IsEmpty());
}

TEST_F(CaptureTest, SimulatorWithoutCleanStatusBarOnlyTakesTheScreenshot) {
  fakes.add("xcrun", fakeXcrun("printf 'any bytes' > \"$last\""));
  EXPECT_EQ(captureScreen(programs, kSimulator, false), "any bytes");  // not examined further
  const std::vector<Args> runs = fakes.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0][1], "io");
  EXPECT_THAT(temporary.entries(), IsEmpty());
}

TEST_F(CaptureTest, SimulatorScreenshotFailuresRemoveTheFile) {
  struct Case {
    std::string label;
    std::string screenshot;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"non-zero status after a partial file",
       "printf 'partial' > \"$last\"; echo 'Invalid device: SIM-UDID' >&2; exit 1",
       "The simulator screenshot failed: Invalid device: SIM-UDID"},
      {"success without a file", "echo 'wrote nothing' >&2",
       "The simulator screenshot failed: wrote nothing"},
      {"a folder instead of a file", "mkdir \"$last\"", "The simulator screenshot failed: "},
  };
  for (const Case& c : cases) {
    fakes.add("xcrun", fakeXcrun(c.screenshot));
    EXPECT_EQ(toolErrorMessage([&] { captureScreen(programs, kSimulator, true); }), c.message) << c.label;
    // A folder left by the fake is not the capture's to remove; files are.
    for (const std::string& entry : temporary.entries()) {
      EXPECT_TRUE(std::filesystem::is_directory(temporary.path() / entry)) << c.label << ": " << entry;
      std::filesystem::remove(temporary.path() / entry);
    }
  }
}

TEST_F(CaptureTest, SimulatorWithoutXcrunFailsWithCouldNotRun) {
  EXPECT_EQ(toolErrorMessage([&] { captureScreen(programs, kSimulator, true); }),
            "Could not run " + fakes.path("xcrun") + ": No such file or directory");
  EXPECT_THAT(temporary.entries(), IsEmpty());
}

}  // namespace
}  // namespace panelora
