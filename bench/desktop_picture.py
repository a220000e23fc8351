#!/usr/bin/env python3
"""Writes an XWD picture of a busy desktop for bench/compare.sh to show on the benchmark's X server.

    desktop_picture.py WIDTH HEIGHT OUT.xwd

An empty Xvfb screen is one flat colour, which every PNG encoder squeezes to almost nothing; a
real desktop has a wallpaper, windows with text and a photo or two.  This draws the same kind of
content, deterministically (a fixed seed), so both programs encode the same pixels every run:

- a wallpaper: a vertical gradient with a slight horizontal texture;
- windows: flat light panels with title bars and rows of dark "glyph" runs, like lines of text;
- a photo: a smooth colour field with grain, which compresses poorly, as photos do.

Pixels are 32-bit little-endian BGRX (the layout `xwud` shows directly on a 24-bit TrueColor
screen).
"""
import functools
import random
import struct
import sys


def header(width, height, name=b"desktop\0"):
    fields = [
        0,          # header size, filled in below
        7,          # file version
        2,          # ZPixmap
        24,         # depth
        width, height,
        0,          # x offset
        0,          # byte order: LSBFirst
        32,         # bitmap unit
        0,          # bitmap bit order: LSBFirst
        32,         # bitmap pad
        32,         # bits per pixel
        width * 4,  # bytes per line
        4,          # TrueColor
        0xFF0000, 0x00FF00, 0x0000FF,
        8,          # bits per rgb
        256,        # colormap entries
        0,          # colours that follow the header
        width, height, 0, 0, 0,
    ]
    fields[0] = 4 * len(fields) + len(name)
    return struct.pack(">%dI" % len(fields), *fields) + name


def px(r, g, b):
    return bytes((b, g, r, 0))


def main():
    width, height, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(13)
    s = max(1, width // 1920)  # content scale: a 5K desktop at ratio 2 shows the same layout

    # Windows: (x, y, w, h) in pixels, drawn in order.
    windows = []
    for _ in range(5):
        w = rng.randrange(width // 4, width // 2)
        h = rng.randrange(height // 4, height // 2)
        windows.append((rng.randrange(0, width - w), rng.randrange(0, height - h), w, h))
    photo = (width // 2, height // 2, width // 3, height // 3)

    # Text rows: for each window, a fixed random run pattern per text line.
    @functools.lru_cache(maxsize=64)
    def glyph_row(w, seed):
        r = random.Random(seed)
        row = bytearray(px(245, 245, 245) * w)
        x = 12 * s
        while x < w - 12 * s:
            run = r.randrange(2, 9) * s
            if r.random() < 0.55:
                row[x * 4:(x + run) * 4] = px(30, 30, 36) * run
            x += run + r.randrange(1, 3) * s
        return bytes(row)

    grain = bytes(rng.randrange(0, 24) for _ in range(4 * (width + 97)))

    with open(out, "wb") as f:
        f.write(header(width, height))
        for y in range(height):
            t = y / max(1, height - 1)
            base = px(int(40 + 60 * t), int(70 + 50 * t), int(120 + 80 * (1 - t)))
            tex = px(int(44 + 60 * t), int(74 + 50 * t), int(124 + 80 * (1 - t)))
            row = bytearray((base * 7 + tex) * (width // 8 + 1))[: width * 4]
            for i, (wx, wy, ww, wh) in enumerate(windows):
                if not wy <= y < wy + wh:
                    continue
                ly = y - wy
                if ly < 28 * s:
                    line = px(60, 63, 70) * ww
                else:
                    line_no, in_line = divmod(ly - 28 * s, 18 * s)
                    line = glyph_row(ww, i * 100000 + line_no) if 4 * s <= in_line < 14 * s else px(245, 245, 245) * ww
                row[wx * 4:(wx + ww) * 4] = line
            fx, fy, fw, fh = photo
            if fy <= y < fy + fh:
                ly = y - fy
                off = (y * 4 * 31) % (4 * 97)
                g = grain[off: off + fw * 4]
                band = bytearray(fw * 4)
                for x in range(0, fw, 16):
                    c = px(int(120 + 100 * x / fw), int(80 + 120 * ly / fh), 90)
                    band[x * 4:(x + 16) * 4] = (c * 16)[: max(0, min(16, fw - x)) * 4]
                row[fx * 4:(fx + fw) * 4] = bytes(a + b if a + b < 256 else 255 for a, b in zip(band, g))
            f.write(row)


if __name__ == "__main__":
    main()
