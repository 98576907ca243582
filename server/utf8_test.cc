#include "server/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace panelora {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(ReplaceInvalidUtf8Test, ReplacesEachMaximalIllFormedPart) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      // Well-formed text of every length comes back unchanged.
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5 \xF0\x9F\x9A\x80",
       "\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5 \xF0\x9F\x9A\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last character
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      // Bytes that never start a character.
      {"\x80", R},
      {"\xBF\x80", R + R},
      {"\xC0\xAF", R + R},  // overlong "/"
      {"\xFF\xFE", R + R},
      {"\xF5\x80\x80\x80", R + R + R + R},
      // Second bytes outside their lead's range.
      {"\xE0\x80\x80", R + R + R},  // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},  // a UTF-16 surrogate
      {"\xF0\x80\x80\x80", R + R + R + R},
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      // Characters cut short: one replacement for the started part.
      {"\xE2\x82", R},
      {"\xE2\x82"
       "A",
       R + "A"},
      {"\xF0\x9F\x98", R},
      {"x\xF0\x9F\x98\xF0\x9F\x98\x80", "x" + R + "\xF0\x9F\x98\x80"},
      // The standard's own example.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replaceInvalidUtf8(c.bytes), c.expected) << testing::PrintToString(c.bytes);
  }
}

TEST(IsBlankTest, OnlyUnicodeWhiteSpaceIsBlank) {
  struct Case {
    std::string text;
    bool blank;
  };
  const Case cases[] = {
      {"", true},
      {" \t\r\v\f\n", true},
      {"\xC2\x85\xC2\xA0\xE1\x9A\x80", true},                      // U+0085, U+00A0, U+1680
      {"\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9", true},  // U+2000, U+200A, U+2028, U+2029
      {"\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80", true},              // U+202F, U+205F, U+3000
      {"\xE2\x80\x8B", false},                                     // zero-width space is not white space
      {"\xEF\xBB\xBF", false},                                     // nor is a byte order mark
      {std::string(1, '\0'), false},
      {"  x  ", false},
      {" \xEF\xBF\xBD", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isBlank(c.text), c.blank) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace panelora
