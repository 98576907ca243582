// Reading the session's input straight from a file descriptor.
#pragma once

#include <memory>
#include <streambuf>

namespace panelora {

// A read-only stream buffer over a file descriptor, read in large chunks with
// read(2): EINTR is retried, and on a non-blocking descriptor it waits for
// input. End of file or a read error ends the stream. Does not own the
// descriptor. Wrap it in a std::istream to read lines.
class FdInputBuffer : public std::streambuf {
 public:
  explicit FdInputBuffer(int fd, std::size_t chunkSize = 64 * 1024);

 protected:
  int_type underflow() override;

 private:
  int fd_;
  // Left unset: read() fills what is used, so that the pages of a large
  // buffer are touched only as long lines need them.
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
};

}  // namespace panelora
