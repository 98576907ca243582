#include "render/deflate_stream.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace panelora {
namespace {

constexpr int kMaxBits = 15;

// Reads bits least significant first, from a 64-bit buffer. Reading past
// the end gives zeros and marks the reader overrun.
class BitReader {
 public:
  explicit BitReader(std::string_view data) : data_(data) {}

  // The next `count` (<= 32) bits without consuming them.
  std::uint32_t peek(int count) {
    refill();
    return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << count) - 1));
  }
  void consume(int count) {
    refill();
    buffer_ >>= count;
    held_ -= count;
    consumed_ += static_cast<std::size_t>(count);
  }
  std::uint32_t bits(int count) {
    std::uint32_t value = peek(count);
    consume(count);
    return value;
  }
  void toByteBoundary() { consume(static_cast<int>((8 - consumed_ % 8) % 8)); }
  bool skipBytes(std::size_t count) {
    // Only at a byte boundary: drop what the buffer holds and move on.
    const std::size_t byte = consumed_ / 8;
    if (count > data_.size() - std::min(byte, data_.size())) return false;
    consumed_ += count * 8;
    next_ = consumed_ / 8;
    buffer_ = 0;
    held_ = 0;
    return true;
  }
  std::size_t position() const { return consumed_; }
  bool overrun() const { return consumed_ > data_.size() * 8; }

 private:
  void refill() {
    while (held_ <= 56) {
      std::uint64_t byte = next_ < data_.size() ? static_cast<unsigned char>(data_[next_]) : 0;
      ++next_;
      buffer_ |= byte << held_;
      held_ += 8;
    }
  }

  std::string_view data_;
  std::uint64_t buffer_ = 0;
  int held_ = 0;          // bits in buffer_
  std::size_t next_ = 0;  // the next byte to load
  std::size_t consumed_ = 0;
};

// A canonical Huffman code: a table for codes of up to kTableBits bits,
// indexed by the next bits of the stream, and counts and symbols in code
// order for the longer ones.
struct Huffman {
  static constexpr int kTableBits = 10;
  struct Entry {
    std::uint16_t symbol = 0;
    std::uint8_t length = 0;  // 0: the code is longer than kTableBits
  };
  std::array<Entry, 1 << kTableBits> table{};
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, 288> symbol{};

  // False for lengths that over-subscribe the code. Incomplete codes are
  // allowed (a single distance code, say); decoding an unused code fails.
  bool build(const std::uint8_t* lengths, int n) {
    count.fill(0);
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      left = left * 2 - count[len];
      if (left < 0) return false;
    }
    std::array<std::uint16_t, kMaxBits + 2> offset{};
    for (int len = 1; len < kMaxBits; ++len) offset[len + 1] = offset[len] + count[len];
    for (int s = 0; s < n; ++s)
      if (lengths[s] != 0) symbol[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
    // Codes of each length are consecutive numbers in symbol order; the
    // stream holds each code's bits most significant first.
    table.fill(Entry{});
    std::array<std::uint32_t, kMaxBits + 1> next{};
    std::uint32_t code = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code = (code + count[len - 1]) << 1;
      next[len] = code;
    }
    for (int s = 0; s < n; ++s) {
      int len = lengths[s];
      if (len == 0) continue;
      std::uint32_t c = next[len]++;
      if (len > kTableBits) continue;
      std::uint32_t reversed = 0;
      for (int i = 0; i < len; ++i) reversed |= (c >> i & 1) << (len - 1 - i);
      for (std::uint32_t i = reversed; i < table.size(); i += 1u << len)
        table[i] = Entry{static_cast<std::uint16_t>(s), static_cast<std::uint8_t>(len)};
    }
    return true;
  }

  // The next symbol, or -1.
  int decode(BitReader& in) const {
    const Entry& entry = table[in.peek(kTableBits)];
    if (entry.length != 0) {
      in.consume(entry.length);
      return entry.symbol;
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>(in.bits(1));
      int n = count[len];
      if (code - n < first) return symbol[index + (code - first)];
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }
};

// Extra bits of length symbols 257..285 and of distance symbols 0..29.
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Skips a block's coded data up to and including its end-of-block code.
bool skipCodes(BitReader& in, const Huffman& lengths, const Huffman& distances) {
  for (;;) {
    int symbol = lengths.decode(in);
    if (symbol < 0 || in.overrun()) return false;
    if (symbol < 256) continue;
    if (symbol == 256) return true;
    symbol -= 257;
    if (symbol >= 29) return false;
    in.consume(kLengthExtra[symbol]);
    int distance = distances.decode(in);
    if (distance < 0 || distance >= 30) return false;
    in.consume(kDistanceExtra[distance]);
    if (in.overrun()) return false;
  }
}

bool fixedCodes(Huffman& lengths, Huffman& distances) {
  std::array<std::uint8_t, 288> l{};
  for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  std::array<std::uint8_t, 30> d{};
  d.fill(5);
  return lengths.build(l.data(), 288) && distances.build(d.data(), 30);
}

bool dynamicCodes(BitReader& in, Huffman& lengths, Huffman& distances) {
  const std::uint32_t nlen = in.bits(5) + 257, ndist = in.bits(5) + 1, ncode = in.bits(4) + 4;
  if (nlen > 286 || ndist > 30) return false;
  static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                          11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, 19> codeLengths{};
  for (std::uint32_t i = 0; i < ncode; ++i) codeLengths[kOrder[i]] = static_cast<std::uint8_t>(in.bits(3));
  Huffman lengthCode;
  if (!lengthCode.build(codeLengths.data(), 19)) return false;
  std::array<std::uint8_t, 316> l{};
  for (std::uint32_t index = 0; index < nlen + ndist;) {
    int symbol = lengthCode.decode(in);
    if (symbol < 0) return false;
    if (symbol < 16) {
      l[index++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t value = 0;
    std::uint32_t repeat = 0;
    if (symbol == 16) {
      if (index == 0) return false;
      value = l[index - 1];
      repeat = in.bits(2) + 3;
    } else if (symbol == 17) {
      repeat = in.bits(3) + 3;
    } else {
      repeat = in.bits(7) + 11;
    }
    if (in.overrun()) return false;
    if (index + repeat > nlen + ndist) return false;
    while (repeat-- > 0) l[index++] = value;
  }
  if (l[256] == 0) return false;  // no end-of-block code
  return lengths.build(l.data(), static_cast<int>(nlen)) &&
         distances.build(l.data() + nlen, static_cast<int>(ndist));
}

}  // namespace

std::optional<DeflateEnd> findDeflateEnd(std::string_view data) {
  BitReader in(data);
  Huffman lengths, distances;
  for (;;) {
    const std::size_t start = in.position();
    const std::uint32_t final = in.bits(1), type = in.bits(2);
    if (in.overrun()) return std::nullopt;
    if (type == 0) {
      in.toByteBoundary();
      const std::uint32_t length = in.bits(16), complement = in.bits(16);
      if (in.overrun() || (length ^ 0xFFFF) != complement || !in.skipBytes(length)) return std::nullopt;
    } else if (type == 1) {
      if (!fixedCodes(lengths, distances) || !skipCodes(in, lengths, distances)) return std::nullopt;
    } else if (type == 2) {
      if (!dynamicCodes(in, lengths, distances) || !skipCodes(in, lengths, distances)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (in.overrun()) return std::nullopt;
    if (final) return DeflateEnd{start, in.position()};
  }
}

std::optional<std::string> continuable(std::string stream) {
  std::optional<DeflateEnd> end = findDeflateEnd(stream);
  if (!end) return std::nullopt;
  stream[end->finalBlockBit / 8] = static_cast<char>(
      static_cast<unsigned char>(stream[end->finalBlockBit / 8]) & ~(1u << (end->finalBlockBit % 8)));
  stream.resize((end->endBit + 7) / 8);
  const int used = static_cast<int>(end->endBit % 8);  // bits of the last byte in use
  if (used != 0)
    stream.back() = static_cast<char>(static_cast<unsigned char>(stream.back()) & ((1u << used) - 1));
  // An empty stored block: its three header bits (not final, stored) are
  // zeros, in what is left of the last byte if three fit, else in a new one.
  if (used == 0 || used > 5) stream.push_back('\0');
  stream.append("\x00\x00\xFF\xFF", 4);
  return stream;
}

}  // namespace panelora
