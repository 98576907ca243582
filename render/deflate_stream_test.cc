#include "render/deflate_stream.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace panelora {
namespace {

std::string rawDeflate(const std::string& data, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  std::string out(libdeflate_deflate_compress_bound(compressor, data.size()), '\0');
  out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

// zlib's inflation of a raw stream; "" on any error or if data follows it.
std::string inflated(const std::string& stream) {
  z_stream z{};
  inflateInit2(&z, -15);
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int status = Z_OK;
  while (status == Z_OK) {
    char buffer[4096];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  bool whole = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? out : "";
}

std::string pseudoRandom(std::size_t size, std::uint32_t seed) {
  std::string s(size, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

// Pieces compressed on their own, all but the last made continuable, join
// into one stream that inflates to the pieces' data: whatever block types
// the compressor chose (stored for noise, fixed codes for a few bytes,
// dynamic codes for the rest) and wherever in its last byte a piece ended.
TEST(DeflateStreamTest, ContinuablePiecesJoinIntoOneStream) {
  std::vector<std::string> pieces = {
      "a",
      "",
      pseudoRandom(70000, 1),  // stored blocks
      std::string(100000, 'x'),
      "The quick brown fox jumps over the lazy dog. The quick brown fox.",
      pseudoRandom(300, 2) + std::string(5000, '\0') + pseudoRandom(300, 3),
  };
  for (int i = 0; i < 40; ++i) pieces.push_back(pseudoRandom(static_cast<std::size_t>(i * 37), i) + "tail");
  for (int level : {0, 1, 4, 9}) {
    std::string joined, expected;
    std::vector<int> endings(8, 0);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::string stream = rawDeflate(pieces[i], level);
      std::optional<DeflateEnd> end = findDeflateEnd(stream);
      ASSERT_TRUE(end.has_value()) << level << " " << i;
      EXPECT_EQ((end->endBit + 7) / 8, stream.size());
      ++endings[end->endBit % 8];
      if (i + 1 < pieces.size()) {
        std::optional<std::string> open = continuable(stream);
        ASSERT_TRUE(open.has_value()) << level << " " << i;
        stream = *open;
      }
      joined += stream;
      expected += pieces[i];
    }
    EXPECT_EQ(inflated(joined), expected) << "level " << level;
    // Both ways of placing the empty stored block were taken: in what was
    // left of the last byte, and in a byte of its own (level 0 makes only
    // stored blocks, which end on a byte boundary).
    if (level > 0) {
      EXPECT_GT(endings[1] + endings[2] + endings[3] + endings[4] + endings[5], 0) << level;
    }
    EXPECT_GT(endings[0] + endings[6] + endings[7], 0) << level;
  }
}

TEST(DeflateStreamTest, IncompleteOrDamagedStreamsAreRefused) {
  const std::string stream = rawDeflate(pseudoRandom(2000, 9) + std::string(3000, 'y'), 6);
  for (std::size_t length = 0; length < stream.size(); ++length)
    EXPECT_FALSE(findDeflateEnd(stream.substr(0, length)).has_value()) << length;
  EXPECT_FALSE(findDeflateEnd("\x07").has_value());  // block type 3
  // Random bytes: refused or walked, never read beyond.
  for (std::uint32_t seed = 0; seed < 2000; ++seed) {
    std::string junk = pseudoRandom(1 + seed % 200, seed);
    if (std::optional<DeflateEnd> end = findDeflateEnd(junk)) {
      EXPECT_LE(end->endBit, junk.size() * 8);
    }
  }
}

}  // namespace
}  // namespace panelora
