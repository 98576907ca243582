// Devices: what is running that the server can capture. Booted iOS
// simulators (through "xcrun simctl") and Android emulators and devices that
// adb sees, the choice of the one device a tool call means, and the one-line
// description of a device.
//
// Discovery never fails: a missing program, a failing command or output of
// an unexpected shape contributes no devices. A failing "xcrun simctl" is
// also reported beside the devices, so that the user learns why no
// simulator shows. Nothing is cached; each call runs the given programs
// afresh, one after another, on the calling thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/programs.h"

namespace panelora::Devices {

struct Device {
  enum class Kind { iOSSimulator, android };

  Kind kind = Kind::iOSSimulator;
  std::string id;      // simulator UDID, or the adb serial (emulator-5554)
  std::string name;    // simulator name, emulator AVD name, or device model
  std::string detail;  // iOS: runtime label ("iOS 18.0"); Android: "emulator" or "device"

  friend bool operator==(const Device&, const Device&) = default;
};

// "iOS simulator" or "Android".
std::string_view kindWord(Device::Kind kind);

// What discovery found.
struct DeviceList {
  std::vector<Device> devices;
  // Empty, or why the simulators could not be listed: "The iOS simulators
  // could not be listed: <why>" when xcrun could not be started or ended
  // with a non-zero status, <why> being the first lines of its standard
  // error, each trimmed, or else its status. A machine without xcrun (no
  // Apple developer tools) simply has no simulators.
  std::string simulatorProblem;
};

// Booted simulators from "xcrun simctl list devices booted --json", runtimes
// in ascending order of their identifiers, devices in listed order.
DeviceList bootedSimulators(const DevicePrograms& programs);

// "com.apple.CoreSimulator.SimRuntime.iOS-18-0" -> "iOS 18.0".
std::string runtimeLabel(std::string_view identifier);

// The first candidate of programs.adbCandidates (or the standard
// candidates) that is an existing regular file the user may execute.
std::optional<std::string> findAdb(const DevicePrograms& programs);

// Devices in the state "device" from "adb devices", in listed order, named
// by "emu avd name" (emulators) or "getprop ro.product.model" (others).
std::vector<Device> connectedAndroidDevices(const DevicePrograms& programs);

// bootedSimulators() followed by connectedAndroidDevices(), with the
// simulators' problem.
DeviceList runningDevices(const DevicePrograms& programs);

// The one device the query means: id equal (ignoring case), else name equal
// (ignoring case), else name containing the query (ignoring case), first in
// runningDevices() order. The query is trimmed of blanks and tabs; an empty
// query (or none) is only accepted when exactly one device runs.
// Throws ToolError with the message for no device, no match, or several;
// with no device or no match, the simulators' problem is part of it.
Device chooseDevice(const DevicePrograms& programs, const std::optional<std::string>& query);

// The same choice among given devices, with their simulators' problem
// (chooseDevice runs this on runningDevices()).
Device chooseDevice(const std::vector<Device>& devices, const std::optional<std::string>& query,
                    const std::string& simulatorProblem = "");

// What to say when no device was found and the simulators have a problem:
// the problem, then "No Android emulator or device is connected.".
std::string problemWithoutDevices(const std::string& simulatorProblem);

// "Android: Pixel 7 API 34 (emulator) — device: emulator-5554"; the
// parenthesis is left out when detail is empty.
std::string deviceLine(const Device& device);

}  // namespace panelora::Devices
