#include "server/output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace panelora {

FdOutput::~FdOutput() {
  if (fd_ >= 0) ::close(fd_);
}

void FdOutput::write(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor inherited in non-blocking mode: wait until the client
        // reads rather than drop the rest of the reply.
        pollfd wait{fd_, POLLOUT, 0};
        ::poll(&wait, 1, -1);
        continue;
      }
      return;  // EPIPE, EBADF, ...: nobody to tell, the session goes on
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

int takeProtocolChannel() {
  int channel = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, STDOUT_FILENO);
      if (devNull != STDOUT_FILENO) close(devNull);
    }
  }
  return channel;
}

}  // namespace panelora
