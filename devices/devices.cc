#include "devices/devices.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/error.h"
#include "base/paths.h"
#include "base/text.h"
#include "devices/shell.h"
#include "devices/simulator_list.h"

namespace panelora::Devices {
namespace {

// A run whose failure to start counts as finding nothing.
std::optional<Shell::Output> tryRun(const DevicePrograms& programs, const std::string& executable,
                                    const std::vector<std::string>& arguments) {
  try {
    return Shell::runProgram(executable, arguments, programs.temporaryFolder);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Lines of a failing program's error text that say why it failed; the rest
// is usually advice or a usage listing.
constexpr std::size_t kProblemLines = 3;

// The first `count` lines of text that are not blank, each trimmed, joined by line feeds.
std::string firstLines(std::string_view text, std::size_t count) {
  std::string lines;
  for (const std::string& line : nonEmptyLines(text)) {
    if (count == 0) break;
    if (isBlank(line)) continue;
    if (!lines.empty()) lines += '\n';
    lines += trimmedText(line);
    --count;
  }
  return lines;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string replacedAll(std::string text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
  return text;
}

std::string deviceList(const std::vector<Device>& devices) {
  std::string list;
  for (const Device& device : devices) {
    list += "\n";
    list += deviceLine(device);
  }
  return list;
}

// The name of an Android device from adb, or its serial when adb tells nothing.
std::string androidName(const DevicePrograms& programs, const std::string& adb, const std::string& serial) {
  if (startsWith(serial, "emulator-")) {
    const std::optional<Shell::Output> run = tryRun(programs, adb, {"-s", serial, "emu", "avd", "name"});
    if (!run) return serial;
    const std::vector<std::string> lines = nonEmptyLines(replaceInvalidUtf8(run->data));
    if (lines.empty()) return serial;
    const std::string name = trimmedText(lines.front());
    return name.empty() ? serial : replacedAll(name, '_', ' ');
  }
  const std::optional<Shell::Output> run =
      tryRun(programs, adb, {"-s", serial, "shell", "getprop", "ro.product.model"});
  if (!run) return serial;
  const std::string name = trimmedText(replaceInvalidUtf8(run->data));
  return name.empty() ? serial : name;
}

}  // namespace

std::string_view kindWord(Device::Kind kind) {
  return kind == Device::Kind::iOSSimulator ? "iOS simulator" : "Android";
}

DeviceList bootedSimulators(const DevicePrograms& programs) {
  DeviceList list;
  if (access(programs.xcrun.c_str(), F_OK) != 0) return list;  // no developer tools: no simulators
  const std::string problem = "The iOS simulators could not be listed: ";
  Shell::Output run;
  try {
    run = Shell::runProgram(programs.xcrun, {"simctl", "list", "devices", "booted", "--json"},
                            programs.temporaryFolder);
  } catch (const ToolError& error) {
    list.simulatorProblem = problem + error.message();
    return list;
  }
  if (run.status != 0) {
    const std::string why = firstLines(run.errorText, kProblemLines);
    list.simulatorProblem =
        problem + (why.empty() ? "xcrun simctl ended with status " + std::to_string(run.status) + "." : why);
    return list;
  }
  for (BootedSimulator& simulator : bootedSimulatorsInList(run.data)) {
    Device device;
    device.kind = Device::Kind::iOSSimulator;
    device.id = std::move(simulator.udid);
    device.name = std::move(simulator.name);
    device.detail = runtimeLabel(simulator.runtime);
    list.devices.push_back(std::move(device));
  }
  return list;
}

std::string runtimeLabel(std::string_view identifier) {
  auto split = [](std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find(separator, start);
      if (end == std::string_view::npos) end = text.size();
      if (end > start) pieces.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return pieces;
  };
  const std::vector<std::string_view> components = split(identifier, '.');
  if (components.empty()) return std::string(identifier);
  const std::vector<std::string_view> parts = split(components.back(), '-');
  if (parts.empty()) return std::string(components.back());
  std::string label(parts.front());
  for (std::size_t i = 1; i < parts.size(); ++i) {
    label += i == 1 ? " " : ".";
    label += parts[i];
  }
  return label;
}

std::optional<std::string> findAdb(const DevicePrograms& programs) {
  const std::vector<std::string> candidates = programs.adbCandidates
                                                  ? *programs.adbCandidates
                                                  : standardAdbCandidates(environmentValue, homeFolder());
  for (const std::string& candidate : candidates) {
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::vector<Device> connectedAndroidDevices(const DevicePrograms& programs) {
  const std::optional<std::string> adb = findAdb(programs);
  if (!adb) return {};
  const std::optional<Shell::Output> run = tryRun(programs, *adb, {"devices"});
  if (!run || run->status != 0) return {};
  const std::vector<std::string> lines = nonEmptyLines(replaceInvalidUtf8(run->data));
  std::vector<Device> devices;
  for (std::size_t i = 1; i < lines.size(); ++i) {  // line 0 is adb's header
    const std::vector<std::string> pieces = whitespaceSeparated(lines[i]);
    if (pieces.size() < 2 || pieces[1] != "device") continue;
    Device device;
    device.kind = Device::Kind::android;
    device.id = pieces[0];
    device.name = androidName(programs, *adb, device.id);
    device.detail = startsWith(device.id, "emulator-") ? "emulator" : "device";
    devices.push_back(std::move(device));
  }
  return devices;
}

DeviceList runningDevices(const DevicePrograms& programs) {
  DeviceList list = bootedSimulators(programs);
  std::vector<Device> android = connectedAndroidDevices(programs);
  list.devices.insert(list.devices.end(), std::make_move_iterator(android.begin()),
                      std::make_move_iterator(android.end()));
  return list;
}

Device chooseDevice(const DevicePrograms& programs, const std::optional<std::string>& query) {
  const DeviceList list = runningDevices(programs);
  return chooseDevice(list.devices, query, list.simulatorProblem);
}

Device chooseDevice(const std::vector<Device>& devices, const std::optional<std::string>& query,
                    const std::string& simulatorProblem) {
  if (devices.empty()) {
    if (!simulatorProblem.empty()) throw ToolError(problemWithoutDevices(simulatorProblem));
    throw ToolError(
        "No booted iOS simulator or connected Android emulator. Boot one first, for example with "
        "`xcrun simctl boot <udid>` and `open -a Simulator`.");
  }
  const std::string trimmed = query ? trimmedBlanksAndTabs(*query) : std::string();
  if (!trimmed.empty()) {
    const std::string wanted = caseFolded(trimmed);
    for (const Device& device : devices) {
      if (caseFolded(device.id) == wanted) return device;
    }
    for (const Device& device : devices) {
      if (caseFolded(device.name) == wanted) return device;
    }
    for (const Device& device : devices) {
      if (caseFolded(device.name).find(wanted) != std::string::npos) return device;
    }
    throw ToolError("No running device matches \"" + trimmed + "\". Running:" + deviceList(devices) +
                    (simulatorProblem.empty() ? "" : "\n" + simulatorProblem));
  }
  if (devices.size() == 1) return devices.front();
  throw ToolError("Several devices are running; say which one with \"device\":" + deviceList(devices));
}

std::string problemWithoutDevices(const std::string& simulatorProblem) {
  return simulatorProblem + "\nNo Android emulator or device is connected.";
}

std::string deviceLine(const Device& device) {
  std::string line(kindWord(device.kind));
  line += ": " + device.name;
  if (!device.detail.empty()) line += " (" + device.detail + ")";
  line += " \u2014 device: " + device.id;
  return line;
}

}  // namespace panelora::Devices
