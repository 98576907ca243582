// Where the device subsystem finds the outside programs it drives, and the
// few facts about the running process it needs (temporary folder, the path
// the server was started by).
//
// DevicePrograms is the one seam between the device code and the machine:
// its default holds the real program paths and a real sleep. Production code
// never changes it; tests point it at fake programs with ScopedDevicePrograms.
// Everything here is used from the main thread only (no locks).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace panelora {

struct DevicePrograms {
  // The simulator control front end, run as "xcrun simctl ...".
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

  // The real programs of this platform.
  static DevicePrograms standard();
};

// The programs in force: DevicePrograms::standard() unless a test replaced them.
const DevicePrograms& devicePrograms();

// For tests: replaces the programs in force for its lifetime, then restores
// the previous ones.
class ScopedDevicePrograms {
 public:
  explicit ScopedDevicePrograms(DevicePrograms programs);
  ~ScopedDevicePrograms();
  ScopedDevicePrograms(const ScopedDevicePrograms&) = delete;
  ScopedDevicePrograms& operator=(const ScopedDevicePrograms&) = delete;

 private:
  DevicePrograms previous_;
};

// The adb candidates, in order: $ANDROID_HOME/platform-tools/adb and
// $ANDROID_SDK_ROOT/platform-tools/adb (each only when the variable is set
// and not empty, joined as plain text), <home>/Library/Android/sdk/platform-tools/adb,
// /opt/homebrew/bin/adb, /usr/local/bin/adb. On platforms other than macOS
// these are followed by <home>/Android/Sdk/platform-tools/adb and "adb" in
// every absolute folder of PATH, in PATH order.
// `environment` looks up a variable (nothing when unset); `home` is the
// user's home folder.
std::vector<std::string> standardAdbCandidates(
    const std::function<std::optional<std::string>(const char*)>& environment,
    const std::string& home);

// The user's home folder: $HOME when set and not empty, else the password
// database's entry, else "".
std::string homeFolder();

// The system's temporary folder: $TMPDIR when set and not empty, else "/tmp".
// No trailing slash (unless it is "/").
std::string temporaryFolder();

// "<temporaryFolder()>/<name>".
std::string temporaryPath(const std::string& name);

// A new random (version 4) UUID in the canonical upper-case 8-4-4-4-12 form.
std::string newUuidText();

// The path by which the server program was started (its argv[0]); set once
// by main() before any tool runs. Empty until set.
void setProgramPath(std::string path);
const std::string& programPath();

}  // namespace panelora
