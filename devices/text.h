// Small text helpers for reading what outside programs print.
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace panelora {

// True when bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view bytes);

// Bytes read as UTF-8, each ill-formed sequence (its maximal subpart)
// replaced by one U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);

// Text without the white space and line breaks at both ends (the Unicode
// White_Space characters).
std::string trimmedText(std::string_view text);

// Text without blanks and tabs at both ends; line breaks stay.
std::string trimmedBlanksAndTabs(std::string_view text);

// Text split at white space (blanks, tabs, carriage returns and
// other white-space characters), empty pieces dropped.
std::vector<std::string> whitespaceSeparated(std::string_view text);

// Text split at line feeds, empty lines dropped (a line of "\r" is not empty).
std::vector<std::string> nonEmptyLines(std::string_view text);

}  // namespace panelora
