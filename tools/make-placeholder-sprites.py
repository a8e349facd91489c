#!/usr/bin/env python3
"""Draws the web mascot's placeholder pictures until the real artwork arrives.

Writes, under VevuvezWebServer/Resources/:
  Mascot/parts/<sprite>.png  every sprite of the sprite-size table, at its natural size
  Mascot/props/<pose>-<n>.png  the props the scenes send, at their scene size
  Mascot/<pose>.png  a still of each pose at rest, put together from those sprites
  Ratings/{loved,okay,notForMe}.png  the rating faces

Sizes, scenes and props are read from VevuvezWebServer/Mascot/WibbetScene.cpp, so the pictures
always match what the server sends. Standard library only; the output is committed.
"""

import math
import os
import re
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCENES = os.path.join(ROOT, "VevuvezWebServer", "Mascot", "WibbetScene.cpp")
OUT = os.path.join(ROOT, "VevuvezWebServer", "Resources")

# --- PNG --------------------------------------------------------------------------------------


def write_png(path, width, height, pixels):
    """pixels: bytearray of width*height*4 straight RGBA."""
    rows = bytearray()
    stride = width * 4
    for y in range(height):
        rows.append(0)
        rows += pixels[y * stride:(y + 1) * stride]

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


# --- Drawing with signed distances (one sample a pixel, edges smoothed over one pixel) ---------


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.px = bytearray(width * height * 4)

    def blend(self, x, y, rgb, alpha):
        if alpha <= 0:
            return
        i = (y * self.width + x) * 4
        da = self.px[i + 3] / 255.0
        oa = alpha + da * (1 - alpha)
        for c in range(3):
            dc = self.px[i + c] / 255.0
            sc = rgb[c] / 255.0
            v = (sc * alpha + dc * da * (1 - alpha)) / oa if oa > 0 else 0
            self.px[i + c] = int(round(v * 255))
        self.px[i + 3] = int(round(oa * 255))

    def fill(self, distance, box, rgb, opacity=1.0):
        x0, y0, x1, y1 = box
        x0, y0 = max(0, int(math.floor(x0)) - 1), max(0, int(math.floor(y0)) - 1)
        x1, y1 = min(self.width, int(math.ceil(x1)) + 1), min(self.height, int(math.ceil(y1)) + 1)
        for y in range(y0, y1):
            for x in range(x0, x1):
                d = distance(x + 0.5, y + 0.5)
                cover = min(1.0, max(0.0, 0.5 - d))
                if cover > 0:
                    self.blend(x, y, rgb, cover * opacity)

    # Shapes ------------------------------------------------------------------------------------

    def ellipse(self, cx, cy, rx, ry, rgb, opacity=1.0):
        rx, ry = max(rx, 0.5), max(ry, 0.5)
        m = min(rx, ry)

        def d(x, y):
            return (math.hypot((x - cx) / rx, (y - cy) / ry) - 1) * m

        self.fill(d, (cx - rx, cy - ry, cx + rx, cy + ry), rgb, opacity)

    def rect(self, x0, y0, x1, y1, radius, rgb, opacity=1.0):
        cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
        hx, hy = (x1 - x0) / 2, (y1 - y0) / 2
        r = min(radius, hx, hy)

        def d(x, y):
            qx, qy = abs(x - cx) - hx + r, abs(y - cy) - hy + r
            return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r

        self.fill(d, (x0, y0, x1, y1), rgb, opacity)

    def line(self, points, width, rgb, opacity=1.0):
        half = width / 2

        def d(x, y):
            best = 1e9
            for (ax, ay), (bx, by) in zip(points, points[1:]):
                vx, vy = bx - ax, by - ay
                t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy or 1)))
                best = min(best, math.hypot(x - ax - t * vx, y - ay - t * vy))
            return best - half

        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.fill(d, (min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half), rgb, opacity)

    def polygon(self, points, rgb, opacity=1.0):
        def inside(x, y):
            hit = False
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                    hit = not hit
            return hit

        def d(x, y):
            best = 1e9
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                vx, vy = bx - ax, by - ay
                t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy or 1)))
                best = min(best, math.hypot(x - ax - t * vx, y - ay - t * vy))
            return -best if inside(x, y) else best

        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.fill(d, (min(xs), min(ys), max(xs), max(ys)), rgb, opacity)


# --- The figure's colours and the sprites ------------------------------------------------------

FEATHER = (108, 123, 217)
FEATHER_DARK = (79, 93, 191)
BELLY = (201, 207, 245)
BEAK = (242, 160, 61)
INK = (30, 30, 42)
WHITE = (255, 255, 255)
BOOK_COLOURS = {"Red": (214, 69, 69), "Green": (42, 157, 92), "Purp": (142, 84, 200), "Bl": (58, 116, 216),
                "DBl": (34, 58, 120)}


def draw_eyes(c, w, h, closed):
    for ex in (0.36, 0.64):
        if closed:
            c.line([(w * (ex - 0.09), h * 0.42), (w * ex, h * 0.46), (w * (ex + 0.09), h * 0.42)], max(2, w * 0.025),
                   INK)
        else:
            c.ellipse(w * ex, h * 0.42, w * 0.1, h * 0.11, WHITE)
            c.ellipse(w * ex, h * 0.44, w * 0.045, h * 0.05, INK)


def draw_head(c, w, h, name):
    c.ellipse(w / 2, h / 2, w * 0.48, h * 0.48, FEATHER)
    c.ellipse(w / 2, h * 0.58, w * 0.34, h * 0.3, BELLY)
    draw_eyes(c, w, h, "Closed" in name and "Eyes" in name)
    c.polygon([(w * 0.44, h * 0.55), (w * 0.56, h * 0.55), (w * 0.5, h * 0.66)], BEAK)
    if "glasses" in name:
        for ex in (0.36, 0.64):
            c.line([(w * (ex - 0.12), h * 0.42), (w * (ex + 0.12), h * 0.42)], 2, INK)
            c.ellipse(w * ex, h * 0.42, w * 0.13, h * 0.13, INK, 0.35)
    if "bow" in name:
        c.polygon([(w * 0.5, h * 0.86), (w * 0.36, h * 0.78), (w * 0.36, h * 0.94)], BOOK_COLOURS["Red"])
        c.polygon([(w * 0.5, h * 0.86), (w * 0.64, h * 0.78), (w * 0.64, h * 0.94)], BOOK_COLOURS["Red"])


def draw_book(c, w, h, colour, open_book=False):
    if open_book:
        c.polygon([(0, h * 0.2), (w / 2, h * 0.35), (w / 2, h), (0, h * 0.85)], WHITE)
        c.polygon([(w, h * 0.2), (w / 2, h * 0.35), (w / 2, h), (w, h * 0.85)], (236, 236, 242))
        c.line([(1, h * 0.2), (w / 2, h * 0.35), (w - 1, h * 0.2)], 2, colour)
        return
    c.rect(1, 1, w - 1, h - 1, min(w, h) * 0.08, colour)
    c.rect(w * 0.08, 1, w * 0.14, h - 1, 0, INK, 0.25)
    c.rect(w * 0.25, h * 0.3, w * 0.85, h * 0.42, 2, WHITE, 0.8)


def draw_sprite(name, w, h):
    c = Canvas(w, h)
    lower = name.lower()
    if lower.startswith("head"):
        draw_head(c, w, h, name)
    elif lower == "body":
        c.ellipse(w / 2, h / 2, w * 0.48, h * 0.48, FEATHER)
        c.ellipse(w / 2, h * 0.58, w * 0.32, h * 0.36, BELLY)
    elif lower.startswith("wing"):
        c.ellipse(w / 2, h / 2, w * 0.48, h * 0.46, FEATHER_DARK)
        c.ellipse(w * 0.42, h * 0.45, w * 0.3, h * 0.26, FEATHER, 0.7)
    elif lower == "tail":
        c.polygon([(w * 0.85, h * 0.05), (w * 0.05, h * 0.6), (w * 0.4, h * 0.95), (w * 0.95, h * 0.35)],
                  FEATHER_DARK)
    elif lower.startswith("leg"):
        c.rect(w * 0.4, 0, w * 0.6, h * 0.8, w * 0.1, BEAK)
        c.ellipse(w / 2, h * 0.86, w * 0.45, h * 0.12, BEAK)
    elif "arm" in lower:
        c.ellipse(w / 2, h / 2, w * 0.46, h * 0.46, FEATHER_DARK)
        if "magnifier" in lower:
            c.ellipse(w * 0.7, h * 0.3, w * 0.2, h * 0.2, INK)
            c.ellipse(w * 0.7, h * 0.3, w * 0.16, h * 0.16, (200, 230, 255))
        if "scanner" in lower:
            c.rect(w * 0.55, h * 0.15, w * 0.95, h * 0.4, 6, (70, 70, 80))
    elif "book" in lower:
        colour = (214, 120, 69)
        for suffix in ("DBl", "Bl", "Red", "Green", "Purp"):  # DBl before Bl
            if name.endswith(suffix):
                colour = BOOK_COLOURS[suffix]
                break
        if "myths" in lower:
            colour = BOOK_COLOURS["Purp"]
        elif "history" in lower:
            colour = (160, 110, 60)
        elif "sci-fi" in lower:
            colour = BOOK_COLOURS["Green"]
        elif "adventures" in lower or "treasure" in lower:
            colour = BOOK_COLOURS["Red"]
        elif name.startswith("ClosedBook"):
            colour = BOOK_COLOURS["Bl"] if name.endswith("1") else BOOK_COLOURS["Green"]
        draw_book(c, w, h, colour, open_book="Open" in name)
    elif lower == "desk":
        c.rect(0, h * 0.1, w, h, 12, (150, 100, 60))
        c.rect(0, h * 0.1, w, h * 0.28, 12, (181, 128, 82))
    elif lower == "scanner":
        c.rect(2, h * 0.2, w - 2, h * 0.8, 14, (70, 70, 80))
        c.line([(w * 0.15, h * 0.5), (w * 0.85, h * 0.5)], 3, (230, 60, 60))
    elif lower == "barcode":
        c.rect(0, 0, w, h, 4, WHITE)
        x = w * 0.1
        step = 0
        while x < w * 0.9:
            bar = (1 + step % 3) * w * 0.02
            c.rect(x, h * 0.12, x + bar, h * 0.88, 0, INK)
            x += bar + w * 0.03
            step += 1
    elif lower == "check":
        c.line([(w * 0.12, h * 0.5), (w * 0.4, h * 0.85), (w * 0.9, h * 0.12)], h * 0.18, (42, 157, 92))
    elif lower == "bubble":
        c.rect(2, 2, w - 2, h * 0.8, 18, (220, 222, 232))
        c.rect(5, 5, w - 5, h * 0.8 - 3, 16, WHITE)
        c.polygon([(w * 0.2, h * 0.78), (w * 0.35, h * 0.78), (w * 0.15, h * 0.98)], WHITE)
    elif lower == "compass":
        c.ellipse(w / 2, h / 2, w * 0.48, w * 0.48, (210, 170, 60))
        c.ellipse(w / 2, h / 2, w * 0.38, w * 0.38, WHITE)
        c.polygon([(w / 2, h / 2 - w * 0.32), (w / 2 + w * 0.08, h / 2), (w / 2 - w * 0.08, h / 2)], (214, 69, 69))
    elif lower == "spyglass":
        c.line([(w * 0.2, h * 0.85), (w * 0.8, h * 0.15)], w * 0.22, (150, 100, 60))
        c.ellipse(w * 0.8, h * 0.15, w * 0.14, w * 0.14, (200, 230, 255))
    elif lower == "glasses":
        for ex in (0.28, 0.72):
            c.ellipse(w * ex, h / 2, w * 0.2, h * 0.4, INK)
            c.ellipse(w * ex, h / 2, w * 0.16, h * 0.32, (200, 230, 255))
        c.line([(w * 0.44, h / 2), (w * 0.56, h / 2)], 3, INK)
    elif lower == "bow-tie":
        c.polygon([(w / 2, h / 2), (2, 2), (2, h - 2)], BOOK_COLOURS["Red"])
        c.polygon([(w / 2, h / 2), (w - 2, 2), (w - 2, h - 2)], BOOK_COLOURS["Red"])
        c.ellipse(w / 2, h / 2, w * 0.1, h * 0.2, (170, 40, 40))
    elif lower == "arrow-in":
        draw_arrow(c, w, h, (58, 116, 216))
    else:
        c.ellipse(w / 2, h / 2, w * 0.45, h * 0.45, FEATHER)
    return c


def draw_sparkle(c, w, h, rgb):
    cx, cy, r = w / 2, h / 2, min(w, h) / 2
    points = []
    for i in range(8):
        a = math.pi / 4 * i - math.pi / 2
        rad = r if i % 2 == 0 else r * 0.32
        points.append((cx + rad * math.cos(a), cy + rad * math.sin(a)))
    c.polygon(points, rgb)


def draw_arrow(c, w, h, rgb):
    c.rect(w * 0.35, h * 0.38, w * 0.98, h * 0.62, 3, rgb)
    c.polygon([(w * 0.02, h * 0.5), (w * 0.42, h * 0.05), (w * 0.42, h * 0.95)], rgb)


def draw_prop(kind, w, h):
    c = Canvas(w, h)
    if kind.startswith("sparkle"):
        draw_sparkle(c, w, h, (240, 110, 170) if kind.endswith(":pink") else (250, 200, 60))
    elif kind.startswith("arrow"):
        draw_arrow(c, w, h, (58, 116, 216))
    else:
        c.ellipse(w / 2, h / 2, w * 0.45, h * 0.45, (250, 200, 60))
    return c


def draw_face(kind, size=64):
    c = Canvas(size, size)
    s = size
    colour = {"loved": (250, 190, 60), "okay": (240, 210, 120), "notForMe": (170, 180, 200)}[kind]
    c.ellipse(s / 2, s / 2, s * 0.47, s * 0.47, colour)
    for ex in (0.36, 0.64):
        c.ellipse(s * ex, s * 0.4, s * 0.06, s * 0.08, INK)
    if kind == "loved":
        c.line([(s * 0.28, s * 0.6), (s * 0.5, s * 0.76), (s * 0.72, s * 0.6)], s * 0.07, INK)
    elif kind == "okay":
        c.line([(s * 0.32, s * 0.66), (s * 0.68, s * 0.66)], s * 0.07, INK)
    else:
        c.line([(s * 0.3, s * 0.74), (s * 0.5, s * 0.62), (s * 0.7, s * 0.74)], s * 0.07, INK)
    return c


# --- Reading the scene data -------------------------------------------------------------------

NUM = r"(-?[\d.]+)"


def read_scenes(source):
    sizes = {}
    table = source[source.index("wibbetSpriteSizes() {"):]
    for name, w, h in re.findall(r'\{"([^"]+)", \{(\d+), (\d+)\}\}', table[:table.index("return sizes;")]):
        sizes[name] = (int(w), int(h))

    scenes = {}
    for pose, body in re.findall(r"WibbetScene WibbetScene::(\w+)\(\) \{(.*?)\n\}", source, re.S):
        width = float(re.search(r"s\.width = " + NUM, body).group(1))
        height = float(re.search(r"s\.height = " + NUM, body).group(1))
        confetti = "s.confetti = true" in body
        parts = []
        for m in re.finditer(r'part\("([^"]+)", \{%s, %s\}, \{%s, %s\}, %s, %s, (false|flipped), (-?\d+),'
                             % (NUM, NUM, NUM, NUM, NUM, NUM), body):
            g = m.groups()
            parts.append({"sprite": g[0], "pivot": (float(g[1]), float(g[2])), "at": (float(g[3]), float(g[4])),
                          "rotation": float(g[5]), "scale": float(g[6]), "flip": g[7] == "flipped", "z": int(g[8])})
        props = []
        for m in re.finditer(r'prop\("([^"]+)", \{%s, %s\}, \{%s, %s\}, %s, (-?\d+),' % (NUM, NUM, NUM, NUM, NUM),
                             body):
            g = m.groups()
            props.append({"kind": g[0], "at": (float(g[1]), float(g[2])), "size": (float(g[3]), float(g[4])),
                          "rotation": float(g[5]), "z": int(g[6])})
        scenes[pose] = {"width": width, "height": height, "confetti": confetti, "parts": parts, "props": props}
    return sizes, scenes


# --- A pose at rest ---------------------------------------------------------------------------


def place(target, sprite, at, pivot, rotation, sx, sy):
    """Draws the sprite so that its pivot lands on `at`, turned and scaled about it."""
    a = math.radians(rotation)
    cos, sin = math.cos(a), math.sin(a)
    corners = []
    for qx, qy in ((0, 0), (sprite.width, 0), (0, sprite.height), (sprite.width, sprite.height)):
        dx, dy = (qx - pivot[0]) * sx, (qy - pivot[1]) * sy
        corners.append((at[0] + dx * cos - dy * sin, at[1] + dx * sin + dy * cos))
    x0 = max(0, int(min(p[0] for p in corners)))
    x1 = min(target.width, int(math.ceil(max(p[0] for p in corners))))
    y0 = max(0, int(min(p[1] for p in corners)))
    y1 = min(target.height, int(math.ceil(max(p[1] for p in corners))))
    src = sprite.px
    sw = sprite.width
    offsets = (0.25, 0.75)  # four samples a pixel smooth the turned edges
    for y in range(y0, y1):
        for x in range(x0, x1):
            r = g = b = a = 0.0
            for oy in offsets:
                for ox in offsets:
                    px, py = x + ox - at[0], y + oy - at[1]
                    ix = int(math.floor((px * cos + py * sin) / sx + pivot[0]))
                    iy = int(math.floor((-px * sin + py * cos) / sy + pivot[1]))
                    if 0 <= ix < sw and 0 <= iy < sprite.height:
                        i = (iy * sw + ix) * 4
                        alpha = src[i + 3] / 255.0
                        r += src[i] * alpha
                        g += src[i + 1] * alpha
                        b += src[i + 2] * alpha
                        a += alpha
            if a > 0:
                target.blend(x, y, (r / a, g / a, b / a), a / 4)


def draw_still(pose, scene, sprites, props):
    c = Canvas(int(scene["width"]), int(scene["height"]))
    pieces = []
    for p in scene["parts"]:
        if p["sprite"] in sprites:
            sx = p["scale"] * (-1 if p["flip"] else 1)
            pieces.append((p["z"], sprites[p["sprite"]], p["at"], p["pivot"], p["rotation"], sx, p["scale"]))
    for i, p in enumerate(scene["props"]):
        name = "%s-%d" % (pose, i)
        if name in props:
            w, h = p["size"]
            centre = (p["at"][0] + w / 2, p["at"][1] + h / 2)
            pieces.append((p["z"], props[name], centre, (w / 2, h / 2), p["rotation"], 1, 1))
    for piece in sorted(pieces, key=lambda q: q[0]):  # stable: parts before props of equal z
        place(c, *piece[1:])
    return c


def main():
    with open(SCENES, encoding="utf-8") as f:
        sizes, scenes = read_scenes(f.read())
    if len(sizes) != 54 or sorted(scenes) != ["celebrate", "checkin", "checkout", "reading", "search"]:
        sys.exit("could not read the sprite table and the five scenes from " + SCENES)

    sprites = {}
    for name, (w, h) in sorted(sizes.items()):
        sprites[name] = draw_sprite(name, w, h)
        write_png(os.path.join(OUT, "Mascot", "parts", name + ".png"), w, h, sprites[name].px)

    props = {}
    for pose, scene in sorted(scenes.items()):
        for i, p in enumerate(scene["props"]):
            if scene["confetti"] and p["kind"] == "confetti":
                continue  # never sent; the page draws confetti itself
            name = "%s-%d" % (pose, i)
            w, h = int(p["size"][0]), int(p["size"][1])
            props[name] = draw_prop(p["kind"], w, h)
            write_png(os.path.join(OUT, "Mascot", "props", name + ".png"), w, h, props[name].px)

    for pose, scene in sorted(scenes.items()):
        still = draw_still(pose, scene, sprites, props)
        write_png(os.path.join(OUT, "Mascot", pose + ".png"), still.width, still.height, still.px)

    for face in ("loved", "okay", "notForMe"):
        c = draw_face(face)
        write_png(os.path.join(OUT, "Ratings", face + ".png"), c.width, c.height, c.px)


if __name__ == "__main__":
    main()
