#!/usr/bin/env python3
"""Makes docs/outside-the-arrows.png, the README's picture of the "Outside the arrows" rules.

Bakes docs/river.ff (28 arrows along a river on a 160 x 100 map) with tarn-bake, linear above and cubic
below, classic, extend and still from left to right, each at twice its size with a gap between them:

    xvfb-run -a tools/outside-picture.py build/tarn-bake

--write-river writes docs/river.ff again from the river's course below.
"""

import math
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RIVER = ROOT / "docs" / "river.ff"
PICTURE = ROOT / "docs" / "outside-the-arrows.png"
SIZE = (160, 100)
SCALE = 2
GAP = 6


def river_arrows():
    """Fourteen arrows along a bending course and seven on each bank, slower, the banks' pointing a little
    towards the middle: the hull is a band with room outside it above and below."""
    def course(x):
        return 50 + 22 * math.sin(2 * math.pi * x / 150), 22 * 2 * math.pi / 150 * math.cos(2 * math.pi * x / 150)

    arrows = []
    for k in range(14):
        x = 12 + k * 10.5
        y, slope = course(x)
        length = 9.0
        along = (1 / math.hypot(1, slope), slope / math.hypot(1, slope))
        arrows.append((x, y, along, length))
    for side in (-1, 1):
        for k in range(7):
            x = 18 + k * 20.5
            y, slope = course(x)
            norm = math.hypot(1, slope)
            along = (1 / norm, slope / norm)
            normal = (-along[1], along[0])
            bank = (x + side * 14 * normal[0], y + side * 14 * normal[1])
            turn = -side * 0.25
            direction = (along[0] * math.cos(turn) - along[1] * math.sin(turn),
                         along[0] * math.sin(turn) + along[1] * math.cos(turn))
            arrows.append((bank[0], bank[1], direction, 5.0))
    records = []
    for x, y, (dx, dy), length in arrows:
        start = (x - dx * length / 2, y - dy * length / 2)
        end = (x + dx * length / 2, y + dy * length / 2)
        records.append(struct.pack(">4d", start[0], start[1], end[0], end[1]))
    return b"".join(records)


def read_png(path):
    """The rows of an 8-bit RGB or RGBA PNG as bytes of RGB pixels."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, width, height, channels = 8, b"", 0, 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "an 8-bit RGB or RGBA PNG"
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                              (abs(guess - corner), 2, corner))[2]
                line[i] = (line[i] + nearest) & 0xFF
        rows.append(bytes(b for i, b in enumerate(line) if i % channels < 3))
        previous = line
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\x00" + row for row in rows)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if sys.argv[1:] == ["--write-river"]:
        RIVER.write_bytes(river_arrows())
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    bake = sys.argv[1]
    panels = []
    with tempfile.TemporaryDirectory() as folder:
        for method in ("linear", "cubic"):
            for rule in ("classic", "extend", "still"):
                output = Path(folder) / f"{method}-{rule}.png"
                subprocess.run([bake, "--method", method, "--arrows", str(RIVER), "--size",
                                f"{SIZE[0]}x{SIZE[1]}", "--outside", rule, "--output", str(output)], check=True)
                panels.append(read_png(output))
    width = 3 * SIZE[0] * SCALE + 2 * GAP
    height = 2 * SIZE[1] * SCALE + GAP
    picture = [bytearray(b"\xff" * 3 * width) for _ in range(height)]
    for index, (_, panel_height, rows) in enumerate(panels):
        left = (index % 3) * (SIZE[0] * SCALE + GAP)
        top = (index // 3) * (SIZE[1] * SCALE + GAP)
        for y in range(panel_height * SCALE):
            row = rows[y // SCALE]
            wide = b"".join(row[3 * x:3 * x + 3] * SCALE for x in range(SIZE[0]))
            picture[top + y][3 * left:3 * left + len(wide)] = wide
    write_png(PICTURE, width, height, [bytes(row) for row in picture])


if __name__ == "__main__":
    main()
