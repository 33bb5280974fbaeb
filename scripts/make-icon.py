#!/usr/bin/env python3
"""Writes app/vorla.ico: a folder with a red arrow pointing down, as 32x32 and 16x16 pictures in the
16 standard VGA colours. The icon is committed, so the build never needs Python; run this again only
after changing a picture."""

import pathlib
import struct
import sys

# The 16 colours every Windows display shows, in their usual order, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

# One letter per pixel; "." is transparent.
KEY = {"K": 0, "r": 1, "O": 3, "R": 9, "Y": 11, "W": 15}

PICTURE_32 = """
................................
................................
................................
................................
................................
...KKKKKKKKK....................
..KYYYYYYYYYK...................
..KYYYYYYYYYK...................
.KKKKKKKKKKKKKKKKKKKKKKKKKKKKKK.
.KWWWWWWWWWWWWWWWWWWWWWWWWWWWOK.
.KWYYYYYYYYYYYYYYYYYYYYYYYYYYOK.
.KWYYYYYYYYYYrrrrrrYYYYYYYYYYOK.
.KWYYYYYYYYYYrRRRRrYYYYYYYYYYOK.
.KWYYYYYYYYYYrRRRRrYYYYYYYYYYOK.
.KWYYYYYYYYYYrRRRRrYYYYYYYYYYOK.
.KWYYYYYYYYYYrRRRRrYYYYYYYYYYOK.
.KWYYYYYYYYYYrRRRRrYYYYYYYYYYOK.
.KWYYYYYYYYYYrRRRRrYYYYYYYYYYOK.
.KWYYYYYrrrrrRRRRRRrrrrrYYYYYOK.
.KWYYYYYYrRRRRRRRRRRRRrYYYYYYOK.
.KWYYYYYYYrRRRRRRRRRRrYYYYYYYOK.
.KWYYYYYYYYrRRRRRRRRrYYYYYYYYOK.
.KWYYYYYYYYYrRRRRRRrYYYYYYYYYOK.
.KWYYYYYYYYYYrRRRRrYYYYYYYYYYOK.
.KWYYYYYYYYYYYrrrrYYYYYYYYYYYOK.
.KWYYYYYYYYYYYYYYYYYYYYYYYYYYOK.
.KWYYYYYYYYYYYYYYYYYYYYYYYYYYOK.
.KOOOOOOOOOOOOOOOOOOOOOOOOOOOOK.
.KKKKKKKKKKKKKKKKKKKKKKKKKKKKKK.
................................
................................
................................
"""

PICTURE_16 = """
................
................
..KKKK..........
.KYYYYK.........
KKKKKKKKKKKKKKKK
KWWWWWWWWWWWWWOK
KWYYYYYRRYYYYYOK
KWYYYYYRRYYYYYOK
KWYYYYYRRYYYYYOK
KWYYRRRRRRRRYYOK
KWYYYRRRRRRYYYOK
KWYYYYRRRRYYYYOK
KWYYYYYRRYYYYYOK
KOOOOOOOOOOOOOOK
KKKKKKKKKKKKKKKK
................
"""


def parse(picture, size):
    rows = picture.strip().split("\n")
    if len(rows) != size or any(len(row) != size for row in rows):
        sys.exit(f"make-icon: the {size}x{size} picture is not {size} rows of {size} pixels")
    for row in rows:
        for ch in row:
            if ch != "." and ch not in KEY:
                sys.exit(f"make-icon: unknown pixel letter {ch!r}")
    return rows


def padded(data):
    return data + b"\0" * (-len(data) % 4)


def image(picture, size):
    """One icon image: header, palette, colour bitmap (XOR), then transparency mask (AND).
    Both bitmaps are stored bottom row first, each row padded to 4 bytes."""
    rows = parse(picture, size)
    colours = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        pixels = [KEY.get(ch, 0) for ch in row]  # a transparent pixel is black under a set mask bit
        line = bytes((pixels[x] << 4) | pixels[x + 1] for x in range(0, size, 2))
        colours += padded(line)
        bits = bytearray(size // 8)
        for x, ch in enumerate(row):
            if ch == ".":
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += padded(bytes(bits))
    # The height counts both bitmaps, as an icon's header must.
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(colours) + len(mask), 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(colours) + bytes(mask)


def icon(pictures):
    images = [(size, image(picture, size)) for size, picture in pictures]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = len(out) + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    target = pathlib.Path(__file__).resolve().parent.parent / "app" / "vorla.ico"
    target.write_bytes(icon([(32, PICTURE_32), (16, PICTURE_16)]))
    print(f"wrote {target}")


if __name__ == "__main__":
    main()
