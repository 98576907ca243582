#include "project/hex_color.h"

#include <glib.h>

#include <cmath>
#include <vector>

#include "base/error.h"
#include "base/text.h"

namespace panelora {
namespace {

// Blanks, tabs and the other Unicode space separators; not line breaks.
bool isNarrowWhitespace(gunichar c) { return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR; }

std::string_view trimmed(std::string_view text) {
  struct Char {
    std::size_t begin, end;
    bool space;
  };
  std::vector<Char> chars;
  const char* base = text.data();
  std::size_t i = 0;
  while (i < text.size()) {
    gunichar c = g_utf8_get_char_validated(base + i, static_cast<gssize>(text.size() - i));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      chars.push_back({i, i + 1, false});  // an invalid byte is kept
      ++i;
      continue;
    }
    std::size_t next = static_cast<std::size_t>(g_utf8_next_char(base + i) - base);
    chars.push_back({i, next, isNarrowWhitespace(c)});
    i = next;
  }
  std::size_t first = 0, last = chars.size();
  while (first < last && chars[first].space) ++first;
  while (last > first && chars[last - 1].space) --last;
  if (first == last) return {};
  return text.substr(chars[first].begin, chars[last - 1].end - chars[first].begin);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int componentByte(double component) {
  if (!(component > 0)) return 0;  // also NaN
  if (component > 1) component = 1;
  return static_cast<int>(std::round(component * 255));
}

}  // namespace

RGBAColor parseHexColor(std::string_view text) {
  auto fail = [&]() -> RGBAColor {
    throw ToolError("\"" + std::string(text) +
                    "\" isn't a color: use hex like \"#1E3A8A\" or \"#00000080\".");
  };
  std::string_view body = trimmed(text);
  if (!body.empty() && body.front() == '#') body.remove_prefix(1);
  // Any byte outside ASCII fails as a non-hex character, whatever the count.
  std::string digits;
  if (body.size() == 3) {
    for (char c : body) digits.append(2, c);
  } else {
    digits = body;
  }
  if (digits.size() != 6 && digits.size() != 8) return fail();
  int bytes[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    int high = hexDigit(digits[i]);
    int low = hexDigit(digits[i + 1]);
    if (high < 0 || low < 0) return fail();
    bytes[i / 2] = high * 16 + low;
  }
  return RGBAColor{bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0, bytes[3] / 255.0};
}

std::string hexString(const RGBAColor& color) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "#";
  auto append = [&](double component) {
    int byte = componentByte(component);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  };
  append(color.red);
  append(color.green);
  append(color.blue);
  if (color.alpha < 1) append(color.alpha);
  return out;
}

}  // namespace panelora
