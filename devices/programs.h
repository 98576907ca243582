// DevicePrograms: where the device subsystem finds the outside programs it
// drives, and the few facts about the running process it needs (temporary
// folder, the path the server was started by).
//
// It is the one seam between the device code and the machine: standard()
// holds the real program paths and a real sleep; tests build one that points
// at fake programs. The caller owns it and hands it to every device function;
// nothing here is process-wide. A value type; the `wait` function blocks the
// calling thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace panelora {

struct DevicePrograms {
  // The simulator control front end, run as "xcrun simctl ...". standard()
  // takes $PANELORA_TEST_XCRUN instead when it is set and not empty: a seam
  // for tests of the whole program only.
  std::string xcrun = "/usr/bin/xcrun";
  // Paths tried for adb, in order. Nothing means the standard candidates of
  // standardAdbCandidates(), computed from the environment at each lookup.
  std::optional<std::vector<std::string>> adbCandidates;
  // The program that opens a package for the user, and whether it accepts
  // "-a <app>" before the package (the macOS opener does; xdg-open does not).
  std::string opener;
  bool openerTakesApp = false;
  // Blocks the caller for the given number of seconds.
  std::function<void(double seconds)> wait;
  // Where the runner's and the capture's temporary files go, and the default
  // capture folder's parent: the system's temporary folder.
  std::string temporaryFolder;
  // The path by which the server program was started (its argv[0]); empty
  // when unknown.
  std::string programPath;

  // The real programs of this platform, the system's temporary folder, and
  // `programPath` as given.
  static DevicePrograms standard(std::string programPath = "");
};

// The adb candidates, in order: $ANDROID_HOME/platform-tools/adb and
// $ANDROID_SDK_ROOT/platform-tools/adb (each only when the variable is set
// and not empty, joined as plain text), <home>/Library/Android/sdk/platform-tools/adb,
// /opt/homebrew/bin/adb, /usr/local/bin/adb; on platforms other than macOS
// <home>/Android/Sdk/platform-tools/adb; then "adb" in every absolute folder
// of PATH, in PATH order.
// `environment` looks up a variable (nothing when unset); `home` is the
// user's home folder.
std::vector<std::string> standardAdbCandidates(
    const std::function<std::optional<std::string>(const char*)>& environment, const std::string& home);

}  // namespace panelora
