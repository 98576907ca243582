#include "devices/text.h"

#include <glib.h>

namespace panelora {
namespace {

// Byte length of the white-space character at text[i], or 0 when the
// character there is not white space. REQUIRES: valid UTF-8.
std::size_t whitespaceLengthAt(std::string_view text, std::size_t i) {
  const char* start = text.data() + i;
  const gunichar c = g_utf8_get_char(start);
  if (!g_unichar_isspace(c) && c != 0x85) return 0;
  return static_cast<std::size_t>(g_utf8_next_char(start) - start);
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr);
}

std::string decodeUtf8Lossy(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

std::string trimmedText(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = whitespaceLengthAt(text, begin);
    if (length == 0) break;
    begin += length;
  }
  // Walk forwards so multi-byte characters are never cut; remember where the
  // last non-white-space character ended.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    const std::size_t length = whitespaceLengthAt(text, i);
    if (length > 0) {
      i += length;
    } else {
      i = static_cast<std::size_t>(g_utf8_next_char(text.data() + i) - text.data());
      end = i;
    }
  }
  return std::string(text.substr(begin, end - begin));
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
    if (const std::size_t length = whitespaceLengthAt(text, i); length > 0) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
      i += length;
    } else {
      const std::size_t next = static_cast<std::size_t>(g_utf8_next_char(text.data() + i) - text.data());
      piece.append(text.substr(i, next - i));
      i = next;
    }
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

}  // namespace panelora
