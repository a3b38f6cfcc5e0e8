#!/usr/bin/env python3
"""Draws Wexlin's pictures and writes them beside itself.

Run it from anywhere: it rewrites the XPM files of the button glyphs and menu images, and the
main icon in every form it is shipped in: wexlin.xpm (the window's), wexlin.ico (the Windows
program file's: 32 x 32 in 16 colours, and smooth at 16, 48, 64 and 256), wexlin-16.png to
wexlin-256.png (the desktop's icon theme) and wexlin.svg (the theme's scalable icon). With
--check it writes nothing and fails when a committed file differs from what it draws.

Button glyphs are true colour on pure white: the button takes the lower-left pixel's colour
as transparent, so that pixel must stay white. Menu images and the 32 x 32 main icon carry a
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


# --- main icon: one drawing, rendered at every size -----------------------------------------
#
# The icon is drawn once, as layers in a 32 x 32 space where pixel (x, y) of the 32 x 32 icon
# covers [x, x + 1] x [y, y + 1]: filled polygons, some of them clipped to other polygons, and
# lines. Every file of the icon is a rendering of these layers:
# - 32 x 32 for the program file and the window: one sample at each pixel's centre, lines one
#   pixel wide as straight runs of pixels, only colours of the standard 16 and a one-bit mask;
# - the smooth sizes for the desktop's menus and task switchers: many samples to a pixel, lines
#   never thinner than one pixel, and the share of samples covered as the pixel's alpha;
# - the scalable icon: the same layers as SVG.

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, NAVY, SILVER, GREY = PALETTE[0], PALETTE[1], PALETTE[4], PALETTE[7], PALETTE[8]
RED, BLUE, ICON_WHITE, YELLOW = PALETTE[9], PALETTE[12], PALETTE[15], PALETTE[11]

ICON_SPACE = 32
SMOOTH_ICON_SIZES = (16, 48, 64, 128, 256)


class Fill:
    """A polygon filled with one colour, where clip is given only inside those polygons."""

    def __init__(self, points, colour, clip=None):
        self.points, self.colour, self.clip = points, colour, clip


class Line:
    """A line of the given width through points given as pixel centres; closed, it returns to
    its first point."""

    def __init__(self, points, colour, closed=False, width=1.0):
        self.points, self.colour, self.closed, self.width = points, colour, closed, width


def pixel_centre(point):
    return (round(point[0]) + 0.5, round(point[1]) + 0.5)


def fold_x(y):
    """Where the fold between the pages runs, at height y."""
    return 15 + (y - 11.5) * 2 / 15


def text_runs(row, first, last, gap_every):
    """The printed stretches of one line of text on a page: one pixel high, with a gap wherever
    the column and the row add up to a multiple of gap_every."""
    runs, start = [], None
    for x in range(first, last + 2):
        printed = x <= last and (x + row) % gap_every != 0
        if printed and start is None:
            start = x
        elif not printed and start is not None:
            runs.append([(start, row), (x, row), (x, row + 1), (start, row + 1)])
            start = None
    return runs


def main_icon_layers():
    left_page = [(2, 12), (6, 9.5), (10, 9), (15, 11), (17, 26), (12, 24.5), (7, 24.5), (4, 26)]
    right_page = [(15, 11), (19, 8), (24, 7.5), (28, 8), (30, 22), (25, 22), (21, 23.5), (17, 26)]
    pages = [left_page, right_page]
    # The cover shows below the pages: blue along the lower left side, grey at the back.
    cover = [(1, 13), (2, 12), (4, 26), (7, 24.5), (12, 24.5), (17, 26), (17, 28), (12, 26.5),
             (7, 26.5), (3, 28.5), (0.5, 27)]
    back_cover = [(17, 26), (21, 23.5), (25, 22), (30, 22), (30.5, 23.5), (25, 24),
                  (21, 25.5), (17, 28)]
    layers = [Fill(cover, BLUE), Line([pixel_centre(p) for p in cover], NAVY, closed=True),
              Fill(back_cover, GREY), Line([pixel_centre(p) for p in back_cover], BLACK, closed=True),
              Fill(left_page, ICON_WHITE), Fill(right_page, ICON_WHITE)]
    # Lines of text, and the shade towards the fold.
    for row in range(13, 24, 2):
        layers += [Fill(run, SILVER, pages) for run in text_runs(row, 4, 13, 7)]
        layers += [Fill(run, SILVER, pages) for run in text_runs(row, 19, 27, 6)]
    shade = [(fold_x(7) - 2.2, 7), (fold_x(7) + 2.2, 7), (fold_x(28) + 2.2, 28),
             (fold_x(28) - 2.2, 28)]
    layers.append(Fill(shade, SILVER, pages))
    layers += [Line([pixel_centre(p) for p in page], BLACK, closed=True) for page in pages]
    # The bookmark ribbon down the fold, hanging out at the bottom right.
    layers.append(Fill([(fold_x(12), 12), (fold_x(12) + 1, 12), (fold_x(27) + 1, 27),
                        (fold_x(27), 27)], RED))
    layers.append(Fill([(16, 26), (18, 26), (22, 32), (20, 32)], RED))
    layers.append(Fill([(15.55, 26), (16, 26), (20, 32), (19.55, 32)], MAROON))
    # The lightning bolt from the upper right corner onto the right-hand page, darker along its
    # right edges.
    bolt = [(28.5, 0), (32.5, 0), (26.5, 6), (30.5, 6), (20.5, 16), (19.63, 16), (25.25, 7),
            (21.8, 7), (22.5, 6)]
    layers.append(Fill(bolt, RED))
    layers.append(Fill([(31.5, 0), (32.5, 0), (26.5, 6), (25.5, 6)], MAROON))
    layers.append(Fill([(28.5, 7), (29.5, 7), (22.5, 14), (21.5, 14)], MAROON))
    return layers


def edges(points):
    return zip(points, points[1:] + points[:1])


def spans(points, y):
    """The stretches [a, b) of the horizontal line at height y that lie inside the polygon."""
    xs = sorted(x0 + (y - y0) * (x1 - x0) / (y1 - y0)
                for (x0, y0), (x1, y1) in edges(points) if (y0 > y) != (y1 > y))
    return list(zip(xs[::2], xs[1::2]))


def span_union(span_lists):
    merged = []
    for a, b in sorted(s for spans_ in span_lists for s in spans_):
        if merged and a <= merged[-1][1]:
            merged[-1] = (merged[-1][0], max(merged[-1][1], b))
        else:
            merged.append((a, b))
    return merged


def span_intersection(first, second):
    return [(max(a, c), min(b, d)) for a, b in first for c, d in second if max(a, c) < min(b, d)]


class SampleGrid:
    """size x size pixels of samples x samples colour samples each, None where nothing is drawn."""

    def __init__(self, size, samples):
        self.size, self.samples = size, samples
        self.side = size * samples
        self.rows = [[None] * self.side for _ in range(self.side)]
        self.unit = self.side / ICON_SPACE  # samples per unit of the drawing

    def fill(self, points, colour, clip=None):
        top = max(0, int(min(y for _, y in points) * self.unit))
        bottom = min(self.side, int(max(y for _, y in points) * self.unit) + 1)
        for row in range(top, bottom):
            y = (row + 0.5) / self.unit
            covered = spans(points, y)
            if clip is not None:
                covered = span_intersection(covered, span_union(spans(p, y) for p in clip))
            for a, b in covered:
                # The samples whose centre lies in [a, b).
                first = max(0, math.ceil(a * self.unit - 0.5))
                end = min(self.side, math.ceil(b * self.unit - 0.5))
                if first < end:
                    self.rows[row][first:end] = [colour] * (end - first)

    def pixel_line(self, line):
        """A line as straight runs of pixels, from pixel centre to pixel centre."""
        points = [(int(x), int(y)) for x, y in line.points]
        if line.closed:
            points.append(points[0])
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            for x, y in bresenham(x0, y0, x1, y1):
                if 0 <= x < self.side and 0 <= y < self.side:
                    self.rows[y][x] = line.colour

    def smooth_line(self, line):
        """A line as polygons: a band along each stretch and a round joint at each point."""
        width = max(line.width, ICON_SPACE / self.size)  # never thinner than one pixel
        points = list(line.points) + (line.points[:1] if line.closed else [])
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            length = math.hypot(x1 - x0, y1 - y0)
            nx, ny = -(y1 - y0) / length * width / 2, (x1 - x0) / length * width / 2
            self.fill([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny),
                       (x0 - nx, y0 - ny)], line.colour)
        joints = points if line.closed else points[1:-1]
        for x, y in joints:
            self.fill([(x + width / 2 * math.cos(k * math.pi / 8),
                        y + width / 2 * math.sin(k * math.pi / 8)) for k in range(16)],
                      line.colour)


def bresenham(x0, y0, x1, y1):
    dx, dy = abs(x1 - x0), -abs(y1 - y0)
    sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
    err = dx + dy
    while True:
        yield x0, y0
        if x0 == x1 and y0 == y1:
            return
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            x0 += sx
        if e2 <= dx:
            err += dx
            y0 += sy


def draw_main_icon():
    """The 32 x 32 icon of the program file: the standard 16 colours, with a mask."""
    grid = SampleGrid(ICON_SPACE, 1)
    for layer in main_icon_layers():
        if isinstance(layer, Fill):
            grid.fill(layer.points, layer.colour, layer.clip)
        else:
            grid.pixel_line(layer)
    canvas = Canvas(ICON_SPACE, NONE)
    canvas.pixels = grid.rows
    return canvas


def render_main_icon(size):
    """The icon at size x size pixels, drawn smoothly: rows of (red, green, blue, alpha)."""
    samples = max(4, 256 // size)
    grid = SampleGrid(size, samples)
    for layer in main_icon_layers():
        if isinstance(layer, Fill):
            grid.fill(layer.points, layer.colour, layer.clip)
        else:
            grid.smooth_line(layer)
    image = []
    for y in range(size):
        band = grid.rows[y * samples:(y + 1) * samples]
        row = []
        for x in range(size):
            drawn = [c for sample_row in band
                     for c in sample_row[x * samples:(x + 1) * samples] if c is not None]
            if not drawn:
                row.append((0, 0, 0, 0))
                continue
            mean = tuple(round(sum(c[i] for c in drawn) / len(drawn)) for i in range(3))
            row.append(mean + (round(255 * len(drawn) / samples ** 2),))
        image.append(row)
    return image


def svg_number(value):
    return ("%.3f" % value).rstrip("0").rstrip(".")


def svg_points(points):
    return " ".join(svg_number(x) + "," + svg_number(y) for x, y in points)


def main_icon_svg():
    layers = main_icon_layers()
    clips = []
    body = []
    for layer in layers:
        colour = "#%02x%02x%02x" % layer.colour
        if isinstance(layer, Line):
            kind = "polygon" if layer.closed else "polyline"
            body.append(f'  <{kind} points="{svg_points(layer.points)}" fill="none" '
                        f'stroke="{colour}" stroke-width="{svg_number(layer.width)}" '
                        f'stroke-linejoin="round"/>')
            continue
        clip = ""
        if layer.clip is not None:
            if layer.clip not in clips:
                clips.append(layer.clip)
            clip = f' clip-path="url(#clip{clips.index(layer.clip)})"'
        body.append(f'  <polygon points="{svg_points(layer.points)}" fill="{colour}"{clip}/>')
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
             f'viewBox="0 0 {ICON_SPACE} {ICON_SPACE}">',
             "  <title>Wexlin</title>"]
    if clips:
        lines.append("  <defs>")
        for index, clip in enumerate(clips):
            lines.append(f'    <clipPath id="clip{index}">')
            lines += [f'      <polygon points="{svg_points(p)}"/>' for p in clip]
            lines.append("    </clipPath>")
        lines.append("  </defs>")
    lines += body
    lines.append("</svg>")
    return ("\n".join(lines) + "\n").encode("ascii")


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


def png_bytes(image):
    """A PNG of rows of (red, green, blue, alpha)."""
    raw = b"".join(b"\x00" + b"".join(bytes(pixel) for pixel in row) for row in image)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", len(image[0]), len(image), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def rgba(canvas):
    return [[(0, 0, 0, 0) if colour is None else colour + (255,) for colour in row]
            for row in canvas.pixels]


def ico_4bit_image(canvas):
    """The 32 x 32 image with 4 bits per pixel from the standard palette and an AND mask."""
    size = canvas.size
    xor_rows, and_rows = [], []
    for row in reversed(canvas.pixels):
        indices = [0 if p is None else PALETTE.index(p) for p in row]
        xor_rows.append(bytes((indices[i] << 4) | indices[i + 1] for i in range(0, size, 2)))
        bits = 0
        for p in row:
            bits = (bits << 1) | (1 if p is None else 0)
        and_rows.append(bits.to_bytes(size // 8, "big").ljust(4 * ((size + 31) // 32), b"\x00"))
    return (struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0,
                        len(b"".join(xor_rows)) + len(b"".join(and_rows)), 0, 0, 16, 0)
            + b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
            + b"".join(xor_rows) + b"".join(and_rows))


def ico_32bit_image(image):
    """A smooth image with 8 bits of alpha, and the AND mask that older readers use."""
    size = len(image)
    xor_rows, and_rows = [], []
    for row in reversed(image):
        xor_rows.append(b"".join(bytes((b, g, r, a)) for r, g, b, a in row))
        bits = 0
        for pixel in row:
            bits = (bits << 1) | (1 if pixel[3] == 0 else 0)
        and_rows.append(bits.to_bytes((size + 7) // 8, "big").ljust(4 * ((size + 31) // 32),
                                                                   b"\x00"))
    return (struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                        len(b"".join(xor_rows)) + len(b"".join(and_rows)), 0, 0, 0, 0)
            + b"".join(xor_rows) + b"".join(and_rows))


# The program file's icon: first the 32 x 32 image in the standard 16 colours, which is the one
# "MAINICON" names and older readers take, then the smooth sizes that the shell and the task bar
# ask for on displays of more dots per inch (the largest as PNG, as the format allows).
ICO_SMOOTH_SIZES = (16, 48, 64, 256)


def ico_bytes(canvas):
    images = [(32, 16, 4, ico_4bit_image(canvas))]
    for size in ICO_SMOOTH_SIZES:
        smooth = render_main_icon(size)
        data = png_bytes(smooth) if size == 256 else ico_32bit_image(smooth)
        images.append((size, 0, 32, data))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, colours, bits, data in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits,
                                 len(data), offset)
        offset += len(data)
    return directory + b"".join(data for _, _, _, data in images)


def outputs():
    pictures = [("create", draw_create()), ("abort", draw_abort()), ("about", draw_about()),
                ("browse", draw_browse()), ("menu-add", draw_menu_add()),
                ("menu-delete", draw_menu_delete()), ("menu-clear", draw_menu_clear())]
    icon = draw_main_icon()
    files = {f"{name}.xpm": xpm_text(name.replace("-", "_") + "_xpm", canvas)
             for name, canvas in pictures}
    files["wexlin.xpm"] = xpm_text("wexlin_xpm", icon)
    files["wexlin.ico"] = ico_bytes(icon)
    files["wexlin-32.png"] = png_bytes(rgba(icon))
    for size in SMOOTH_ICON_SIZES:
        files[f"wexlin-{size}.png"] = png_bytes(render_main_icon(size))
    files["wexlin.svg"] = main_icon_svg()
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
