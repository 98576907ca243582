#include "mcp/protocol.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace panelora {

namespace {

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

template <typename Message>
std::optional<std::string> serialized(const Message& message) {
  try {
    return message.dump(-1, ' ', /*ensure_ascii=*/false, Message::error_handler_t::replace);
  } catch (...) {
    return std::nullopt;
  }
}

// The scanning below runs only on lines that the parser has accepted as JSON.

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

std::optional<Json> parseMessage(std::string_view text) {
  if (nestsDeeperThan(text, kMaxNestingDepth)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!value.is_object() && !value.is_array()) return std::nullopt;  // discarded, or a scalar
  return value;
}

std::optional<std::string> serializeMessage(const Json& message) { return serialized(message); }

std::optional<std::string> serializeMessage(const OrderedJson& message) { return serialized(message); }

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
