#!/usr/bin/env python3
# Draws the About window's pictures (Vevuvez/Resources/About/*.png): the program's icon, the
# country-of-origin mark and the maker's mark, from shapes, with Python's standard library only.
# Usage: tools/make-about-pictures.py [folder]
import math
import os
import struct
import sys
import zlib

SAMPLES = 4  # per axis, for smooth edges


def png(path, width, height, pixels):
    rows = b"".join(b"\0" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        out.write(chunk(b"IEND", b""))


def draw(width, height, colour_at):
    """colour_at(x, y) in 0..1 units gives (r, g, b, a) floats or None; averaged over samples."""
    pixels = []
    for py in range(height):
        for px in range(width):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / width, (py + (sy + 0.5) / SAMPLES) / height)
                    if c:
                        r, g, b, a = r + c[0] * c[3], g + c[1] * c[3], b + c[2] * c[3], a + c[3]
            n = SAMPLES * SAMPLES
            if a > 0:
                pixels += [round(255 * r / a), round(255 * g / a), round(255 * b / a), round(255 * a / n)]
            else:
                pixels += [0, 0, 0, 0]
    return pixels


def in_rounded(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and left <= x <= right and top <= y <= bottom


def in_polygon(x, y, points):
    inside = False
    for i in range(len(points)):
        (x1, y1), (x2, y2) = points[i], points[i - 1]
        if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
            inside = not inside
    return inside


def icon(x, y):
    if not in_rounded(x, y, 0.04, 0.04, 0.96, 0.96, 0.22):
        return None
    t = (x + y) / 2
    background = (0.10 + 0.05 * t, 0.55 - 0.25 * t, 0.65 + 0.2 * t, 1)
    left_page = [(0.20, 0.34), (0.49, 0.40), (0.49, 0.78), (0.20, 0.72)]
    right_page = [(0.51, 0.40), (0.80, 0.34), (0.80, 0.72), (0.51, 0.78)]
    if in_polygon(x, y, left_page) or in_polygon(x, y, right_page):
        # Three lines of text on each page, sloping with it.
        rise = 0.06 * abs(x - 0.5) / 0.3
        for line in (0.50, 0.57, 0.64):
            if 0.05 < abs(x - 0.5) < 0.25 and abs(y - (line - rise)) < 0.008:
                return (0.75, 0.85, 0.90, 1)
        return (1, 1, 1, 1)
    # A star above the book.
    angle = math.atan2(y - 0.22, x - 0.5)
    distance = math.hypot(x - 0.5, y - 0.22)
    spike = 0.055 + 0.045 * (0.5 + 0.5 * math.cos(5 * (angle + math.pi / 2)))
    if distance < spike:
        return (1, 0.82, 0.30, 1)
    return background


def origin(x, y):
    # A tall badge: a navy shield with a white-edged red cross, on 62 x 90.
    if not in_rounded(x, y, 0.06, 0.04, 0.94, 0.70, 0.12) and not in_polygon(x, y, [(0.06, 0.60), (0.94, 0.60),
                                                                                     (0.5, 0.96)]):
        return None
    cross_x, cross_y = 0.5, 0.40
    if abs(x - cross_x) < 0.07 or abs(y - cross_y) < 0.05:
        return (0.78, 0.10, 0.18, 1)
    if abs(x - cross_x) < 0.12 or abs(y - cross_y) < 0.09:
        return (1, 1, 1, 1)
    return (0.05, 0.16, 0.40, 1)


def maker(x, y):
    d = math.hypot(x - 0.5, y - 0.5)
    if 0.30 < d < 0.44:
        return (0.16, 0.50, 0.62, 1)  # a mid tone, read on light and dark backdrops
    if math.hypot(x - 0.64, y - 0.36) < 0.09:
        return (0.95, 0.55, 0.15, 1)
    return None


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "Vevuvez",
                                                                  "Resources", "About")
    os.makedirs(folder, exist_ok=True)
    for name, (w, h), shape in (("AppIcon", (192, 192), icon), ("MadeInBritain", (124, 180), origin),
                                ("OstrinLogo", (180, 180), maker)):
        png(os.path.join(folder, name + ".png"), w, h, draw(w, h, shape))


main()
