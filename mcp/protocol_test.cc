#include "mcp/protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelora {
namespace {

std::string nestedArrays(int depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

std::optional<Json> valueOf(std::string_view line) {
  std::optional<ParsedMessage> parsed = parseMessage(line);
  if (!parsed) return std::nullopt;
  return parsed->value;
}

TEST(ParseMessageTest, TakesObjectsAndArraysOnly) {
  EXPECT_EQ(valueOf(R"({"id":1})"), (Json{{"id", 1}}));
  EXPECT_EQ(valueOf(" [1, {}] "), Json::parse("[1,{}]"));
  EXPECT_EQ(valueOf("\xEF\xBB\xBF{}"), Json::object());
  for (const char* refused : {"5", "\"ping\"", "null", "true", "{\"id\":1,", "{} x", "{}{}", ""}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(parseMessage(refused));
  }
}

TEST(ParseMessageTest, RefusesNestingBeyondTheLimitOnly) {
  EXPECT_TRUE(parseMessage(nestedArrays(kMaxNestingDepth, "")));
  EXPECT_FALSE(parseMessage(nestedArrays(kMaxNestingDepth + 1, "")));
  EXPECT_FALSE(parseMessage(std::string(1000000, '{')));
  EXPECT_FALSE(parseMessage("{\"a\":" + nestedArrays(kMaxNestingDepth, "") + "}"));
  // Brackets inside strings, escaped quotes included, do not count.
  std::string deepText = R"({"x":")" + std::string(5000, '[') + "\\\"" + std::string(5000, '{') + "\"}";
  EXPECT_TRUE(parseMessage(deepText));
}

// The text of each message's number id, as the line wrote it.
TEST(ParseMessageTest, KeepsTheTextOfEachMessagesNumberId) {
  using Ids = std::vector<std::optional<std::string>>;
  const struct {
    const char* line;
    Ids expected;
  } cases[] = {
      {R"({"id":12345678901234567890123,"method":"ping"})", {"12345678901234567890123"}},
      {R"({"id":-98765432109876543210})", {"-98765432109876543210"}},
      {R"({"id":18446744073709551615})", {"18446744073709551615"}},
      {R"({"method":"ping","id":-0})", {"-0"}},
      {R"({"id":0})", {"0"}},
      {R"({"id":-7})", {"-7"}},
      {R"({"id":1.50})", {"1.50"}},
      {"{ \"id\" :\r 4.0e0 }", {"4.0e0"}},
      {R"({"\u0069d":6.10})", {"6.10"}},
      {R"({"id":"7"})", {std::nullopt}},
      {R"({"id":null})", {std::nullopt}},
      {R"({"id":true})", {std::nullopt}},
      {R"({"id":[1]})", {std::nullopt}},
      {R"({"id":1.0,"id":2.50})", {"2.50"}},
      {R"({"id":1.0,"id":"s"})", {std::nullopt}},
      {R"({"params":{"id":9.0,"x":["]","}",{"id":8}]},"k\"id":7.0,"method":"ping"})", {std::nullopt}},
      {R"({"params":{"id":9.0},"id":1.10})", {"1.10"}},
      {"\xEF\xBB\xBF \t{\"id\":1} \r", {"1"}},
      {"[ ]", {}},
      {"[1]", {std::nullopt}},
      {R"([ {"id":1.50} ,5,"a]",{"x":["]","}",{"y":"\"["}]},[1,[2]], {"id":-0}, {"id":"x"} ])",
       {"1.50", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "-0", std::nullopt}},
      {R"([[{"id":1.5}],{"a":{"id":2.0}}])", {std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::optional<ParsedMessage> parsed = parseMessage(c.line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->numberIds, c.expected);
  }
}

TEST(SerializeMessageTest, ReplacesInvalidUtf8AndKeepsSlashes) {
  EXPECT_EQ(serializeMessage(Json{{"p", "a/b\xFF"}}), "{\"p\":\"a/b\xEF\xBF\xBD\"}");
  EXPECT_EQ(serializeMessage(Json{{"n", 3}, {"f", 0.5}, {"u", "\xC3\xA9"}}),
            "{\"f\":0.5,\"n\":3,\"u\":\"\xC3\xA9\"}");
}

TEST(SerializeMessageTest, OrderedObjectsKeepTheirMemberOrder) {
  OrderedJson message{{"z", 1}, {"a", {{"y", "a/b"}, {"b", nullptr}}}};
  EXPECT_EQ(serializeMessage(message), R"({"z":1,"a":{"y":"a/b","b":null}})");
}

TEST(RepliesTest, RepeatANumberIdWithItsOwnText) {
  const Json number = 1.5;
  const Json text = "1.50";
  const Json none = nullptr;
  EXPECT_EQ(resultReply(RequestId{number, "1.50"}, Json::object()),
            R"({"id":1.50,"jsonrpc":"2.0","result":{}})");
  // Without its text, the parsed value.
  EXPECT_EQ(resultReply(RequestId{number, std::nullopt}, Json::object()),
            R"({"id":1.5,"jsonrpc":"2.0","result":{}})");
  // The line's text stands in for numbers only.
  EXPECT_EQ(resultReply(RequestId{text, "2"}, Json::object()),
            R"({"id":"1.50","jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(errorReply(RequestId{none, std::nullopt}, kParseErrorCode, "Parse error"),
            R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(errorReply(RequestId{number, "15e-1"}, kMethodNotFoundCode, "Method not found: a/\xFF"),
            "{\"error\":{\"code\":-32601,\"message\":\"Method not found: a/\xEF\xBF\xBD\"},\"id\":15e-1,"
            "\"jsonrpc\":\"2.0\"}");
}

TEST(RepliesTest, AResultKeepsItsOwnMemberOrder) {
  const Json id = "a";
  EXPECT_EQ(resultReply(RequestId{id, std::nullopt}, OrderedJson{{"z", 1}, {"a", 2}}),
            R"({"id":"a","jsonrpc":"2.0","result":{"z":1,"a":2}})");
  EXPECT_EQ(resultReply(RequestId{id, std::nullopt}, Json{{"z", 1}, {"a", 2}}),
            R"({"id":"a","jsonrpc":"2.0","result":{"a":2,"z":1}})");
}

TEST(NumberValueTest, IntegralValuesBecomeIntegers) {
  EXPECT_TRUE(numberValue(3.0).is_number_integer());
  EXPECT_EQ(serializeMessage(Json::array({numberValue(3.0), numberValue(-2.0), numberValue(2.5)})),
            "[3,-2,2.5]");
  EXPECT_TRUE(numberValue(1e16).is_number_float());
  EXPECT_TRUE(numberValue(std::numeric_limits<double>::infinity()).is_number_float());
  EXPECT_TRUE(std::isnan(numberValue(std::nan("")).get<double>()));
}

TEST(InitializeResultTest, AnswersWithTheAskedVersionWhenSpokenElseTheFirst) {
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
      {R"({})", "2025-11-25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    Json got = initializeResult("panelora", "9.9", "Use the tools.", Json::parse(c.params));
    EXPECT_EQ(serializeMessage(got), std::string(R"({"capabilities":{"tools":{"listChanged":false}},)") +
                                         R"("instructions":"Use the tools.","protocolVersion":")" +
                                         c.expected +
                                         R"(","serverInfo":{"name":"panelora","version":"9.9"}})");
  }
}

Tool plainTool(std::string name) {
  return Tool{std::move(name), "Does it.", objectSchema(OrderedJson{{"z", numberProperty("Z.")}}), nullptr};
}

TEST(ToolsListTest, AnEntryHasSortedMembersAroundSchemasInTheirOwnOrder) {
  Tool tool = plainTool("b_tool");
  tool.inputSchema =
      objectSchema(OrderedJson{{"project", stringProperty("P.")}, {"a", booleanProperty("A.")}}, {"project"});
  tool.title = "B tool";
  tool.annotations =
      ToolAnnotations{.readOnly = true, .destructive = false, .idempotent = true, .openWorld = false};
  tool.outputSchema = objectSchema(OrderedJson{{"y", integerProperty("Y.")}, {"x", integerProperty("X.")}});
  EXPECT_EQ(serializeMessage(toolEntry(tool)),
            R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,)"
            R"("readOnlyHint":true,"title":"B tool"},"description":"Does it.",)"
            R"("inputSchema":{"type":"object","properties":{"project":{"type":"string","description":"P."},)"
            R"("a":{"type":"boolean","description":"A."}},"required":["project"]},"name":"b_tool",)"
            R"("outputSchema":{"type":"object","properties":{"y":{"type":"integer","description":"Y."},)"
            R"("x":{"type":"integer","description":"X."}}},"title":"B tool"})");
}

TEST(ToolsListTest, LeavesOutWhatAToolDoesNotHave) {
  EXPECT_EQ(serializeMessage(toolEntry(plainTool("a"))),
            R"({"description":"Does it.","inputSchema":{"type":"object","properties":)"
            R"({"z":{"type":"number","description":"Z."}}},"name":"a"})");
  Tool untitled = plainTool("a");
  untitled.annotations = ToolAnnotations{};
  EXPECT_EQ(toolEntry(untitled)["annotations"], (OrderedJson{{"destructiveHint", true},
                                                             {"idempotentHint", false},
                                                             {"openWorldHint", true},
                                                             {"readOnlyHint", false}}));
}

TEST(ToolsListTest, ListsEveryToolInTheOrderGiven) {
  std::vector<Tool> tools = {plainTool("z"), plainTool("a"), plainTool("m")};
  OrderedJson list = toolsListResult(tools);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list["tools"].size(), 3u);
  EXPECT_EQ(list["tools"][0]["name"], "z");
  EXPECT_EQ(list["tools"][1]["name"], "a");
  EXPECT_EQ(list["tools"][2]["name"], "m");
  EXPECT_EQ(serializeMessage(toolsListResult({})), R"({"tools":[]})");
}

TEST(ToolCallResultTest, StructuredContentOnlyWithASuccessThatHasAnObject) {
  EXPECT_EQ(toolCallResult(textResult("hi")),
            (Json{{"content", {{{"type", "text"}, {"text", "hi"}}}}, {"isError", false}}));
  EXPECT_EQ(toolCallResult(structuredResult("hi", Json{{"n", 1}})),
            (Json{{"content", {{{"type", "text"}, {"text", "hi"}}}},
                  {"isError", false},
                  {"structuredContent", {{"n", 1}}}}));
  ToolResult failed = structuredResult("no", Json{{"n", 1}});
  failed.isError = true;
  EXPECT_EQ(toolCallResult(failed),
            (Json{{"content", {{{"type", "text"}, {"text", "no"}}}}, {"isError", true}}));
  ToolResult notAnObject = textResult("hi");
  notAnObject.structuredContent = Json::array({1});
  EXPECT_FALSE(toolCallResult(notAnObject).contains("structuredContent"));
  EXPECT_EQ(toolCallResult(ToolResult{}), (Json{{"content", Json::array()}, {"isError", false}}));
}

TEST(ProgressNotificationTest, CarriesTheTokenAndNumbersAsGiven) {
  EXPECT_EQ(
      serializeMessage(progressNotification("t1", 1, 3)),
      R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1,"progressToken":"t1","total":3}})");
  EXPECT_EQ(
      serializeMessage(progressNotification(7, 2.5, 3)),
      R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":2.5,"progressToken":7,"total":3}})");
}

}  // namespace
}  // namespace panelora
