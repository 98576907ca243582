#include "mcp/protocol.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace panelora {

namespace {

template <typename Message>
std::optional<std::string> serialized(const Message& message) {
  try {
    return message.dump(-1, ' ', /*ensure_ascii=*/false, Message::error_handler_t::replace);
  } catch (...) {
    return std::nullopt;
  }
}

// Builds the parsed value with the JSON library's own builder while it notes
// the text of each message's number id (the library hands over a
// fraction's or a long number's own text; an integer's text is its value's,
// "-0" being the one negative integer of value 0) and refuses nesting past
// kMaxNestingDepth, so that no message can exhaust the stack of the
// recursive JSON code downstream.
class MessageReader {
 public:
  using Builder = nlohmann::detail::json_sax_dom_parser<Json>;
  explicit MessageReader(ParsedMessage& parsed) : parsed_(parsed), builder_(parsed.value, false) {}

  bool null() { return value(std::nullopt) && builder_.null(); }
  bool boolean(bool b) { return value(std::nullopt) && builder_.boolean(b); }
  bool number_integer(Json::number_integer_t n) {
    return value(n == 0 ? std::string("-0") : std::to_string(n)) && builder_.number_integer(n);
  }
  bool number_unsigned(Json::number_unsigned_t n) {
    return value(std::to_string(n)) && builder_.number_unsigned(n);
  }
  bool number_float(Json::number_float_t n, const std::string& text) {
    return value(text) && builder_.number_float(n, text);
  }
  bool string(std::string& text) { return value(std::nullopt) && builder_.string(text); }
  bool binary(Json::binary_t& bytes) { return value(std::nullopt) && builder_.binary(bytes); }
  bool start_object(std::size_t size) { return value(std::nullopt) && open() && builder_.start_object(size); }
  bool start_array(std::size_t size) {
    if (depth_ == 0) batch_ = true;
    return value(std::nullopt) && open() && builder_.start_array(size);
  }
  bool key(std::string& name) {
    idNext_ = depth_ == (batch_ ? 2 : 1) && name == "id";
    return builder_.key(name);
  }
  bool end_object() {
    --depth_;
    return builder_.end_object();
  }
  bool end_array() {
    --depth_;
    return builder_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
    return builder_.parse_error(position, token, error);
  }

 private:
  // Every value starts here: one at the top, or in a batch at depth 1, is a
  // message; one right after an "id" key of a message is its id.
  bool value(std::optional<std::string> numberText) {
    if (depth_ == (batch_ ? 1 : 0)) parsed_.numberIds.emplace_back();
    if (idNext_) parsed_.numberIds.back() = std::move(numberText);
    idNext_ = false;
    return true;
  }
  bool open() { return ++depth_ <= kMaxNestingDepth; }

  ParsedMessage& parsed_;
  Builder builder_;
  int depth_ = 0;
  bool batch_ = false;
  bool idNext_ = false;
};

template <typename Result>
std::optional<std::string> resultReplyOf(const RequestId& id, const Result& result) {
  std::optional<std::string> idJson = idText(id);
  std::optional<std::string> resultJson = serializeMessage(result);
  if (!idJson || !resultJson) return std::nullopt;
  return "{\"id\":" + *idJson + ",\"jsonrpc\":\"2.0\",\"result\":" + *resultJson + "}";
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

}  // namespace

std::optional<ParsedMessage> parseMessage(std::string_view text) {
  ParsedMessage parsed;
  MessageReader reader(parsed);
  if (!Json::sax_parse(text.begin(), text.end(), &reader) ||
      (!parsed.value.is_object() && !parsed.value.is_array()))
    return std::nullopt;  // refused, or a scalar
  return parsed;
}

std::optional<std::string> serializeMessage(const Json& message) { return serialized(message); }

std::optional<std::string> serializeMessage(const OrderedJson& message) { return serialized(message); }

std::optional<std::string> idText(const RequestId& id) {
  if (id.numberText && id.value.is_number()) return std::string(*id.numberText);
  return serializeMessage(id.value);
}

std::optional<std::string> resultReply(const RequestId& id, const Json& result) {
  return resultReplyOf(id, result);
}

std::optional<std::string> resultReply(const RequestId& id, const OrderedJson& result) {
  return resultReplyOf(id, result);
}

std::optional<std::string> errorReply(const RequestId& id, int code, std::string message) {
  std::optional<std::string> idJson = idText(id);
  std::optional<std::string> errorJson =
      serializeMessage(Json{{"code", code}, {"message", std::move(message)}});
  if (!idJson || !errorJson) return std::nullopt;
  return "{\"error\":" + *errorJson + ",\"id\":" + *idJson + ",\"jsonrpc\":\"2.0\"}";
}

Json numberValue(double value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9e15) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

Json initializeResult(const std::string& name, const std::string& version, const std::string& instructions,
                      const Json& params) {
  std::string protocolVersion(kProtocolVersions[0]);
  auto requested = params.find("protocolVersion");
  if (requested != params.end() && requested->is_string()) {
    for (std::string_view supported : kProtocolVersions) {
      if (requested->get_ref<const std::string&>() == supported) protocolVersion = supported;
    }
  }
  return Json{{"protocolVersion", protocolVersion},
              {"capabilities", {{"tools", {{"listChanged", false}}}}},
              {"serverInfo", {{"name", name}, {"version", version}}},
              {"instructions", instructions}};
}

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

OrderedJson toolsListResult(std::span<const Tool> tools) {
  OrderedJson entries = OrderedJson::array();
  for (const Tool& tool : tools) entries.push_back(toolEntry(tool));
  return OrderedJson{{"tools", std::move(entries)}};
}

Json toolCallResult(ToolResult result) {
  Json content = Json::array();
  for (Json& item : result.content) content.push_back(std::move(item));
  Json reply{{"content", std::move(content)}, {"isError", result.isError}};
  if (!result.isError && result.structuredContent && result.structuredContent->is_object()) {
    reply["structuredContent"] = std::move(*result.structuredContent);
  }
  return reply;
}

Json progressNotification(const Json& token, double progress, double total) {
  return Json{
      {"jsonrpc", "2.0"},
      {"method", "notifications/progress"},
      {"params",
       {{"progressToken", token}, {"progress", numberValue(progress)}, {"total", numberValue(total)}}}};
}

}  // namespace panelora
