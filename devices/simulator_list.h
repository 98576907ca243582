// Reading the list of booted simulators that
// "xcrun simctl list devices booted --json" prints.
// Pure function; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace panelora::Devices {

// One booted simulator as the list names it.
struct BootedSimulator {
  std::string runtime;  // runtime identifier ("com.apple.CoreSimulator.SimRuntime.iOS-18-0")
  std::string udid;
  std::string name;  // the udid when the entry has no name that is a string

  friend bool operator==(const BootedSimulator&, const BootedSimulator&) = default;
};

// The entries of state "Booted" with a string udid in the output of
// "simctl list devices booted --json": runtimes in ascending byte order of
// their identifiers, entries in listed order. Of object members with the same
// name, the last counts.
//
// Nothing unless the output is one well-formed JSON document (RFC 8259,
// strings of valid UTF-8, numbers that fit a double, an optional leading
// UTF-8 byte order mark, at most 512 levels of nesting) that is an object
// whose "devices" is an object of arrays of objects. A deeper document is
// refused without recursion, however deep it goes.
std::vector<BootedSimulator> bootedSimulatorsInList(std::string_view json);

}  // namespace panelora::Devices
