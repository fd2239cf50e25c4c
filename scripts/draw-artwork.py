#!/usr/bin/env python3
"""Draws the application's own pictures (toolbar, node icons, splash, block
texture, plane picture, window icons) into assets/textures.

The pictures are simple shapes on purpose: run this again after changing a
shape and commit the files it writes."""

import math
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "textures")


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def bmp(path, width, height, pixel):
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b, _ = pixel(x, y)
            row.extend((b, g, r))
        row.extend(b"\0" * (stride - len(row)))
        body.extend(row)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + body)


CLEAR = (0, 0, 0, 0)


def icon(shape, colour):
    """A 16 x 16 picture: `shape(x, y)` (pixel centres, 0..16) is inside."""
    def pixel(x, y):
        return colour + (255,) if shape(x + 0.5, y + 0.5) else CLEAR
    return pixel


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def triangle(x0, y0, x1, ym):
    # pointing right from the edge x0 (y0..2*ym-y0) to the tip (x1, ym)
    return lambda x, y: x0 <= x <= x1 and abs(y - ym) <= (ym - y0) * (x1 - x) / (x1 - x0)


page = minus(rect(3, 1, 13, 15), rect(5, 3, 11, 13))
TOOLS = {
    "toolnew": (union(page, rect(7, 6, 9, 10), rect(6, 7, 10, 9)), (40, 110, 200)),
    "toolopen": (union(rect(1, 5, 15, 14), rect(1, 3, 7, 5)), (210, 160, 40)),
    "toolsave": (minus(rect(2, 2, 14, 14), union(rect(5, 2.5, 11, 6), rect(5, 9, 11, 13.5))), (60, 80, 160)),
    "toolplay": (triangle(4, 2, 13, 8), (30, 160, 60)),
    "toolcont": (union(triangle(2, 3, 8, 8), triangle(8, 3, 14, 8)), (30, 160, 60)),
    "toolResumePause": (union(rect(4, 3, 6.5, 13), rect(9.5, 3, 12, 13)), (200, 140, 20)),
    "toolstop": (rect(3, 3, 13, 13), (200, 40, 40)),
    "toolnode": (minus(circle(8, 8, 6.5), circle(8, 8, 2.5)), (90, 90, 100)),
    "toolmodule": (minus(rect(2, 2, 14, 14), rect(4, 4, 12, 12)), (120, 80, 160)),
    "toolspectral": (union(rect(2, 9, 4, 14), rect(5, 4, 7, 14), rect(8, 7, 10, 14), rect(11, 2, 13, 14)), (40, 140, 190)),
    "toolspatial": (lambda x, y: 2 <= x <= 14 and 2 <= y <= 14 and (int(x / 3) + int(y / 3)) % 2 == 0, (220, 90, 30)),
    "toolcombined": (union(rect(2, 10, 4, 14), rect(6, 6, 8, 14), lambda x, y: 10 <= x <= 14 and 2 <= y <= 14 and (int(x / 2) + int(y / 2)) % 2 == 0), (160, 60, 140)),
    "toolreport": (union(page, rect(6, 5, 10, 6), rect(6, 8, 10, 9), rect(6, 11, 10, 12)), (30, 90, 170)),
    "toolcomparison": (union(rect(2, 3, 7, 14), minus(rect(9, 3, 14, 14), rect(10.5, 4.5, 12.5, 12.5))), (100, 130, 60)),
}

NODES = {
    "node": (circle(8, 8, 5), (120, 120, 120)),
    "module": TOOLS["toolmodule"],
    "spatial": TOOLS["toolspatial"],
    "spectral": TOOLS["toolspectral"],
    "combined": TOOLS["toolcombined"],
    "s21": (union(rect(2, 7, 14, 9), circle(4, 8, 2.5), circle(12, 8, 2.5)), (30, 150, 150)),
    "comparison": TOOLS["toolcomparison"],
    "report": TOOLS["toolreport"],
    "unknown": (minus(circle(8, 8, 6), circle(8, 8, 4)), (150, 150, 150)),
}


def logo(size):
    def pixel(x, y):
        u = (x + 0.5) / size * 2 - 1
        v = (y + 0.5) / size * 2 - 1
        r = math.hypot(u, v)
        if r > 0.95:
            return CLEAR
        ring = abs(r - 0.7) < 0.12 or abs(r - 0.35) < 0.1
        return (255, 128, 0, 255) if ring else (30, 40, 70, 255)
    return pixel


def main():
    for name, (shape, colour) in TOOLS.items():
        png(os.path.join(ROOT, name + ".png"), 16, 16, icon(shape, colour))
    for name, (shape, colour) in NODES.items():
        png(os.path.join(ROOT, "node", name + ".png"), 16, 16, icon(shape, colour))
    for size in (16, 32, 48, 96, 256):
        png(os.path.join(ROOT, "ravelin%d.png" % size), size, size, logo(size))
    # Cells of the colour maps: a light square with a darker rim.
    png(os.path.join(ROOT, "ems", "block.png"), 8, 8,
        lambda x, y: (200, 200, 200, 255) if 0 < x < 7 and 0 < y < 7 else (150, 150, 150, 255))

    def splash(x, y):
        inside = logo(200)(x - 40, y - 40) if 40 <= x < 240 and 40 <= y < 240 else CLEAR
        return inside if inside != CLEAR else (30, 40, 70, 255)
    bmp(os.path.join(ROOT, "splashscreen.bmp"), 560, 280, splash)

    def plane(x, y):
        # Three marked points on a tilted plate.
        for cx, cy in ((60, 150), (200, 60), (220, 180)):
            if (x - cx) ** 2 + (y - cy) ** 2 < 64:
                return (220, 40, 40, 255)
        inside = 40 + (y - 40) * 0.3 <= x <= 260 - (y - 40) * 0.1 and 40 <= y <= 210
        return (170, 190, 210, 255) if inside else (255, 255, 255, 255)
    png(os.path.join(ROOT, "SetPlane.png"), 300, 250, plane)


if __name__ == "__main__":
    main()
