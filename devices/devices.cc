#include "devices/devices.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "devices/programs.h"
#include "devices/shell.h"
#include "devices/text.h"
#include "server/framework/tool.h"

namespace panelora::Devices {
namespace {

// A run whose failure to start counts as finding nothing.
std::optional<Shell::Output> tryRun(const std::string& executable,
                                    const std::vector<std::string>& arguments) {
  try {
    return Shell::runProgram(executable, arguments);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Text folded for comparison ignoring letter case (canonically decomposed,
// then case-folded); plain ASCII lower case when the text is not UTF-8.
std::string folded(std::string_view text) {
  gchar* normalized = g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_DEFAULT);
  if (normalized == nullptr) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
    return lower;
  }
  gchar* caseFolded = g_utf8_casefold(normalized, -1);
  std::string result(caseFolded);
  g_free(caseFolded);
  g_free(normalized);
  return result;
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
std::string androidName(const std::string& adb, const std::string& serial) {
  if (startsWith(serial, "emulator-")) {
    const std::optional<Shell::Output> run = tryRun(adb, {"-s", serial, "emu", "avd", "name"});
    if (!run) return serial;
    const std::vector<std::string> lines = nonEmptyLines(decodeUtf8Lossy(run->data));
    if (lines.empty()) return serial;
    const std::string name = trimmedText(lines.front());
    return name.empty() ? serial : replacedAll(name, '_', ' ');
  }
  const std::optional<Shell::Output> run =
      tryRun(adb, {"-s", serial, "shell", "getprop", "ro.product.model"});
  if (!run) return serial;
  const std::string name = trimmedText(decodeUtf8Lossy(run->data));
  return name.empty() ? serial : name;
}

}  // namespace

std::string_view kindWord(Device::Kind kind) {
  return kind == Device::Kind::iOSSimulator ? "iOS simulator" : "Android";
}

std::vector<Device> bootedSimulators() {
  const std::optional<Shell::Output> run =
      tryRun(devicePrograms().xcrun, {"simctl", "list", "devices", "booted", "--json"});
  if (!run || run->status != 0) return {};
  const Json list = Json::parse(run->data, nullptr, /*allow_exceptions=*/false);
  if (!list.is_object()) return {};
  const auto runtimes = list.find("devices");
  if (runtimes == list.end() || !runtimes->is_object()) return {};
  for (const auto& [runtime, entries] : runtimes->items()) {
    if (!entries.is_array()) return {};
    for (const Json& entry : entries) {
      if (!entry.is_object()) return {};
    }
  }

  // The object's keys iterate in ascending byte order.
  std::vector<Device> devices;
  for (const auto& [runtime, entries] : runtimes->items()) {
    for (const Json& entry : entries) {
      const auto state = entry.find("state");
      const auto udid = entry.find("udid");
      if (state == entry.end() || *state != "Booted") continue;
      if (udid == entry.end() || !udid->is_string()) continue;
      const auto name = entry.find("name");
      Device device;
      device.kind = Device::Kind::iOSSimulator;
      device.id = udid->get<std::string>();
      device.name = name != entry.end() && name->is_string() ? name->get<std::string>() : device.id;
      device.detail = runtimeLabel(runtime);
      devices.push_back(std::move(device));
    }
  }
  return devices;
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

std::optional<std::string> findAdb() {
  const DevicePrograms& programs = devicePrograms();
  const std::vector<std::string> candidates =
      programs.adbCandidates
          ? *programs.adbCandidates
          : standardAdbCandidates(
                [](const char* name) -> std::optional<std::string> {
                  const char* value = std::getenv(name);
                  return value ? std::optional<std::string>(value) : std::nullopt;
                },
                homeFolder());
  for (const std::string& candidate : candidates) {
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

std::vector<Device> connectedAndroidDevices() {
  const std::optional<std::string> adb = findAdb();
  if (!adb) return {};
  const std::optional<Shell::Output> run = tryRun(*adb, {"devices"});
  if (!run || run->status != 0) return {};
  const std::vector<std::string> lines = nonEmptyLines(decodeUtf8Lossy(run->data));
  std::vector<Device> devices;
  for (std::size_t i = 1; i < lines.size(); ++i) {  // line 0 is adb's header
    const std::vector<std::string> pieces = whitespaceSeparated(lines[i]);
    if (pieces.size() < 2 || pieces[1] != "device") continue;
    Device device;
    device.kind = Device::Kind::android;
    device.id = pieces[0];
    device.name = androidName(*adb, device.id);
    device.detail = startsWith(device.id, "emulator-") ? "emulator" : "device";
    devices.push_back(std::move(device));
  }
  return devices;
}

std::vector<Device> runningDevices() {
  std::vector<Device> devices = bootedSimulators();
  std::vector<Device> android = connectedAndroidDevices();
  devices.insert(devices.end(), std::make_move_iterator(android.begin()),
                 std::make_move_iterator(android.end()));
  return devices;
}

Device chooseDevice(const std::optional<std::string>& query) {
  return chooseDevice(runningDevices(), query);
}

Device chooseDevice(const std::vector<Device>& devices, const std::optional<std::string>& query) {
  if (devices.empty()) {
    throw ToolError(
        "No booted iOS simulator or connected Android emulator. Boot one first, for example with "
        "`xcrun simctl boot <udid>` and `open -a Simulator`.");
  }
  const std::string trimmed = query ? trimmedBlanksAndTabs(*query) : std::string();
  if (!trimmed.empty()) {
    const std::string wanted = folded(trimmed);
    for (const Device& device : devices) {
      if (folded(device.id) == wanted) return device;
    }
    for (const Device& device : devices) {
      if (folded(device.name) == wanted) return device;
    }
    for (const Device& device : devices) {
      if (folded(device.name).find(wanted) != std::string::npos) return device;
    }
    throw ToolError("No running device matches \"" + trimmed + "\". Running:" + deviceList(devices));
  }
  if (devices.size() == 1) return devices.front();
  throw ToolError("Several devices are running; say which one with \"device\":" + deviceList(devices));
}

std::string deviceLine(const Device& device) {
  std::string line(kindWord(device.kind));
  line += ": " + device.name;
  if (!device.detail.empty()) line += " (" + device.detail + ")";
  line += " \u2014 device: " + device.id;
  return line;
}

}  // namespace panelora::Devices
