#!/usr/bin/env python3
"""Writes the two files of scripts/bench-limits.sh that ask for far more
decoding than their size:

  bench-bombs.py png <file> [GiB]   a 1 x 1 RGB PNG whose image data, a few
                                    MB, inflates to GiB (default 4) of zeros
  bench-bombs.py jpeg <file> <side> <scans>
                                    a grey progressive JPEG of side x side
                                    pixels and that many scans, each a few
                                    bytes: a DC scan, then AC scans that code
                                    every block as empty

The PNG's data is one deflate stream: the pixel's row, then one piece that
inflates to 64 MiB of zeros, made once by zlib after a full flush (which
resets the compressor, so the piece stands alone) and repeated; the Adler-32
at the end is that of the whole inflated data.
"""
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_bomb(path, gib):
    piece_bytes = 64 << 20
    pieces = gib * 1024 // 64
    compressor = zlib.compressobj(9)
    row = b"\x00\x20\x60\xa0"  # filter None, one RGB pixel
    data = compressor.compress(row) + compressor.flush(zlib.Z_FULL_FLUSH)
    piece = compressor.compress(bytes(piece_bytes)) + compressor.flush(zlib.Z_FULL_FLUSH)
    stream = data + piece * pieces + compressor.flush(zlib.Z_FINISH)[:-4]
    total = len(row) + piece_bytes * pieces
    adler = zlib.adler32(row)
    a, b = adler & 0xFFFF, adler >> 16
    b = (b + a * (piece_bytes * pieces)) % 65521  # zeros add a to b each, a stays
    stream += struct.pack(">I", b << 16 | a)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", stream))
        out.write(chunk(b"IEND", b""))
    print(f"{path}: {len(stream)} bytes of image data inflating to {total} bytes")


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.value = 0
        self.count = 0

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.value = self.value << 1 | (value >> i & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.value)
                if self.value == 0xFF:
                    self.out.append(0)
                self.value = self.count = 0

    def finish(self):
        while self.count:
            self.put(1, 1)
        return bytes(self.out)


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg_bomb(path, side, scans):
    blocks = ((side + 7) // 8) ** 2
    out = bytearray(b"\xff\xd8")
    out += segment(0xDB, b"\x00" + b"\x01" * 64)
    out += segment(0xC2, struct.pack(">BHHB", 8, side, side, 1) + b"\x01\x11\x00")
    dc = b"\x00" + bytes([1] + [0] * 15) + b"\x00"  # one code "0": difference 0
    ac = b"\x10" + bytes([0, 0, 0, 15] + [0] * 12) + bytes(r << 4 for r in range(15))  # EOB runs
    out += segment(0xC4, dc + ac)
    # The AC scans code every block as runs of empty blocks; all but the
    # bit counts are the same for every scan.
    bits = Bits()
    left = blocks
    while left:
        run = min(left, 32767)
        r = run.bit_length() - 1
        bits.put(r, 4)
        bits.put(run - (1 << r), r)
        left -= run
    empty = bits.finish()
    dc_bits = Bits()
    for _ in range(blocks):
        dc_bits.put(0, 1)
    out += segment(0xDA, b"\x01\x01\x00\x00\x00\x00") + dc_bits.finish()
    for scan in range(1, scans):
        band = 1 + (scan - 1) // 14 % 63
        step = (scan - 1) % 14
        ah, al = (0 if step == 0 else 14 - step), 13 - step
        out += segment(0xDA, bytes([1, 1, 0, band, band, ah << 4 | al])) + empty
    out += b"\xff\xd9"
    with open(path, "wb") as f:
        f.write(out)
    print(f"{path}: {side} x {side}, {scans} scans, {len(out)} bytes")


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "png":
        png_bomb(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 4)
    elif len(sys.argv) == 5 and sys.argv[1] == "jpeg":
        jpeg_bomb(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit(__doc__)
