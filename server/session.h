// The JSON-RPC session: one MCP conversation over line-delimited JSON.
//
// runSession reads lines on a reader thread while the calling thread handles
// them in order, one at a time, so a long tool call never stops the reading.
// A notifications/cancelled for a call that is queued or running raises that
// call's cancellation flag at once (the call then gets no reply; one still
// queued does not run). Replies come in request order, except that a lone
// ping waiting behind a line that has been handled for the server's ping
// patience (50 ms) is answered straight away by a third thread. Everything
// else waits its turn. Reply lines are written whole, never interleaved. The
// session keeps no protocol state: initialize may come any number of times
// and the other methods work without it. No failure ends the loop, only the
// end of input does. The messages themselves (parsing, reply shaping, the
// results of initialize and tools/list) are mcp/protocol.h's; the session
// decides what to answer, when, and on which thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread_annotations.h"
#include "mcp/protocol.h"
#include "mcp/tool.h"
#include "server/output.h"
#include "tools/context.h"

namespace panelora {

// What the session's threads share: the lock that keeps reply lines whole
// (every write to the server's output holds it), and the cancellation flags
// of the tools/call requests read but not yet answered, by the JSON text of
// their ids.
struct SessionShared {
  Mutex outputLock;
  Mutex callsLock;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> calls GUARDED_BY(callsLock);
};

// The one running server: identity, catalogue and protocol channel. Owns its
// output; the channel closes when the server is released.
struct MCPServer {
  std::string name;
  std::string version;
  std::string instructions;
  std::vector<Tool> tools;  // in catalogue order; tools/call takes the first match
  std::unique_ptr<Output> output PT_GUARDED_BY(shared->outputLock);  // written to holding the lock
  // The world tools run in (not owned). Each call runs with a copy that
  // carries the call's own progress reporter.
  const ToolContext* context = nullptr;
  // Called once, on the handling thread: after the reply to initialize is
  // written (or, from a client that skips it, after the first tools/list
  // reply or before the first tools/call runs). For work to start in the
  // background while the client takes in the reply, without delaying it.
  std::function<void()> whenOpened = nullptr;
  bool opened = false;  // whenOpened was called (handling thread only)
  std::shared_ptr<SessionShared> shared = std::make_shared<SessionShared>();
  // How long a line may keep the handling thread busy before pings queued
  // behind it are answered out of turn: a host's ping is answered within
  // this (and the time to wake a thread) however long a call runs. The
  // reader cannot answer a ping that waits: it is blocked reading the next
  // line, which is why a thread of its own watches the time.
  std::chrono::milliseconds pingPatience{50};
};

// Reads `input` line by line on a thread of its own (a line feed or a
// carriage return and line feed end a line; a last line without either still
// counts) and handles each line on the calling thread, until end of input and
// every line read has been handled.
// REQUIRES: server.output and server.context are set.
void runSession(MCPServer& server, std::istream& input);

// Handles one input line (without its line ending): skips it when blank,
// answers a parse error (parseMessage refused it), or handles the request or each request of a batch,
// writing every reply as soon as it is made. A reply repeats its request's
// id as sent: a number id with its text from the line (digits beyond 64 bits,
// "1.50" and "1E3" unchanged), any other id as its parsed value.
// REQUIRES: server.output and server.context are set.
void handleLine(MCPServer& server, std::string_view line);

}  // namespace panelora
