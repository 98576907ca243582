#include "tools/device_tools.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/file_system.h"
#include "base/paths.h"
#include "base/text.h"
#include "devices/capture.h"
#include "devices/devices.h"
#include "devices/shell.h"
#include "tools/preview.h"
#include "tools/project_access.h"

namespace panelora {
namespace {

constexpr int kPreviewLongestSide = 700;

std::string withoutLastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The keyword of a device kind in list_devices' structured result.
std::string kindKeyword(Devices::Device::Kind kind) {
  return kind == Devices::Device::Kind::android ? "android" : "ios_simulator";
}

OrderedJson deviceListSchema() {
  OrderedJson device = objectSchema(
      OrderedJson{
          {"kind", stringProperty("What it is.", {"ios_simulator", "android"})},
          {"id", stringProperty("Simulator UDID or adb serial; capture_device takes it as \"device\".")},
          {"name", stringProperty("Simulator name, emulator name or device model.")},
          {"detail", stringProperty("iOS: the runtime (\"iOS 18.0\"); Android: \"emulator\" or \"device\".")},
      },
      {"kind", "id", "name", "detail"});
  return objectSchema(
      OrderedJson{
          {"devices", arrayProperty(std::move(device), "Running devices; empty when none runs.")},
          {"simulator_problem",
           stringProperty("Why the iOS simulators could not be listed (xcrun simctl failed); absent when "
                          "they could.")},
      },
      {"devices"});
}

Tool listDevicesTool() {
  return Tool{
      .name = "list_devices",
      .description = "Lists booted iOS simulators and connected Android emulators and devices.",
      .inputSchema = objectSchema(OrderedJson::object()),
      .run =
          [](const Arguments&, ToolContext& context) {
            const Devices::DeviceList list = Devices::runningDevices(context.programs);
            Json listed = Json::array();
            for (const Devices::Device& device : list.devices) {
              listed.push_back(Json{{"kind", kindKeyword(device.kind)},
                                    {"id", device.id},
                                    {"name", device.name},
                                    {"detail", device.detail}});
            }
            Json structured{{"devices", std::move(listed)}};
            const std::string& problem = list.simulatorProblem;
            if (!problem.empty()) structured["simulator_problem"] = problem;
            if (list.devices.empty() && problem.empty()) {
              return structuredResult(
                  "Nothing is running. Boot an iOS simulator (Xcode's Simulator app) or an Android emulator, "
                  "and open the user's app on the screen to capture.",
                  std::move(structured));
            }
            std::string text;
            for (const Devices::Device& device : list.devices) {
              if (!text.empty()) text += '\n';
              text += Devices::deviceLine(device);
            }
            // Why no simulator shows, after whatever else was found.
            if (!problem.empty())
              text = text.empty() ? Devices::problemWithoutDevices(problem) : text + "\n" + problem;
            return structuredResult(text, std::move(structured));
          },
      .title = "List running devices",
      // Asks xcrun and adb, outside programs, what runs.
      .annotations =
          ToolAnnotations{.readOnly = true, .destructive = false, .idempotent = true, .openWorld = true},
      .outputSchema = deviceListSchema(),
  };
}

Tool captureDeviceTool() {
  return Tool{
      .name = "capture_device",
      .description =
          "Takes a screenshot of a simulator or emulator exactly as it is now, saves it as a PNG and returns "
          "its path (for add_screen's screenshot_path) with a small copy to look at.",
      .inputSchema = objectSchema(OrderedJson{
          {"device",
           stringProperty("Device id or name from list_devices. May be left out when only one is running.")},
          {"save_to", stringProperty("PNG file or folder to save into. Default: a temporary folder.")},
          {"clean_status_bar", booleanProperty("Show 9:41, full battery and full signal first (default "
                                               "true). It stays that way afterwards.")},
      }),
      .run =
          [](const Arguments& arguments, ToolContext& context) {
            const Devices::Device device =
                Devices::chooseDevice(context.programs, arguments.string("device"));
            const bool cleanStatusBar = arguments.boolean("clean_status_bar").value_or(true);
            const std::string png = captureScreen(context.programs, device, cleanStatusBar);
            const BitmapRef image = context.renderer().decodeImage(png);
            if (!image) throw ToolError("The captured image could not be read.");

            const std::string target = captureTarget(context, arguments.string("save_to"),
                                                     captureFileName(device.name, context.clock.localNow()));
            createFolders(context.files, parentFolder(target));
            writeFileAtomically(context.files, target, png, Durability::unflushed);

            ToolResult result;
            result.content.push_back(textContent("Captured " + device.name + ", " +
                                                 std::to_string(image->width) + "\u00d7" +
                                                 std::to_string(image->height) + ": " + target));
            if (std::optional<Json> preview =
                    previewImageContent(context.renderer(), *image, kPreviewLongestSide)) {
              result.content.push_back(std::move(*preview));
            }
            return result;
          },
      .title = "Capture device screen",
      // Drives the device's tools; save_to may name an existing PNG, which it replaces, and the clean status
      // bar stays. Every capture is a new picture of whatever is on screen then.
      .annotations =
          ToolAnnotations{.readOnly = false, .destructive = true, .idempotent = false, .openWorld = true},
  };
}

Tool openInAppTool() {
  return Tool{
      .name = "open_in_app",
      .description = "Opens a project in the Panelora app, so the user can see it and fine-tune it.",
      .inputSchema = objectSchema(OrderedJson{{"project", projectProperty()}}, {"project"}),
      .run =
          [](const Arguments& arguments, ToolContext& context) {
            const std::string location = projectLocation(arguments, context);
            if (context.files.fileInfo(location + "/project.json", /*followLinks=*/true).type ==
                FileInfo::Type::missing) {
              throw ToolError("No Panelora project at " + location + ".");
            }
            const DevicePrograms& programs = context.programs;
            std::vector<std::string> openArguments = {location};
            if (programs.openerTakesApp) {
              if (std::optional<std::string> app = companionAppPath(programs.programPath)) {
                openArguments = {"-a", *app, location};
              }
            }
            const Shell::Output run =
                Shell::runProgram(programs.opener, openArguments, programs.temporaryFolder);
            if (run.status != 0) throw ToolError("Could not open the project: " + run.errorText);
            return textResult("Opened " + lastPathComponent(location) + " in Panelora.");
          },
      .title = "Open in Panelora",
      // Starts another program, which shows the project and changes nothing by itself; whether a repeat
      // opens a second window is up to the system's opener.
      .annotations =
          ToolAnnotations{.readOnly = false, .destructive = false, .idempotent = false, .openWorld = true},
  };
}

}  // namespace

std::vector<Tool> deviceTools() { return {listDevicesTool(), captureDeviceTool(), openInAppTool()}; }

std::string captureFileName(std::string_view deviceName, const std::tm& local) {
  std::string name(deviceName);
  for (char& c : name) {
    if (c == '/') c = '-';
  }
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &local);
  return name + " " + stamp + ".png";
}

std::string captureTarget(ToolContext& context, const std::optional<std::string>& saveTo,
                          const std::string& fileName) {
  if (!saveTo)
    return resolvePath(context.files, context.programs.temporaryFolder + "/Panelora Captures/" + fileName);
  const std::string path = resolvePath(context.files, *saveTo);
  if (lowerAscii(textAfterLastDot(path)) == "png" &&
      context.files.fileInfo(path, /*followLinks=*/true).type != FileInfo::Type::folder)
    return path;
  return path == "/" ? "/" + fileName : path + "/" + fileName;
}

std::optional<std::string> companionAppPath(const std::string& programPath) {
  if (programPath.empty()) return std::nullopt;
  std::string path = programPath;
  if (path.front() != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
    path = std::string(cwd) + "/" + path;
  }
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    path = resolved;
    free(resolved);
  }
  for (int i = 0; i < 3; ++i) path = withoutLastComponent(path);
  if (path.empty() || textAfterLastDot(path) != "app") return std::nullopt;
  return path;
}

}  // namespace panelora
