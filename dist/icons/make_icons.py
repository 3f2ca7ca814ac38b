#!/usr/bin/env python3
"""Writes the programs' icons for the hicolor theme from one list of shapes per icon: a
scalable SVG and PNGs of 48, 64 and 256 pixels, so that the drawings cannot drift apart.

The shapes are few and simple (rounded rectangles and polygons on a 64-unit grid), so the
PNGs are rasterised here, with 8x8 samples per pixel, and need nothing beyond Python.
Run it from any folder after changing a shape; the results are kept in the repository:

    python3 dist/icons/make_icons.py
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (48, 64, 256)
SAMPLES = 8  # per pixel and axis

TEAL = "#1f5f7a"
PAPER = "#fdf6e3"
PAPER_BACK = "#e6dcc3"
INK = "#3f4e59"
AMBER = "#e8a33d"
BROWN = "#7a5230"

# (kind, colour, geometry): "rect" is x, y, width, height, corner radius; "poly" the corners.
ICONS = {
    # The monitor: a sheet of log lines on teal, an amber vane pointing down into it.
    "logvane": [
        ("rect", TEAL, (2, 2, 60, 60, 11)),
        ("rect", PAPER, (10, 14, 44, 38, 2)),
        ("rect", INK, (16, 22, 30, 4, 0)),
        ("rect", INK, (16, 30, 24, 4, 0)),
        ("rect", INK, (16, 38, 32, 4, 0)),
        ("poly", AMBER, ((40, 44), (62, 44), (51, 59))),
    ],
    # The archiver: two sheets of log lines bound into a bale by an ink strap with an amber
    # buckle, on brown.
    "logbale": [
        ("rect", BROWN, (2, 2, 60, 60, 11)),
        ("rect", PAPER_BACK, (14, 9, 40, 38, 2)),
        ("rect", PAPER, (10, 15, 40, 40, 2)),
        ("rect", INK, (16, 23, 28, 4, 0)),
        ("rect", INK, (16, 31, 22, 4, 0)),
        ("rect", INK, (16, 39, 28, 4, 0)),
        ("rect", INK, (26, 9, 6, 46, 0)),
        ("rect", AMBER, (23, 29, 12, 10, 2)),
    ],
}


def inside(kind, geometry, x, y):
    if kind == "rect":
        left, top, width, height, radius = geometry
        right, bottom = left + width, top + height
        if not (left <= x < right and top <= y < bottom):
            return False
        # Outside a corner's quarter circle is outside the rectangle.
        cx = min(max(x, left + radius), right - radius)
        cy = min(max(y, top + radius), bottom - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius**2
    # Polygon: even-odd rule.
    result = False
    points = geometry
    for i, (x1, y1) in enumerate(points):
        x2, y2 = points[i - 1]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            result = not result
    return result


def rgb(colour):
    return tuple(int(colour[i : i + 2], 16) for i in (1, 3, 5))


def render(shapes, size):
    """RGBA rows of the icon at `size` pixels, each pixel the mean of its samples."""
    scale = 64.0 / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    colour = None
                    for kind, fill, geometry in shapes:
                        if inside(kind, geometry, x, y):
                            colour = fill
                    if colour is not None:
                        r, g, b = rgb(colour)
                        total[0] += r
                        total[1] += g
                        total[2] += b
                        total[3] += 1
            covered = total[3]
            if covered == 0:
                row += bytes(4)
            else:
                row += bytes(round(c / covered) for c in total[:3])
                row.append(round(255 * covered / SAMPLES**2))
        rows.append(bytes(row))
    return rows


def write_png(path, rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def write_svg(path, shapes):
    lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">']
    for kind, fill, geometry in shapes:
        if kind == "rect":
            x, y, width, height, radius = geometry
            corner = f' rx="{radius}"' if radius else ""
            lines.append(
                f'  <rect x="{x}" y="{y}" width="{width}" height="{height}"{corner} fill="{fill}"/>'
            )
        else:
            points = " ".join(f"{x},{y}" for x, y in geometry)
            lines.append(f'  <polygon points="{points}" fill="{fill}"/>')
    lines.append("</svg>")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def main():
    for name, shapes in ICONS.items():
        write_svg(os.path.join(HERE, f"{name}.svg"), shapes)
        for size in SIZES:
            write_png(os.path.join(HERE, f"{name}-{size}.png"), render(shapes, size), size)


if __name__ == "__main__":
    main()
