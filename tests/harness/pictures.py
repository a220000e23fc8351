"""Pictures for the end-to-end tests, made and read without Qt: PNG files written here, PNG data
decoded by ImageMagick (another reader than the program's), and parts cut out of the pixels."""
import struct
import subprocess
import zlib


def _png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 1)) + chunk(b"IEND", b""))


def write_png(path, width, height, pixel):
    """An 8-bit RGB PNG whose pixel (x, y) is the (r, g, b) of pixel(x, y)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(pixel(x, y))
    with open(path, "wb") as f:
        f.write(_png(width, height, rows))


def write_pattern_png(path, width, height):
    """A background where every pixel of a row and a column differs from its neighbours."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        rows += bytes(v for x in range(width) for v in (x & 0xFF, y & 0xFF, ((x >> 8) << 4 | (y >> 8)) & 0xFF))
    with open(path, "wb") as f:
        f.write(_png(width, height, rows))


def rgb_pixels(png):
    """(width, height, RGB bytes) of PNG data."""
    def run(*args):
        return subprocess.run(list(args), capture_output=True, timeout=60, input=png).stdout

    w, h = map(int, run("identify", "-format", "%w %h", "png:-").split())
    return w, h, run("convert", "png:-", "-depth", "8", "rgb:-")


def crop(pixels, x, y, w, h):
    """The RGB bytes of the w x h part at (x, y) of (width, height, RGB bytes)."""
    width, _, raw = pixels
    return b"".join(raw[((y + row) * width + x) * 3:((y + row) * width + x + w) * 3] for row in range(h))
