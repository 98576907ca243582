#include "devices/shell.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "base/error.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "base/uuid.h"

extern char** environ;

namespace panelora::Shell {
namespace {

// Moves a descriptor that landed on 0, 1 or 2 (possible when the process
// runs with a standard stream closed) above them, close-on-exec, so the
// child's dup2 onto 0..2 can never be a no-op that keeps the flag.
int movedAboveStandardStreams(int fd) {
  if (fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int error = errno;
  close(fd);
  if (moved < 0) throw systemError(error, "fcntl");
  return moved;
}

// The temporary file that receives the child's standard error: created
// exclusively (never through an existing name or link), private to the
// user, and removed with its descriptor.
class ErrorFile {
 public:
  explicit ErrorFile(const std::string& folder) {
    for (int attempt = 0;; ++attempt) {
      path_ = joinedPath(folder, "panelora-" + Uuid::random().text() + ".err");
      const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        try {
          fd_.reset(movedAboveStandardStreams(fd));
        } catch (...) {
          unlink(path_.c_str());
          throw;
        }
        return;
      }
      if (errno != EEXIST || attempt == 8) throw systemError(errno, path_);
    }
  }
  ~ErrorFile() {
    fd_.reset();
    unlink(path_.c_str());  // a failure to remove is ignored
  }
  ErrorFile(const ErrorFile&) = delete;
  ErrorFile& operator=(const ErrorFile&) = delete;

  int fd() const { return fd_.get(); }

  // The whole file, read through the descriptor from its start; nothing
  // when it cannot be read.
  std::optional<std::string> contents() const {
    std::string bytes;
    char buffer[16384];
    for (off_t offset = 0;;) {
      const ssize_t count = pread(fd_.get(), buffer, sizeof buffer, offset);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return std::nullopt;
      if (count == 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(count));
      offset += count;
    }
  }

 private:
  std::string path_;
  UniqueFd fd_;
};

// Both ends of a pipe, close-on-exec.
void makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int fds[2];
#if PANELORA_LINUX_CALLS || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
  if (pipe2(fds, O_CLOEXEC) != 0) throw systemError(errno, "pipe");
#else
  if (pipe(fds) != 0) throw systemError(errno, "pipe");
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  readEnd.reset(movedAboveStandardStreams(readEnd.release()));
  writeEnd.reset(movedAboveStandardStreams(writeEnd.release()));
}

// posix_spawn's file actions and attributes, released on destruction.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// A started child; waited for on destruction if nobody took its status
// (only on an unexpected exception while reading its output).
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ > 0) wait();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The termination status: the exit status, or the number of the signal
  // that ended the child; -1 when it cannot be learnt.
  int wait() {
    int raw = 0;
    pid_t result;
    do {
      result = waitpid(pid_, &raw, 0);
    } while (result < 0 && errno == EINTR);
    pid_ = -1;
    if (result < 0) return -1;
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return WTERMSIG(raw);
    return -1;
  }

 private:
  pid_t pid_;
};

// Reads until end-of-file; a read error other than an interruption ends the
// output as well.
std::string readToEnd(int fd) {
  std::string bytes;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const ssize_t count = read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return bytes;
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

}  // namespace

Output runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                  const std::string& temporaryFolder) {
  ErrorFile errorFile(temporaryFolder);
  UniqueFd outputRead;
  UniqueFd outputWrite;
  makePipe(outputRead, outputWrite);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, outputWrite.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, errorFile.fd(), 2);

  // The child starts with default signal handling and an empty signal mask,
  // whatever the server ignores or blocks (a server ignoring SIGPIPE must not
  // make its children ignore it).
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  sigset_t emptyMask;
  sigemptyset(&emptyMask);
  posix_spawnattr_setsigmask(&setup.attributes, &emptyMask);
  // Only 0, 1 and 2 reach the child, whatever else the server has open.
#if defined(__APPLE__)
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
#endif
  posix_spawnattr_setflags(&setup.attributes, flags);

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int started =
      posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (started != 0) {
    throw ToolError("Could not run " + executable + ": " + std::strerror(started));
  }
  Child child(pid);
  outputWrite.reset();  // the child holds the only write end now

  Output output;
  output.data = readToEnd(outputRead.get());
  outputRead.reset();
  output.status = child.wait();
  if (std::optional<std::string> errorBytes = errorFile.contents(); errorBytes && isValidUtf8(*errorBytes)) {
    output.errorText = trimmedText(*errorBytes);
  }
  return output;
}

}  // namespace panelora::Shell
