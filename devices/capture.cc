#include "devices/capture.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "devices/programs.h"
#include "devices/shell.h"
#include "server/framework/tool.h"

namespace panelora {
namespace {

constexpr double kStatusBarSettleSeconds = 0.6;

// Runs a clean-up command whose outcome does not matter.
void runIgnoringResult(const std::string& executable, const std::vector<std::string>& arguments) {
  try {
    Shell::runProgram(executable, arguments);
  } catch (const std::exception&) {
  }
}

std::string captureAndroid(const std::string& serial, bool cleanStatusBar) {
  const std::optional<std::string> adb = Devices::findAdb();
  if (!adb) throw ToolError("adb was not found. Install the Android SDK platform tools.");

  if (cleanStatusBar) {
    runIgnoringResult(*adb, {"-s", serial, "shell", "settings", "put", "global", "sysui_demo_allowed", "1"});
    const std::vector<std::vector<std::string>> demoCommands = {
        {"enter"},
        {"clock", "-e", "hhmm", "0941"},
        {"battery", "-e", "level", "100", "-e", "plugged", "false"},
        {"network", "-e", "wifi", "show", "-e", "level", "4"},
        {"network", "-e", "mobile", "show", "-e", "level", "4", "-e", "datatype", "none"},
        {"notifications", "-e", "visible", "false"},
    };
    for (const std::vector<std::string>& command : demoCommands) {
      std::vector<std::string> arguments = {"-s",     serial, "shell", "am",      "broadcast",
                                            "-a",     "com.android.systemui.demo", "-e", "command"};
      arguments.insert(arguments.end(), command.begin(), command.end());
      runIgnoringResult(*adb, arguments);
    }
    devicePrograms().wait(kStatusBarSettleSeconds);
  }

  const Shell::Output shot = Shell::runProgram(*adb, {"-s", serial, "exec-out", "screencap", "-p"});
  if (shot.status == 0 && shot.data.starts_with("\x89PNG")) return shot.data;
  throw ToolError("The Android screenshot failed: " + shot.errorText);
}

// Removes the simulator's screenshot file however the capture ends.
class TemporaryShot {
 public:
  TemporaryShot() : path_(temporaryPath("panelora-" + newUuidText() + ".png")) {}
  ~TemporaryShot() { unlink(path_.c_str()); }
  TemporaryShot(const TemporaryShot&) = delete;
  TemporaryShot& operator=(const TemporaryShot&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::optional<std::string> readWhole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      close(fd);
      return std::nullopt;
    }
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  close(fd);
  return bytes;
}

std::string captureSimulator(const std::string& udid, bool cleanStatusBar) {
  const std::string& xcrun = devicePrograms().xcrun;
  if (cleanStatusBar) {
    runIgnoringResult(xcrun, {"simctl", "status_bar", udid, "override", "--time", "9:41",
                              "--batteryState", "charged", "--batteryLevel", "100", "--wifiBars",
                              "3", "--cellularBars", "4"});
    devicePrograms().wait(kStatusBarSettleSeconds);
  }
  TemporaryShot file;
  const Shell::Output shot =
      Shell::runProgram(xcrun, {"simctl", "io", udid, "screenshot", "--type=png", file.path()});
  if (shot.status == 0) {
    if (std::optional<std::string> bytes = readWhole(file.path())) return *bytes;
  }
  throw ToolError("The simulator screenshot failed: " + shot.errorText);
}

}  // namespace

std::string captureScreen(const Devices::Device& device, bool cleanStatusBar) {
  if (device.kind == Devices::Device::Kind::android) return captureAndroid(device.id, cleanStatusBar);
  return captureSimulator(device.id, cleanStatusBar);
}

}  // namespace panelora
