#!/usr/bin/env python3
"""Writes barovane.ico: one 32 x 32 image of 256 colours, a barometer dial under a small sun.

Run from anywhere; the icon is written beside this script. The output is byte-for-byte the same
on every run, so the committed icon can be checked against it.
"""
import math
import os
import struct

SIZE = 32
PALETTE = [  # (red, green, blue); the rest of the 256 entries stay black
    (0, 0, 0),  # 0 black
    (70, 140, 215),  # 1 sky
    (250, 250, 245),  # 2 dial face
    (40, 50, 70),  # 3 rim and ticks
    (215, 40, 35),  # 4 needle
    (255, 205, 40),  # 5 sun
    (255, 150, 30),  # 6 sun rays
    (120, 180, 235),  # 7 light sky
]
TRANSPARENT = None


def inside_rounded_square(x, y, radius=5):
    cx = min(max(x, radius), SIZE - 1 - radius)
    cy = min(max(y, radius), SIZE - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def pixel(x, y):
    """Palette index at (x, y) with y = 0 at the top, or TRANSPARENT."""
    if not inside_rounded_square(x, y):
        return TRANSPARENT
    px, py = x + 0.5, y + 0.5
    # Sun in the upper right corner, behind the dial.
    sun = math.hypot(px - 25, py - 7)
    # Dial: centre (14, 18), radius 11.
    dx, dy = px - 14, py - 18
    dial = math.hypot(dx, dy)
    if dial <= 11:
        if dial > 9.6:
            return 3
        angle = math.atan2(-dy, dx)  # counter-clockwise from the right
        # Needle from the centre towards "fair weather", up and to the right.
        needle = math.radians(50)
        along = dx * math.cos(needle) - dy * math.sin(needle)
        across = abs(-dx * math.sin(needle) - dy * math.cos(needle))
        if -1.5 <= along <= 8.5 and across <= 0.9:
            return 4
        if dial <= 1.6:
            return 3
        # Eleven ticks over 270 degrees of scale, from lower left round to lower right.
        if dial >= 7.2:
            swept = (math.radians(225) - angle) % (2 * math.pi)
            step = math.radians(27)
            if swept <= math.radians(270) + 0.05 and abs(swept - round(swept / step) * step) < 0.12:
                return 3
        return 2
    if sun <= 4.5:
        return 5
    if sun <= 7:
        ray = math.atan2(py - 7, px - 25)
        if abs(ray / (math.pi / 4) - round(ray / (math.pi / 4))) < 0.18:
            return 6
    return 7 if y < 12 else 1


def icon_bytes():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colours += b"\0" * (256 * 4 - len(colours))
    xor = b"".join(bytes(0 if p is TRANSPARENT else p for p in row) for row in reversed(rows))
    mask = b""
    for row in reversed(rows):
        bits = 0
        for x, p in enumerate(row):
            if p is TRANSPARENT:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 8, 0, len(xor) + len(mask), 0, 0,
                         256, 0)
    image = header + colours + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 8, len(image), 6 + 16)
    return directory + entry + image


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "barovane.ico")
    with open(path, "wb") as out:
        out.write(icon_bytes())


if __name__ == "__main__":
    main()
