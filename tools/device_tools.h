// The device and app tools: list_devices, capture_device and open_in_app.
//
// None of them loads or changes a project. They drive outside programs
// through devices/ (and so through devicePrograms()), one at a time, on the
// calling thread; capture_device writes the PNG it captured to a file that
// the server never removes.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/framework/tool.h"

namespace panelora {

// The three tools in catalogue order: list_devices, capture_device, open_in_app.
std::vector<Tool> deviceTools();

// "<device name, "/" replaced by "-"> <yyyyMMddTHHmmss>.png", the time in
// the computer's current time zone: "iPhone 16 Pro 20250314T094107.png".
std::string captureFileName(std::string_view deviceName, std::time_t when);

// Where capture_device writes: `saveTo` resolved, itself when its extension
// is "png" in any case and no folder of that path exists, else `fileName`
// inside it; without `saveTo`, `fileName` in "Panelora Captures" inside the
// system's temporary folder.
std::string captureTarget(const std::optional<std::string>& saveTo, const std::string& fileName);

// The companion app that carries the server program inside its bundle
// (<app>/Contents/MacOS/<program>): `programPath` made absolute against the
// current directory, symbolic links resolved, three components removed;
// nothing unless the result's extension is exactly "app".
std::optional<std::string> companionAppPath(const std::string& programPath);

}  // namespace panelora
