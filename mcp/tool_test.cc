#include "mcp/tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace panelora {
namespace {

// Calls one accessor on the key "k" and gives its result as JSON: null for
// none, otherwise the value (a list as an array).
Json callAccessor(const Arguments& args, std::string_view accessor) {
  auto wrap = [](const auto& value) -> Json { return value ? Json(*value) : Json(nullptr); };
  if (accessor == "has") return args.has("k");
  if (accessor == "string") return wrap(args.string("k"));
  if (accessor == "requiredString") return args.requiredString("k");
  if (accessor == "number") return wrap(args.number("k"));
  if (accessor == "bool") return wrap(args.boolean("k"));
  if (accessor == "object") return wrap(args.object("k"));
  if (accessor == "stringList") return wrap(args.stringList("k"));
  if (accessor == "objectList") return wrap(args.objectList("k"));
  ADD_FAILURE() << "no accessor " << accessor;
  return nullptr;
}

struct AccessorCase {
  const char* accessor;
  const char* value;     // JSON text of the value under "k"; nullptr: key missing
  const char* expected;  // JSON text of the result, or "!" and the ToolError message
};

const AccessorCase kAccessorCases[] = {
    // has: present with a non-null value.
    {"has", nullptr, "false"},
    {"has", "null", "false"},
    {"has", "\"\"", "true"},
    {"has", "false", "true"},
    // string: strings unchanged, numbers as decimal text, booleans as 1 and 0.
    {"string", nullptr, "null"},
    {"string", "null", "null"},
    {"string", "\"a b\"", "\"a b\""},
    {"string", "7", "\"7\""},
    {"string", "-12", "\"-12\""},
    {"string", "3.0", "\"3\""},
    {"string", "2.5", "\"2.5\""},
    {"string", "18446744073709551615", "\"18446744073709551615\""},
    {"string", "true", "\"1\""},
    {"string", "false", "\"0\""},
    {"string", "[\"x\"]", "null"},
    {"string", "{}", "null"},
    // requiredString: non-empty text, white space counts as text.
    {"requiredString", "\"name\"", "\"name\""},
    {"requiredString", "\" \"", "\" \""},
    {"requiredString", "4", "\"4\""},
    {"requiredString", "\"\"", "!Missing \"k\"."},
    {"requiredString", nullptr, "!Missing \"k\"."},
    {"requiredString", "null", "!Missing \"k\"."},
    {"requiredString", "[]", "!Missing \"k\"."},
    // number: numbers, booleans, and text that strtod reads completely.
    {"number", nullptr, "null"},
    {"number", "null", "null"},
    {"number", "4", "4.0"},
    {"number", "-0.25", "-0.25"},
    {"number", "true", "1.0"},
    {"number", "false", "0.0"},
    {"number", "\"2.5\"", "2.5"},
    {"number", "\"-3\"", "-3.0"},
    {"number", "\"1e3\"", "1000.0"},
    {"number", "\"0x10\"", "16.0"},
    {"number", "\".5\"", "0.5"},
    {"number", "\" 2.5\"", "!\"k\" must be a number."},
    {"number", "\"2.5 \"", "!\"k\" must be a number."},
    {"number", "\"2.5px\"", "!\"k\" must be a number."},
    {"number", "\"2,5\"", "!\"k\" must be a number."},
    {"number", "\"\"", "!\"k\" must be a number."},
    {"number", "\"1e999\"", "!\"k\" must be a number."},
    {"number", "\"1e-320\"", "!\"k\" must be a number."},
    {"number", "\"nan\"", "!\"k\" must be a number."},
    {"number", "\"inf\"", "!\"k\" must be a number."},
    {"number", "\"-Infinity\"", "!\"k\" must be a number."},
    {"number", "[1]", "!\"k\" must be a number."},
    {"number", "{}", "!\"k\" must be a number."},
    // bool: booleans, numbers (non-zero is true), six words in any case.
    {"bool", nullptr, "null"},
    {"bool", "null", "null"},
    {"bool", "true", "true"},
    {"bool", "false", "false"},
    {"bool", "2", "true"},
    {"bool", "0", "false"},
    {"bool", "-0.5", "true"},
    {"bool", "\"YES\"", "true"},
    {"bool", "\"True\"", "true"},
    {"bool", "\"1\"", "true"},
    {"bool", "\"no\"", "false"},
    {"bool", "\"FALSE\"", "false"},
    {"bool", "\"0\"", "false"},
    {"bool", "\"on\"", "!\"k\" must be true or false."},
    {"bool", "\" yes\"", "!\"k\" must be true or false."},
    {"bool", "\"\"", "!\"k\" must be true or false."},
    {"bool", "[]", "!\"k\" must be true or false."},
    // object
    {"object", nullptr, "null"},
    {"object", "null", "null"},
    {"object", "{\"a\":1}", "{\"a\":1}"},
    {"object", "[{}]", "!\"k\" must be an object."},
    {"object", "\"{}\"", "!\"k\" must be an object."},
    // stringList: a list's strings in order, or one string.
    {"stringList", nullptr, "null"},
    {"stringList", "null", "null"},
    {"stringList", "\"one\"", "[\"one\"]"},
    {"stringList", "[\"a\",2,\"b\",null,{}]", "[\"a\",\"b\"]"},
    {"stringList", "[]", "[]"},
    {"stringList", "3", "!\"k\" must be a list of strings."},
    {"stringList", "{\"a\":\"b\"}", "!\"k\" must be a list of strings."},
    // objectList: a list's objects in order; a single object is refused.
    {"objectList", nullptr, "null"},
    {"objectList", "null", "null"},
    {"objectList", "[{\"a\":1},\"x\",{}]", "[{\"a\":1},{}]"},
    {"objectList", "{\"a\":1}", "!\"k\" must be a list of objects."},
    {"objectList", "\"x\"", "!\"k\" must be a list of objects."},
};

TEST(ArgumentsTest, AccessorsFollowTheTable) {
  for (const AccessorCase& c : kAccessorCases) {
    SCOPED_TRACE(std::string(c.accessor) + " on " + (c.value ? c.value : "(missing)"));
    Json values = Json::object();
    if (c.value) values["k"] = Json::parse(c.value);
    Arguments args(values);
    std::string expected = c.expected;
    if (expected[0] == '!') {
      try {
        Json result = callAccessor(args, c.accessor);
        ADD_FAILURE() << "no ToolError; got " << result.dump();
      } catch (const ToolError& error) {
        EXPECT_EQ(error.message(), expected.substr(1));
      }
    } else {
      EXPECT_EQ(callAccessor(args, c.accessor), Json::parse(expected));
    }
  }
}

TEST(ArgumentsTest, AValueThatIsNotAnObjectMeansNoArguments) {
  Arguments args(Json::array({1, 2}));
  EXPECT_TRUE(args.values().is_object());
  EXPECT_TRUE(args.values().empty());
  EXPECT_FALSE(args.has("0"));
}

TEST(Base64Test, EncodesTheStandardAlphabetWithPadding) {
  struct Case {
    std::string bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\xBF", 3), "+/+/"},
      {std::string("\x00\x00", 2), "AAA="},
      {std::string("\xFF\xFE", 2), "//4="},
  };
  for (const Case& c : cases) EXPECT_EQ(base64Encode(c.bytes), c.expected) << c.expected;
  // Long input has no line breaks.
  std::string longInput(3000, 'x');
  std::string encoded = base64Encode(longInput);
  EXPECT_EQ(encoded.size(), 4000u);
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

TEST(ResultsTest, ContentItemsAndResultsHaveTheirShapes) {
  EXPECT_EQ(textContent("hi"), (Json{{"type", "text"}, {"text", "hi"}}));
  const std::uint8_t bytes[] = {'f', 'o', 'o'};
  EXPECT_EQ(imageContent(bytes, "image/jpeg"),
            (Json{{"type", "image"}, {"data", "Zm9v"}, {"mimeType", "image/jpeg"}}));

  ToolResult ok = textResult("done");
  EXPECT_FALSE(ok.isError);
  EXPECT_EQ(ok.content, std::vector<Json>{textContent("done")});
  ToolResult failed = errorResult("broken");
  EXPECT_TRUE(failed.isError);
  EXPECT_EQ(failed.content, std::vector<Json>{textContent("broken")});
}

TEST(SchemaTest, BuildersMakeExactlyTheirMembers) {
  EXPECT_EQ(Json(objectSchema(Json{{"a", numberProperty("A")}})),
            Json::parse(R"({"type":"object","properties":{"a":{"type":"number","description":"A"}}})"));
  EXPECT_EQ(Json(objectSchema(Json::object(), {"a", "b"})),
            Json::parse(R"({"type":"object","properties":{},"required":["a","b"]})"));
  EXPECT_EQ(Json(stringProperty("S")), Json::parse(R"({"type":"string","description":"S"})"));
  EXPECT_EQ(Json(stringProperty("S", {"png", "jpeg"})),
            Json::parse(R"({"type":"string","description":"S","enum":["png","jpeg"]})"));
  EXPECT_EQ(Json(objectProperty("O", Json{{"x", booleanProperty("X")}})),
            Json::parse(R"({"type":"object","description":"O",
                            "properties":{"x":{"type":"boolean","description":"X"}}})"));
  EXPECT_EQ(
      Json(arrayProperty(stringProperty("item"), "L")),
      Json::parse(R"({"type":"array","items":{"type":"string","description":"item"},"description":"L"})"));
  EXPECT_EQ(
      Json(projectProperty()),
      Json::parse(
          R"({"type":"string","description":"Path to the .panelora project (the extension may be left out)."})"));
}

TEST(NumberTextTest, IntegralValuesHaveNoFraction) {
  struct Case {
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {3.0, "3"},   {-2.0, "-2"},     {0.0, "0"},     {-0.0, "0"},     {2.5, "2.5"},
      {0.1, "0.1"}, {-0.75, "-0.75"}, {1320, "1320"}, {1e20, "1e+20"}, {1.0 / 3, "0.3333333333333333"},
  };
  for (const Case& c : cases) EXPECT_EQ(numberText(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace panelora
