#include "devices/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace panelora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(TextTest, LossyDecodingReplacesOnlyInvalidSequences) {
  EXPECT_EQ(decodeUtf8Lossy("caf\xC3\xA9"), "caf\u00e9");
  EXPECT_EQ(decodeUtf8Lossy("a\xFF" "b"), "a\uFFFD" "b");
  EXPECT_EQ(decodeUtf8Lossy("cut \xE2\x80"), "cut \uFFFD");           // truncated: one replacement
  EXPECT_EQ(decodeUtf8Lossy("\xC0\xAF|\xED\xA0\x80"), "\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD");  // overlong, surrogate
  EXPECT_EQ(decodeUtf8Lossy("\xF0\x9F\x98\x80"), "\U0001F600");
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

}  // namespace
}  // namespace panelora
