#include "server/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <istream>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace panelora {
namespace {

// Lines of a file read through the buffer, with chunks far smaller than lines.
TEST(FdInputBufferTest, ReadsLinesAcrossChunks) {
  testing::TempDir dir;
  std::string longLine(100000, 'x');
  testing::writeFile(dir / "in", "a\n\n" + longLine + "\r\n" + std::string("n\0l", 3) + "\nlast");
  int fd = open((dir / "in").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  FdInputBuffer buffer(fd, 7);
  std::istream in(&buffer);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  close(fd);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "", longLine + "\r", std::string("n\0l", 3), "last"}));
}

TEST(FdInputBufferTest, WaitsOnANonBlockingDescriptorInsteadOfEnding) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  std::thread writer([&] {
    usleep(50000);  // the reader finds the pipe empty first
    ASSERT_EQ(write(fds[1], "late\n", 5), 5);
    close(fds[1]);
  });
  FdInputBuffer buffer(fds[0]);
  std::istream in(&buffer);
  std::string line;
  EXPECT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "late");
  EXPECT_FALSE(std::getline(in, line));
  writer.join();
  close(fds[0]);
}

TEST(FdInputBufferTest, AClosedOrBadDescriptorIsTheEnd) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  close(pipeFds[1]);
  FdInputBuffer buffer(pipeFds[0]);
  std::istream in(&buffer);
  std::string line;
  EXPECT_FALSE(std::getline(in, line));
  close(pipeFds[0]);

  FdInputBuffer bad(-1);
  std::istream badIn(&bad);
  EXPECT_FALSE(std::getline(badIn, line));
}

}  // namespace
}  // namespace panelora
