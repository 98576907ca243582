// Joining separately compressed raw DEFLATE streams into one.
//
// A compressor that only makes whole streams (libdeflate) ends each with a
// block marked final, after which a decoder stops. continuable() finds that
// block by walking the stream's blocks and Huffman codes (no output is made),
// clears the mark and ends the stream on a byte boundary with an empty stored
// block, as zlib's Z_SYNC_FLUSH does: the blocks of another stream may then
// follow it. Pure functions; safe from any thread.
//
// zlib can end a band itself (deflate with Z_FULL_FLUSH, as parallel
// compressors do), but at the same level its files come out about as large
// and the export of every store preset takes some 30 % longer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace panelora {

// Where a complete raw DEFLATE stream's final block begins and where the
// stream ends, in bits from the start of `data` (least significant bit of
// each byte first). Nothing when `data` does not hold a complete, valid stream.
struct DeflateEnd {
  std::size_t finalBlockBit = 0;  // the final block's BFINAL bit
  std::size_t endBit = 0;         // just after the final block's end-of-block code
};
std::optional<DeflateEnd> findDeflateEnd(std::string_view data);

// The stream with its final block no longer final and an empty stored block
// after it: ends on a byte boundary, where another stream's blocks may
// follow. Nothing when `stream` is not a complete, valid raw DEFLATE stream.
std::optional<std::string> continuable(std::string stream);

}  // namespace panelora
