#include "base/text.h"

#include <gmock/gmock.h>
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
    EXPECT_EQ(replaceInvalidUtf8(c.bytes), c.expected) << ::testing::PrintToString(c.bytes);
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
  for (const Case& c : cases) EXPECT_EQ(isBlank(c.text), c.blank) << ::testing::PrintToString(c.text);
}

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TextTest, LossyDecodingReplacesOnlyInvalidSequences) {
  EXPECT_EQ(replaceInvalidUtf8("caf\xC3\xA9"), "caf\u00e9");
  EXPECT_EQ(replaceInvalidUtf8("a\xFF"
                               "b"),
            "a\uFFFD"
            "b");
  EXPECT_EQ(replaceInvalidUtf8("cut \xE2\x80"), "cut \uFFFD");  // truncated: one replacement
  EXPECT_EQ(replaceInvalidUtf8("\xC0\xAF|\xED\xA0\x80"),
            "\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD");  // overlong, surrogate
  EXPECT_EQ(replaceInvalidUtf8("\xF0\x9F\x98\x80"), "\U0001F600");
  EXPECT_FALSE(isValidUtf8("a\xFF"));
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_TRUE(isValidUtf8(std::string("nul\0inside", 10)));
}

TEST(TextTest, WhitespaceSeparatedSplitsAtAnyWhiteSpace) {
  EXPECT_THAT(whitespaceSeparated("emulator-5554\tdevice\r"), ElementsAre("emulator-5554", "device"));
  EXPECT_THAT(whitespaceSeparated("  a \v b\u00a0c\u2003\u00e9 "), ElementsAre("a", "b", "c", "\u00e9"));
  EXPECT_THAT(whitespaceSeparated(" \r\t"), IsEmpty());
}

TEST(TextTest, TrimmingKeepsInnerTextAndWholeCharacters) {
  EXPECT_EQ(trimmedText("\u3000 x  y \u2028"), "x  y");
  EXPECT_EQ(trimmedText("\u00e9\u00a0"), "\u00e9");  // C3 A9 is not cut by the trailing C2 A0
  EXPECT_EQ(trimmedBlanksAndTabs(" \tq\n \t"), "q\n");
}

TEST(TextTest, NonEmptyLinesDropsOnlyEmptyLines) {
  EXPECT_THAT(nonEmptyLines("\n\na\r\n\r\nb"), ElementsAre("a\r", "\r", "b"));
  EXPECT_THAT(nonEmptyLines(""), IsEmpty());
}

TEST(NormalizedKeywordTest, KeepsLowerCaseLettersAndNumbersOnly) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"Product Page Header", "productpageheader"},
      {"feature-graphic", "featuregraphic"},
      {"  iPhone 6.9\" (Pro)!", "iphone69pro"},
      {"ÉCRAN d'Accueil", "écrandaccueil"},
      {"GRÖSSE_Ω", "grösseω"},
      {"日本語 テスト", "日本語テスト"},
      {"Ⅻ ½ ٣", "ⅻ½٣"},                      // letter numbers, other numbers, Arabic-Indic digits
      {"🚀 launch\u00A0now\t", "launchnow"},  // symbols and all kinds of space go
      {"—!?", ""},
      {"", ""},
      {"a\xFF"
       "b",
       "ab"},  // a byte that is not UTF-8 is dropped
  };
  for (const Case& c : cases) EXPECT_EQ(normalizedKeyword(c.text), c.expected) << c.text;
}

TEST(Utf8EncodedTest, EachLengthAndNoneForNonCharacters) {
  const struct {
    char32_t c;
    std::string bytes;
  } cases[] = {
      {U'A', "A"},  {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"}, {0x10FFFD, "\xF4\x8F\xBF\xBD"},
      {0xD800, ""}, {0x110000, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8Encoded(c.c), c.bytes) << std::hex << unsigned(c.c);
}

}  // namespace
}  // namespace panelora
