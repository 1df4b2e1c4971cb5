#!/usr/bin/env python3
"""Says whether two RGBA PNG files hold the same pixels, whatever their compression and row
filters: the Windows programs write PNG files with another encoder than the Linux ones.
Usage: compare_png_pixels.py A.png B.png (exit status 0 when the pixels are the same)."""
import struct
import sys
import zlib


def pixels(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError(f"{path}: not an 8-bit RGBA PNG file without interlacing")
    raw = zlib.decompress(idat)
    stride, size = width * 4, width * 4 + 1
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, row = raw[y * size], bytearray(raw[y * size + 1:(y + 1) * size])
        for x in range(stride):
            left = row[x - 4] if x >= 4 else 0
            up = previous[x]
            up_left = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                near = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                row[x] = (row[x] + near) & 0xFF
        rows.append(bytes(row))
        previous = row
    return width, height, b"".join(rows)


if __name__ == "__main__":
    sys.exit(0 if pixels(sys.argv[1]) == pixels(sys.argv[2]) else 1)
