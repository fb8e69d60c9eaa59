#!/usr/bin/env python3
"""Draws the map marker pictures and the portal logos (our own simple shapes) as PNG files of this folder.

Run once after changing a colour; the PNG files are checked in and built into the program.
"""
import math
import struct
import zlib


def png(path, w, h, pixel):
    rows = b""
    for y in range(h):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(w))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def pin(colour, letter_dots=()):
    """A round head on a pointed stem; the tip is the middle of the bottom edge (20 x 32 pixels)."""
    w, h, r, cx, cy = 20, 32, 9, 9.5, 9.5
    def pixel(x, y):
        px, py = x + 0.5, y + 0.5
        d = math.hypot(px - cx, py - cy)
        inside = d <= r
        if not inside and py > cy:
            # stem: a triangle from the head's width down to the tip
            half = r * (h - py) / (h - cy) * 0.75
            inside = abs(px - cx) <= half
        if not inside:
            return (0, 0, 0, 0)
        if d <= 3.5:
            return (255, 255, 255, 255)
        edge = (d > r - 1.2 and d <= r) or (py > cy and abs(abs(px - cx) - r * (h - py) / (h - cy) * 0.75) < 1.0)
        if edge:
            return tuple(int(c * 0.55) for c in colour) + (255,)
        return tuple(colour) + (255,)
    return w, h, pixel


markers = {
    "tiloragreen": (40, 170, 60),
    "tilorafinal": (200, 40, 40),
    "tiloraparking": (60, 90, 200),
    "tiloraquestion": (230, 160, 20),
    "tilorareference": (130, 130, 130),
    "tilorastages": (150, 60, 180),
    "tiloratrailhead": (120, 80, 40),
    "tiloravquestion": (240, 210, 120),
    "tiloravstages": (200, 160, 220),
    "tilorapoint": (30, 160, 170),
}

for name, colour in markers.items():
    w, h, pixel = pin(colour)
    png(name + ".png", w, h, pixel)


def logo(colour):
    """A small framed bar standing for the map provider (40 x 12 pixels)."""
    def pixel(x, y):
        if x in (0, 39) or y in (0, 11):
            return tuple(colour) + (255,)
        return (255, 255, 255, 190)
    return 40, 12, pixel

for name, colour in {"googlelogo": (66, 133, 244), "tiloralogo": (40, 170, 60)}.items():
    w, h, pixel = logo(colour)
    png(name + ".png", w, h, pixel)
