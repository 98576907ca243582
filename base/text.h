// Text helpers every layer shares: UTF-8 checking and repair, Unicode white
// space, keyword normalisation and letter case. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace panelora {

// True when bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// The UTF-8 bytes of one Unicode scalar value; empty for a surrogate or a
// value beyond U+10FFFF, which have none.
std::string utf8Encoded(char32_t c);

// `bytes` as well-formed UTF-8: every maximal ill-formed subsequence (a byte
// that cannot start a character, or a started character cut short) becomes one
// U+FFFD. Well-formed input comes back unchanged.
std::string replaceInvalidUtf8(std::string_view bytes);

// True when `text` (well-formed UTF-8) is empty or holds only Unicode white
// space: tab, line feed, vertical tab, form feed, carriage return, space,
// U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
// and U+3000. Text that is not well-formed is never blank.
bool isBlank(std::string_view text);

// Text without the white space (as isBlank) at both ends.
std::string trimmedText(std::string_view text);

// Text without blanks and tabs at both ends; line breaks stay.
std::string trimmedBlanksAndTabs(std::string_view text);

// Text split at white space (as isBlank), empty pieces dropped.
std::vector<std::string> whitespaceSeparated(std::string_view text);

// Text split at line feeds, empty lines dropped (a line of "\r" is not empty).
std::vector<std::string> nonEmptyLines(std::string_view text);

// Lower case with everything removed that is not a Unicode letter or number:
// "Product Page Header" -> "productpageheader", "feature-graphic" -> "featuregraphic".
// Bytes that are not UTF-8 are skipped.
std::string normalizedKeyword(std::string_view text);

// ASCII letters in lower case; every other byte unchanged.
std::string lowerAscii(std::string_view text);

// Unicode lower case for well-formed UTF-8; ASCII lower case for other bytes.
std::string lowerCased(std::string_view text);

// Text folded for comparison ignoring letter case (canonically decomposed,
// then case-folded); ASCII lower case when the text is not UTF-8.
std::string caseFolded(std::string_view text);

}  // namespace panelora
