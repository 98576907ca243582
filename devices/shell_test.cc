#include "devices/shell.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <regex>
#include <system_error>

#include "base/error.h"
#include "fake_programs.h"
#include "test_util.h"

namespace panelora {
namespace {

using ::testing::IsEmpty;
using testing::TempDir;
using testing::TemporaryFolder;

Shell::Output runShell(const std::string& script, const std::string& temporaryFolder = "/tmp") {
  return Shell::runProgram("/bin/sh", {"-c", script}, temporaryFolder);
}

std::string randomBytes(std::size_t size) {
  std::mt19937 generator(42);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

struct StatusCase {
  std::string label;
  std::string script;
  int status;
  std::string errorText;
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.label; }

class ShellStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ShellStatusTest, ReportsStatusAndTrimmedErrorText) {
  const Shell::Output output = runShell(GetParam().script);
  EXPECT_EQ(output.status, GetParam().status);
  EXPECT_EQ(output.errorText, GetParam().errorText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellStatusTest,
    ::testing::Values(StatusCase{"Silent", "exit 0", 0, ""},
                      StatusCase{"FailureWithMessage", "echo boom >&2; exit 1", 1, "boom"},
                      StatusCase{"BlanksAndLineBreaksTrimmed",
                                 "printf ' \\t\\r\\n two words \\n\\n' >&2; exit 3", 3, "two words"},
                      StatusCase{"UnicodeSpacesTrimmed",
                                 "printf '\\302\\240caf\\303\\251\\342\\200\\203\\n' >&2", 0, "caf\u00e9"},
                      StatusCase{"OnlyWhiteSpace", "printf '  \\n\\t\\n' >&2; exit 2", 2, ""},
                      StatusCase{"InvalidUtf8GivesNoText", "printf 'bad \\377\\376 bytes' >&2; exit 1", 1,
                                 ""},
                      StatusCase{"KilledBySignal", "kill -9 $$", 9, ""}),
    [](const auto& test) { return test.param.label; });

TEST(ShellTest, LargeOutputAndLargeErrorOutputPassIntactWithoutBlocking) {
  TempDir folder;
  const std::string payload = randomBytes(6 * 1024 * 1024);  // every byte value, \r\n and \0 included
  testing::writeFile(folder / "payload", payload);
  // 3 MB to standard error first: with stderr on a pipe nobody reads, this would hang.
  const Shell::Output output = Shell::runProgram(
      "/bin/sh", {"-c", "head -c 3000000 /dev/zero | tr '\\000' x >&2; cat \"$0\"", folder / "payload"},
      "/tmp");
  EXPECT_EQ(output.status, 0);
  ASSERT_EQ(output.data.size(), payload.size());
  EXPECT_TRUE(output.data == payload);
  EXPECT_EQ(output.errorText, std::string(3000000, 'x'));
}

TEST(ShellTest, ArgumentsArriveUnchangedOneEach) {
  const std::vector<std::string> arguments = {"two words", "'single'",    "\"double\"", "$HOME",
                                              "${PATH}",   "`id`",        "*",          "a\\b",
                                              "",          "line\nbreak", ";|&"};
  std::vector<std::string> call = {"-c", "for a; do printf '%s' \"$a\"; printf '\\000'; done", "sh"};
  call.insert(call.end(), arguments.begin(), arguments.end());
  const Shell::Output output = Shell::runProgram("/bin/sh", call, "/tmp");

  std::vector<std::string> received;
  std::size_t start = 0;
  for (std::size_t end; (end = output.data.find('\0', start)) != std::string::npos; start = end + 1) {
    received.push_back(output.data.substr(start, end - start));
  }
  EXPECT_EQ(received, arguments);
}

TEST(ShellTest, StandardInputIsTheNullDevice) {
  const Shell::Output output = Shell::runProgram("/bin/cat", {}, "/tmp");
  EXPECT_EQ(output.status, 0);
  EXPECT_THAT(output.data, IsEmpty());
}

TEST(ShellTest, ChildGetsNoOtherDescriptorOfTheServer) {
  // A descriptor opened without close-on-exec, as a careless part of the
  // process (or the protocol channel's duplicate) might hold.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  const std::string probe =
      "{ true <&" + std::to_string(leaked) + "; } 2>/dev/null && echo open || echo closed";
  const Shell::Output output = runShell(probe);
  close(leaked);
  EXPECT_EQ(output.data, "closed\n");
}

TEST(ShellTest, ChildStartsWithDefaultSigpipeEvenWhenTheServerIgnoresIt) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  // With SIGPIPE ignored, yes would fail with a "Broken pipe" message on stderr.
  const Shell::Output output = runShell("yes | head -n 1 >/dev/null");
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(output.errorText, "");
}

TEST(ShellTest, ErrorFileIsPrivateNamedByUuidAndRemoved) {
  TemporaryFolder temporary;
  // The child lists the temporary folder while its standard error file exists.
  const Shell::Output output = runShell("ls -l '" + temporary.text() + "'", temporary.text());
  const std::regex line(
      R"(-rw------- .* panelora-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\.err\n)");
  EXPECT_TRUE(std::regex_search(output.data, line)) << output.data;
  EXPECT_THAT(temporary.entries(), IsEmpty());
}

struct UnstartableCase {
  std::string label;
  std::string file;  // created in a fresh folder unless empty; the path may not exist
  mode_t mode;
  int error;
};

void PrintTo(const UnstartableCase& c, std::ostream* out) { *out << c.label; }

class UnstartableTest : public ::testing::TestWithParam<UnstartableCase> {};

TEST_P(UnstartableTest, FailsWithCouldNotRunAndLeavesNoFile) {
  TempDir folder;
  TemporaryFolder temporary;
  const UnstartableCase& c = GetParam();
  std::string path = folder / "missing-program";
  if (c.file == "directory") {
    path = folder.path().string();
  } else if (!c.file.empty()) {
    path = folder / "program";
    testing::writeFile(path, c.file);
    chmod(path.c_str(), c.mode);
  }
  try {
    Shell::runProgram(path, {"argument"}, temporary.text());
    FAIL() << "expected a failure";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.message(), "Could not run " + path + ": " + std::strerror(c.error));
  }
  EXPECT_THAT(temporary.entries(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnstartableTest,
    ::testing::Values(UnstartableCase{"Missing", "", 0, ENOENT},
                      UnstartableCase{"NotExecutable", "#!/bin/sh\nexit 0\n", 0644, EACCES},
                      UnstartableCase{"Folder", "directory", 0, EACCES},
                      UnstartableCase{"MissingInterpreter", "#!/no/such/interpreter\n", 0755, ENOENT}),
    [](const auto& test) { return test.param.label; });

TEST(ShellTest, NoErrorFileIsLeftAfterSuccessOrFailureStatus) {
  TemporaryFolder temporary;
  runShell("echo out; echo err >&2", temporary.text());
  runShell("echo err >&2; exit 5", temporary.text());
  EXPECT_THAT(temporary.entries(), IsEmpty());
}

TEST(ShellTest, UnwritableTemporaryFolderIsAFileSystemErrorAndRunsNothing) {
  TempDir folder;
  const std::string marker = folder / "ran";
  const std::string missing = folder / "no-such-folder";
  try {
    runShell("touch '" + marker + "'", missing);
    ADD_FAILURE() << "expected a failure";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.errorNumber(), ENOENT);
    EXPECT_THAT(error.message(), ::testing::HasSubstr(missing));
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace panelora
