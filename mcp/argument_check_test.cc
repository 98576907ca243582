#include "mcp/argument_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace panelora {
namespace {

// A schema shaped like update_screen's and copy_group's: top-level keys, a
// nested object and a list of objects.
OrderedJson screenLikeSchema() {
  return objectSchema(
      OrderedJson{
          {"project", stringProperty("p")},
          {"top_text", stringProperty("t")},
          {"top_text_style",
           objectProperty("s", OrderedJson{{"size", numberProperty("n")}, {"color", stringProperty("c")}})},
          {"background",
           objectProperty("b", OrderedJson{{"color", stringProperty("c")}, {"kind", stringProperty("k")}})},
          {"screens",
           arrayProperty(objectProperty("e", OrderedJson{{"top_text", stringProperty("t")}}), "list")},
          {"groups", arrayProperty(stringProperty("id"), "ids")},
      },
      {"project"});
}

struct IgnoredCase {
  const char* name;
  const char* arguments;  // JSON text
  std::vector<std::string> expected;
};

TEST(IgnoredArgumentNotesTest, NamesEveryUnknownKeyAtAnyDepth) {
  const IgnoredCase cases[] = {
      {"all known", R"({"project":"a","top_text":"x","background":{"color":"#fff"}})", {}},
      {"none given", R"({})", {}},
      {"top level, near miss",
       R"({"top_txt":"x"})",
       {"Ignored \"top_txt\": update_screen has no such argument; did you mean \"top_text\"?"}},
      {"top level, nothing close",
       R"({"volume":11})",
       {"Ignored \"volume\": update_screen has no such argument."}},
      {"camel case of a known key",
       R"({"topText":"x"})",
       {"Ignored \"topText\": update_screen has no such argument; did you mean \"top_text\"?"}},
      {"nested object",
       R"({"background":{"colour":"#fff","kind":"solid"}})",
       {"Ignored \"background.colour\": update_screen has no such argument; did you mean "
        "\"background.color\"?"}},
      {"second level of a style",
       R"({"top_text_style":{"sise":3,"font":"x"}})",
       {"Ignored \"top_text_style.font\": update_screen has no such argument.",
        "Ignored \"top_text_style.sise\": update_screen has no such argument; did you mean "
        "\"top_text_style.size\"?"}},
      {"entries of a list of objects",
       R"({"screens":[{"top_text":"a"},{"top_txt":"b"}]})",
       {"Ignored \"screens[1].top_txt\": update_screen has no such argument; did you mean "
        "\"screens[1].top_text\"?"}},
      {"null counts as given",
       R"({"top_txt":null})",
       {"Ignored \"top_txt\": update_screen has no such argument; did you mean \"top_text\"?"}},
      // Values of the wrong type are the tool's to refuse, not looked into.
      {"object where a string is expected", R"({"top_text":{"x":1}})", {}},
      {"string where an object is expected", R"({"background":"red"})", {}},
      {"list of strings", R"({"groups":["a",{"b":1}]})", {}},
      {"several, in key order",
       R"({"zz":1,"top_txt":"x","aa":2})",
       {"Ignored \"aa\": update_screen has no such argument.",
        "Ignored \"top_txt\": update_screen has no such argument; did you mean \"top_text\"?",
        "Ignored \"zz\": update_screen has no such argument."}},
  };
  const OrderedJson schema = screenLikeSchema();
  for (const IgnoredCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ignoredArgumentNotes("update_screen", schema, Json::parse(c.arguments)), c.expected);
  }
}

TEST(IgnoredArgumentNotesTest, ClosestNameAllowsFewEditsAndFoldsCaseAndSeparators) {
  const std::vector<std::string> names{"top_text", "bottom_text", "size", "side", "color", "shadow_blur"};
  const std::pair<const char*, const char*> cases[] = {
      {"top_txt", "top_text"},        // one removed
      {"tpo_text", "top_text"},       // two changed
      {"TOP-TEXT", "top_text"},       // case and separator
      {"bottomText", "bottom_text"},  // camel case
      {"colour", "color"},            // one inserted
      {"sise", "size"},               // one changed, short key
      {"sixe", "size"},               // the earlier of two equally close
      {"szie", ""},                   // two edits: too many for a short key
      {"shadowblurr", "shadow_blur"},
      {"blur", ""},
      {"top", ""},
      {"", ""},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(closestName(key, names), expected) << key;
}

TEST(IgnoredArgumentNotesTest, LinesGoUnderTheFirstTextOfASuccessOnly) {
  ToolResult result{{Json{{"type", "image"}}, textContent("Updated 1 screen."), textContent("second")},
                    false,
                    Json{{"a", 1}}};
  appendNoteLines(result,
                  {"Ignored \"x\": t has no such argument.", "Ignored \"y\": t has no such argument."});
  EXPECT_EQ(
      result.content[1]["text"],
      "Updated 1 screen.\nIgnored \"x\": t has no such argument.\nIgnored \"y\": t has no such argument.");
  EXPECT_EQ(result.content[2]["text"], "second");
  EXPECT_EQ(result.structuredContent, (Json{{"a", 1}}));

  ToolResult failed = errorResult("Missing \"project\".");
  appendNoteLines(failed, {"Ignored \"x\": t has no such argument."});
  EXPECT_EQ(failed.content[0]["text"], "Missing \"project\".");

  ToolResult imageOnly{{Json{{"type", "image"}}}, false};
  appendNoteLines(imageOnly, {"Ignored \"x\": t has no such argument."});
  ASSERT_EQ(imageOnly.content.size(), 2u);
  EXPECT_EQ(imageOnly.content[1], textContent("Ignored \"x\": t has no such argument."));
}

}  // namespace
}  // namespace panelora
