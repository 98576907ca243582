#include "server/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace panelora {
namespace {

TEST(FdOutputTest, WritesEverythingThroughAFullPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Far more than a pipe holds, so the writes come back partial or block.
  std::string payload(3 << 20, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) received.append(chunk, n);
  });
  {
    FdOutput output(fds[1]);
    output.write(payload);
  }  // closes the write end, so the reader sees the end
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received.size(), payload.size());
  EXPECT_TRUE(received == payload);
}

TEST(FdOutputTest, WaitsOnANonBlockingDescriptorInsteadOfDropping) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  std::string payload(1 << 20, 'z');
  std::size_t received = 0;
  std::thread reader([&] {
    usleep(50000);  // let the writer fill the pipe and meet EAGAIN
    char chunk[4096];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) received += static_cast<std::size_t>(n);
  });
  {
    FdOutput output(fds[1]);
    output.write(payload);
  }
  reader.join();
  close(fds[0]);
  EXPECT_EQ(received, payload.size());
}

TEST(FdOutputTest, AClosedReaderIsIgnoredAndTheDescriptorClosed) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGPIPE, &ignore, &previous);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  int writeEnd = fds[1];
  {
    FdOutput output(writeEnd);
    output.write("{\"id\":1}\n");  // EPIPE: must return, not loop or throw
    output.write("more\n");
  }
  errno = 0;
  EXPECT_EQ(fcntl(writeEnd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace panelora
