#include "base/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <stdio.h>  // renameat2 (glibc 2.28 and later)
#endif

#include <glib.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/error.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/random.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace panelora {
namespace {

// Flushes a file's data to stable storage (F_FULLFSYNC where the system has it).
int syncDescriptor(int fd) {
#ifdef F_FULLFSYNC
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return ::fsync(fd);
}

// A file written from its start; with `cutAtClose`, close() first cuts it
// to what was appended (a file written again in place).
class PosixWritableFile : public WritableFile {
 public:
  PosixWritableFile(UniqueFd fd, std::string path, bool cutAtClose = false)
      : fd_(std::move(fd)), path_(std::move(path)), cutAtClose_(cutAtClose) {}

  void append(std::string_view bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw systemError(errno, path_);
      done += static_cast<std::size_t>(n);
    }
    written_ += done;
  }
  void sync() override {
    if (syncDescriptor(fd_.get()) != 0) throw systemError(errno, path_);
  }
  void close() override {
    if (cutAtClose_ && ::ftruncate(fd_.get(), static_cast<off_t>(written_)) != 0) {
      const int error = errno;
      fd_.close();
      throw systemError(error, path_);
    }
    if (fd_.close() != 0) throw systemError(errno, path_);
  }

 private:
  UniqueFd fd_;
  std::string path_;
  bool cutAtClose_;
  std::uint64_t written_ = 0;
};

}  // namespace

std::optional<std::string> readWholeFile(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  char probe[4096];  // reads past the expected end, in case the file grew
  while (true) {
    bool intoBytes = done < bytes.size();
    ssize_t n = intoBytes ? ::read(fd.get(), bytes.data() + done, bytes.size() - done)
                          : ::read(fd.get(), probe, sizeof probe);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (!intoBytes) bytes.append(probe, static_cast<std::size_t>(n));
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

std::optional<std::string> RealFileSystem::readFile(const std::string& path) { return readWholeFile(path); }

std::vector<std::string> RealFileSystem::listFolder(const std::string& path) {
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

FileInfo RealFileSystem::fileInfo(const std::string& path, bool followLinks) {
  struct stat st {};
  FileInfo info;
  if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return info;
  if (S_ISREG(st.st_mode)) {
    info.type = FileInfo::Type::file;
  } else if (S_ISDIR(st.st_mode)) {
    info.type = FileInfo::Type::folder;
  } else if (S_ISLNK(st.st_mode)) {
    info.type = FileInfo::Type::link;
  } else {
    info.type = FileInfo::Type::other;
  }
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
#ifdef __APPLE__
  info.modifiedNanoseconds =
      static_cast<std::int64_t>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
  info.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
  return info;
}

std::unique_ptr<WritableFile> RealFileSystem::createFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) throw systemError(errno, path);
  return std::make_unique<PosixWritableFile>(std::move(fd), path);
}

std::unique_ptr<WritableFile> RealFileSystem::rewriteFile(const std::string& path) {
  // Not truncated on opening: cutting a file to nothing and writing it again
  // makes some file systems (ext4) write it out at once on close.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
  if (!fd) throw systemError(errno, path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw systemError(errno, path);
  if (!S_ISREG(info.st_mode)) throw systemError(EINVAL, path);
  if (info.st_nlink > 1) throw systemError(EMLINK, path);
  return std::make_unique<PosixWritableFile>(std::move(fd), path, /*cutAtClose=*/true);
}

void RealFileSystem::makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) throw systemError(errno, path);
}

void RealFileSystem::rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw systemError(errno, to);
}

void FileSystem::link(const std::string&, const std::string& to) { throw systemError(ENOTSUP, to); }

void RealFileSystem::link(const std::string& from, const std::string& to) {
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) throw systemError(errno, to);
}

void RealFileSystem::exchange(const std::string& a, const std::string& b) {
#if PANELORA_LINUX_CALLS && defined(RENAME_EXCHANGE)
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return;
  const int error = errno;
  // EINVAL: the file system has no exchange; ENOSYS: the kernel has none.
  throw systemError(error == EINVAL || error == ENOSYS ? ENOTSUP : error, b);
#elif defined(__APPLE__) && defined(RENAME_SWAP)
  if (::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0) return;
  const int error = errno;
  throw systemError(error == EINVAL || error == ENOTSUP ? ENOTSUP : error, b);
#else
  (void)a;
  throw systemError(ENOTSUP, b);
#endif
}

void RealFileSystem::removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) throw systemError(errno, path);
}

void RealFileSystem::removeFolder(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) throw systemError(errno, path);
}

void RealFileSystem::syncFolder(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
  if (!fd) throw systemError(errno, "Could not open the folder " + path);
  // Some file systems cannot sync folders; the rename itself has happened.
  if (syncDescriptor(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EBADF)
    throw systemError(errno, "Could not flush the folder " + path);
}

std::string RealFileSystem::homeFolder() { return panelora::homeFolder(); }

std::string RealFileSystem::currentFolder() { return panelora::currentFolder(); }

std::string resolvePath(FileSystem& files, std::string_view text) {
  const std::string home = files.homeFolder();
  const std::string current = files.currentFolder();
  // Desktop hosts start servers in "/", which is no folder of the user's:
  // "Demo" would become "/Demo", which they rarely may write and never meant.
  if (current == "/" && isRelativePath(text, home)) {
    throw ToolError("The path \"" + std::string(text) +
                    "\" is relative, and the server was started in the root folder \"/\" (as desktop MCP "
                    "hosts start it), so it cannot tell which folder is meant. Give an absolute path, or "
                    "one that starts with ~ (the home folder).");
  }
  return resolvePath(text, home, current);
}

std::string temporaryName(std::string_view target) {
  std::array<std::uint8_t, 6> random{};
  fillRandomBytes(random);
  static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (std::uint8_t byte : random) suffix += kLetters[byte % 36];
  // Stay within the 255-byte name limit whatever the target's name.
  std::string name = ".";
  name.append(target.substr(0, 200));
  name.append(".").append(suffix).append(".tmp");
  return name;
}

bool isTemporaryName(std::string_view name, std::optional<std::string_view> target) {
  // "." + target + "." + 6 letters or digits + ".tmp"
  constexpr std::size_t kTail = 1 + 6 + 4;
  if (name.size() < 1 + 1 + kTail || name.front() != '.' || !name.ends_with(".tmp")) return false;
  const std::string_view suffix = name.substr(name.size() - kTail, 7);
  if (suffix.front() != '.') return false;
  for (char c : suffix.substr(1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  if (!target) return true;
  return name.substr(1, name.size() - 1 - kTail) == target->substr(0, 200);
}

std::int64_t currentTimeNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void removeStaleTemporaries(FileSystem& files, const std::string& folder,
                            std::optional<std::string_view> target) {
  const std::int64_t now = currentTimeNanoseconds();
  for (const std::string& name : files.listFolder(folder)) {
    if (!isTemporaryName(name, target)) continue;
    const std::string path = joinedPath(folder, name);
    const FileInfo info = files.fileInfo(path, /*followLinks=*/false);
    if (info.type == FileInfo::Type::missing || now - info.modifiedNanoseconds < kStaleTemporaryNanoseconds)
      continue;
    removeTree(files, path);
  }
}

void replaceByExchange(FileSystem& files, const std::string& replacement, const std::string& path) {
  try {
    files.exchange(replacement, path);
    return;
  } catch (const ToolError& error) {
    if (error.errorNumber() != ENOTSUP) throw;
  }
  // No atomic exchange here: move the old entry aside, the new one in, and
  // the old one to where the new one was.
  const std::string aside = joinedPath(parentFolder(path), temporaryName(lastPathComponent(path)));
  files.rename(path, aside);
  try {
    files.rename(replacement, path);
  } catch (const ToolError&) {
    try {
      files.rename(aside, path);
    } catch (const ToolError&) {
    }
    throw;
  }
  try {
    files.rename(aside, replacement);
  } catch (const ToolError&) {
    removeTree(files, aside);
  }
}

void writeFileAtomically(FileSystem& files, const std::string& path, std::string_view bytes,
                         const std::function<void()>& beforeReplace) {
  writeFileAtomically(files, path, bytes, Durability::flushed, beforeReplace);
}

void writeFileAtomically(FileSystem& files, const std::string& path, std::string_view bytes,
                         Durability durability, const std::function<void()>& beforeReplace) {
  const bool flush = durability == Durability::flushed;
  const std::string folder = parentFolder(path);
  std::string temporary;
  std::unique_ptr<WritableFile> file;
  for (int attempt = 0; !file; ++attempt) {
    temporary = joinedPath(folder, temporaryName(lastPathComponent(path)));
    try {
      file = files.createFile(temporary);
    } catch (const ToolError& error) {
      if (error.errorNumber() != EEXIST || attempt == 100)
        throw systemError(error.errorNumber(), "Could not write " + path);
    }
  }
  // On any failure from here on the temporary file goes; the target is untouched.
  auto discardTemporary = [&] {
    file.reset();
    try {
      files.removeFile(temporary);
    } catch (const ToolError&) {
    }
  };
  try {
    file->append(bytes);
    if (flush) file->sync();
    file->close();
    file.reset();
  } catch (const ToolError& error) {
    discardTemporary();
    throw systemError(error.errorNumber(), "Could not write " + path);
  }
  if (beforeReplace) {
    try {
      beforeReplace();
    } catch (...) {
      discardTemporary();
      throw;
    }
  }
  try {
    files.rename(temporary, path);
  } catch (const ToolError& error) {
    discardTemporary();
    throw systemError(error.errorNumber(), "Could not write " + path);
  }
  if (flush) files.syncFolder(folder);
}

NameFolding nameFolding(FileSystem& files, const std::string& folder) {
  std::string where = folder;
  while (files.fileInfo(where, /*followLinks=*/true).type != FileInfo::Type::folder) {
    std::string parent = parentFolder(where);
    if (parent == where) return {};
    where = std::move(parent);
  }
  // All lower case, with a letter that has a decomposed spelling.
  static constexpr std::string_view kComposed = "\u00e9", kDecomposed = "e\u0301";
  const std::string name = temporaryName("names-\u00e9");
  const std::string path = joinedPath(where, name);
  try {
    std::unique_ptr<WritableFile> file = files.createFile(path);
    try {
      file->close();
    } catch (const ToolError&) {
      // Empty either way; it is removed below.
    }
  } catch (const ToolError&) {
    return {};
  }
  const FileInfo probe = files.fileInfo(path, /*followLinks=*/false);
  auto findsProbe = [&](const std::string& spelling) {
    const FileInfo found = files.fileInfo(joinedPath(where, spelling), /*followLinks=*/false);
    return found.type == FileInfo::Type::file && found.device == probe.device && found.inode == probe.inode;
  };
  std::string upper = name;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string decomposed = name;
  decomposed.replace(decomposed.find(kComposed), kComposed.size(), kDecomposed);
  const NameFolding folding{.letterCase = findsProbe(upper), .normalization = findsProbe(decomposed)};
  try {
    files.removeFile(path);
  } catch (const ToolError&) {
  }
  return folding;
}

std::string foldedName(std::string_view name, NameFolding folding) {
  if (!folding.any()) return std::string(name);
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
    return folding.letterCase ? lowerAscii(name) : std::string(name);
  std::string text(name);
  if (folding.normalization) {
    gchar* decomposed = g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_NFD);
    if (decomposed) text = decomposed;
    g_free(decomposed);
  }
  if (!folding.letterCase) return text;
  // One character for one, as simple case folding does: "\u00df" stays
  // apart from "ss".
  std::string folded;
  folded.reserve(text.size());
  for (const char* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    char buffer[6];
    const gunichar c = g_unichar_tolower(g_unichar_toupper(g_utf8_get_char(p)));
    folded.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
  }
  return folded;
}

void createFolders(FileSystem& files, const std::string& path) {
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
    current =
        current.empty() || current == "/" ? current + std::string(part) : current + "/" + std::string(part);
    int error = 0;
    try {
      files.makeFolder(current);
      continue;
    } catch (const ToolError& failure) {
      error = failure.errorNumber();
    }
    if (error == EEXIST) {
      FileInfo info = files.fileInfo(current, /*followLinks=*/true);
      if (info.type == FileInfo::Type::folder) continue;
      if (info.type != FileInfo::Type::missing) error = ENOTDIR;
    }
    throw systemError(error, "Could not create the folder " + current);
  }
}

void removeTree(FileSystem& files, const std::string& path) {
  try {
    if (files.fileInfo(path, /*followLinks=*/false).type == FileInfo::Type::folder) {
      for (const std::string& name : files.listFolder(path)) removeTree(files, joinedPath(path, name));
      files.removeFolder(path);
    } else {
      files.removeFile(path);
    }
  } catch (const ToolError&) {
    // As far as it can: what stays, stays.
  }
}

}  // namespace panelora
