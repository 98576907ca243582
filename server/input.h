// Reading the session's input straight from a file descriptor.
#pragma once

#include <streambuf>
#include <vector>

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
  std::vector<char> buffer_;
};

}  // namespace panelora
