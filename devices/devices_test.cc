#include "devices/devices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "base/error.h"
#include "devices/programs.h"
#include "fake_programs.h"
#include "test_util.h"

namespace panelora::Devices {
namespace {

using testing::toolErrorMessage;

using panelora::testing::FakePrograms;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Kind = Device::Kind;

Device simulator(std::string id, std::string name, std::string detail = "iOS 18.0") {
  return Device{Kind::iOSSimulator, std::move(id), std::move(name), std::move(detail)};
}
Device android(std::string id, std::string name, std::string detail) {
  return Device{Kind::android, std::move(id), std::move(name), std::move(detail)};
}

// --- texts -------------------------------------------------------------------

TEST(RuntimeLabelTest, TurnsRuntimeIdentifiersIntoLabels) {
  const std::map<std::string, std::string> cases = {
      {"com.apple.CoreSimulator.SimRuntime.iOS-18-0", "iOS 18.0"},
      {"com.apple.CoreSimulator.SimRuntime.watchOS-11-2", "watchOS 11.2"},
      {"com.apple.CoreSimulator.SimRuntime.iOS-17-5-1", "iOS 17.5.1"},
      {"com.apple.CoreSimulator.SimRuntime.xrOS-2", "xrOS 2"},
      {"iOS--18--0", "iOS 18.0"},  // empty pieces dropped
      {"a..b.", "b"},
      {"plain", "plain"},
      {"...", "..."},    // nothing left: unchanged
      {"x.---", "---"},  // last piece has no parts: the piece itself
      {"", ""},
  };
  for (const auto& [identifier, label] : cases) {
    EXPECT_EQ(runtimeLabel(identifier), label) << identifier;
  }
}

TEST(DeviceLineTest, NamesKindNameDetailAndId) {
  EXPECT_EQ(deviceLine(android("emulator-5554", "Pixel 7 API 34", "emulator")),
            "Android: Pixel 7 API 34 (emulator) \u2014 device: emulator-5554");
  EXPECT_EQ(deviceLine(simulator("ABC-123", "iPhone 16 Pro")),
            "iOS simulator: iPhone 16 Pro (iOS 18.0) \u2014 device: ABC-123");
  EXPECT_EQ(deviceLine(simulator("ABC-123", "iPhone", "")), "iOS simulator: iPhone \u2014 device: ABC-123");
}

// --- choosing ----------------------------------------------------------------

TEST(ChooseDeviceTest, PicksByIdThenExactNameThenNameContainment) {
  const Device iphone = simulator("1111-AAAA", "iPhone 16 Pro");
  const Device ipad = simulator("2222-BBBB", "iPad Pro 13-inch");
  const Device pixel = android("emulator-5554", "Pixel 7", "emulator");
  const Device pixelPro = android("emulator-5556", "Pixel 7 Pro", "emulator");
  const Device namedLikeId = android("R58M", "1111-aaaa", "device");
  const std::vector<Device> all = {iphone, ipad, pixel, pixelPro, namedLikeId};

  struct Case {
    std::string query;
    Device expected;
  };
  const std::vector<Case> cases = {
      {"1111-aaaa", iphone},        // id ignoring case wins over a later exact name
      {"emulator-5556", pixelPro},  // id
      {"pixel 7 pro", pixelPro},    // exact name
      {"Pixel 7", pixel},           // exact name before the earlier-found containment
      {"PRO", iphone},              // first name containing it
      {"ipad", ipad},               // containment
      {"  \tipad \t", ipad},        // blanks and tabs trimmed
      {"r58m", namedLikeId},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseDevice(all, c.query), c.expected) << '"' << c.query << '"';
  }
  // A later device's exact name beats an earlier device's name containing it.
  const std::vector<Device> containsFirst = {pixelPro, pixel};
  EXPECT_EQ(chooseDevice(containsFirst, std::string("pixel 7")), pixel);
}

TEST(ChooseDeviceTest, IgnoresCaseBeyondAscii) {
  const Device device = simulator("X", "Écran Über");
  EXPECT_EQ(chooseDevice({simulator("Y", "Other"), device}, std::string("éCRAN ü")), device);
}

TEST(ChooseDeviceTest, WithoutQueryOnlyASingleDeviceIsChosen) {
  const Device only = simulator("1111", "iPhone");
  EXPECT_EQ(chooseDevice({only}, std::nullopt), only);
  EXPECT_EQ(chooseDevice({only}, std::string(" \t ")), only);
  EXPECT_EQ(chooseDevice({only}, std::string("")), only);
}

TEST(ChooseDeviceTest, FailureMessages) {
  const std::vector<Device> two = {simulator("1111", "iPhone"),
                                   android("emulator-5554", "Pixel", "emulator")};
  const std::string listing =
      "\niOS simulator: iPhone (iOS 18.0) \u2014 device: 1111"
      "\nAndroid: Pixel (emulator) \u2014 device: emulator-5554";
  EXPECT_EQ(toolErrorMessage([&] { chooseDevice(std::vector<Device>{}, std::string("x")); }),
            "No booted iOS simulator or connected Android emulator. Boot one first, for example with "
            "`xcrun simctl boot <udid>` and `open -a Simulator`.");
  EXPECT_EQ(toolErrorMessage([&] { chooseDevice(two, std::nullopt); }),
            "Several devices are running; say which one with \"device\":" + listing);
  EXPECT_EQ(toolErrorMessage([&] { chooseDevice(two, std::string("  ")); }),
            "Several devices are running; say which one with \"device\":" + listing);
  EXPECT_EQ(toolErrorMessage([&] { chooseDevice(two, std::string(" Galaxy\t")); }),
            "No running device matches \"Galaxy\". Running:" + listing);
  // Only blanks and tabs are trimmed; a line break stays part of the query.
  EXPECT_EQ(toolErrorMessage([&] { chooseDevice(two, std::string("iPhone\n")); }),
            "No running device matches \"iPhone\n\". Running:" + listing);
}

// --- discovery through fake programs ------------------------------------------

class DiscoveryTest : public ::testing::Test {
 protected:
  FakePrograms fakes;
};

const char* kSimulatorList = R"({
  "devices" : {
    "com.apple.CoreSimulator.SimRuntime.iOS-18-0" : [
      { "state" : "Booted", "udid" : "B-UDID", "name" : "iPhone 16 Pro" },
      { "state" : "Shutdown", "udid" : "OFF", "name" : "iPhone SE" },
      { "state" : "booted", "udid" : "LOWER", "name" : "Wrong case" },
      { "state" : "Booted", "udid" : "C-UDID" },
      { "state" : "Booted", "udid" : 7, "name" : "Number udid" },
      { "state" : "Booted", "udid" : "D-UDID", "name" : 5 }
    ],
    "com.apple.CoreSimulator.SimRuntime.iOS-17-5" : [
      { "state" : "Booted", "udid" : "A-UDID", "name" : "iPad Air" }
    ],
    "com.apple.CoreSimulator.SimRuntime.watchOS-11-2" : []
  }
})";

TEST_F(DiscoveryTest, BootedSimulatorsInRuntimeOrderWithRuntimeLabels) {
  fakes.addFile("list.json", kSimulatorList);
  const DevicePrograms programs = fakes.programs();
  fakes.add("xcrun", "cat '" + fakes.path("list.json") + "'");

  const DeviceList list = bootedSimulators(programs);
  EXPECT_THAT(list.devices, ElementsAre(simulator("A-UDID", "iPad Air", "iOS 17.5"),
                                        simulator("B-UDID", "iPhone 16 Pro", "iOS 18.0"),
                                        simulator("C-UDID", "C-UDID", "iOS 18.0"),
                                        simulator("D-UDID", "D-UDID", "iOS 18.0")));
  EXPECT_EQ(list.simulatorProblem, "");
  EXPECT_THAT(fakes.runs(), ElementsAre(ElementsAre("simctl", "list", "devices", "booted", "--json")));
}

TEST_F(DiscoveryTest, UnreadableSimulatorListingsGiveNoSimulatorsSilently) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not JSON", "echo 'garbage {'"},
      {"not an object", "echo '[1, 2]'"},
      {"no devices member", "echo '{\"runtimes\": {}}'"},
      {"devices not an object", "echo '{\"devices\": []}'"},
      {"runtime not a list", "echo '{\"devices\": {\"r\": {}}}'"},
      {"one element not an object",
       "echo '{\"devices\": {\"r\": [{\"state\": \"Booted\", \"udid\": \"U\"}, 3]}}'"},
      {"nothing printed, with error text", "echo 'warning: slow' >&2"},
  };
  const DevicePrograms programs = fakes.programs();
  for (const auto& [label, body] : cases) {
    fakes.add("xcrun", body);
    const DeviceList list = bootedSimulators(programs);
    EXPECT_THAT(list.devices, IsEmpty()) << label;
    EXPECT_EQ(list.simulatorProblem, "") << label;
  }
  // No xcrun at all, as on a machine without Apple's developer tools:
  // nothing, and nothing to complain about.
  std::filesystem::remove(fakes.path("xcrun"));
  const DeviceList list = bootedSimulators(programs);
  EXPECT_THAT(list.devices, IsEmpty());
  EXPECT_EQ(list.simulatorProblem, "");
}

TEST_F(DiscoveryTest, FailingSimulatorToolSaysWhy) {
  fakes.addFile("list.json", kSimulatorList);
  const std::string prefix = "The iOS simulators could not be listed: ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"xcrun: error: unable to find utility \"simctl\", not a developer tool or in PATH",
       "echo 'xcrun: error: unable to find utility \"simctl\", not a developer tool or in PATH' >&2; exit "
       "72"},
      // The first three lines that say something, trimmed; the rest is left out.
      {"You have not agreed to the Xcode license agreements.\nPlease run 'sudo xcodebuild -license'.\n"
       "Then try again.",
       "printf '\\n  You have not agreed to the Xcode license agreements.  \\n \\t\\n"
       "Please run '\\''sudo xcodebuild -license'\\''.\\r\\nThen try again.\\nUsage: ...\\n' >&2; exit 69"},
      // A list on standard output does not count when the status says failure.
      {"xcrun simctl ended with status 1.", "cat '" + fakes.path("list.json") + "'; exit 1"},
      {"xcrun simctl ended with status 3.", "printf '\\377\\376 not text' >&2; exit 3"},
  };
  const DevicePrograms programs = fakes.programs();
  for (const auto& [why, body] : cases) {
    fakes.add("xcrun", body);
    const DeviceList list = bootedSimulators(programs);
    EXPECT_THAT(list.devices, IsEmpty()) << why;
    EXPECT_EQ(list.simulatorProblem, prefix + why);
  }
  // An xcrun that exists but cannot be started.
  chmod(fakes.path("xcrun").c_str(), 0644);
  EXPECT_EQ(bootedSimulators(programs).simulatorProblem,
            prefix + "Could not run " + fakes.path("xcrun") + ": Permission denied");
}

TEST(AdbCandidatesTest, StandardOrderFromEnvironmentAndHome) {
  auto environment = [](std::map<std::string, std::string> values) {
    return [values](const char* name) -> std::optional<std::string> {
      const auto found = values.find(name);
      return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
  };
  std::vector<std::string> expected = {"/sdk/platform-tools/adb", "/root//platform-tools/adb",
                                       "/home/u/Library/Android/sdk/platform-tools/adb",
                                       "/opt/homebrew/bin/adb", "/usr/local/bin/adb"};
#ifndef __APPLE__
  // Then Android Studio's Linux SDK folder.
  expected.push_back("/home/u/Android/Sdk/platform-tools/adb");
#endif
  // Then the absolute folders of PATH, on every platform.
  expected.insert(expected.end(), {"/usr/bin/adb", "/bin/adb"});
  EXPECT_EQ(standardAdbCandidates(environment({{"ANDROID_HOME", "/sdk"},
                                               {"ANDROID_SDK_ROOT", "/root/"},
                                               {"PATH", "/usr/bin::relative/bin:/bin/"}}),
                                  "/home/u"),
            expected);

  // Empty variables are left out.
  const std::vector<std::string> withoutSdk =
      standardAdbCandidates(environment({{"ANDROID_HOME", ""}}), "/h");
  EXPECT_EQ(withoutSdk.front(), "/h/Library/Android/sdk/platform-tools/adb");
}

TEST_F(DiscoveryTest, FindAdbTakesTheFirstExecutableFile) {
  const std::string plain = fakes.addFile("not-executable", "#!/bin/sh\n");
  const std::string folder = fakes.path("folder");
  std::filesystem::create_directory(folder);
  chmod(folder.c_str(), 0755);
  const std::string first = fakes.add("adb-first", "");
  const std::string second = fakes.add("adb-second", "");
  DevicePrograms programs = fakes.programs();
  programs.adbCandidates = {fakes.path("missing"), plain, folder, first, second};
  EXPECT_EQ(findAdb(programs), first);

  programs.adbCandidates = {fakes.path("missing"), plain, folder};
  EXPECT_EQ(findAdb(programs), std::nullopt);
}

TEST_F(DiscoveryTest, ConnectedAndroidDevicesInStateDeviceWithTheirNames) {
  const DevicePrograms programs = fakes.programs();
  fakes.add("adb", R"(case "$*" in
  "devices") printf 'List of devices attached\r\nemulator-5554\tdevice\r\n\nR58M123\tunauthorized\r\n'
             printf 'emulator-5556\tdevice product:sdk model:x\r\nLONELY\r\n0A1B2C  device\r\nOFF1\toffline\r\n' ;;
  "-s emulator-5554 emu avd name") printf 'Pixel_7_API_34\r\nOK\r\n' ;;
  "-s emulator-5556 emu avd name") exit 1 ;;
  "-s 0A1B2C shell getprop ro.product.model") printf '  SM-G991B\r\n' ;;
  *) exit 9 ;;
esac)");

  EXPECT_THAT(connectedAndroidDevices(programs),
              ElementsAre(android("emulator-5554", "Pixel 7 API 34", "emulator"),
                          android("emulator-5556", "emulator-5556", "emulator"),
                          android("0A1B2C", "SM-G991B", "device")));
  EXPECT_THAT(fakes.runs(),
              ElementsAre(ElementsAre("devices"), ElementsAre("-s", "emulator-5554", "emu", "avd", "name"),
                          ElementsAre("-s", "emulator-5556", "emu", "avd", "name"),
                          ElementsAre("-s", "0A1B2C", "shell", "getprop", "ro.product.model")));
}

TEST_F(DiscoveryTest, AndroidNameFallsBackToTheSerial) {
  const DevicePrograms programs = fakes.programs();
  fakes.add("adb", R"(case "$*" in
  "devices") printf 'List of devices attached\nemulator-5554\tdevice\nSERIAL9\tdevice\n' ;;
  *"avd name") printf '\n\n  \r\nsecond line\n' ;;
  *"getprop ro.product.model") printf ' \n' ;;
esac)");
  EXPECT_THAT(connectedAndroidDevices(programs),
              ElementsAre(android("emulator-5554", "emulator-5554", "emulator"),
                          android("SERIAL9", "SERIAL9", "device")));
}

TEST_F(DiscoveryTest, UnusableAdbGivesNoAndroidDevices) {
  const DevicePrograms programs = fakes.programs();
  EXPECT_THAT(connectedAndroidDevices(programs), IsEmpty());  // no adb at all
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"failing", "printf 'List of devices attached\\nemulator-5554\\tdevice\\n'; exit 1"},
      {"header only", "printf 'List of devices attached\\n\\n'"},
      {"nothing", ""},
  };
  for (const auto& [label, body] : cases) {
    fakes.add("adb", body);
    EXPECT_THAT(connectedAndroidDevices(programs), IsEmpty()) << label;
  }
}

TEST_F(DiscoveryTest, RunningDevicesListsSimulatorsFirstAndChoosesAmongThem) {
  const DevicePrograms programs = fakes.programs();
  fakes.add(
      "xcrun",
      "echo "
      "'{\"devices\":{\"r.iOS-18-0\":[{\"state\":\"Booted\",\"udid\":\"5E1F-AB\",\"name\":\"iPhone\"}]}}'");
  // Without adb, the single simulator is chosen without a query, and by its
  // id in another letter case.
  EXPECT_EQ(chooseDevice(programs, std::nullopt), simulator("5E1F-AB", "iPhone"));
  EXPECT_EQ(chooseDevice(programs, std::string("5e1f-ab")), simulator("5E1F-AB", "iPhone"));

  fakes.add("adb", R"(case "$*" in
  "devices") printf 'List of devices attached\nemulator-5554\tdevice\n' ;;
  *) echo Pixel_8 ;;
esac)");
  EXPECT_THAT(runningDevices(programs).devices,
              ElementsAre(simulator("5E1F-AB", "iPhone"), android("emulator-5554", "Pixel 8", "emulator")));
  EXPECT_EQ(chooseDevice(programs, std::string("pixel")).id, "emulator-5554");
}

TEST_F(DiscoveryTest, SimulatorProblemStaysBesideAndroidDevicesAndInChoiceFailures) {
  const DevicePrograms programs = fakes.programs();
  fakes.add("xcrun", "echo 'xcrun: error: invalid active developer path' >&2; exit 1");
  const std::string problem =
      "The iOS simulators could not be listed: xcrun: error: invalid active developer path";
  EXPECT_EQ(toolErrorMessage([&] { chooseDevice(programs, std::nullopt); }),
            problem + "\nNo Android emulator or device is connected.");

  fakes.add("adb", R"(case "$*" in
  "devices") printf 'List of devices attached\nemulator-5554\tdevice\n' ;;
  *) echo Pixel_8 ;;
esac)");
  const DeviceList list = runningDevices(programs);
  EXPECT_THAT(list.devices, ElementsAre(android("emulator-5554", "Pixel 8", "emulator")));
  EXPECT_EQ(list.simulatorProblem, problem);
  EXPECT_EQ(chooseDevice(programs, std::nullopt).id, "emulator-5554");
  EXPECT_EQ(toolErrorMessage([&] { chooseDevice(programs, std::string("iPhone")); }),
            "No running device matches \"iPhone\". Running:\nAndroid: Pixel 8 (emulator) \u2014 device: "
            "emulator-5554\n" +
                problem);
}

}  // namespace
}  // namespace panelora::Devices
