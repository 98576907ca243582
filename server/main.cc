// panelora-mcp: answers --version, or runs the MCP server on standard input
// and output until standard input ends.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <istream>
#include <memory>
#include <string_view>

#include "devices/programs.h"
#include "server/allocator.h"
#include "server/catalogue.h"
#include "server/input.h"
#include "server/instructions.h"
#include "server/session.h"
#include "version.h"

int main(int argc, char** argv) {
  const std::string_view version = PANELORA_VERSION;
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::printf("panelora-mcp %.*s\n", static_cast<int>(version.size()), version.data());
    return 0;
  }

  panelora::tuneAllocatorForServer();

  // open_in_app finds the companion app from the path this program was started by.
  if (argc > 0 && argv[0] != nullptr) panelora::setProgramPath(argv[0]);

  panelora::MCPServer server{"panelora", std::string(version), panelora::instructionsText(),
                             panelora::buildCatalogue(), nullptr};
  server.output = std::make_unique<panelora::FdOutput>(panelora::takeProtocolChannel());
  // A client that closes its end must not kill the server with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  panelora::FdInputBuffer inputBuffer(STDIN_FILENO);
  std::istream input(&inputBuffer);
  panelora::runSession(server, input);
  return 0;
}
