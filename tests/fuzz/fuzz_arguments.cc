// Fuzzes the argument accessors and the loose parsers that tools feed with
// argument text.
//
// The input is read as the session reads a line (ill-formed UTF-8 replaced,
// nesting limited): an object, or each element of an array, becomes the
// Arguments of a call, and every key of it (nested objects too, a few levels
// down) is read with every accessor. Accessors may refuse with ToolError, no
// other way. Checked as well:
//   - a key that is absent or null reads as absent from every accessor;
//   - requiredString fails exactly when string() gives nothing or "";
//   - a number read from a string is finite;
//   - a keyword parser's answer depends only on normalizedKeyword of the text,
//     and normalizedKeyword of its own result changes nothing;
//   - a colour that parseHexColor reads has components in 0...1 and reads
//     back the same from hexString.
// The parsers also get the raw input bytes as text.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "mcp/protocol.h"
#include "mcp/tool.h"
#include "project/hex_color.h"
#include "project/presets.h"
#include "tools/screen_edits.h"

namespace panelora {
namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "fuzz_arguments: %s: \"%.*s\"\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// The parser's answer, or nothing when it refuses with ToolError.
template <typename Parse>
auto attempt(Parse parse, std::string_view text) -> std::optional<decltype(parse(text))> {
  try {
    return parse(text);
  } catch (const ToolError&) {
    return std::nullopt;
  }
}

template <typename Parse>
void checkKeywordParser(Parse parse, std::string_view text) {
  if (attempt(parse, text) != attempt(parse, normalizedKeyword(text)))
    fail("a keyword parser reads the text and its normalized keyword differently", text);
}

void checkParsers(std::string_view text) {
  const std::string keyword = normalizedKeyword(text);
  if (normalizedKeyword(keyword) != keyword) fail("normalizedKeyword changes its own result", text);

  checkKeywordParser(parsePlatform, text);
  checkKeywordParser(parseGroupKind, text);
  checkKeywordParser([](std::string_view t) { return parseTextWeight(t, "weight"); }, text);
  checkKeywordParser([](std::string_view t) { return parseTextDesign(t, "design"); }, text);
  checkKeywordParser([](std::string_view t) { return parseBackgroundKind(t, "background kind"); }, text);

  if (std::optional<RGBAColor> color = attempt(parseHexColor, text)) {
    for (double component : {color->red, color->green, color->blue, color->alpha}) {
      if (!(component >= 0 && component <= 1)) fail("a colour component outside 0...1", text);
    }
    if (parseHexColor(hexString(*color)) != *color)
      fail("a colour that does not read back from hexString", text);
  }
}

void exercise(const Arguments& arguments, int depth);

void exerciseKey(const Arguments& arguments, const std::string& key, int depth) {
  const std::optional<std::string> text = arguments.string(key);  // never throws
  if (!arguments.has(key)) {
    if (text || arguments.number(key) || arguments.boolean(key) || arguments.object(key) ||
        arguments.stringList(key) || arguments.objectList(key))
      fail("an absent key reads as present", key);
    return;
  }
  if (text) checkParsers(*text);

  std::optional<std::string> required =
      attempt([&](std::string_view k) { return arguments.requiredString(k); }, key);
  if (required.has_value() != (text && !text->empty()) || (required && *required != *text))
    fail("requiredString disagrees with string", key);

  std::optional<std::optional<double>> number =
      attempt([&](std::string_view k) { return arguments.number(k); }, key);
  if (number && *number && arguments.values().at(key).is_string() && !std::isfinite(**number))
    fail("a number read from text that is not finite", key);

  attempt([&](std::string_view k) { return arguments.boolean(k); }, key);
  attempt([&](std::string_view k) { return arguments.stringList(k); }, key);
  if (depth >= 3) return;
  if (auto object = attempt([&](std::string_view k) { return arguments.object(k); }, key); object && *object)
    exercise(Arguments(**object), depth + 1);
  if (auto list = attempt([&](std::string_view k) { return arguments.objectList(k); }, key); list && *list) {
    for (const Json& element : **list) exercise(Arguments(element), depth + 1);
  }
}

void exercise(const Arguments& arguments, int depth) {
  for (const auto& [key, value] : arguments.values().items()) exerciseKey(arguments, key, depth);
  exerciseKey(arguments, "", depth);
}

}  // namespace
}  // namespace panelora

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace panelora;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkParsers(bytes);
  const std::optional<ParsedMessage> parsed = parseMessage(replaceInvalidUtf8(bytes));
  if (!parsed) return 0;
  const Json* message = &parsed->value;
  if (message->is_array()) {
    for (const Json& element : *message) exercise(Arguments(element), 0);
  } else {
    exercise(Arguments(*message), 0);
  }
  return 0;
}
