#include "server/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace panelora {

FdInputBuffer::FdInputBuffer(int fd, std::size_t chunkSize)
    : fd_(fd), buffer_(new char[chunkSize]), size_(chunkSize) {
  setg(buffer_.get(), buffer_.get(), buffer_.get());
}

FdInputBuffer::int_type FdInputBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  ssize_t n;
  for (;;) {
    n = ::read(fd_, buffer_.get(), size_);
    if (n >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    // A descriptor inherited in non-blocking mode: wait for input instead of
    // taking "nothing yet" for the end.
    pollfd wait{fd_, POLLIN, 0};
    ::poll(&wait, 1, -1);
  }
  if (n <= 0) return traits_type::eof();
  setg(buffer_.get(), buffer_.get(), buffer_.get() + n);
  return traits_type::to_int_type(*gptr());
}

}  // namespace panelora
