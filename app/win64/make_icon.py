#!/usr/bin/env python3
"""Writes the exe's icon: 48, 32, 24 and 16 pixel images of a magnifying
glass over a list, drawn here so that no binary file is kept in the
repository. Explorer's large icons and a display scaled to 125-150 % take
the 48 and 24 pixel ones; without them Windows scales another, blurred.
usage: make_icon.py OUT.ico"""
import struct
import sys


def image(size):
    """32-bit BGRA pixels, bottom row first, and the AND mask, as an ICO
    holds them (a BMP without its file header, twice as tall)."""
    s = size / 32
    rows = []
    for y in range(size - 1, -1, -1):
        row = b""
        for x in range(size):
            px, py = (x + 0.5) / s, (y + 0.5) / s
            colour = (0, 0, 0, 0)
            if 3 <= px <= 23 and 2 <= py <= 28:
                colour = (255, 255, 255, 255)  # the sheet
                if 6 <= px <= 20 and int(py) % 5 == 1:
                    colour = (160, 120, 40, 255)  # its lines
            d2 = (px - 19) ** 2 + (py - 17) ** 2
            if 36 <= d2 <= 64:
                colour = (40, 40, 200, 255)  # the lens's rim
            if 23 <= px <= 30 and 21 <= py <= 30 and abs((px - 23) - (py - 21)) < 1.8:
                colour = (40, 40, 200, 255)  # its handle
            row += bytes(colour)
        rows.append(row)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = (size + 31) // 32 * 4
    return header + b"".join(rows) + b"\0" * (mask_row * size)


def main():
    sizes = [48, 32, 24, 16]
    images = [image(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as f:
        f.write(out + b"".join(images))


main()
