#!/usr/bin/env python3
"""Draws the pictures of the three DFU guide steps for both skins.

Plain Python (no imaging library): each picture is a few shapes sampled
4 x 4 times per pixel and written as an 8-bit RGBA PNG. Run from the
source folder; it rewrites
resources/skins/<skin>/images/startscreen/dfu_step{1,2,3}.png.

  step 1: the phone on its cable, ready for Start
  step 2: Home and Power held together (both marked, press arrows)
  step 3: Power released (arrow away from it), Home still held
"""

import math
import os
import struct
import zlib

W, H = 120, 170
SS = 4  # samples per pixel and axis

SKINS = {
    # outline, screen, background of the phone's glass, held button, cable
    "default": dict(body=(58, 70, 86), screen=(36, 44, 56), glass=(255, 255, 255),
                    held=(29, 111, 209), released=(163, 173, 186), cable=(107, 120, 137)),
    "dark": dict(body=(200, 210, 223), screen=(20, 26, 33), glass=(35, 43, 53),
                 held=(76, 155, 245), released=(110, 122, 138), cable=(151, 164, 182)),
}


def rrect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def ring(outer, inner):
    return lambda x, y: outer(x, y) and not inner(x, y)


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment(ax, ay, bx, by, w):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (w / 2) ** 2
    return inside


def triangle(p, q, r):
    def side(a, b, x, y):
        return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])

    def inside(x, y):
        s1, s2, s3 = side(p, q, x, y), side(q, r, x, y), side(r, p, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def arrow(ax, ay, bx, by, w, head):
    """A shaft from a to b with its head at b."""
    ang = math.atan2(by - ay, bx - ax)
    ux, uy = math.cos(ang), math.sin(ang)
    base = (bx - ux * head, by - uy * head)
    left = (base[0] - uy * head * 0.6, base[1] + ux * head * 0.6)
    right = (base[0] + uy * head * 0.6, base[1] - ux * head * 0.6)
    shaft = segment(ax, ay, base[0], base[1], w)
    tip = triangle((bx, by), left, right)
    return lambda x, y: shaft(x, y) or tip(x, y)


def phone_layers(c):
    """The phone: body outline, screen, speaker, Home button outline."""
    body = rrect(28, 16, 92, 146, 11)
    return [
        (rrect(28, 16, 92, 146, 11), c["glass"]),
        (ring(body, rrect(32, 20, 88, 142, 8)), c["body"]),
        (rrect(35, 34, 85, 122, 2), c["screen"]),
        (segment(52, 27, 68, 27, 3), c["body"]),
        (ring(circle(60, 132, 6.5), circle(60, 132, 4.5)), c["body"]),
    ]


def power_button(color):
    # On the right edge, near the top (where the older models have it on the
    # side; a top button would be drawn the same way by its own picture).
    return rrect(92, 40, 97, 62, 2), color


def step_layers(step, c):
    layers = phone_layers(c)
    if step == 1:
        # The cable from the connector to the computer.
        layers.append((rrect(55, 146, 65, 154, 2), c["cable"]))
        layers.append((segment(60, 154, 60, 168, 4), c["cable"]))
        layers.append(power_button(c["body"]))
    elif step == 2:
        layers.append((circle(60, 132, 6.5), c["held"]))
        layers.append(power_button(c["held"]))
        # Press arrows towards both buttons.
        layers.append((arrow(60, 166, 60, 146, 3, 7), c["held"]))
        layers.append((arrow(117, 51, 101, 51, 3, 7), c["held"]))
    else:
        layers.append((circle(60, 132, 6.5), c["held"]))
        layers.append((arrow(60, 166, 60, 146, 3, 7), c["held"]))
        layers.append(power_button(c["released"]))
        # Power let go: the arrow points away from the button.
        layers.append((arrow(101, 51, 118, 51, 3, 7), c["released"]))
    return layers


def render(layers):
    rows = []
    for py in range(H):
        row = bytearray(b"\x00")  # PNG filter: none
        for px in range(W):
            r = g = b = a = 0.0
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    col = None
                    for test, colour in layers:
                        if test(x, y):
                            col = colour
                    if col is not None:
                        r += col[0]
                        g += col[1]
                        b += col[2]
                        a += 1
            n = SS * SS
            if a:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row += b"\x00\x00\x00\x00"
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw):
    def chunk(kind, data):
        out = struct.pack(">I", len(data)) + kind + data
        return out + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    for skin, colours in SKINS.items():
        folder = os.path.join("resources", "skins", skin, "images", "startscreen")
        for step in (1, 2, 3):
            path = os.path.join(folder, "dfu_step%d.png" % step)
            with open(path, "wb") as f:
                f.write(png(render(step_layers(step, colours))))
            print(path)


if __name__ == "__main__":
    main()
