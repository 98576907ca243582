// panelora-mcp: answers --version, or runs the MCP server on standard input
// and output until standard input ends.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <istream>
#include <memory>
#include <string_view>

#include "server/catalogue.h"
#include "server/input.h"
#include "server/instructions.h"
#include "server/session.h"
#include "version.h"

namespace {

// Keeps the inherited standard output as the protocol channel and points
// descriptor 1 at standard error, so that stray output from the process or its
// children never lands between protocol messages. The channel's descriptor is
// above 2 and close-on-exec, so child processes never inherit it.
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

}  // namespace

int main(int argc, char** argv) {
  const std::string_view version = PANELORA_VERSION;
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::printf("panelora-mcp %.*s\n", static_cast<int>(version.size()), version.data());
    return 0;
  }

  panelora::MCPServer server{"panelora", std::string(version), panelora::instructionsText(),
                             panelora::buildCatalogue(), nullptr};
  server.output = std::make_unique<panelora::FdOutput>(takeProtocolChannel());
  // A client that closes its end must not kill the server with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  panelora::FdInputBuffer inputBuffer(STDIN_FILENO);
  std::istream input(&inputBuffer);
  panelora::runSession(server, input);
  return 0;
}
