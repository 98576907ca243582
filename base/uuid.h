// Uuid: random (version 4) UUIDs, the identifiers of groups and screens and
// the names of new files. A value type; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace panelora {

// A random (version 4) UUID; text form is 36 characters, upper case.
class Uuid {
 public:
  // A new random UUID from the system's random source.
  static Uuid random();
  // Reads the 8-4-4-4-12 form in either letter case; nothing for other text.
  static std::optional<Uuid> parse(std::string_view text);

  Uuid() = default;          // all zero
  std::string text() const;  // canonical upper-case form
  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
  // By bytes. (Spelled out: the libc++ of clang 14 has no <=> for arrays.)
  friend bool operator<(const Uuid& a, const Uuid& b) { return a.bytes_ < b.bytes_; }

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace panelora
