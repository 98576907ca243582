#include "devices/programs.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/paths.h"

namespace panelora {
namespace {

// Absolute folders of PATH, in order; empty and relative entries are skipped
// so that nothing is ever looked up relative to the current directory.
std::vector<std::string> searchPathFolders(const std::optional<std::string>& path) {
  std::vector<std::string> folders;
  if (!path) return folders;
  std::size_t start = 0;
  while (start <= path->size()) {
    std::size_t end = path->find(':', start);
    if (end == std::string::npos) end = path->size();
    std::string folder = path->substr(start, end - start);
    if (!folder.empty() && folder.front() == '/') folders.push_back(std::move(folder));
    start = end + 1;
  }
  return folders;
}

#ifndef __APPLE__
// The first executable "xdg-open" on PATH, else its usual place.
std::string findXdgOpen() {
  for (const std::string& folder : searchPathFolders(environmentValue("PATH"))) {
    std::string candidate = joinedPath(folder, "xdg-open");
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "/usr/bin/xdg-open";
}
#endif

}  // namespace

DevicePrograms DevicePrograms::standard(std::string programPath) {
  DevicePrograms programs;
  // The end-to-end tests run the real program against a fake xcrun; nothing
  // else sets this variable.
  const std::optional<std::string> testXcrun = environmentValue("PANELORA_TEST_XCRUN");
  programs.xcrun = testXcrun && !testXcrun->empty() ? *testXcrun : "/usr/bin/xcrun";
#ifdef __APPLE__
  programs.opener = "/usr/bin/open";
  programs.openerTakesApp = true;
#else
  programs.opener = findXdgOpen();
  programs.openerTakesApp = false;
#endif
  programs.wait = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
  programs.temporaryFolder = panelora::temporaryFolder();
  programs.programPath = std::move(programPath);
  return programs;
}

std::vector<std::string> standardAdbCandidates(
    const std::function<std::optional<std::string>(const char*)>& environment, const std::string& home) {
  std::vector<std::string> candidates;
  for (const char* variable : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
    std::optional<std::string> value = environment(variable);
    if (value && !value->empty()) candidates.push_back(*value + "/platform-tools/adb");
  }
  candidates.push_back(home + "/Library/Android/sdk/platform-tools/adb");
  candidates.push_back("/opt/homebrew/bin/adb");
  candidates.push_back("/usr/local/bin/adb");
#ifndef __APPLE__
  // Where Android Studio puts the SDK on Linux.
  candidates.push_back(home + "/Android/Sdk/platform-tools/adb");
#endif
  // Then whatever adb the user's PATH offers (a distribution package, an SDK
  // folder the user added).
  for (const std::string& folder : searchPathFolders(environment("PATH"))) {
    candidates.push_back(joinedPath(folder, "adb"));
  }
  return candidates;
}

}  // namespace panelora
