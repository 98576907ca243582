#include "server/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

std::string drain(int fd) {
  std::string text;
  char chunk[256];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, n);
  return text;
}

// In a child process whose standard output and error are pipes: stray output
// on descriptor 1 (and of an exec'd program) goes to standard error, and only
// the channel reaches the old standard output.
TEST(TakeProtocolChannelTest, StrayOutputGoesToStandardError) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  std::fflush(stdout);  // the child must not write what the test program printed so far
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    int channel = takeProtocolChannel();
    if (channel <= 2) _exit(3);
    if (!(fcntl(channel, F_GETFD) & FD_CLOEXEC)) _exit(4);
    std::printf("stray printf\n");
    std::fflush(stdout);
    FdOutput(channel).write("{\"id\":1}\n");
    // A child program inherits the new descriptor 1.
    if (fork() == 0) {
      execl("/bin/sh", "sh", "-c", "echo child stdout", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    wait(&status);
    _exit(0);
  }
  close(out[1]);
  close(err[1]);
  std::string protocol = drain(out[0]);
  std::string diagnostics = drain(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(protocol, "{\"id\":1}\n");
  EXPECT_EQ(diagnostics, "stray printf\nchild stdout\n");
}

}  // namespace
}  // namespace panelora
