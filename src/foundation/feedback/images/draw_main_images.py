#!/usr/bin/env python3
"""Draws the images of the program's main image list as PNG files next to this script.

Run it again after changing a drawing; the PNG files are kept in the repository so the build
needs no Python. Each image is drawn from simple shapes with 4x4 supersampling.
"""
import math
import os
import struct
import zlib

SUPERSAMPLING = 4


def write_png(path, size, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def render(size, shapes):
    """shapes: list of (inside(x, y) -> bool, (r, g, b)) painted in order; x, y in 0..1."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPERSAMPLING):
                for sx in range(SUPERSAMPLING):
                    x = (px + (sx + 0.5) / SUPERSAMPLING) / size
                    y = (py + (sy + 0.5) / SUPERSAMPLING) / size
                    colour = None
                    for inside, rgb in shapes:
                        if inside(x, y):
                            colour = rgb
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = acc[3]
            samples = SUPERSAMPLING * SUPERSAMPLING
            if n == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / n), round(acc[1] / n), round(acc[2] / n),
                            round(255 * n / samples)))
        rows.append(row)
    return rows


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_out, r_in):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def segment(ax, ay, bx, by, half_width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        qx, qy = ax + t * dx, ay + t * dy
        return (x - qx) ** 2 + (y - qy) ** 2 <= half_width * half_width
    return inside


def arc(cx, cy, r_out, r_in, start, end):
    """Part of a ring between two angles (radians, counter-clockwise from the x axis, y down)."""
    ring_inside = ring(cx, cy, r_out, r_in)

    def inside(x, y):
        angle = math.atan2(cy - y, x - cx) % (2 * math.pi)
        return ring_inside(x, y) and start <= angle <= end
    return inside


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        d1, d2, d3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)
    return inside


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def undo_arrow(colour):
    """An arrow bending back to the left: the undo glyph."""
    return [
        (arc(0.52, 0.56, 0.34, 0.2, 0.0, math.pi * 0.95), colour),
        (arc(0.52, 0.56, 0.34, 0.2, math.pi * 1.6, 2 * math.pi), colour),
        (triangle((0.02, 0.56), (0.36, 0.56), (0.19, 0.86)), colour),
    ]


def factory_house(colour):
    """A house: the glyph of the factory default."""
    return [
        (triangle((0.08, 0.5), (0.92, 0.5), (0.5, 0.1)), colour),
        (box(0.2, 0.48, 0.8, 0.88), colour),
        (box(0.42, 0.64, 0.58, 0.88), WHITE),
    ]


def blade(angle):
    """A propeller blade from the hub outwards, as an ellipse turned by angle."""
    c, s = math.cos(angle), math.sin(angle)

    def inside(x, y):
        u, v = x - 0.5, y - 0.5
        along = u * c + v * s
        across = -u * s + v * c
        return ((along - 0.22) / 0.2) ** 2 + (across / 0.075) ** 2 <= 1.0
    return inside


FIREBRICK = (178, 34, 34)
DARK = (60, 60, 60)
WHITE = (255, 255, 255)
GREEN = (30, 140, 50)
RED = (200, 40, 40)
BLUE = (30, 90, 200)
ORANGE = (225, 120, 20)
GREY = (160, 160, 160)

IMAGES = {
    # The program icon: a three-bladed propeller on a motor bell.
    "041_program_icon.png": (48, [
        (circle(0.5, 0.5, 0.48), DARK),
        (circle(0.5, 0.5, 0.44), WHITE),
        (blade(-math.pi / 2), FIREBRICK),
        (blade(-math.pi / 2 + 2 * math.pi / 3), FIREBRICK),
        (blade(-math.pi / 2 + 4 * math.pi / 3), FIREBRICK),
        (circle(0.5, 0.5, 0.1), DARK),
        (circle(0.5, 0.5, 0.04), WHITE),
    ]),
    # The OK glyph: a check mark.
    "042_ok.png": (32, [
        (segment(0.18, 0.52, 0.42, 0.76, 0.08), GREEN),
        (segment(0.42, 0.76, 0.84, 0.26, 0.08), GREEN),
    ]),
    # The Cancel glyph: a cross in a ring.
    "044_cancel.png": (32, [
        (ring(0.5, 0.5, 0.44, 0.34), RED),
        (segment(0.34, 0.34, 0.66, 0.66, 0.06), RED),
        (segment(0.34, 0.66, 0.66, 0.34, 0.06), RED),
    ]),
    # Undo a change and restore the factory default, each as available and not available.
    "050_undo.png": (32, undo_arrow(BLUE)),
    "051_undo_disabled.png": (32, undo_arrow(GREY)),
    "052_default.png": (32, factory_house(ORANGE)),
    "053_default_disabled.png": (32, factory_house(GREY)),
}

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, (size, shapes) in IMAGES.items():
        write_png(os.path.join(here, name), size, render(size, shapes))
