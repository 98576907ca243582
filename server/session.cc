#include "server/session.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <thread>

#include "base/text.h"
#include "mcp/argument_check.h"

namespace panelora {

namespace {

constexpr int kParseError = -32700;
constexpr int kMethodNotFound = -32601;
constexpr int kUnknownTool = -32602;

// True when arrays and objects in `text` nest deeper than `limit`. Brackets
// inside strings do not count.
bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

// Writes one whole line; lines written from different threads never mix.
void writeLine(MCPServer& server, const std::string& line) {
  MutexLock lock(server.shared->outputLock);
  server.output->write(line);
}

template <typename Message>
void send(MCPServer& server, const Message& message) {
  std::optional<std::string> text = serializeMessage(message);
  if (!text) return;
  text->push_back('\n');
  writeLine(server, *text);
}

// ---- Request ids, as the line wrote them ----------------------------------
//
// Parsing turns an integer beyond 64 bits into a double (12345678901234567890123
// would come back as 1.2345678901234568e+22) and "1.50" into 1.5, so a reply
// repeats a number id with the id's own text from the line. The scanning below
// runs only on lines that the parser has accepted as JSON.

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skipSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && isJsonSpace(text[i])) ++i;
  return i;
}

// From the opening quote of a string to just past its closing quote.
std::size_t skipString(std::string_view text, std::size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// From the first character of a value to just past its end.
std::size_t skipValue(std::string_view text, std::size_t i) {
  if (i >= text.size()) return i;
  if (text[i] == '"') return skipString(text, i);
  if (text[i] != '{' && text[i] != '[') {  // a number or a literal
    while (i < text.size() && !isJsonSpace(text[i]) && text[i] != ',' && text[i] != ']' && text[i] != '}')
      ++i;
    return i;
  }
  int depth = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      i = skipString(text, i);
      continue;
    }
    ++i;
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      break;
    }
  }
  return i;
}

// The text of each message of a line: the line's one value, or each element
// of its array (a batch).
std::vector<std::string_view> messageTexts(std::string_view line) {
  std::size_t i = 0;
  if (line.starts_with("\xEF\xBB\xBF")) i = 3;  // the parser skips a byte order mark
  i = skipSpace(line, i);
  if (i >= line.size() || line[i] != '[') return {line.substr(i, skipValue(line, i) - i)};
  std::vector<std::string_view> elements;
  i = skipSpace(line, i + 1);
  while (i < line.size() && line[i] != ']') {
    std::size_t end = skipValue(line, i);
    elements.push_back(line.substr(i, end - i));
    i = skipSpace(line, end);
    if (i < line.size() && line[i] == ',') i = skipSpace(line, i + 1);
  }
  return elements;
}

// The text of the "id" member of one message when its value is a number
// (the last "id" wins, as in the parsed message); nothing otherwise.
std::optional<std::string_view> numberIdText(std::string_view message) {
  std::optional<std::string_view> id;
  if (message.empty() || message.front() != '{') return id;
  std::size_t i = skipSpace(message, 1);
  while (i < message.size() && message[i] == '"') {
    std::size_t keyEnd = skipString(message, i);
    std::string_view key = message.substr(i, keyEnd - i);
    bool isId = key == "\"id\"";
    if (!isId && key.find('\\') != std::string_view::npos) {  // "\u0069d" names "id" too
      Json decoded = Json::parse(key, nullptr, /*allow_exceptions=*/false);
      isId = decoded.is_string() && decoded.get_ref<const std::string&>() == "id";
    }
    i = skipSpace(message, keyEnd);
    if (i < message.size() && message[i] == ':') i = skipSpace(message, i + 1);
    std::size_t valueEnd = skipValue(message, i);
    if (isId) {
      std::string_view value = message.substr(i, valueEnd - i);
      bool number =
          !value.empty() && (value.front() == '-' || (value.front() >= '0' && value.front() <= '9'));
      id = number ? std::optional(value) : std::nullopt;
    }
    i = skipSpace(message, valueEnd);
    if (i < message.size() && message[i] == ',') i = skipSpace(message, i + 1);
  }
  return id;
}

// A request's id as its reply repeats it.
struct RequestId {
  const Json& value;
  std::optional<std::string_view> numberText;  // the id's text in the line, when a number
};

const Json kNullId = nullptr;

std::optional<std::string> idText(const RequestId& id) {
  if (id.numberText && id.value.is_number()) return std::string(*id.numberText);
  return serializeMessage(id.value);
}

// Replies are written member by member, in the sorted order that serialising
// a whole reply object gives, so that the id's own text can stand in it.
template <typename Result>
void sendResult(MCPServer& server, const RequestId& id, const Result& result) {
  std::optional<std::string> idJson = idText(id);
  std::optional<std::string> resultJson = serializeMessage(result);
  if (!idJson || !resultJson) return;
  writeLine(server, "{\"id\":" + *idJson + ",\"jsonrpc\":\"2.0\",\"result\":" + *resultJson + "}\n");
}

void sendError(MCPServer& server, const RequestId& id, int code, std::string message) {
  std::optional<std::string> idJson = idText(id);
  std::optional<std::string> errorJson =
      serializeMessage(Json{{"code", code}, {"message", std::move(message)}});
  if (!idJson || !errorJson) return;
  writeLine(server, "{\"error\":" + *errorJson + ",\"id\":" + *idJson + ",\"jsonrpc\":\"2.0\"}\n");
}

// A double as a JSON number, integral values as integers.
Json numberValue(double value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9e15) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

Json initializeResult(const MCPServer& server, const Json& params) {
  std::string version(kProtocolVersions[0]);
  auto requested = params.find("protocolVersion");
  if (requested != params.end() && requested->is_string()) {
    for (std::string_view supported : kProtocolVersions) {
      if (requested->get_ref<const std::string&>() == supported) version = supported;
    }
  }
  return Json{{"protocolVersion", version},
              {"capabilities", {{"tools", {{"listChanged", false}}}}},
              {"serverInfo", {{"name", server.name}, {"version", server.version}}},
              {"instructions", server.instructions}};
}

Json annotationsObject(const ToolAnnotations& annotations, const std::string& title) {
  Json object{{"readOnlyHint", annotations.readOnly},
              {"destructiveHint", annotations.destructive},
              {"idempotentHint", annotations.idempotent},
              {"openWorldHint", annotations.openWorld}};
  // Hosts of 2025-03-26 know the title only from here.
  if (!title.empty()) object["title"] = title;
  return object;
}

// One tool of tools/list. Its members and those of its annotations come in
// sorted order like every other reply object; the schemas keep their own order.
OrderedJson toolEntry(const Tool& tool) {
  Json members{{"name", tool.name}, {"description", tool.description}, {"inputSchema", nullptr}};
  if (!tool.title.empty()) members["title"] = tool.title;
  if (tool.annotations) members["annotations"] = annotationsObject(*tool.annotations, tool.title);
  if (tool.outputSchema) members["outputSchema"] = nullptr;
  OrderedJson entry = members;  // keeps the sorted order; the schemas fill their places
  entry["inputSchema"] = tool.inputSchema;
  if (tool.outputSchema) entry["outputSchema"] = *tool.outputSchema;
  return entry;
}

OrderedJson toolsListResult(const MCPServer& server) {
  OrderedJson tools = OrderedJson::array();
  for (const Tool& tool : server.tools) tools.push_back(toolEntry(tool));
  return OrderedJson{{"tools", std::move(tools)}};
}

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
    sendError(server, id, kUnknownTool, "Unknown tool: " + nameText(params));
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
        send(server, Json{{"jsonrpc", "2.0"},
                          {"method", "notifications/progress"},
                          {"params",
                           {{"progressToken", token},
                            {"progress", numberValue(done)},
                            {"total", numberValue(total)}}}});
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
  Json content = Json::array();
  for (Json& item : result.content) content.push_back(std::move(item));
  Json reply{{"content", std::move(content)}, {"isError", result.isError}};
  if (!result.isError && result.structuredContent && result.structuredContent->is_object()) {
    reply["structuredContent"] = std::move(*result.structuredContent);
  }
  sendResult(server, id, reply);
}

// Calls the server's whenOpened, the first time only.
void markOpened(MCPServer& server) {
  if (server.opened) return;
  server.opened = true;
  if (server.whenOpened) server.whenOpened();
}

// Handles one message of a line (`text` is its text in the line); writes its
// reply, if it has one.
void handleMessage(MCPServer& server, const Json& message, std::string_view text) {
  if (!message.is_object()) return;
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return;
  auto idIt = message.find("id");
  if (idIt == message.end()) return;  // a notification: nothing runs, nothing is written
  const RequestId id{*idIt, numberIdText(text)};

  static const Json kNoParams = Json::object();
  auto paramsIt = message.find("params");
  const Json& params = paramsIt != message.end() && paramsIt->is_object() ? *paramsIt : kNoParams;

  const std::string& name = method->get_ref<const std::string&>();
  if (name == "initialize") {
    sendResult(server, id, initializeResult(server, params));
    markOpened(server);
  } else if (name == "ping") {
    sendResult(server, id, Json::object());
  } else if (name == "tools/list") {
    sendResult(server, id, toolsListResult(server));
    markOpened(server);
  } else if (name == "tools/call") {
    markOpened(server);
    callTool(server, id, params);
  } else {
    sendError(server, id, kMethodNotFound, "Method not found: " + name);
  }
}

}  // namespace

std::optional<Json> parseMessage(std::string_view text) {
  if (nestsDeeperThan(text, kMaxNestingDepth)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!value.is_object() && !value.is_array()) return std::nullopt;  // discarded, or a scalar
  return value;
}

namespace {

template <typename Message>
std::optional<std::string> serialized(const Message& message) {
  try {
    return message.dump(-1, ' ', /*ensure_ascii=*/false, Message::error_handler_t::replace);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> serializeMessage(const Json& message) { return serialized(message); }

std::optional<std::string> serializeMessage(const OrderedJson& message) { return serialized(message); }

namespace {

// A line as read: its text with ill-formed UTF-8 replaced, and the parsed
// message (nothing for a parse error).
struct ReadLine {
  std::string text;
  std::optional<Json> message;
};

void handleReadLine(MCPServer& server, const ReadLine& line) {
  if (!line.message) {
    sendError(server, RequestId{kNullId, std::nullopt}, kParseError, "Parse error");
    return;
  }
  const std::vector<std::string_view> texts = messageTexts(line.text);
  auto handle = [&](const Json& value, std::size_t index) {
    try {
      handleMessage(server, value, index < texts.size() ? texts[index] : std::string_view());
    } catch (...) {
      // Building a reply failed (memory, say): that request goes unanswered.
    }
  };
  if (line.message->is_array()) {
    for (std::size_t i = 0; i < line.message->size(); ++i) handle((*line.message)[i], i);
  } else {
    handle(*line.message, 0);
  }
}

// Nothing for a blank line.
std::optional<ReadLine> readLine(std::string_view line) {
  std::string text = replaceInvalidUtf8(line);
  if (isBlank(text)) return std::nullopt;
  std::optional<Json> message = parseMessage(text);
  return ReadLine{std::move(text), std::move(message)};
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
  if (!line.message) return false;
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
  if (line.message->is_array()) {
    for (const Json& message : *line.message) screen(message);
    return false;
  }
  screen(*line.message);
  return hasMethod(*line.message, "ping") && line.message->contains("id");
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
