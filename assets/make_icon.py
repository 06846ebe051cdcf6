#!/usr/bin/env python3
"""Draws the Quillomby application icon: a grey washtub with a large red "Q" outlined in yellow.

Writes, beside this script:
  quillomby.ico                                  one 32 x 32 image, 256 colours, with its AND mask
  icons/hicolor/<N>x<N>/apps/quillomby.png       N = 16 22 24 32 48 64 128 256, RGBA

The art is a handful of shapes measured in fractions of the icon's size, each drawn at every size
on its own. Sizes up to 32 are drawn crisp (one sample per pixel, whole-pixel strokes) so they
stay sharp and the 32-pixel image fits a 256-colour palette; larger sizes are drawn smoothed and
get the finer details (handles, rivets, a shaded letter). Only the standard library is used.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PNG_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
ICO_SIZE = 32

# Colours, (r, g, b).
OUTLINE = (52, 52, 56)
INSIDE_DARK = (96, 98, 102)
INSIDE_LIGHT = (136, 138, 142)
RIM_LIGHT = (222, 224, 226)
RIM_SHADE = (160, 162, 166)
RED = (216, 28, 28)
RED_DARK = (168, 14, 14)
RED_LIGHT = (236, 48, 40)
YELLOW = (255, 214, 0)
RIVET = (236, 238, 240)


def body_grey(t, smooth):
    """The side of the tub, lit from the upper left: t runs from -1 (left edge) to 1 (right)."""
    # A bright band left of the middle and darker edges, like a pressed metal drum.
    level = 150 + 60 * math.exp(-((t + 0.35) / 0.35) ** 2) - 55 * max(0.0, abs(t) - 0.55) / 0.45
    if not smooth:
        # Few flat steps at small sizes, so the side reads as metal rather than as noise.
        steps = (110, 140, 166, 196)
        level = min(steps, key=lambda s: abs(s - level))
    v = int(max(0, min(255, level)))
    return (v, v + 1, v + 4)


class Tub:
    """The shapes of the icon at one size, in pixels; coordinates are pixel centres + 0.5."""

    def __init__(self, size):
        self.size = size
        s = size
        self.smooth = size > 32
        self.large = size >= 64
        u = s / 32.0  # one pixel of the 32-pixel art
        self.cx = s / 2.0
        # The rim: an ellipse across nearly the whole icon, seen a little from above.
        self.rim_y = s * 0.24
        self.rim_rx = s * (0.44 if self.large else 0.47)
        self.rim_ry = s * 0.13
        if not self.smooth:
            # The top of the rim on a pixel edge, or its first row is a stray knob of few pixels.
            self.rim_y = math.floor(self.rim_y - self.rim_ry) + self.rim_ry
        # The opening inside the rim.
        self.in_rx = self.rim_rx - max(1.5, 2.0 * u)
        self.in_ry = self.rim_ry - max(1.5, 1.9 * u)
        # The side: narrowing down to the bottom, whose edge is an ellipse as well.
        self.bottom_y = s * 0.86
        self.bottom_rx = self.rim_rx * 0.76
        self.bottom_ry = s * 0.08
        self.outline = 1.0 if s <= 32 else max(1.0, 1.1 * u)
        # The letter: a ring and a tail, drawn over the side. Small sizes put its centre on a
        # pixel corner and use whole-pixel strokes, so the ring comes out round and even.
        self.q_cx, self.q_tail = self.cx, 1.25
        crisp = {16: (8.5, 2.55, 2.1), 22: (13.0, 4.25, 2.5), 24: (14.0, 4.75, 2.5), 32: (19.0, 5.75, 3.25)}
        if size in crisp:
            self.q_cy, self.q_r, self.q_w = crisp[size]
            self.q_edge = 1.0
            if size == 16:
                # Centred on a pixel, half a pixel left, which the longer tail balances.
                self.q_cx, self.q_tail = 7.5, 1.75
        else:
            self.q_cy, self.q_r, self.q_w, self.q_edge = s * 0.585, s * 0.19, s * 0.095, s * 0.035

    # Signed distances: negative inside.
    @staticmethod
    def ellipse(px, py, cx, cy, rx, ry):
        # Scaled distance, a close estimate for the gentle ellipses used here.
        k = math.hypot((px - cx) / rx, (py - cy) / ry)
        return (k - 1.0) * min(rx, ry) if k > 0 else -min(rx, ry)

    def side(self, px, py):
        """The side wall, from the rim down to the bottom edge."""
        if py < self.rim_y:
            return self.ellipse(px, py, self.cx, self.rim_y, self.rim_rx, self.rim_ry)
        f = (py - self.rim_y) / (self.bottom_y - self.rim_y)
        half = self.rim_rx + (self.bottom_rx - self.rim_rx) * min(1.0, f)
        d_side = abs(px - self.cx) - half
        d_bottom = self.ellipse(px, py, self.cx, self.bottom_y, self.bottom_rx, self.bottom_ry)
        if py <= self.bottom_y:
            return d_side
        return max(d_side, d_bottom)

    def half_width(self, py):
        f = max(0.0, min(1.0, (py - self.rim_y) / (self.bottom_y - self.rim_y)))
        return self.rim_rx + (self.bottom_rx - self.rim_rx) * f

    def handles(self, px, py):
        """Two loop handles on the sides, just under the rim (large sizes only)."""
        s = self.size
        hy = self.rim_y + s * 0.07
        best = 1e9
        for sign in (-1, 1):
            hx = self.cx + sign * (self.half_width(hy) - s * 0.005)
            d = abs(math.hypot((px - hx) / 1.0, (py - hy) / 1.15) - s * 0.045) - s * 0.014
            best = min(best, d)
        return best

    def letter(self, px, py):
        """The Q: a ring, and a tail from inside the ring down to the right beyond it."""
        cx, cy, r, w = self.q_cx, self.q_cy, self.q_r, self.q_w
        ring = abs(math.hypot(px - cx, (py - cy) * 1.04) - r) - w / 2.0
        # Small sizes start the tail on the ring, so the hole stays round; large ones let it cross.
        start = 0.72 if self.size <= 32 else 0.3
        ax, ay = cx + r * start, cy + r * start
        bx, by = cx + r * self.q_tail, cy + r * self.q_tail
        tail = segment(px, py, ax, ay, bx, by) - w * 0.55
        return min(ring, tail)

    def in_counter(self, px, py):
        """At the smallest size the hole of the Q stays plain, or it would close up."""
        return self.size <= 16 and self.in_ring_hole(px, py)

    def in_ring_hole(self, px, py):
        return math.hypot(px - self.q_cx, (py - self.q_cy) * 1.04) < self.q_r - self.q_w / 2.0

    def ribs(self, py, px):
        """Two pressed ribs round the side; returns +1 on a rib's lit edge, -1 on its shadow."""
        s = self.size
        hw = self.half_width(py)
        t = (px - self.cx) / hw
        sag = math.sqrt(max(0.0, 1.0 - t * t))
        for frac in (0.36, 0.86):
            y0 = self.rim_y + (self.bottom_y - self.rim_y) * frac
            y = y0 + sag * self.bottom_ry * (0.5 + frac * 0.5)
            thick = max(1.0, s / 32.0)
            if y - thick <= py < y:
                return 1
            if y <= py < y + thick:
                return -1
        return 0

    def colour(self, px, py):
        """The colour at a point, or None where the icon is transparent."""
        d_letter = self.letter(px, py)
        if d_letter < 0:
            if self.large:
                # Shaded from the top down, which gives the letter some body.
                f = max(0.0, min(1.0, (py - (self.q_cy - self.q_r)) / (2.6 * self.q_r)))
                return tuple(int(a + (b - a) * f) for a, b in zip(RED_LIGHT, RED_DARK))
            return RED
        if d_letter < self.q_edge and not self.in_counter(px, py):
            return YELLOW
        d_rim = self.ellipse(px, py, self.cx, self.rim_y, self.rim_rx, self.rim_ry)
        d_in = self.ellipse(px, py, self.cx, self.rim_y - 0.3 * self.size / 32.0, self.in_rx, self.in_ry)
        d_side = self.side(px, py)
        d_handles = self.handles(px, py) if self.large else 1e9
        d_all = min(d_rim, d_side, d_handles)
        if d_all >= 0:
            return None
        if d_all > -self.outline:
            return OUTLINE
        if d_handles < 0 and d_side >= -self.outline and d_rim >= -self.outline:
            return RIM_SHADE
        if d_in < 0:
            # Inside the tub: the far wall in light, the near part in the rim's shadow.
            depth = (py - (self.rim_y - self.in_ry)) / (2 * self.in_ry)
            if self.smooth:
                f = max(0.0, min(1.0, (depth - 0.15) / 0.6))
                return tuple(int(a + (b - a) * f) for a, b in zip(INSIDE_DARK, INSIDE_LIGHT))
            return INSIDE_DARK if depth < 0.4 else INSIDE_LIGHT
        if self.smooth and d_in < self.outline * 0.9:
            return OUTLINE
        if d_rim < 0:
            # The rolled rim: light on top, shaded at its lower front edge.
            if py < self.rim_y - self.rim_ry * 0.3:
                return RIM_SHADE  # the far lip, seen from inside
            return RIM_LIGHT if py < self.rim_y + self.rim_ry * 0.7 else RIM_SHADE
        t = (px - self.cx) / self.half_width(py)
        if not self.smooth and self.in_ring_hole(px, py):
            return body_grey(-0.35, False)  # plain inside the letter, where ribs would be noise
        rib = self.ribs(py, px)
        base = body_grey(t, self.smooth)
        if rib > 0:
            return tuple(min(255, c + 40) for c in base)
        if rib < 0:
            return tuple(max(0, c - 45) for c in base)
        if self.large and self.rivet(px, py):
            return RIVET
        return base

    def rivet(self, px, py):
        s = self.size
        y = self.rim_y + s * 0.07
        for sign in (-1, 1):
            x = self.cx + sign * (self.half_width(y) - s * 0.075)
            if math.hypot(px - x, py - y) < s * 0.014:
                return True
        return False


def segment(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - ax - vx * t, py - ay - vy * t)


def render(size):
    """RGBA rows of the icon at one size."""
    tub = Tub(size)
    n = 4 if tub.smooth else 1
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            r = g = b = a = 0
            for j in range(n):
                for i in range(n):
                    c = tub.colour(x + (i + 0.5) / n, y + (j + 0.5) / n)
                    if c is not None:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((r // a, g // a, b // a, 255 * a // (n * n)))
        rows.append(row)
    return rows


def png(rows):
    size_y, size_x = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size_x, size_y, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(rows):
    """A Windows icon file with one 8-bit image and its AND mask; fully opaque or clear pixels only."""
    size = len(rows)
    palette = [(0, 0, 0)]  # index 0: black, under the transparent pixels
    index = {}
    for row in rows:
        for r, g, b, a in row:
            if a not in (0, 255):
                raise ValueError("the icon image must be crisp")
            if a and (r, g, b) not in index:
                index[(r, g, b)] = len(palette)
                palette.append((r, g, b))
    if len(palette) > 256:
        raise ValueError("more than 256 colours")
    palette += [(0, 0, 0)] * (256 - len(palette))

    xor_stride = (size + 3) // 4 * 4
    and_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray(index[(r, g, b)] if a else 0 for r, g, b, a in row)
        xor += line + bytes(xor_stride - len(line))
        bits = bytearray(and_stride)
        for x, (_, _, _, a) in enumerate(row):
            if not a:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, len(xor) + len(mask), 0, 0, 0, 0)
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    image = info + colours + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 8, len(image), 6 + 16)
    return directory + entry + image


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    for size in PNG_SIZES:
        rows = render(size)
        write(os.path.join(HERE, "icons", "hicolor", f"{size}x{size}", "apps", "quillomby.png"), png(rows))
        if size == ICO_SIZE:
            write(os.path.join(HERE, "quillomby.ico"), ico(rows))


if __name__ == "__main__":
    main()
