#!/usr/bin/env python3
"""Draws Dayweave's clock glyph and writes assets/icon.png and assets/icon.ico.

Run by hand when the glyph changes; the results are committed. Only the
standard library is used: PNG through zlib, ICO with 32-bit BMP frames
(the Img extension's ICO reader and every window manager take those).
"""
import math
import struct
import sys
import zlib
from pathlib import Path

ORANGE = (241, 133, 87)
DARK = (46, 46, 46)
LIGHT = (208, 208, 208)


def coverage(size, x, y, fn, samples=4):
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            px = (x + (sx + 0.5) / samples) / size
            py = (y + (sy + 0.5) / samples) / size
            hits += fn(px, py)
    return hits / (samples * samples)


def segment_distance(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy))


def draw(size):
    """RGBA rows, top-down: an orange dial with a dark face and two hands."""
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            ring = coverage(size, x, y, lambda u, v: math.hypot(u - 0.5, v - 0.5) <= 0.47)
            face = coverage(size, x, y, lambda u, v: math.hypot(u - 0.5, v - 0.5) <= 0.38)
            hands = coverage(size, x, y, lambda u, v: (
                segment_distance(u, v, 0.5, 0.5, 0.5, 0.2) <= 0.045 or
                segment_distance(u, v, 0.5, 0.5, 0.72, 0.6) <= 0.045))
            r, g, b = ORANGE
            for colour, amount in ((DARK, face), (LIGHT, hands * face)):
                r = r + (colour[0] - r) * amount
                g = g + (colour[1] - g) * amount
                b = b + (colour[2] - b) * amount
            row.append((round(r), round(g), round(b), round(255 * ring)))
        pixels.append(row)
    return pixels


def png(pixels):
    size = len(pixels)
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp_frame(pixels):
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    and_mask = bytes(mask_row * size)  # alpha decides; the mask shows everything
    return header + xor + and_mask


def ico(frames):
    out = struct.pack("<HHH", 0, 1, len(frames))
    offset = 6 + 16 * len(frames)
    body = b""
    for size, data in frames:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def main():
    assets = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "assets")
    assets.mkdir(exist_ok=True)
    (assets / "icon.png").write_bytes(png(draw(64)))
    (assets / "icon.ico").write_bytes(ico([(s, bmp_frame(draw(s))) for s in (32, 16, 48)]))


if __name__ == "__main__":
    main()
