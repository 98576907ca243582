#include "devices/programs.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

namespace panelora {
namespace {

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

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

std::string joined(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

#ifndef __APPLE__
// The first executable "xdg-open" on PATH, else its usual place.
std::string findXdgOpen() {
  for (const std::string& folder : searchPathFolders(environmentValue("PATH"))) {
    std::string candidate = joined(folder, "xdg-open");
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "/usr/bin/xdg-open";
}
#endif

DevicePrograms& current() {
  static DevicePrograms programs = DevicePrograms::standard();
  return programs;
}

std::string& storedProgramPath() {
  static std::string path;
  return path;
}

}  // namespace

DevicePrograms DevicePrograms::standard() {
  DevicePrograms programs;
  programs.xcrun = "/usr/bin/xcrun";
#ifdef __APPLE__
  programs.opener = "/usr/bin/open";
  programs.openerTakesApp = true;
#else
  programs.opener = findXdgOpen();
  programs.openerTakesApp = false;
#endif
  programs.wait = [](double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  };
  return programs;
}

const DevicePrograms& devicePrograms() { return current(); }

ScopedDevicePrograms::ScopedDevicePrograms(DevicePrograms programs) : previous_(current()) {
  current() = std::move(programs);
}

ScopedDevicePrograms::~ScopedDevicePrograms() { current() = std::move(previous_); }

std::vector<std::string> standardAdbCandidates(
    const std::function<std::optional<std::string>(const char*)>& environment,
    const std::string& home) {
  std::vector<std::string> candidates;
  for (const char* variable : {"ANDROID_HOME", "ANDROID_SDK_ROOT"}) {
    std::optional<std::string> value = environment(variable);
    if (value && !value->empty()) candidates.push_back(*value + "/platform-tools/adb");
  }
  candidates.push_back(home + "/Library/Android/sdk/platform-tools/adb");
  candidates.push_back("/opt/homebrew/bin/adb");
  candidates.push_back("/usr/local/bin/adb");
#ifndef __APPLE__
  // Where Android Studio puts the SDK on Linux, then whatever adb the user's
  // PATH offers (a distribution package, for example).
  candidates.push_back(home + "/Android/Sdk/platform-tools/adb");
  for (const std::string& folder : searchPathFolders(environment("PATH"))) {
    candidates.push_back(joined(folder, "adb"));
  }
#endif
  return candidates;
}

std::string homeFolder() {
  if (std::optional<std::string> home = environmentValue("HOME"); home && !home->empty()) {
    return *home;
  }
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "";
}

std::string temporaryFolder() {
  std::optional<std::string> folder = environmentValue("TMPDIR");
  if (!folder || folder->empty()) return "/tmp";
  while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
  return *folder;
}

std::string temporaryPath(const std::string& name) {
  return joined(temporaryFolder(), name.c_str());
}

std::string newUuidText() {
  static std::random_device source;
  unsigned char bytes[16];
  for (int i = 0; i < 16; i += 4) {
    const std::uint32_t word = source();
    for (int j = 0; j < 4; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

void setProgramPath(std::string path) { storedProgramPath() = std::move(path); }

const std::string& programPath() { return storedProgramPath(); }

}  // namespace panelora
