#include "project/package.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "project/project_json.h"
#include "project/random_bytes.h"

namespace panelora {
namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

std::optional<std::string> homeOfUser(const char* name) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  int status = name ? ::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &result)
                    : ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result);
  if (status != 0 || !result || !result->pw_dir) return std::nullopt;
  return std::string(result->pw_dir);
}

std::optional<std::string> currentUserHome() {
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home);
  return homeOfUser(nullptr);
}

std::string currentDirectory() {
  std::vector<char> buffer(4096);
  while (true) {
    if (::getcwd(buffer.data(), buffer.size())) return buffer.data();
    if (errno != ERANGE) break;
    buffer.resize(buffer.size() * 2);
  }
  const char* pwd = std::getenv("PWD");
  return pwd && *pwd == '/' ? pwd : "/";
}

std::string expandTilde(std::string_view text) {
  if (text.empty() || text.front() != '~') return std::string(text);
  std::size_t slash = text.find('/');
  std::string_view user = text.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
  std::optional<std::string> home = user.empty() ? currentUserHome() : homeOfUser(std::string(user).c_str());
  if (!home) return std::string(text);
  return *home + std::string(slash == std::string_view::npos ? std::string_view() : text.substr(slash));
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

std::string parentFolder(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string joined(const std::string& folder, std::string_view name) {
  return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
}

// Names of a folder's direct entries, hidden ones included; empty when the
// folder cannot be listed.
std::vector<std::string> folderEntries(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// A name that stays inside the folder it is joined to.
bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Flushes a file's data to stable storage (F_FULLFSYNC where the system has it).
int syncDescriptor(int fd) {
#ifdef F_FULLFSYNC
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return ::fsync(fd);
}

void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) throwErrno(errno, "Could not open the folder " + folder);
  int status = syncDescriptor(fd);
  int error = errno;
  ::close(fd);
  // Some file systems cannot sync folders; the rename itself has happened.
  if (status != 0 && error != EINVAL && error != ENOTSUP && error != EBADF)
    throwErrno(error, "Could not flush the folder " + folder);
}

std::string temporaryName(std::string_view target) {
  std::array<std::uint8_t, 6> random{};
  fillRandomBytes(random);
  static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (std::uint8_t byte : random) suffix += kLetters[byte % 36];
  // Stay within the 255-byte name limit whatever the target's name.
  return "." + std::string(target.substr(0, 200)) + "." + suffix + ".tmp";
}

}  // namespace

std::string resolvePath(std::string_view text) {
  std::string path = expandTilde(text);
  if (path.empty() || path.front() != '/') path = joined(currentDirectory(), path);
  return standardized(path);
}

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string projectLocation(const Arguments& arguments) {
  std::string location = resolvePath(arguments.requiredString("project"));
  std::string name = lastPathComponent(location);
  std::size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != "panelora") location += ".panelora";
  return location;
}

std::optional<std::string> readWholeFile(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  char probe[4096];  // reads past the expected end, in case the file grew
  while (true) {
    bool intoBytes = done < bytes.size();
    ssize_t n = intoBytes ? ::read(fd, bytes.data() + done, bytes.size() - done) : ::read(fd, probe, sizeof probe);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    if (!intoBytes) bytes.append(probe, static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

void createFolders(const std::string& path) {
  std::string current;
  std::size_t start = 0;
  if (!path.empty() && path.front() == '/') {
    current = "/";
    start = 1;
  }
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view part(path.data() + start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    current = current.empty() || current == "/" ? current + std::string(part) : current + "/" + std::string(part);
    if (::mkdir(current.c_str(), 0755) == 0) continue;
    int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(current.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      error = ENOTDIR;
    }
    throwErrno(error, "Could not create the folder " + current);
  }
}

void writeFileAtomically(const std::string& path, std::string_view bytes) {
  const std::string folder = parentFolder(path);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = joined(folder, temporaryName(lastPathComponent(path)));
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) throwErrno(errno, "Could not write " + path);
  }
  auto fail = [&](int error) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throwErrno(error, "Could not write " + path);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    done += static_cast<std::size_t>(n);
  }
  if (syncDescriptor(fd) != 0) fail(errno);
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) fail(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail(errno);
  syncFolder(folder);
}

ProjectPackage loadProject(const std::string& location) {
  std::optional<std::string> json = readWholeFile(joined(location, "project.json"));
  if (!json) throw ToolError("No Panelora project at " + location + ". Create one with create_project.");
  Project project;
  try {
    project = readProjectJson(*json);
  } catch (const ProjectJsonError& error) {
    throw ToolError(lastPathComponent(location) + " could not be read: " + error.what());
  }
  ProjectPackage package{std::move(project), {}};
  const std::string images = joined(location, "Images");
  for (std::string& name : folderEntries(images)) {
    if (std::optional<std::string> bytes = readWholeFile(joined(images, name)))
      package.images.emplace(std::move(name), std::move(*bytes));
  }
  return package;
}

void saveProject(const ProjectPackage& package, const std::string& location) {
  const std::string images = joined(location, "Images");
  createFolders(images);
  const std::set<std::string> referenced = referencedImageNames(package.project);
  const std::vector<std::string> entries = folderEntries(images);
  const std::set<std::string> existing(entries.begin(), entries.end());

  // Images first, so that project.json never refers to a file not yet there.
  for (const std::string& name : referenced) {
    if (existing.contains(name) || !isPlainFileName(name)) continue;  // never rewrite a file
    auto bytes = package.images.find(name);
    if (bytes != package.images.end()) writeFileAtomically(joined(images, name), bytes->second);
  }
  for (const std::string& name : existing) {
    if (name.starts_with('.') || referenced.contains(name)) continue;
    std::error_code ignored;
    std::filesystem::remove_all(joined(images, name), ignored);
  }
  writeFileAtomically(joined(location, "project.json"), writeProjectJson(package.project));
}

ToolResult withProject(const Arguments& arguments, const ProjectChange& change) {
  const std::string location = projectLocation(arguments);
  ProjectPackage package = loadProject(location);
  std::string text = change(package, arguments);
  saveProject(package, location);
  return textResult(text);
}

}  // namespace panelora
