#!/usr/bin/env python3
"""Draws the microphone device's icon from the brand outline and writes it as
DeviceIcon.icns beside this script.

Run by hand after changing the artwork; the output is committed. Needs only
the standard library, so the same input always gives the same bytes on one
zlib version.

    python3 driver/resources/make_device_icon.py
"""

import os
import struct
import sys
import zlib

# The brand outline in its design space (y grows downwards): a laptop's
# slanted screen and its base, meeting at (7, 360). Cubic segments are
# (end, control 1, control 2).
SCREEN = [
    ("move", (7, 360)),
    ("curve", (0, 340), (0, 356), (0, 350)),
    ("line", (0, 153)),
    ("curve", (24, 124), (0, 140), (8, 130)),
    ("line", (318, 3)),
    ("curve", (346, 18), (333, -3), (346, 0)),
    ("line", (346, 172)),
    ("curve", (325, 200), (346, 185), (341, 194)),
    ("line", (53, 315)),
    ("curve", (7, 360), (29, 326), (11, 346)),
]
BASE = [
    ("move", (7, 360)),
    ("line", (260, 278)),
    ("curve", (301, 278), (277, 273), (289, 272)),
    ("line", (373, 309)),
    ("curve", (373, 331), (387, 315), (385, 324)),
    ("line", (145, 410)),
    ("curve", (114, 410), (134, 414), (125, 414)),
]

# Entry types of the container and the pixel size each holds.
SIZES = [(b"ic07", 128), (b"ic08", 256), (b"ic09", 512)]

INK = (0x1D, 0x1D, 0x1F)
TILE_TOP = (0xFF, 0xFF, 0xFF)
TILE_BOTTOM = (0xEC, 0xEC, 0xEE)
RIM = (0xD6, 0xD6, 0xD8)

SUBROWS = 16
STEPS_PER_CURVE = 48


def cubic(p0, c1, c2, p1, t):
    u = 1 - t
    return (
        u * u * u * p0[0] + 3 * u * u * t * c1[0] + 3 * u * t * t * c2[0] + t * t * t * p1[0],
        u * u * u * p0[1] + 3 * u * u * t * c1[1] + 3 * u * t * t * c2[1] + t * t * t * p1[1],
    )


def flatten(path):
    """One closed polygon per subpath."""
    points = []
    for step in path:
        if step[0] in ("move", "line"):
            points.append(step[1])
        else:
            end, c1, c2 = step[1], step[2], step[3]
            start = points[-1]
            points.extend(cubic(start, c1, c2, end, i / STEPS_PER_CURVE) for i in range(1, STEPS_PER_CURVE + 1))
    return points


def rounded_square(x, y, side, radius):
    # Quarter circles as cubics with the usual 0.5523 handle length.
    k = 0.5523 * radius
    r = radius
    return flatten([
        ("move", (x + r, y)),
        ("line", (x + side - r, y)),
        ("curve", (x + side, y + r), (x + side - r + k, y), (x + side, y + r - k)),
        ("line", (x + side, y + side - r)),
        ("curve", (x + side - r, y + side), (x + side, y + side - r + k), (x + side - r + k, y + side)),
        ("line", (x + r, y + side)),
        ("curve", (x, y + side - r), (x + r - k, y + side), (x, y + side - r + k)),
        ("line", (x, y + r)),
        ("curve", (x + r, y), (x, y + r - k), (x + r - k, y)),
    ])


def fitted_mark(x, y, width, height):
    """The outline scaled to 94 % of the limiting side of the rectangle and
    centred on it."""
    polygons = [flatten(SCREEN), flatten(BASE)]
    xs = [p[0] for poly in polygons for p in poly]
    ys = [p[1] for poly in polygons for p in poly]
    bw, bh = max(xs) - min(xs), max(ys) - min(ys)
    bx, by = (max(xs) + min(xs)) / 2, (max(ys) + min(ys)) / 2
    s = 0.94 * min(width / bw, height / bh)
    dx, dy = x + width / 2 - bx * s, y + height / 2 - by * s
    return [[(px * s + dx, py * s + dy) for px, py in poly] for poly in polygons]


def coverage(polygons, size):
    """Even-odd coverage of each pixel, 0..1: SUBROWS scan lines per row,
    exact horizontal coverage along each."""
    edges = []
    for poly in polygons:
        for i in range(len(poly)):
            (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % len(poly)]
            if y0 != y1:
                edges.append((x0, y0, x1, y1))
    rows = []
    weight = 1.0 / SUBROWS
    for row in range(size):
        delta = [0.0] * (size + 2)
        for sub in range(SUBROWS):
            sy = row + (sub + 0.5) / SUBROWS
            crossings = []
            for x0, y0, x1, y1 in edges:
                if (y0 <= sy < y1) or (y1 <= sy < y0):
                    crossings.append(x0 + (sy - y0) * (x1 - x0) / (y1 - y0))
            crossings.sort()
            for a, b in zip(crossings[0::2], crossings[1::2]):
                a, b = max(a, 0.0), min(b, float(size))
                if b <= a:
                    continue
                ia, ib = int(a), int(b)
                if ia == ib:
                    delta[ia] += (b - a) * weight
                    delta[ia + 1] -= (b - a) * weight
                    continue
                # Partial first pixel, whole pixels between, partial last.
                delta[ia] += (ia + 1 - a) * weight
                delta[ia + 1] -= (ia + 1 - a) * weight
                delta[ia + 1] += weight
                delta[ib] -= weight
                delta[ib] += (b - ib) * weight
                delta[ib + 1] -= (b - ib) * weight
        line, running = [], 0.0
        for x in range(size):
            running += delta[x]
            line.append(min(1.0, max(0.0, running)))
        rows.append(line)
    return rows


def over(dst, colour, alpha):
    """Source-over compositing in straight alpha, one pixel."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * a * (1 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


def render(size):
    margin = size * 0.098
    side = size - 2 * margin
    rim_width = max(1.0, size / 256)
    outer = coverage([rounded_square(margin, margin, side, side * 0.225)], size)
    inner = coverage([rounded_square(margin + rim_width, margin + rim_width, side - 2 * rim_width,
                                     side * 0.225 - rim_width)], size)
    mark_box = side * 0.62
    mark = coverage(fitted_mark((size - mark_box) / 2, (size - mark_box) / 2, mark_box, mark_box), size)
    pixels = []
    for y in range(size):
        t = min(1.0, max(0.0, (y - margin) / side))
        tile = tuple(TILE_TOP[i] + (TILE_BOTTOM[i] - TILE_TOP[i]) * t for i in range(3))
        line = []
        for x in range(size):
            p = (0.0, 0.0, 0.0, 0.0)
            p = over(p, RIM, outer[y][x])
            p = over(p, tile, inner[y][x])
            p = over(p, INK, mark[y][x])
            line.append(p)
        pixels.append(line)
    return pixels


def png(pixels):
    size = len(pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = bytearray()
    for line in pixels:
        raw.append(0)  # no filter
        for r, g, b, a in line:
            raw.extend(round(c) for c in (r, g, b))
            raw.append(round(a * 255))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "DeviceIcon.icns")
    entries = [(kind, png(render(size))) for kind, size in SIZES]
    with open(out, "wb") as f:
        f.write(icns(entries))
    if os.environ.get("ICON_PNG_DIR"):
        for kind, data in entries:
            with open(os.path.join(os.environ["ICON_PNG_DIR"], kind.decode() + ".png"), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
