// The MCP protocol as this server speaks it: JSON-RPC 2.0 messages, one per
// line, read and written as text.
//
// Reading: parseMessage turns a line into a message, with the text of each
// request's number id as the line wrote it, so that a reply repeats it
// exactly. Writing: resultReply and
// errorReply shape a whole reply line (without its line feed) from an id and
// a value; initializeResult, toolsListResult, toolCallResult and
// progressNotification build the values of the messages the server sends.
// What drives them (the reading, the queue, the threads, cancellation, the
// output channel) is the session's (server/session.h); this file holds no
// state. Everything here is a pure function of its arguments and may be used
// from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/tool.h"

namespace panelora {

// Protocol versions this server speaks, preferred first. A client asking for
// another one is answered with the first.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                         "2024-11-05"};

// The JSON-RPC error codes the server answers with.
inline constexpr int kParseErrorCode = -32700;      // a line that is no message
inline constexpr int kMethodNotFoundCode = -32601;  // a method the server does not have
inline constexpr int kInvalidParamsCode = -32602;   // a tools/call naming no tool of the server

// Arrays and objects nested deeper than this make a line a parse error, so that
// no message can exhaust the stack of the recursive JSON code downstream.
inline constexpr int kMaxNestingDepth = 512;

// A line parsed: its one message, or the array of a batch; and for each
// message (the line's one value, or each element of its array, in order)
// the text of its "id" member as the line wrote it, when that is a number
// (the last "id" wins, as in the parsed value; a key written with escapes,
// such as "\u0069d", counts). Parsing turns an integer beyond 64 bits into a
// double (12345678901234567890123 would come back as 1.2345678901234568e+22)
// and "1.50" into 1.5, so a reply repeats a number id with this text.
struct ParsedMessage {
  Json value;
  std::vector<std::optional<std::string>> numberIds;
};

// Parses one line as a JSON object or array. Nothing for a parse failure, a
// top-level scalar, or nesting deeper than kMaxNestingDepth.
// REQUIRES: `text` is well-formed UTF-8.
std::optional<ParsedMessage> parseMessage(std::string_view text);

// Compact JSON of a reply: "/" unescaped, UTF-8 as is (ill-formed bytes in
// strings become U+FFFD), integers without a fraction. Nothing when the value
// cannot be serialised.
std::optional<std::string> serializeMessage(const Json& message);
// The same for a reply whose objects keep their member order (tools/list).
std::optional<std::string> serializeMessage(const OrderedJson& message);

// A request's id as its reply repeats it. Refers to the parsed id and its
// text (ParsedMessage); lives no longer than either.
struct RequestId {
  const Json& value;
  std::optional<std::string_view> numberText;  // the id's text in the line, when a number
};

// The id's JSON text in a reply: its text from the line when it is a number
// and that text is known, else its parsed value serialised.
std::optional<std::string> idText(const RequestId& id);

// ---- Replies ----
//
// A reply's members come in the sorted order that serialising a whole reply
// object gives ("error" or "id" first), so that the id's own text can stand
// in it. Nothing when the id or the value cannot be serialised.

// {"id":<id>,"jsonrpc":"2.0","result":<result>}
std::optional<std::string> resultReply(const RequestId& id, const Json& result);
std::optional<std::string> resultReply(const RequestId& id, const OrderedJson& result);
// {"error":{"code":<code>,"message":<message>},"id":<id>,"jsonrpc":"2.0"}
std::optional<std::string> errorReply(const RequestId& id, int code, std::string message);

// A double as a JSON number, integral values (below 9e15 in size) as integers.
Json numberValue(double value);

// The result of initialize: the protocol version the client asked for when
// this server speaks it (else kProtocolVersions[0]), the tools capability, the
// server's name and version, and its instructions. `params` is the request's
// params object.
Json initializeResult(const std::string& name, const std::string& version, const std::string& instructions,
                      const Json& params);

// One tool as tools/list shows it. Its members and those of its annotations
// come in sorted order like every other reply object; the schemas keep their
// own order. A non-empty title is repeated in the annotations (hosts of
// 2025-03-26 know it only from there).
OrderedJson toolEntry(const Tool& tool);
// The result of tools/list: {"tools":[...]} with every tool, in the order given.
OrderedJson toolsListResult(std::span<const Tool> tools);

// The result of tools/call for what a tool returned: its content and
// isError, and its structuredContent when it is an object and isError false.
Json toolCallResult(ToolResult result);

// A notifications/progress message for the request that sent `token`.
Json progressNotification(const Json& token, double progress, double total);

}  // namespace panelora
