#include "base/paths.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace panelora {
namespace {

std::optional<std::string> passwordHome(const char* user) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  int status = user ? ::getpwnam_r(user, &entry, buffer.data(), buffer.size(), &result)
                    : ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
  if (status != 0 || !result || !result->pw_dir) return std::nullopt;
  return std::string(result->pw_dir);
}

std::string expandTilde(std::string_view text, const std::string& home) {
  if (text.empty() || text.front() != '~') return std::string(text);
  std::size_t slash = text.find('/');
  std::string_view user =
      text.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
  std::optional<std::string> userHome;
  if (!user.empty()) {
    userHome = homeFolderOf(std::string(user));
  } else if (!home.empty()) {
    userHome = home;
  }
  if (!userHome) return std::string(text);
  return *userHome + std::string(slash == std::string_view::npos ? std::string_view() : text.substr(slash));
}

// Removes ".", empty components and, textually, "..".
std::string standardized(std::string_view absolute) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= absolute.size()) {
    std::size_t end = absolute.find('/', start);
    if (end == std::string_view::npos) end = absolute.size();
    std::string_view part = absolute.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  if (parts.empty()) return "/";
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out;
}

}  // namespace

std::string resolvePath(std::string_view text, const std::string& home, const std::string& currentFolder) {
  std::string path = expandTilde(text, home);
  if (path.empty() || path.front() != '/') path = joinedPath(currentFolder, path);
  return standardized(path);
}

bool isRelativePath(std::string_view text, const std::string& home) {
  const std::string path = expandTilde(text, home);
  return path.empty() || path.front() != '/';
}

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parentFolder(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string joinedPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.ends_with('/')) out += '/';
  out += name;
  return out;
}

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string displayedExtension(std::string_view fileName) {
  std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == fileName.size()) return "";
  return std::string(fileName.substr(dot + 1));
}

std::string textAfterLastDot(std::string_view path) {
  const std::string name = lastPathComponent(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string homeFolder() {
  if (std::optional<std::string> home = environmentValue("HOME"); home && !home->empty()) return *home;
  return passwordHome(nullptr).value_or("");
}

std::optional<std::string> homeFolderOf(const std::string& user) { return passwordHome(user.c_str()); }

std::string currentFolder() {
  std::vector<char> buffer(4096);
  while (true) {
    if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
    if (errno != ERANGE) break;
    buffer.resize(buffer.size() * 2);
  }
  const char* pwd = std::getenv("PWD");
  return pwd && *pwd == '/' ? pwd : "/";
}

std::string temporaryFolder() {
  std::optional<std::string> folder = environmentValue("TMPDIR");
#ifdef __APPLE__
  // The user's own temporary folder (/var/folders/.../T/), which launchd
  // normally hands in as TMPDIR but a host may leave out.
  if (!folder || folder->empty()) {
    char buffer[PATH_MAX];
    const std::size_t length = confstr(_CS_DARWIN_USER_TEMP_DIR, buffer, sizeof buffer);
    if (length > 0 && length <= sizeof buffer) folder = std::string(buffer);
  }
#endif
  if (!folder || folder->empty()) return "/tmp";
  while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
  return *folder;
}

}  // namespace panelora
