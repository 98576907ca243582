/*
 * Drives the session with lines of JSON and compares the reply lines it writes. The table tests
 * feed whole inputs from a string, let runSession come to its end and then read the collected
 * output, so they need no timing. The live tests instead write into a pipe while the session runs
 * on a thread of its own, with a tool that holds the handling thread until it is released or
 * cancelled; they check what the reader and the ping thread do meanwhile. Both fixtures share one
 * small catalogue of fake tools. The expected replies are mostly compared as parsed JSON, and as
 * raw text where the exact bytes matter.
 */
#include "server/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/input.h"
#include "tool_harness.h"

namespace panelora {
namespace {

// Throws on malformed text, so a reply line that is not JSON fails the test that reads it.
Json parseLine(const std::string& line) { return Json::parse(line); }

// A string literal with its embedded NUL bytes.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  // N counts the terminating NUL the compiler appends, so N - 1 leaves just that one out: for
  // "a\0b" N is 4 and the string gets 3 bytes. Building the string from a plain pointer would stop
  // at the first embedded NUL.
  return std::string(literal, N - 1);
}

// A small catalogue whose tools show what the session handed them.
std::vector<Tool> fakeTools(int* runs) {
  // These tools share a schema without properties. An argument passed to one of them is therefore
  // unknown, and a successful result gains an "Ignored" line for it, which the echo expectations
  // below include.
  auto tool = [](std::string name, std::function<ToolResult(const Arguments&, ToolContext&)> run) {
    return Tool{std::move(name), "A test tool.", objectSchema(Json::object()), std::move(run)};
  };
  // The order matters: the tool list is compared with it, and the first of the two "echo" entries
  // has to win. The second one answers with a different text, so a lookup that took the last match
  // would show in the reply.
  return {
      tool("echo",
           [runs](const Arguments& args, ToolContext&) {
             // Counted on the thread that handles lines, which in SessionTest is the test's own,
             // so the count can be read as soon as run() returns.
             ++*runs;
             return textResult(args.values().dump());
           }),
      tool("echo", [](const Arguments&, ToolContext&) { return textResult("second echo"); }),
      tool("refuse",
           [](const Arguments&, ToolContext&) -> ToolResult {
             throw ToolError("No single screen matches \"ab\".");
           }),
      tool("crash",
           [](const Arguments&, ToolContext&) -> ToolResult { throw std::runtime_error("disk on fire"); }),
      tool("throw_int", [](const Arguments&, ToolContext&) -> ToolResult { throw 42; }),
      tool("flagged", [](const Arguments&, ToolContext&) { return errorResult("flagged by the tool"); }),
      tool("bad_text", [](const Arguments&, ToolContext&) { return textResult("caf\xE9"); }),
      tool("progress",
           [](const Arguments&, ToolContext& context) {
             // One whole and one fractional value, so that the tests see both number forms in the
             // notifications. For a call without a usable progress token nothing is written for
             // these two lines.
             context.reportProgress(1, 3);
             context.reportProgress(2.5, 3);
             return textResult("done");
           }),
      tool("image",
           [](const Arguments&, ToolContext&) {
             ToolResult result;
             result.content.push_back(textContent("a/b"));
             // The bytes 1, 2, 3 are the bits 000000 010000 001000 000011 in groups of six, that
             // is 0, 16, 8, 3, so base64 gives "AQID" without padding.
             const std::uint8_t bytes[] = {1, 2, 3};
             result.content.push_back(imageContent(bytes, "image/png"));
             return result;
           }),
  };
}

// Runs complete sessions on the test's own thread. Replies pile up in one StringOutput for as long
// as it is installed, so a table test puts in a new one before each case; otherwise run() would
// return the lines of earlier cases too.
class SessionTest : public ::testing::Test {
 protected:
  // Sets what runSession requires, the output and the context, besides the identity that the
  // initialize test expects back.
  SessionTest() {
    server_.name = "panelora";
    server_.version = "9.9";
    server_.instructions = "Use the tools.\nThen stop.";
    server_.tools = fakeTools(&runs_);
    auto output = std::make_unique<StringOutput>();
    // The raw pointer is taken before the ownership moves to the server, since the server's own
    // pointer only offers the Output interface and the tests need text() and writes().
    output_ = output.get();
    server_.output = std::move(output);
    context_ = std::make_unique<ToolContext>(world_.context());
    server_.context = context_.get();
    // Replies in request order, however slowly a build runs a line (pings
    // answered out of turn are LiveSessionTest's).
    server_.pingPatience = std::chrono::minutes(10);
  }

  // Runs the session over `input` and gives the reply lines it wrote.
  std::vector<std::string> run(const std::string& input) {
    // runSession joins its reader and ping threads before it returns, so the output is complete
    // here and can be read without the output lock.
    std::istringstream in(input);
    runSession(server_, in);
    std::vector<std::string> lines;
    const std::string& text = output_->text();
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      EXPECT_NE(end, std::string::npos) << "output does not end with a line feed";
      // The unfinished tail is still taken as a line, so the comparison shows it. The next start
      // is then one past the end of the text, which stops the loop.
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  // The same, with every line parsed.
  std::vector<Json> replies(const std::string& input) {
    std::vector<Json> out;
    for (const std::string& line : run(input)) out.push_back(parseLine(line));
    return out;
  }

  // The order of the members matters on destruction: the server goes first, then the context it
  // points to without owning, then the world that context was made from.
  testing::ToolWorld world_;
  std::unique_ptr<ToolContext> context_;
  MCPServer server_;
  // Points into server_.output and dangles once that is reset, so the two are replaced together.
  StringOutput* output_ = nullptr;
  // Raised by the first "echo" tool alone; the other fake tools leave it unchanged.
  int runs_ = 0;
};

// The expected success reply. It is compared as parsed JSON, so the order of members plays no
// part.
Json result(const Json& id, Json value) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}};
}
// A nullptr id becomes JSON null, the id a reply carries when the request's own could not be read.
Json error(const Json& id, int code, const std::string& message) {
  return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}
// The extra pair of braces around the text object makes "content" an array of one item; without it
// the library would build a bare object.
Json toolResult(const Json& id, const std::string& text, bool isError) {
  return result(id, Json{{"content", {{{"type", "text"}, {"text", text}}}}, {"isError", isError}});
}
const Json kParseError = error(nullptr, -32700, "Parse error");

// The input brings its own line endings, since some cases are about them. The expected replies are
// in the order of writing, and an empty list means that nothing at all may be written.
struct LineCase {
  const char* name;
  std::string input;
  std::vector<Json> expected;
};

// Covers what needs no tool: which lines are skipped, refused, ignored or answered, and how ids
// come back.
TEST_F(SessionTest, AnswersEachLineAsTheTableSays) {
  const std::string ping1 = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  // Similar inputs part ways here. U+00A0, U+3000 and U+2028 count as blank and are skipped, while
  // the zero-width space U+200B does not and is a parse error. A lone 5 is a parse error, yet
  // inside a batch it is passed over in silence and the ping beside it is answered. A stray byte
  // outside a string turns into U+FFFD, which is no JSON, whereas within a string the replacement
  // is an ordinary character and the request is answered.
  const LineCase cases[] = {
      // Lines that are skipped.
      {"empty input", "", {}},
      {"empty lines", "\n\n\r\n", {}},
      {"spaces and tabs", "   \t  \n", {}},
      {"Unicode white space", "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\n", {}},
      // Parse errors.
      {"number", "5\n", {kParseError}},
      {"string", "\"ping\"\n", {kParseError}},
      {"null", "null\n", {kParseError}},
      {"boolean", " true \n", {kParseError}},
      {"cut short", "{\"id\":1,\n", {kParseError}},
      {"trailing text", ping1 + " x\n", {kParseError}},
      {"two objects", ping1 + ping1 + "\n", {kParseError}},
      {"zero-width space", "\xE2\x80\x8B\n", {kParseError}},
      {"invalid UTF-8 outside strings", "\xFF\n", {kParseError}},
      {"NUL byte", bytes("{\"id\":1,\0\"method\":\"ping\"}\n"), {kParseError}},
      {"NUL byte in a string", bytes("{\"id\":\"\0\",\"method\":\"ping\"}\n"), {kParseError}},
      {"parse error then request", "{\n" + ping1 + "\n", {kParseError, result(1, Json::object())}},
      // Batches: one line per reply, never an array.
      {"empty batch", "[]\n", {}},
      {"batch of a number and a ping", "[1," + ping1 + "]\n", {result(1, Json::object())}},
      {"batch of two pings",
       "[" + ping1 + R"(,{"id":2,"method":"ping"}])" + "\n",
       {result(1, Json::object()), result(2, Json::object())}},
      {"batch with a notification",
       R"([{"method":"ping"},{"id":"x","method":"nope"}])"
       "\n",
       {error("x", -32601, "Method not found: nope")}},
      {"nested batch is ignored", "[[" + ping1 + "]]\n", {}},
      // Messages that get no reply.
      {"notification", "{\"method\":\"ping\"}\n", {}},
      {"notification of an unknown method", "{\"method\":\"nope\",\"params\":{}}\n", {}},
      {"no method", "{\"id\":1}\n", {}},
      {"method not a string", "{\"id\":1,\"method\":5}\n", {}},
      {"a response", "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n", {}},
      // Ids come back unchanged; null counts as present.
      {"string id",
       R"({"id":"abc","method":"ping"})"
       "\n",
       {result("abc", Json::object())}},
      {"number id",
       R"({"id":-7,"method":"ping"})"
       "\n",
       {result(-7, Json::object())}},
      {"fractional id",
       R"({"id":1.5,"method":"ping"})"
       "\n",
       {result(1.5, Json::object())}},
      {"null id",
       R"({"id":null,"method":"ping"})"
       "\n",
       {result(nullptr, Json::object())}},
      {"object id",
       R"({"id":{"a":[1]},"method":"ping"})"
       "\n",
       {result(Json{{"a", {1}}}, Json::object())}},
      // Methods.
      {"unknown method",
       R"({"id":3,"method":"resources/list"})"
       "\n",
       {error(3, -32601, "Method not found: resources/list")}},
      {"methods are case-sensitive",
       R"({"id":3,"method":"Ping"})"
       "\n",
       {error(3, -32601, "Method not found: Ping")}},
      {"jsonrpc member is not examined",
       R"({"jsonrpc":"1.0","id":4,"method":"ping","params":[1]})"
       "\n",
       {result(4, Json::object())}},
      // Line endings.
      {"CRLF", ping1 + "\r\n", {result(1, Json::object())}},
      {"last line without a line feed", ping1, {result(1, Json::object())}},
      {"invalid UTF-8 in a string becomes U+FFFD",
       "{\"id\":\"a\xC3\",\"method\":\"ping\"}\n",
       {result("a\xEF\xBF\xBD", Json::object())}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    output_ = new StringOutput;
    // Deletes the previous case's output, so the replies compared below are this case's alone.
    server_.output.reset(output_);
    EXPECT_EQ(replies(c.input), c.expected);
  }
}

// Reply lines byte for byte: a number id comes back with the text it was
// sent with, beyond 64 bits too; other ids as their parsed value.
TEST_F(SessionTest, IdsComeBackExactlyAsSent) {
  // The id is spliced in as raw text, so a case controls its exact spelling, quotes included.
  auto ping = [](const std::string& id) { return R"({"id":)" + id + R"(,"method":"ping"})"; };
  // Members stand in alphabetical order because the JSON library keeps object keys sorted when it
  // writes them; for the same reason "error" comes before "id" in the error replies below.
  auto pong = [](const std::string& id) { return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{}})"; };
  auto unknown = [](const std::string& id) {
    return R"({"error":{"code":-32601,"message":"Method not found: nope"},"id":)" + id +
           R"(,"jsonrpc":"2.0"})";
  };
  // Compared as strings, because parsing would make 1.50 and 1.5 equal and round the long
  // integers. 18446744073709551616 is 2 to the 64th, the first value an unsigned 64-bit integer
  // cannot hold. In the batch the texts are matched to the elements by position: the 5 and the
  // object without a method get no reply but still take positions 1 and 2, so the last two pings
  // must find their ids at 3 and 4. Brackets and commas inside strings must not shift that count.
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
  } cases[] = {
      {"big integer", ping("12345678901234567890123"), {pong("12345678901234567890123")}},
      {"big negative integer", ping("-98765432109876543210"), {pong("-98765432109876543210")}},
      {"beyond uint64", ping("18446744073709551616"), {pong("18446744073709551616")}},
      {"small integer", ping("7"), {pong("7")}},
      {"negative zero", ping("-0"), {pong("-0")}},
      {"fraction with a trailing zero", ping("1.50"), {pong("1.50")}},
      {"whole fraction", ping("3.0"), {pong("3.0")}},
      {"long fraction",
       ping("0.1000000000000000055511151231257827"),
       {pong("0.1000000000000000055511151231257827")}},
      {"exponent", ping("1E3"), {pong("1E3")}},
      {"negative exponent", ping("-2.5e-3"), {pong("-2.5e-3")}},
      {"largest double, written long", ping("17976931348623157e292"), {pong("17976931348623157e292")}},
      {"string", ping(R"("12345678901234567890123")"), {pong(R"("12345678901234567890123")")}},
      {"string with escapes", ping(R"("a\u0062\/")"), {pong(R"("ab/")")}},
      {"null", ping("null"), {pong("null")}},
      {"boolean", ping("true"), {pong("true")}},
      {"error reply",
       R"({"id":12345678901234567890123,"method":"nope"})",
       {unknown("12345678901234567890123")}},
      {"tool reply",
       R"({"id":1.10,"method":"tools/call","params":{"name":"flagged"}})",
       {R"({"id":1.10,"jsonrpc":"2.0","result":{"content":[{"text":"flagged by the tool","type":"text"}],"isError":true}})"}},
      {"unknown tool",
       R"({"id":2.50,"method":"tools/call","params":{"name":"x"}})",
       {R"({"error":{"code":-32602,"message":"Unknown tool: x"},"id":2.50,"jsonrpc":"2.0"})"}},
      {"blanks around the id", "\t{ \"method\" : \"ping\" , \"id\"  :\r 4.0e0 }", {pong("4.0e0")}},
      {"byte order mark", "\xEF\xBB\xBF" + ping("5.00"), {pong("5.00")}},
      {"escaped member name", R"({"\u0069d":6.10,"method":"ping"})", {pong("6.10")}},
      {"the last id wins", R"({"id":1.0,"method":"ping","id":2.50})", {pong("2.50")}},
      {"the last id wins over a number", R"({"id":1.0,"method":"ping","id":"s"})", {pong(R"("s")")}},
      {"ids nested in other members do not count",
       R"({"params":{"id":9.0,"x":["]","}",{"id":8}]},"k\"id":7.0,"id":1.10,"method":"ping"})",
       {pong("1.10")}},
      {"batch",
       "[ " + ping("1.00") + R"(, 5, {"id":"[,]"}, )" + ping("\"[\"") + "," + ping("2e0") + " ]",
       {pong("1.00"), pong(R"("[")"), pong("2e0")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    output_ = new StringOutput;
    server_.output.reset(output_);
    // The inputs carry no line feed of their own; it is added here. The carriage return in one of
    // them stands within the line, where it is plain JSON white space, and only one at the end
    // would be stripped.
    EXPECT_EQ(run(c.input + "\n"), c.expected);
  }
}

// A version the server knows is repeated. One that is unknown, of another type or absent gets the
// newest known one instead of an error.
TEST_F(SessionTest, InitializeNegotiatesTheProtocolVersion) {
  // The params are raw JSON text, so that a case can also pass an array; the session treats params
  // that are not an object as an empty object, which leaves no version to read.
  const struct {
    const char* params;
    const char* expected;
  } cases[] = {
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
      {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion":"2025-11-25"})", "2025-11-25"},
      {R"({"protocolVersion":"2099-01-01"})", "2025-11-25"},
      {R"({"protocolVersion":20241105})", "2025-11-25"},
      {R"({"protocolVersion":null})", "2025-11-25"},
      {R"({})", "2025-11-25"},
      {R"(["2024-11-05"])", "2025-11-25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    output_ = new StringOutput;
    server_.output.reset(output_);
    std::vector<Json> got =
        replies(std::string(R"({"id":1,"method":"initialize","params":)") + c.params + "}\n");
    Json expected = result(1, Json{{"protocolVersion", c.expected},
                                   {"capabilities", {{"tools", {{"listChanged", false}}}}},
                                   {"serverInfo", {{"name", "panelora"}, {"version", "9.9"}}},
                                   {"instructions", "Use the tools.\nThen stop."}});
    EXPECT_EQ(got, std::vector<Json>{expected});
  }
}

// The whole catalogue comes in one reply, the second "echo" included, and the cursor the client
// sends changes nothing.
TEST_F(SessionTest, ToolsListShowsTheCatalogueInOrder) {
  std::vector<Json> got = replies(R"({"id":"l","method":"tools/list","params":{"cursor":"x"}})"
                                  "\n");
  ASSERT_EQ(got.size(), 1u);
  // Indexing a missing member of a non-const value adds a null instead of failing, so a reply
  // without "tools" is caught by the size check that follows.
  const Json& tools = got[0]["result"]["tools"];
  ASSERT_EQ(tools.size(), server_.tools.size());
  for (std::size_t i = 0; i < tools.size(); ++i) {
    // The parentheses around the expected value keep the commas in its braces from being read as
    // further macro arguments.
    EXPECT_EQ(tools[i], (Json{{"name", server_.tools[i].name},
                              {"description", "A test tool."},
                              {"inputSchema", {{"type", "object"}, {"properties", Json::object()}}}}));
  }
  EXPECT_EQ(got[0]["result"].size(), 1u) << "no paging member";
}

// whenOpened: once, after the reply to initialize is written; from a client
// that skips the opening, after the first tools/list reply or before the
// first tool runs; never for a ping.
TEST_F(SessionTest, WhenOpenedRunsOnceAfterTheOpeningReplyOrElseTheToolListOrBeforeTheFirstCall) {
  // The three requests are joined in different orders below; each ends with its own line feed, so
  // plain concatenation gives a valid input.
  const std::string init = R"({"id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
                           "\n";
  const std::string list = R"({"id":2,"method":"tools/list"})"
                           "\n";
  const std::string call = R"({"id":3,"method":"tools/call","params":{"name":"echo","arguments":{}}})"
                           "\n";
  struct Case {
    std::string name;
    std::string input;
    int calls;
    std::size_t repliesBefore;  // reply lines written when it ran
    int runsBefore;             // tool runs when it ran
  };
  // In the "opening" case the callback must find one reply written, that of the first initialize,
  // and no tool run; the later list, call and second initialize must not trigger it again. In
  // "call without opening" it must run before the tool does, hence zero replies and zero runs.
  const Case cases[] = {
      {"a ping alone",
       R"({"id":9,"method":"ping"})"
       "\n",
       0, 0, 0},
      {"opening", init + list + call + init, 1, 1, 0},
      {"tool list without opening", list + list, 1, 1, 0},
      {"call without opening", call + list + call, 1, 0, 0},
  };
  // Counts reply lines by their line feeds. It is also called from within the callback, on the
  // handling thread, while no other thread writes: the long ping patience keeps the ping thread
  // quiet.
  auto lines = [this] {
    return static_cast<std::size_t>(std::count(output_->text().begin(), output_->text().end(), '\n'));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag stays set on the server after the first call, so without this the callback would
    // run in one case at most.
    server_.opened = false;  // a fresh session's
    // The output is kept from case to case here, so replies and tool runs are measured as
    // differences from the counts at the start.
    const std::size_t linesBefore = lines();
    const int runsAtStart = runs_;
    int calls = 0;
    std::size_t repliesBefore = 0;
    // Starts at a value no run can record, so a callback that never ran cannot pass for one that
    // saw zero runs.
    int runsBefore = -1;
    // Refers to locals of this round of the loop. That holds because run() returns only when the
    // session is over, and the next round installs a new callback before it runs anything.
    server_.whenOpened = [&] {
      ++calls;
      repliesBefore = lines() - linesBefore;
      runsBefore = runs_ - runsAtStart;
    };
    run(c.input);
    EXPECT_EQ(calls, c.calls);
    if (c.calls == 0) continue;
    EXPECT_EQ(repliesBefore, c.repliesBefore);
    EXPECT_EQ(runsBefore, c.runsBefore);
  }
}

// Separates two kinds of failure: a tool that was found but failed gives a result with isError
// set, while a name that matches no tool gives a JSON-RPC error.
TEST_F(SessionTest, ToolCallsRunTheToolOrNameTheUnknownOne) {
  // The params are inserted as raw JSON, so a case may pass an array or a name of the wrong type.
  auto call = [](const std::string& params) {
    return R"({"id":5,"method":"tools/call","params":)" + params + "}\n";
  };
  // Arguments that are not an object reach the tool as an empty one, so "echo" answers "{}". A
  // name that is not a string is shown as its JSON text: a null name reads "null", whereas a
  // missing one reads "none". Params given as an array count as empty, so the name inside them is
  // not seen and the message says "none" too.
  const LineCase cases[] = {
      {"arguments reach the tool",
       call(R"({"name":"echo","arguments":{"a":[1,"x"]}})"),
       {toolResult(5,
                   R"({"a":[1,"x"]})"
                   "\nIgnored \"a\": echo has no such argument.",
                   false)}},
      {"no arguments", call(R"({"name":"echo"})"), {toolResult(5, "{}", false)}},
      {"arguments as an array", call(R"({"name":"echo","arguments":[1,2]})"), {toolResult(5, "{}", false)}},
      {"arguments as a string", call(R"({"name":"echo","arguments":"a=1"})"), {toolResult(5, "{}", false)}},
      {"the first tool of a name wins",
       call(R"({"name":"echo","arguments":{}})"),
       {toolResult(5, "{}", false)}},
      {"ToolError", call(R"({"name":"refuse"})"), {toolResult(5, "No single screen matches \"ab\".", true)}},
      {"other exception", call(R"({"name":"crash"})"), {toolResult(5, "disk on fire", true)}},
      {"error result of the tool",
       call(R"({"name":"flagged"})"),
       {toolResult(5, "flagged by the tool", true)}},
      {"invalid UTF-8 in a result",
       call(R"({"name":"bad_text"})"),
       {toolResult(5, "caf\xEF\xBF\xBD", false)}},
      {"no name", call(R"({"arguments":{}})"), {error(5, -32602, "Unknown tool: none")}},
      {"params not an object", call(R"([{"name":"echo"}])"), {error(5, -32602, "Unknown tool: none")}},
      {"unknown name", call(R"({"name":"rm -rf"})"), {error(5, -32602, "Unknown tool: rm -rf")}},
      {"names are case-sensitive", call(R"({"name":"ECHO"})"), {error(5, -32602, "Unknown tool: ECHO")}},
      {"number name", call(R"({"name":42})"), {error(5, -32602, "Unknown tool: 42")}},
      {"fractional name", call(R"({"name":2.5})"), {error(5, -32602, "Unknown tool: 2.5")}},
      {"boolean name", call(R"({"name":true})"), {error(5, -32602, "Unknown tool: true")}},
      {"null name", call(R"({"name":null})"), {error(5, -32602, "Unknown tool: null")}},
      {"list name", call(R"({"name":["echo"]})"), {error(5, -32602, "Unknown tool: [\"echo\"]")}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    output_ = new StringOutput;
    server_.output.reset(output_);
    EXPECT_EQ(replies(c.input), c.expected);
  }
}

TEST_F(SessionTest, ArgumentsTheToolDoesNotTakeAreNamedAfterASuccessOnly) {
  // Needs a schema with real properties, one of them nested, which the shared fake tools lack.
  server_.tools.push_back(Tool{
      "styled", "Takes a text and a style.",
      objectSchema(OrderedJson{{"t", stringProperty("a text")},
                               {"style", objectProperty("s", OrderedJson{{"size", numberProperty("n")}})}}),
      [](const Arguments&, ToolContext&) {
        return structuredResult("made", Json{{"n", 1}});
      }});
  auto call = [](const std::string& params) {
    return R"({"id":5,"method":"tools/call","params":)" + params + "}\n";
  };
  // The structured part is the same in every expectation: notes are added to the text content
  // only.
  auto made = [](const std::string& text) {
    return result(5, Json{{"content", {{{"type", "text"}, {"text", text}}}},
                          {"isError", false},
                          {"structuredContent", {{"n", 1}}}});
  };
  // The notes name a nested key by its dotted path and suggest a near match, as with "style.sizes"
  // and "style.size". "refuse" does not take "screen" either, yet its error text stays as it is.
  // "_meta" stands beside the arguments, not among them, so it is not checked.
  const LineCase cases[] = {
      {"every argument known",
       call(R"({"name":"styled","arguments":{"t":"x","style":{"size":2}}})"),
       {made("made")}},
      {"a misspelt key, structured content unchanged",
       call(R"({"name":"styled","arguments":{"t":"x","tt":"y"}})"),
       {made("made\nIgnored \"tt\": styled has no such argument; did you mean \"t\"?")}},
      {"a key inside an object",
       call(R"({"name":"styled","arguments":{"style":{"sizes":2}}})"),
       {made("made\nIgnored \"style.sizes\": styled has no such argument; did you mean \"style.size\"?")}},
      {"an error result stays as the tool gave it",
       call(R"({"name":"refuse","arguments":{"screen":"ab"}})"),
       {toolResult(5, "No single screen matches \"ab\".", true)}},
      {"the call's _meta is no argument",
       call(R"({"name":"styled","arguments":{"t":"x"},"_meta":{"progressToken":"p"}})"),
       {made("made")}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    output_ = new StringOutput;
    server_.output.reset(output_);
    EXPECT_EQ(replies(c.input), c.expected);
  }
}

// An int is not derived from std::exception, so it passes the session's first two handlers and
// reaches the last one. The test asks for some text, not a certain wording.
TEST_F(SessionTest, AnyOtherThrowStillGivesAnErrorResult) {
  std::vector<Json> got = replies(R"({"id":1,"method":"tools/call","params":{"name":"throw_int"}})"
                                  "\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["result"]["isError"], true);
  // Fatal on failure, since the next lines index the first item.
  ASSERT_EQ(got[0]["result"]["content"].size(), 1u);
  EXPECT_EQ(got[0]["result"]["content"][0]["type"], "text");
  EXPECT_FALSE(got[0]["result"]["content"][0]["text"].get<std::string>().empty());
}

// Without an id the message is dropped before its method is looked at, alone or in a batch.
TEST_F(SessionTest, NotificationsRunNoTool) {
  EXPECT_EQ(run(R"({"method":"tools/call","params":{"name":"echo"}})"
                "\n"
                R"([{"method":"tools/call","params":{"name":"echo"}}])"
                "\n"),
            std::vector<std::string>{});
  EXPECT_EQ(runs_, 0);
  // The same call with an id does run, which shows that the zero above comes from the missing id
  // and not from a broken counter. The id 0 counts as present.
  run(R"({"id":0,"method":"tools/call","params":{"name":"echo"}})"
      "\n");
  EXPECT_EQ(runs_, 1);
}

TEST_F(SessionTest, ProgressTokensGetNotificationsBeforeTheReply) {
  // The expected notification. It has a method and no id, so a client cannot take it for the reply
  // to the call.
  auto progress = [](const Json& token, const Json& done) {
    return Json{{"jsonrpc", "2.0"},
                {"method", "notifications/progress"},
                {"params", {{"progressToken", token}, {"progress", done}, {"total", 3}}}};
  };
  // Strings and numbers are accepted as tokens and come back as they were sent. With another kind,
  // or a "_meta" that is not an object, the tool runs as usual and its reports are not written.
  const LineCase cases[] = {
      {"string token",
       R"({"id":1,"method":"tools/call","params":{"name":"progress","_meta":{"progressToken":"t"}}})"
       "\n",
       {progress("t", 1), progress("t", 2.5), toolResult(1, "done", false)}},
      {"number token",
       R"({"id":1,"method":"tools/call","params":{"name":"progress","_meta":{"progressToken":7}}})"
       "\n",
       {progress(7, 1), progress(7, 2.5), toolResult(1, "done", false)}},
      {"no token",
       R"({"id":1,"method":"tools/call","params":{"name":"progress"}})"
       "\n",
       {toolResult(1, "done", false)}},
      {"boolean token",
       R"({"id":1,"method":"tools/call","params":{"name":"progress","_meta":{"progressToken":true}}})"
       "\n",
       {toolResult(1, "done", false)}},
      {"_meta not an object",
       R"({"id":1,"method":"tools/call","params":{"name":"progress","_meta":"t"}})"
       "\n",
       {toolResult(1, "done", false)}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    output_ = new StringOutput;
    server_.output.reset(output_);
    EXPECT_EQ(replies(c.input), c.expected);
  }
  // Whole progress values are written as integers.
  output_ = new StringOutput;
  server_.output.reset(output_);
  // The library treats 1 and 1.0 as equal once parsed, so the table above would accept either; the
  // number format has to be checked in the raw line.
  std::vector<std::string> lines =
      run(R"({"id":1,"method":"tools/call","params":{"name":"progress","_meta":{"progressToken":"t"}}})"
          "\n");
  // Two notifications and the reply.
  ASSERT_EQ(lines.size(), 3u);
  // The comma right after the 1 is part of the search, so "1.0" would not match.
  EXPECT_NE(lines[0].find("\"progress\":1,"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"total\":3"), std::string::npos) << lines[0];
}

TEST_F(SessionTest, RepliesAreCompactLinesWrittenOnceEach) {
  std::vector<std::string> lines =
      run(R"({"id":12,"method":"tools/call","params":{"name":"image"}})"
          "\n"
          R"({"id":13,"method":"tools/call","params":{"name":"echo","arguments":{"t":"é/–"}}})"
          "\n");
  ASSERT_EQ(lines.size(), 2u);
  // One write per reply: a line and its line feed go out together, not in two steps that another
  // thread's output could come between.
  EXPECT_EQ(output_->writes(), 2);
  EXPECT_EQ(parseLine(lines[0]),
            result(12, Json{{"content",
                             {{{"type", "text"}, {"text", "a/b"}},
                              {{"type", "image"}, {"data", "AQID"}, {"mimeType", "image/png"}}}},
                            {"isError", false}}));
  // Compact, "/" unescaped, integers as integers, non-ASCII as UTF-8.
  EXPECT_EQ(lines[0].find(' '), std::string::npos);
  // The same text would parse equal if the slash were written as "\/", so the raw line is
  // searched.
  EXPECT_NE(lines[0].find("\"text\":\"a/b\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"id\":12,"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("é/–"), std::string::npos) << lines[1];
}

// The depth limit has to be applied before nesting can use up the stack.
TEST_F(SessionTest, DeepNestingIsAParseErrorAndNeverCrashes) {
  // For example, a depth of 2 around "x" gives "[[x]]".
  auto nested = [](int depth, const std::string& inner) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
  };
  const std::string ping = R"({"id":1,"method":"ping"})";
  // The ping object adds a level of its own, so kMaxNestingDepth - 1 brackets around it reach the
  // limit exactly: the line parses, but its element is an array and is ignored, hence no reply and
  // no parse error. One level more is refused. The last case puts an escaped quote between the two
  // runs of brackets; a depth count that took it for the end of the string would count the 5000
  // braces after it.
  const LineCase cases[] = {
      {"as deep as allowed", nested(kMaxNestingDepth - 1, ping) + "\n", {}},  // a nested batch: ignored
      {"one level too deep", nested(kMaxNestingDepth + 1, "") + "\n", {kParseError}},
      {"very deep", nested(1000000, "") + "\n", {kParseError}},
      {"very deep and never closed", std::string(1000000, '{') + "\n", {kParseError}},
      {"deep id", R"({"method":"ping","id":)" + nested(kMaxNestingDepth + 5, "1") + "}\n", {kParseError}},
      {"brackets inside strings do not count",
       R"({"id":1,"method":"ping","params":{"x":")" + std::string(5000, '[') + "\\\"" +
           std::string(5000, '{') + "\"}}\n",
       {result(1, Json::object())}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    output_ = new StringOutput;
    server_.output.reset(output_);
    EXPECT_EQ(replies(c.input), c.expected);
  }
}

TEST_F(SessionTest, LongLinesAreReadWhole) {
  // 1 << 20 is 1,048,576 characters in a single argument.
  std::string text(1 << 20, 'x');  // far beyond any read buffer
  // The ping after the long line has no line feed, so it also shows that reading resumes at the
  // right place and that the end of input closes the last line.
  std::vector<Json> got =
      replies(R"({"id":1,"method":"tools/call","params":{"name":"echo","arguments":{"t":")" + text +
              "\"}}}\n"
              R"({"id":2,"method":"ping"})");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0],
            toolResult(1, Json{{"t", text}}.dump() + "\nIgnored \"t\": echo has no such argument.", false));
  EXPECT_EQ(got[1], result(2, Json::object()));
}

// ---- A session that answers while a call runs ----

// A session reading from a pipe on a thread of its own, so that a test writes
// lines while a call runs. Its "hold" tool runs until released or cancelled
// (at most ten seconds, so that a broken session fails rather than hangs).
class LiveSessionTest : public ::testing::Test {
 protected:
  // The thread starts last, when the output, the context and the tools are in place, because the
  // session uses them from then on. The ping patience keeps its default, so waiting pings are
  // answered soon.
  LiveSessionTest() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
    server_.tools = fakeTools(&runs_);
    server_.tools.push_back(
        Tool{"hold", "Waits.", objectSchema(Json::object()), [this](const Arguments&, ToolContext& context) {
               // Raised before started_, so a test that has seen started_ can count on this call
               // being in holds_.
               ++holds_;
               started_ = true;
               // The tool asks for cancellation itself: the session raises the flag but does not
               // interrupt a running tool.
               waitUntil([&] { return released_ || context.cancelled(); });
               sawCancel_ = context.cancelled();
               // A cancelled call gets no reply, so "stopped" can reach the output only when the
               // wait timed out, and there it differs from the "released" the tests expect.
               return textResult(released_ ? "released" : "stopped");
             }});
    output_ = new StringOutput;
    server_.output.reset(output_);
    server_.context = &context_;
    session_ = std::thread([this] {
      // Reads the pipe's descriptor until its write end is closed, which the session sees as the
      // end of input.
      FdInputBuffer buffer(readEnd_);
      std::istream in(&buffer);
      runSession(server_, in);
    });
  }
  // Also cleans up after a failed assertion that left a call running. The thread must be joined,
  // since destroying a joinable std::thread ends the program, and the read end may be closed only
  // when nothing reads from it any more.
  ~LiveSessionTest() override {
    // Comes before finish(), which would otherwise wait for a held call to time out.
    released_ = true;
    finish();
    ::close(readEnd_);
  }

  // Polls `done` until it holds, for at most ten seconds; false on time out.
  static bool waitUntil(const std::function<bool()>& done) {
    // A steady clock, so a change of the system time neither cuts the wait short nor stretches it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  void send(const std::string& line) {
    std::string text = line + "\n";
    // A fatal assertion in a helper leaves just the helper, not the test that called it; what was
    // not sent then shows in the later checks.
    ASSERT_EQ(::write(writeEnd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  std::string output() {
    // The session's threads may be writing, so the text is copied under the lock they hold for
    // each reply line.
    std::lock_guard lock(server_.shared->outputLock);
    return output_->text();
  }

  // Ends the input, waits for the session to end and gives its replies.
  std::vector<Json> finish() {
    // -1 marks the write end as closed. Together with the check on the thread it lets the
    // destructor call this again after a test already has.
    if (writeEnd_ >= 0) {
      ::close(writeEnd_);
      writeEnd_ = -1;
    }
    // Works only after the write end is closed: the session lasts until the end of input. Once it
    // is joined no thread writes, so the output is read below without the lock.
    if (session_.joinable()) session_.join();
    std::vector<Json> replies;
    std::istringstream lines(output_->text());
    for (std::string line; std::getline(lines, line);) replies.push_back(parseLine(line));
    return replies;
  }

  testing::ToolWorld world_;
  // Made from world_, so it has to be declared after it.
  ToolContext context_ = world_.context();
  MCPServer server_;
  StringOutput* output_ = nullptr;
  int runs_ = 0;
  // These are atomic because the tool sets or reads them on the session's thread while the test's
  // thread polls and changes them.
  std::atomic<int> holds_ = 0;
  std::atomic<bool> started_ = false, released_ = false, sawCancel_ = false;
  int readEnd_ = -1, writeEnd_ = -1;
  std::thread session_;
};

// Keeps the handling thread busy, so that whatever is sent next has to wait in the queue.
const std::string kHold1 = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"hold"}})";

TEST_F(LiveSessionTest, PingIsAnsweredWhileACallRuns) {
  send(kHold1);
  // Without this wait the ping could arrive before the call has begun, and the test would not show
  // a ping passing a running tool.
  ASSERT_TRUE(waitUntil([&] { return started_.load(); }));
  send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  // The handling thread is still inside "hold", so this reply can come only from the thread that
  // answers waiting pings.
  EXPECT_TRUE(waitUntil([&] { return output().find("\"id\":2") != std::string::npos; }));
  released_ = true;
  // The ping's reply stands first although its request came second.
  EXPECT_EQ(finish(), (std::vector<Json>{result(2, Json::object()), toolResult(1, "released", false)}));
}

TEST_F(LiveSessionTest, CancelledCallStopsAndIsNotAnswered) {
  send(kHold1);
  ASSERT_TRUE(waitUntil([&] { return started_.load(); }));
  // The reader raises the flag of call 1 as it reads this line; waiting for its turn in the queue
  // would be too late, as the call itself blocks the queue.
  send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"x"}})");
  send(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo"}})");
  // Nothing releases the tool here, so it must end through its flag. There is no reply for id 1,
  // and the call sent after it is answered as usual.
  EXPECT_EQ(finish(), (std::vector<Json>{toolResult(3, "{}", false)}));
  // Tells a real cancellation from a wait that merely timed out, which would also have ended the
  // tool.
  EXPECT_TRUE(sawCancel_);
}

TEST_F(LiveSessionTest, QueuedCallCancelledBeforeItStartsNeverRuns) {
  send(kHold1);
  ASSERT_TRUE(waitUntil([&] { return started_.load(); }));
  // Stays queued behind the first call, but the reader has already filed a cancellation flag for
  // it, which the next line can raise.
  send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"hold"}})");
  send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})");
  send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":99}})");  // unknown
  send(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
  // The ping is answered once the reader has seen both cancellations.
  ASSERT_TRUE(waitUntil([&] { return output().find("\"id\":4") != std::string::npos; }));
  released_ = true;
  EXPECT_EQ(finish(), (std::vector<Json>{result(4, Json::object()), toolResult(1, "released", false)}));
  // Just the first call entered the tool; the second was dropped when its turn came, before the
  // tool was looked up.
  EXPECT_EQ(holds_, 1);
  // Flags are kept per id, so cancelling call 2 must leave call 1 untouched.
  EXPECT_FALSE(sawCancel_);
}

}  // namespace
}  // namespace panelora
