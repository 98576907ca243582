#include "server/utf8.h"

#include <cstdint>

namespace panelora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// For a lead byte: the character's length and the range its second byte must
// fall in (the later bytes are always 0x80 to 0xBF). Length 0: not a lead byte.
struct Lead {
  int length;
  std::uint8_t low;
  std::uint8_t high;
};

Lead leadOf(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};  // no UTF-16 surrogates
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

// Decodes the well-formed character at the start of `text` (length `length`).
char32_t decode(std::string_view text, int length) {
  auto byte = [&](int i) { return static_cast<char32_t>(static_cast<std::uint8_t>(text[i])); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string replaceInvalidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint8_t b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    Lead lead = leadOf(b);
    if (lead.length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Count the continuation bytes that fit, up to the character's length.
    int valid = 1;
    while (valid < lead.length && i + valid < bytes.size()) {
      std::uint8_t c = static_cast<std::uint8_t>(bytes[i + valid]);
      bool fits = valid == 1 ? (c >= lead.low && c <= lead.high) : (c >= 0x80 && c <= 0xBF);
      if (!fits) break;
      ++valid;
    }
    if (valid == lead.length) {
      out.append(bytes.substr(i, valid));
    } else {
      out += kReplacement;
    }
    i += valid;
  }
  return out;
}

bool isBlank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint8_t b = static_cast<std::uint8_t>(text[i]);
    int length = b < 0x80 ? 1 : leadOf(b).length;
    if (length == 0 || i + length > text.size()) return false;
    if (!isWhiteSpace(decode(text.substr(i), length))) return false;
    i += length;
  }
  return true;
}

}  // namespace panelora
