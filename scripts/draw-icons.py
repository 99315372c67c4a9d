#!/usr/bin/env python3
"""Draws the program's icons and the about picture into resources/.

Plain Python (zlib only): shapes are rasterised with 4x4 supersampling and
written as RGBA PNG files. Run it again after changing a drawing.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources")
SS = 4  # samples per pixel and axis


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def fill(self, inside, colour):
        """Blends colour over every pixel in proportion to the samples inside."""
        n = self.size
        for y in range(n):
            for x in range(n):
                hits = 0
                for sy in range(SS):
                    for sx in range(SS):
                        if inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                            hits += 1
                if hits:
                    self.blend(x, y, colour, hits / (SS * SS))

    def blend(self, x, y, colour, coverage):
        r, g, b, a = colour
        a = a / 255.0 * coverage
        dr, dg, db, da = self.px[y][x]
        da = da / 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        mix = lambda s, d: (s * a + d * da * (1 - a)) / oa
        self.px[y][x] = (round(mix(r, dr)), round(mix(g, dg)), round(mix(b, db)), round(oa * 255))

    def save(self, name):
        raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in self.px)
        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(png)


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_out, r_in, a_from=0, a_to=360):
    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        if not (r_in * r_in <= d <= r_out * r_out):
            return False
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return (a_from <= a <= a_to) if a_from <= a_to else (a >= a_from or a <= a_to)
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def thick_line(x0, y0, x1, y1, w):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0, min(1, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (w / 2) ** 2
    return inside


BLUE = (33, 102, 172, 255)
LIGHT_BLUE = (146, 197, 222, 255)
GREEN = (46, 139, 87, 255)
RED = (200, 40, 40, 255)
WHITE = (255, 255, 255, 255)
DARK = (60, 60, 60, 255)
YELLOW = (250, 204, 21, 255)


def database_search():
    c = Canvas(32)
    c.fill(rect(3, 7, 19, 25), BLUE)
    c.fill(ellipse(11, 25, 8, 3), BLUE)
    c.fill(ellipse(11, 7, 8, 3), LIGHT_BLUE)
    c.fill(ring(11, 13.5, 8.2, 7.4, 200, 340), LIGHT_BLUE)
    c.fill(ring(11, 19.5, 8.2, 7.4, 200, 340), LIGHT_BLUE)
    c.fill(thick_line(23, 23, 29, 29, 3.2), DARK)
    c.fill(ring(20, 20, 6, 4.2), DARK)
    c.fill(circle(20, 20, 4.2), (255, 255, 255, 200))
    c.save("sql.png")


def synchronise():
    c = Canvas(32)
    c.fill(ring(16, 16, 12, 8.5, 20, 160), GREEN)
    c.fill(polygon([(22, 4), (30, 13), (19, 14)]), GREEN)
    c.fill(ring(16, 16, 12, 8.5, 200, 340), BLUE)
    c.fill(polygon([(10, 28), (2, 19), (13, 18)]), BLUE)
    c.save("syn.PNG")


def run():
    c = Canvas(16)
    c.fill(polygon([(3.5, 2), (14, 8), (3.5, 14)]), GREEN)
    c.save("run-16.png")


def stop():
    c = Canvas(16)
    c.fill(rect(3, 3, 13, 13), RED)
    c.save("stop-16.png")


def close():
    c = Canvas(16)
    c.fill(circle(8, 8, 7.2), RED)
    c.fill(thick_line(5, 5, 11, 11, 2.2), WHITE)
    c.fill(thick_line(11, 5, 5, 11, 2.2), WHITE)
    c.save("close16.png")


def about():
    # The radiation trefoil on a yellow disc.
    c = Canvas(128)
    c.fill(circle(64, 64, 60), YELLOW)
    c.fill(ring(64, 64, 60, 56), DARK)
    c.fill(circle(64, 64, 9), DARK)
    for start in (0, 120, 240):
        c.fill(ring(64, 64, 48, 15, start + 30, start + 90), DARK)
    c.save("about.png")


if __name__ == "__main__":
    database_search()
    synchronise()
    run()
    stop()
    close()
    about()
