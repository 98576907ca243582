// Text checks the session applies to each input line before parsing it.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace panelora {

// `bytes` as well-formed UTF-8: every maximal ill-formed subsequence (a byte
// that cannot start a character, or a started character cut short) becomes one
// U+FFFD. Well-formed input comes back unchanged.
std::string replaceInvalidUtf8(std::string_view bytes);

// True when `text` (well-formed UTF-8) is empty or holds only Unicode white
// space: tab, line feed, vertical tab, form feed, carriage return, space,
// U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
// and U+3000.
bool isBlank(std::string_view text);

}  // namespace panelora
