// panelora-mcp: answers --version, or runs the MCP server on standard input
// and output until standard input ends.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/file_system.h"
#include "base/memory.h"
#include "base/work_pool.h"
#include "devices/programs.h"
#include "server/catalogue.h"
#include "server/input.h"
#include "server/instructions.h"
#include "server/render_module.h"
#include "server/session.h"
#include "tools/context.h"
#include "version.h"

namespace {

// The command a host should start: the absolute path when the program was
// started by a path, else the name it was found by on PATH.
std::string commandPath(const char* argv0) {
  const std::string typed = argv0 != nullptr ? argv0 : "";
  if (typed.find('/') == std::string::npos) return typed.empty() ? "panelora-mcp" : typed;
  char resolved[PATH_MAX];
  return realpath(typed.c_str(), resolved) != nullptr ? std::string(resolved) : typed;
}

// Someone who starts the program by hand in a terminal sees one line on
// standard error saying what waits there; the protocol channel stays silent.
void greetTerminalUser(std::string_view version, const char* argv0) {
  if (!isatty(STDIN_FILENO)) return;
  const std::string line = "panelora-mcp " + std::string(version) +
                           ", an MCP server for designing app-store screenshots, is waiting for an MCP "
                           "client on standard input. Register it with your MCP host as a stdio server "
                           "with the command " +
                           commandPath(argv0) + " (Ctrl-D quits).\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view version = PANELORA_VERSION;
  if (argc > 1 && std::string_view(argv[1]) == "--version") {
    std::printf("panelora-mcp %.*s\n", static_cast<int>(version.size()), version.data());
    return 0;
  }

  greetTerminalUser(version, argc > 0 ? argv[0] : nullptr);
  panelora::tuneAllocatorForServer();

  // The outside world every tool call works in. open_in_app finds the
  // companion app from the path this program was started by.
  panelora::RealFileSystem files;
  const panelora::DevicePrograms programs =
      panelora::DevicePrograms::standard(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  const panelora::SystemClock clock;
  // Never destroyed (the program ends with _Exit): threads may still run
  // in them when it ends.
  auto* work = new panelora::WorkPool();
  auto* drawing = new panelora::RenderModule(*work);
  const panelora::ToolContext context{files, programs, clock, *drawing, *work, nullptr};

  panelora::MCPServer server{
      "panelora", std::string(version), panelora::instructionsText(), panelora::buildCatalogue(), nullptr,
      &context};
  server.output = std::make_unique<panelora::FdOutput>(panelora::takeProtocolChannel());
  // The drawing code, then the fonts, load on a thread of their own once the
  // client has the reply to initialize, while it asks for the tools and
  // decides what to call.
  server.whenOpened = [drawing] { drawing->startLoading(); };
  // A client that closes its end must not kill the server with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);

  panelora::FdInputBuffer inputBuffer(STDIN_FILENO);
  std::istream input(&inputBuffer);
  panelora::runSession(server, input);
  // Every reply is written (straight to the descriptor). End without exit
  // handlers: the dynamic loader's would wait for a drawing module still
  // loading, and there is nothing left that the system does not tear down.
  std::fflush(nullptr);
  std::_Exit(0);
}
