#!/usr/bin/env python3
"""Draws Wexlin's pictures pixel by pixel and writes them as XPM text.

Run it from anywhere: it rewrites the XPM files beside itself, plus the main icon as
wexlin.png (for the desktop's icon theme) and wexlin.ico (for the Windows program file).
With --check it writes nothing and fails when a committed file differs from what it draws.

Button glyphs are true colour on pure white: the button takes the lower-left pixel's colour
as transparent, so that pixel must stay white. Menu images and the main icon carry a
one-bit mask instead ("None" in XPM).
"""

import math
import os
import struct
import sys
import zlib

WHITE = (255, 255, 255)
NONE = None


class Canvas:
    def __init__(self, size, background):
        self.size = size
        self.pixels = [[background] * size for _ in range(size)]

    def set(self, x, y, colour):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.pixels[y][x] = colour

    def get(self, x, y):
        return self.pixels[y][x]

    def rect(self, left, top, right, bottom, colour):
        for y in range(top, bottom + 1):
            for x in range(left, right + 1):
                self.set(x, y, colour)

    def frame(self, left, top, right, bottom, colour):
        for x in range(left, right + 1):
            self.set(x, top, colour)
            self.set(x, bottom, colour)
        for y in range(top, bottom + 1):
            self.set(left, y, colour)
            self.set(right, y, colour)

    def polygon(self, points, colour):
        """Fills every pixel whose centre lies inside the polygon."""
        for y in range(self.size):
            for x in range(self.size):
                if inside(points, x + 0.5, y + 0.5):
                    self.set(x, y, colour)

    def line(self, x0, y0, x1, y1, colour):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, colour)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def outline(self, points, colour):
        for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
            self.line(round(x0), round(y0), round(x1), round(y1), colour)


def inside(points, px, py):
    result = False
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        if (y0 > py) != (y1 > py):
            if px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
                result = not result
    return result


# --- button glyphs: 16 x 16, true colour on white --------------------------------------------

def draw_create():
    body, outline, label, shutter = (90, 90, 198), (49, 49, 148), (247, 247, 255), (198, 206, 198)
    c = Canvas(16, WHITE)
    # Back to front, each disk 2 pixels down and left of the one behind it.
    for left, top in ((4, 0), (2, 2), (0, 4)):
        right, bottom = left + 10, top + 10
        c.rect(left, top, right, bottom, body)
        c.frame(left, top, right, bottom, outline)
        c.rect(left + 2, top + 1, left + 8, top + 4, label)
        c.set(left + 3, top + 2, (165, 165, 206))
        c.rect(left + 4, top + 2, left + 6, top + 2, (165, 165, 206))
        c.rect(left + 3, top + 7, left + 7, bottom - 1, shutter)
        c.rect(left + 5, top + 8, left + 6, bottom - 1, outline)
    return c


def draw_abort():
    red, shadow = (245, 46, 20), (130, 104, 101)
    c = Canvas(16, WHITE)
    cx = cy = 7.0
    outer, inner = 6.5, 4.1

    def in_sign(px, py):
        d = math.hypot(px - cx, py - cy)
        if d > outer:
            return False
        if d >= inner:
            return True
        return abs((px - cx) - (py - cy)) <= 1.3

    for y in range(16):
        for x in range(16):
            px, py = x + 0.5, y + 0.5
            if in_sign(px, py):
                c.set(x, y, red)
            elif math.hypot(px - cx, py - cy) > outer and in_sign(px - 1.0, py - 1.0):
                c.set(x, y, shadow)
    return c


def draw_about():
    light, deep, letter = (174, 197, 227), (53, 125, 189), (255, 255, 255)
    c = Canvas(16, WHITE)
    cx = cy = 8.0
    radius = 7.0
    hx, hy = 5.5, 5.5  # the highlight sits up and to the left
    reach = math.hypot(cx - hx, cy - hy) + radius - 1.0
    for y in range(16):
        for x in range(16):
            px, py = x + 0.5, y + 0.5
            d = math.hypot(px - cx, py - cy)
            if d > radius:
                continue
            if d > radius - 1.0:
                c.set(x, y, deep)
                continue
            t = min(1.0, max(0.0, (math.hypot(px - hx, py - hy) - 0.75) / reach))
            c.set(x, y, tuple(round(a + (b - a) * t) for a, b in zip(light, deep)))
    c.rect(7, 3, 8, 4, letter)
    c.rect(6, 6, 8, 6, letter)
    c.rect(7, 7, 8, 11, letter)
    c.rect(6, 12, 9, 12, letter)
    return c


def draw_browse():
    colours = {".": WHITE, "L": (247, 222, 115), "D": (214, 173, 41), "g": (16, 140, 8),
               "E": (132, 99, 0)}
    rows = ["......gggg......",
            "....gggggggg....",
            "...ggg....ggg...",
            "...gg......gg...",
            "EEEgg.....ggggg.",
            "EDDEg......ggg..",
            "EDDDEEEEEEE.g...",
            "EDDDDDDDDDDE....",
            "EDDDEEEEEEEEEEEE",
            "EDDELLLLLLLLLLE.",
            "EDDELLLLLLLLLLE.",
            "EDELLLLLLLLLLE..",
            "EDELLLLLLLLLLE..",
            "EELLLLLLLLLLE...",
            "EEEEEEEEEEEEE...",
            "................"]
    return from_rows(rows, colours)


def from_rows(rows, colours):
    c = Canvas(len(rows), None)
    for y, row in enumerate(rows):
        for x, code in enumerate(row):
            c.set(x, y, colours[code])
    return c


# --- menu images: 16 x 16 with a one-bit mask ------------------------------------------------

def draw_menu_add():
    dark, mid, light = (41, 132, 33), (82, 181, 57), (140, 222, 148)
    c = Canvas(16, NONE)

    def in_plus(x, y):
        return (6 <= x <= 9 and 1 <= y <= 14) or (6 <= y <= 9 and 1 <= x <= 14)

    for y in range(16):
        for x in range(16):
            if not in_plus(x, y):
                continue
            edge = not all(in_plus(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            if edge:
                c.set(x, y, dark)
            elif (x == 7 and not 7 <= y <= 8) or (y == 7 and not 7 <= x <= 8) or (x, y) == (7, 7):
                c.set(x, y, light)
            else:
                c.set(x, y, mid)
    return c


def bezier(p0, p1, p2, t):
    return tuple((1 - t) ** 2 * a + 2 * (1 - t) * t * b + t * t * c for a, b, c in zip(p0, p1, p2))


def draw_menu_delete():
    shade, red = (222, 49, 0), (247, 49, 0)
    c = Canvas(16, NONE)
    # Two brush strokes, each swelling in its middle; the lower legs bend outwards.
    strokes = [((4.0, 1.5), (8.0, 7.0), (14.5, 14.5)), ((11.5, 1.5), (8.0, 7.0), (1.5, 14.5))]
    samples = 200
    for stroke in strokes:
        for y in range(16):
            for x in range(16):
                px, py = x + 0.5, y + 0.5
                best = None
                for i in range(samples + 1):
                    t = i / samples
                    bx, by = bezier(*stroke, t)
                    d = math.hypot(px - bx, py - by)
                    width = 0.6 + 0.7 * math.sin(math.pi * min(1.0, t * 1.15))
                    if d <= width and (best is None or d - width < best[0]):
                        best = (d - width, bx, by)
                if best is None:
                    continue
                # The side facing the lower right lies in the brush's shadow.
                below = (px - best[1]) + (py - best[2]) > 0.45
                if c.get(x, y) != red:
                    c.set(x, y, shade if below else red)
    return c


def draw_menu_clear():
    top, side, band = (181, 198, 231), (132, 132, 181), (206, 206, 231)
    edge = (74, 74, 132)
    c = Canvas(16, NONE)
    # The block's long axis runs along x - y, its width along x + y; seen from above, its
    # sides hang straight down below the top face.
    thickness = 3

    def on_top(x, y):
        return 8 <= x + y <= 14 and -8 <= x - y <= 8

    shape = {}
    for y in range(16):
        for x in range(16):
            if on_top(x, y):
                shape[(x, y)] = band if x - y <= -5 else top
                continue
            for k in range(1, thickness + 1):
                if on_top(x, y - k):
                    front_end = x - (y - k) <= -6
                    shape[(x, y)] = band if front_end else side
                    break
    for (x, y), colour in shape.items():
        boundary = any((x + dx, y + dy) not in shape for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
        c.set(x, y, edge if boundary else colour)
    return c


# --- main icon: 32 x 32, the standard 16 colours, with a mask --------------------------------

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, NAVY, SILVER, GREY = PALETTE[0], PALETTE[1], PALETTE[4], PALETTE[7], PALETTE[8]
RED, BLUE, ICON_WHITE, YELLOW = PALETTE[9], PALETTE[12], PALETTE[15], PALETTE[11]


def draw_main_icon():
    c = Canvas(32, NONE)
    left_page = [(2, 12), (6, 9.5), (10, 9), (15, 11), (17, 26), (12, 24.5), (7, 24.5), (4, 26)]
    right_page = [(15, 11), (19, 8), (24, 7.5), (28, 8), (30, 22), (25, 22), (21, 23.5), (17, 26)]
    # The cover shows below the pages: blue along the lower left side.
    cover = [(1, 13), (2, 12), (4, 26), (7, 24.5), (12, 24.5), (17, 26), (17, 28), (12, 26.5),
             (7, 26.5), (3, 28.5), (0.5, 27)]
    c.polygon(cover, BLUE)
    c.outline(cover, NAVY)
    back_cover = [(17, 26), (21, 23.5), (25, 22), (30, 22), (30.5, 23.5), (25, 24),
                  (21, 25.5), (17, 28)]
    c.polygon(back_cover, GREY)
    c.outline(back_cover, BLACK)
    c.polygon(left_page, ICON_WHITE)
    c.polygon(right_page, ICON_WHITE)
    # Shading towards the fold and lines of text.
    for y in range(32):
        for x in range(32):
            if c.get(x, y) != ICON_WHITE:
                continue
            fold_x = 15 + (y - 11) * 2 / 15
            if abs(x + 0.5 - fold_x) < 2.2:
                c.set(x, y, SILVER)
    for row in range(13, 24, 2):
        for x in range(4, 14):
            if c.get(x, row) == ICON_WHITE and (x + row) % 7 != 0:
                c.set(x, row, SILVER)
        for x in range(19, 28):
            if c.get(x, row) == ICON_WHITE and (x + row) % 6 != 0:
                c.set(x, row, SILVER)
    c.outline(left_page, BLACK)
    c.outline(right_page, BLACK)
    # The bookmark ribbon down the fold, hanging out at the bottom right.
    for y in range(12, 27):
        fold_x = 15 + (y - 11) * 2 / 15
        c.set(round(fold_x), y, RED)
    ribbon_tail = [(16, 26), (17, 27), (18, 28), (18, 29), (19, 30), (20, 31)]
    for x, y in ribbon_tail:
        c.set(x, y, RED)
        c.set(x + 1, y, RED)
    c.set(19, 31, MAROON)
    c.set(17, 28, MAROON)
    # The lightning bolt from the upper right corner onto the right-hand page.
    bolt_rows = {0: (28, 31), 1: (27, 30), 2: (26, 29), 3: (25, 28), 4: (24, 27), 5: (23, 26),
                 6: (22, 29), 7: (25, 28), 8: (24, 27), 9: (24, 26), 10: (23, 25), 11: (22, 24),
                 12: (22, 23), 13: (21, 22), 14: (21, 21), 15: (20, 20)}
    for y, (first, last) in bolt_rows.items():
        for x in range(first, last + 1):
            c.set(x, y, RED)
        c.set(last, y, MAROON if y not in (6, 14, 15) else RED)
    return c


# --- output ----------------------------------------------------------------------------------

XPM_CHARS = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@$%&*=-;:>,<'!~^/()[]{}|"


def xpm_text(name, canvas):
    colours = []
    for row in canvas.pixels:
        for colour in row:
            if colour not in colours:
                colours.append(colour)
    # Transparency and white come first so that the table reads well.
    colours.sort(key=lambda col: (col is not None, col != WHITE and col != ICON_WHITE,
                                  col if col is not None else ()))
    width = 1 if len(colours) <= len(XPM_CHARS) else 2
    codes = {}
    for i, colour in enumerate(colours):
        if width == 1:
            codes[colour] = XPM_CHARS[i]
        else:
            codes[colour] = XPM_CHARS[i // len(XPM_CHARS)] + XPM_CHARS[i % len(XPM_CHARS)]
    lines = ["/* XPM */", f"static const char *{name}[] = {{",
             f'"{canvas.size} {canvas.size} {len(colours)} {width}",']
    for colour in colours:
        value = "None" if colour is None else "#%02X%02X%02X" % colour
        lines.append(f'"{codes[colour]} c {value}",')
    rows = ['"' + "".join(codes[p] for p in row) + '"' for row in canvas.pixels]
    lines.append(",\n".join(rows))
    lines.append("};")
    return ("\n".join(lines) + "\n").encode("ascii")


def png_bytes(canvas):
    raw = b""
    for row in canvas.pixels:
        raw += b"\x00"
        for colour in row:
            raw += bytes((0, 0, 0, 0)) if colour is None else bytes(colour + (255,))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", canvas.size, canvas.size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico_bytes(canvas):
    """One 32 x 32 image with 4 bits per pixel from the standard palette and an AND mask."""
    size = canvas.size
    xor_rows, and_rows = [], []
    for row in reversed(canvas.pixels):
        indices = [0 if p is None else PALETTE.index(p) for p in row]
        xor_rows.append(bytes((indices[i] << 4) | indices[i + 1] for i in range(0, size, 2)))
        bits = 0
        for p in row:
            bits = (bits << 1) | (1 if p is None else 0)
        and_rows.append(bits.to_bytes(size // 8, "big").ljust(4 * ((size + 31) // 32), b"\x00"))
    image = (struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0,
                         len(b"".join(xor_rows)) + len(b"".join(and_rows)), 0, 0, 16, 0)
             + b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
             + b"".join(xor_rows) + b"".join(and_rows))
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4,
                                                           len(image), 6 + 16)
    return directory + image


def outputs():
    pictures = [("create", draw_create()), ("abort", draw_abort()), ("about", draw_about()),
                ("browse", draw_browse()), ("menu-add", draw_menu_add()),
                ("menu-delete", draw_menu_delete()), ("menu-clear", draw_menu_clear())]
    icon = draw_main_icon()
    files = {f"{name}.xpm": xpm_text(name.replace("-", "_") + "_xpm", canvas)
             for name, canvas in pictures}
    files["wexlin.xpm"] = xpm_text("wexlin_xpm", icon)
    files["wexlin.png"] = png_bytes(icon)
    files["wexlin.ico"] = ico_bytes(icon)
    return files


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    check = "--check" in sys.argv[1:]
    stale = []
    for name, data in outputs().items():
        path = os.path.join(folder, name)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except OSError:
                stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("differs from its drawing: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
