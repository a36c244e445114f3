#!/usr/bin/env python3
"""Draws Tonalith's sample pictures (24-bit BMP) into data/Pictures.

Usage: make_pictures.py [output-folder]
"""
import math
import os
import struct
import sys


def write_bmp(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b); rows are stored bottom-up, padded to 4 bytes."""
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b & 255, g & 255, r & 255))
        row += b"\0" * (stride - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def clamp(v):
    return max(0, min(255, int(v)))


def sunset(x, y):
    w, h = 200, 150
    horizon = h * 0.62
    sx, sy, sr = w * 0.55, horizon - 8, 26
    if y < horizon:
        t = y / horizon
        r, g, b = 250 - 40 * t, 120 + 80 * t, 60 + 110 * t
        d = math.hypot(x - sx, y - sy)
        if d < sr:
            r, g, b = 255, 220 - d * 2, 90
    else:
        t = (y - horizon) / (h - horizon)
        wave = 18 * math.sin(x / 7.0 + y / 3.0)
        r, g, b = 40 + wave, 60 + 40 * t + wave, 120 + 60 * t
        if abs(x - sx) < sr * (1 - t) and int(y) % 3 == 0:
            r, g, b = 250, 190, 90
    return clamp(r), clamp(g), clamp(b)


def stripes(x, y):
    band = (x // 25) % 8
    colours = [(230, 40, 40), (240, 150, 30), (240, 230, 50), (60, 190, 70),
               (40, 160, 220), (70, 60, 200), (160, 60, 200), (250, 250, 250)]
    r, g, b = colours[band]
    shade = 1.0 - 0.6 * (y / 160.0)
    return clamp(r * shade), clamp(g * shade), clamp(b * shade)


def rings(x, y):
    cx, cy = 80, 80
    d = math.hypot(x - cx, y - cy)
    a = math.atan2(y - cy, x - cx)
    r = 128 + 127 * math.sin(d / 5.0)
    g = 128 + 127 * math.sin(a * 3 + d / 11.0)
    b = 128 + 127 * math.cos(d / 9.0)
    return clamp(r), clamp(g), clamp(b)


def checker(x, y):
    on = ((x // 10) + (y // 10)) % 2 == 0
    v = 40 + (x * 200) // 120
    return (v, 255 - v, 128) if on else (20, 20, 20 + (y * 200) // 120)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "data", "Pictures")
    os.makedirs(out, exist_ok=True)
    write_bmp(os.path.join(out, "Sunset.bmp"), 200, 150, sunset)
    write_bmp(os.path.join(out, "Rainbow Stripes.bmp"), 200, 160, stripes)
    write_bmp(os.path.join(out, "Rings.bmp"), 160, 160, rings)
    write_bmp(os.path.join(out, "Checkers.bmp"), 120, 120, checker)


if __name__ == "__main__":
    main()
