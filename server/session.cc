#include "server/session.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <thread>
#include <utility>

#include "base/text.h"
#include "mcp/argument_check.h"

namespace panelora {

namespace {

// Writes one whole line and its line feed; lines written from different
// threads never mix. Nothing for a message that could not be serialised.
void writeLine(MCPServer& server, std::optional<std::string> line) {
  if (!line) return;
  line->push_back('\n');
  MutexLock lock(server.shared->outputLock);
  server.output->write(*line);
}

template <typename Result>
void sendResult(MCPServer& server, const RequestId& id, const Result& result) {
  writeLine(server, resultReply(id, result));
}

void sendError(MCPServer& server, const RequestId& id, int code, std::string message) {
  writeLine(server, errorReply(id, code, std::move(message)));
}

const Json kNullId = nullptr;

// The tool name as the "Unknown tool" message shows it.
std::string nameText(const Json& params) {
  auto name = params.find("name");
  if (name == params.end()) return "none";
  if (name->is_string()) return name->get<std::string>();
  return serializeMessage(*name).value_or("");
}

// The key a call's cancellation flag is filed under: its id's JSON text.
std::string callKey(const Json& id) { return serializeMessage(id).value_or(""); }

// The cancellation flag the reader filed for the call `id`, if any.
std::shared_ptr<std::atomic<bool>> cancellationFlag(MCPServer& server, const Json& id) {
  MutexLock lock(server.shared->callsLock);
  auto found = server.shared->calls.find(callKey(id));
  return found != server.shared->calls.end() ? found->second : nullptr;
}

void forgetCall(MCPServer& server, const Json& id, const std::shared_ptr<std::atomic<bool>>& flag) {
  if (!flag) return;
  MutexLock lock(server.shared->callsLock);
  auto found = server.shared->calls.find(callKey(id));
  if (found != server.shared->calls.end() && found->second == flag) server.shared->calls.erase(found);
}

// Runs the named tool and writes the reply (a result whenever a tool ran),
// unless the client cancelled the call: then it gets no reply, and a call
// cancelled before it started does not run. A successful result ends with a
// line for each argument the tool's input schema does not name
// (ignoredArgumentNotes).
void callTool(MCPServer& server, const RequestId& id, const Json& params) {
  std::shared_ptr<std::atomic<bool>> cancelled = cancellationFlag(server, id.value);
  struct Forget {
    MCPServer& server;
    const Json& id;
    const std::shared_ptr<std::atomic<bool>>& flag;
    ~Forget() { forgetCall(server, id, flag); }
  } forget{server, id.value, cancelled};
  if (cancelled && *cancelled) return;

  auto name = params.find("name");
  const Tool* tool = nullptr;
  if (name != params.end() && name->is_string()) {
    for (const Tool& candidate : server.tools) {
      if (candidate.name == name->get_ref<const std::string&>()) {
        tool = &candidate;
        break;
      }
    }
  }
  if (!tool) {
    sendError(server, id, kInvalidParamsCode, "Unknown tool: " + nameText(params));
    return;
  }

  auto arguments = params.find("arguments");
  Arguments args(arguments != params.end() && arguments->is_object() ? *arguments : Json::object());
  ToolContext context = *server.context;
  context.toolName = tool->name;
  if (cancelled) context.cancellation = cancelled.get();

  // A call that carries a progress token gets progress notifications.
  auto meta = params.find("_meta");
  if (meta != params.end() && meta->is_object()) {
    auto token = meta->find("progressToken");
    if (token != meta->end() && (token->is_string() || token->is_number())) {
      context.progress = [&server, token = *token](double done, double total) {
        writeLine(server, serializeMessage(progressNotification(token, done, total)));
      };
    }
  }

  ToolResult result;
  try {
    result = tool->run(args, context);
  } catch (const ToolError& error) {
    result = errorResult(error.message());
  } catch (const std::exception& error) {
    result = errorResult(error.what());
  } catch (...) {
    result = errorResult("The tool failed with an unknown error.");
  }
  if (cancelled && *cancelled) return;
  // A key the tool does not take is named after its reply, never passed over.
  appendNoteLines(result, ignoredArgumentNotes(tool->name, tool->inputSchema, args.values()));
  sendResult(server, id, toolCallResult(std::move(result)));
}

// Calls the server's whenOpened, the first time only.
void markOpened(MCPServer& server) {
  if (server.opened) return;
  server.opened = true;
  if (server.whenOpened) server.whenOpened();
}

// Handles one message of a line (`numberId` is its id's text in the line,
// when a number); writes its reply, if it has one.
void handleMessage(MCPServer& server, const Json& message, std::optional<std::string_view> numberId) {
  if (!message.is_object()) return;
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return;
  auto idIt = message.find("id");
  if (idIt == message.end()) return;  // a notification: nothing runs, nothing is written
  const RequestId id{*idIt, numberId};

  static const Json kNoParams = Json::object();
  auto paramsIt = message.find("params");
  const Json& params = paramsIt != message.end() && paramsIt->is_object() ? *paramsIt : kNoParams;

  const std::string& name = method->get_ref<const std::string&>();
  if (name == "initialize") {
    sendResult(server, id, initializeResult(server.name, server.version, server.instructions, params));
    markOpened(server);
  } else if (name == "ping") {
    sendResult(server, id, Json::object());
  } else if (name == "tools/list") {
    sendResult(server, id, toolsListResult(server.tools));
    markOpened(server);
  } else if (name == "tools/call") {
    markOpened(server);
    callTool(server, id, params);
  } else {
    sendError(server, id, kMethodNotFoundCode, "Method not found: " + name);
  }
}

// A line as read: the parsed message (nothing for a parse error), its text
// having had ill-formed UTF-8 replaced.
struct ReadLine {
  std::optional<ParsedMessage> parsed;
};

void handleReadLine(MCPServer& server, const ReadLine& line) {
  if (!line.parsed) {
    sendError(server, RequestId{kNullId, std::nullopt}, kParseErrorCode, "Parse error");
    return;
  }
  const std::vector<std::optional<std::string>>& numberIds = line.parsed->numberIds;
  auto handle = [&](const Json& value, std::size_t index) {
    try {
      const std::optional<std::string>& numberId =
          index < numberIds.size() ? numberIds[index] : std::optional<std::string>();
      handleMessage(server, value, numberId ? std::optional<std::string_view>(*numberId) : std::nullopt);
    } catch (...) {
      // Building a reply failed (memory, say): that request goes unanswered.
    }
  };
  const Json& message = line.parsed->value;
  if (message.is_array()) {
    for (std::size_t i = 0; i < message.size(); ++i) handle(message[i], i);
  } else {
    handle(message, 0);
  }
}

// Nothing for a blank line.
std::optional<ReadLine> readLine(std::string_view line) {
  std::string text = replaceInvalidUtf8(line);
  if (isBlank(text)) return std::nullopt;
  return ReadLine{parseMessage(text)};
}

bool hasMethod(const Json& message, std::string_view name) {
  if (!message.is_object()) return false;
  auto method = message.find("method");
  return method != message.end() && method->is_string() && method->get_ref<const std::string&>() == name;
}

// What the reader does with a line before it is queued: files a
// cancellation flag for each tools/call request, and raises the flag of each
// call that a notifications/cancelled names. True when the line is a lone
// ping, which the reader answers itself.
bool screenLine(MCPServer& server, const ReadLine& line) {
  if (!line.parsed) return false;
  const Json& value = line.parsed->value;
  auto screen = [&](const Json& message) {
    if (hasMethod(message, "tools/call") && message.contains("id")) {
      MutexLock lock(server.shared->callsLock);
      server.shared->calls[callKey(message["id"])] = std::make_shared<std::atomic<bool>>(false);
    } else if (hasMethod(message, "notifications/cancelled") && !message.contains("id")) {
      auto params = message.find("params");
      if (params == message.end() || !params->is_object() || !params->contains("requestId")) return;
      MutexLock lock(server.shared->callsLock);
      auto found = server.shared->calls.find(callKey((*params)["requestId"]));
      if (found != server.shared->calls.end()) *found->second = true;
    }
  };
  if (value.is_array()) {
    for (const Json& message : value) screen(message);
    return false;
  }
  screen(value);
  return hasMethod(value, "ping") && value.contains("id");
}

// A line read and not yet handled.
struct QueuedLine {
  ReadLine line;
  bool ping;  // a lone ping request
};

// The lines read and not yet handled, in order, and what the handling
// thread is doing.
struct LineQueue {
  Mutex mutex;
  std::condition_variable_any changed;
  std::deque<QueuedLine> lines GUARDED_BY(mutex);
  bool ended GUARDED_BY(mutex) = false;     // the reader has reached the end of input
  bool finished GUARDED_BY(mutex) = false;  // every line has been handled
  bool busy GUARDED_BY(mutex) = false;      // a line is being handled, since busySince
  std::chrono::steady_clock::time_point busySince GUARDED_BY(mutex);
};

// Answers the pings that wait behind a line that has kept the handling thread
// busy for the server's ping patience or longer, taking them out of the
// queue; ends when the session does.
void answerWaitingPings(MCPServer& server, LineQueue& queue) {
  MutexLock lock(queue.mutex);
  while (!queue.finished) {
    auto now = std::chrono::steady_clock::now();
    if (!queue.busy) {
      queue.changed.wait(lock);
      continue;
    }
    if (now - queue.busySince < server.pingPatience) {
      queue.changed.wait_until(lock, queue.busySince + server.pingPatience);
      continue;
    }
    std::vector<ReadLine> pings;
    for (auto it = queue.lines.begin(); it != queue.lines.end();) {
      if (it->ping) {
        pings.push_back(std::move(it->line));
        it = queue.lines.erase(it);
      } else {
        ++it;
      }
    }
    if (pings.empty()) {
      queue.changed.wait(lock);
      continue;
    }
    lock.release();
    for (const ReadLine& ping : pings) {
      try {
        handleReadLine(server, ping);
      } catch (...) {
        // That ping goes unanswered.
      }
    }
    lock.reacquire();
  }
}

}  // namespace

void handleLine(MCPServer& server, std::string_view line) {
  std::optional<ReadLine> read = readLine(line);
  if (read) handleReadLine(server, *read);
}

void runSession(MCPServer& server, std::istream& input) {
  LineQueue queue;
  std::thread reader([&] {
    std::string line;
    while (std::getline(input, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      try {
        std::optional<ReadLine> read = readLine(line);
        if (!read) continue;
        bool ping = screenLine(server, *read);
        MutexLock lock(queue.mutex);
        queue.lines.push_back(QueuedLine{std::move(*read), ping});
        queue.changed.notify_all();
      } catch (...) {
        // Out of memory for this line, say: the loop goes on with the next one.
      }
    }
    MutexLock lock(queue.mutex);
    queue.ended = true;
    queue.changed.notify_all();
  });
  std::thread pinger([&] { answerWaitingPings(server, queue); });

  MutexLock lock(queue.mutex);
  for (;;) {
    while (!queue.ended && queue.lines.empty()) queue.changed.wait(lock);
    if (queue.lines.empty()) break;
    ReadLine line = std::move(queue.lines.front().line);
    queue.lines.pop_front();
    queue.busy = true;
    queue.busySince = std::chrono::steady_clock::now();
    queue.changed.notify_all();
    lock.release();
    try {
      handleReadLine(server, line);
    } catch (...) {
      // Out of memory for this line, say: the loop goes on with the next one.
    }
    lock.reacquire();
    queue.busy = false;
  }
  queue.finished = true;
  queue.changed.notify_all();
  lock.release();
  reader.join();
  pinger.join();
}

}  // namespace panelora
