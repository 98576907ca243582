#include "base/text.h"

#include <glib.h>

#include <cstdint>

namespace panelora {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One step of UTF-8 decoding at text[i]: the code point and the number of
// bytes it took, or (for an ill-formed sequence) no code point and the length
// of its maximal subpart, at least 1, so that it is replaced by one U+FFFD.
struct Step {
  bool valid;
  char32_t codePoint;
  std::size_t length;
};

Step decodeAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {true, lead, 1};
  int count;
  char32_t value;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 2, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 3, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {false, 0, 1};
  }
  std::size_t k = i + 1;
  for (int n = 0; n < count; ++n, ++k) {
    if (k >= text.size()) return {false, 0, k - i};
    const unsigned char next = byte(k);
    if (next < (n == 0 ? low : 0x80) || next > (n == 0 ? high : 0xBF)) return {false, 0, k - i};
    value = (value << 6) | (next & 0x3F);
  }
  return {true, value, k - i};
}

// The Unicode White_Space characters.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string utf8Encoded(char32_t c) {
  if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return {};
  char bytes[6];
  const int length = g_unichar_to_utf8(static_cast<gunichar>(c), bytes);
  return std::string(bytes, static_cast<std::size_t>(length));
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Step step = decodeAt(bytes, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string replaceInvalidUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Step step = decodeAt(bytes, i);
    if (step.valid) {
      text.append(bytes.substr(i, step.length));
    } else {
      text.append(kReplacement);
    }
    i += step.length;
  }
  return text;
}

bool isBlank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Step step = decodeAt(text, i);
    if (!step.valid || !isWhiteSpace(step.codePoint)) return false;
    i += step.length;
  }
  return true;
}

std::string trimmedText(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Step step = decodeAt(text, i);
    if (!step.valid || !isWhiteSpace(step.codePoint)) {
      if (begin == text.size()) begin = i;
      end = i + step.length;
    }
    i += step.length;
  }
  return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string trimmedBlanksAndTabs(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return "";
  const std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

std::vector<std::string> whitespaceSeparated(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (std::size_t i = 0; i < text.size();) {
    const Step step = decodeAt(text, i);
    if (step.valid && isWhiteSpace(step.codePoint)) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.append(text.substr(i, step.length));
    }
    i += step.length;
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

std::vector<std::string> nonEmptyLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string normalizedKeyword(std::string_view text) {
  std::string out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      ++p;  // skip a byte that is not valid UTF-8
      continue;
    }
    p = g_utf8_next_char(p);
    switch (g_unichar_type(c)) {
      case G_UNICODE_LOWERCASE_LETTER:
      case G_UNICODE_UPPERCASE_LETTER:
      case G_UNICODE_TITLECASE_LETTER:
      case G_UNICODE_MODIFIER_LETTER:
      case G_UNICODE_OTHER_LETTER:
      case G_UNICODE_DECIMAL_NUMBER:
      case G_UNICODE_LETTER_NUMBER:
      case G_UNICODE_OTHER_NUMBER: {
        gunichar lower = g_unichar_tolower(c);
        // Roman numerals are letter numbers with lower-case forms, which
        // g_unichar_tolower leaves alone.
        if (c >= 0x2160 && c <= 0x216F) lower = c + 0x10;
        char buffer[8];
        int length = g_unichar_to_utf8(lower, buffer);
        out.append(buffer, length);
        break;
      }
      default:
        break;
    }
  }
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string lowerCased(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return lowerAscii(text);
  gchar* lowered = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out(lowered);
  g_free(lowered);
  return out;
}

std::string caseFolded(std::string_view text) {
  gchar* normalized = g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_DEFAULT);
  if (normalized == nullptr) return lowerAscii(text);
  gchar* folded = g_utf8_casefold(normalized, -1);
  std::string out(folded);
  g_free(folded);
  g_free(normalized);
  return out;
}

}  // namespace panelora
