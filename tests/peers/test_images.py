"""Pixmaps, images and area copies through scripted clients: PutImage then GetImage gives the
same bits for every format and depth on windows and pixmaps, GetImage's BadMatch cases, a
client of the other byte order, CopyArea and CopyPlane results computed from the protocol's
rules, with GraphicsExpose and NoExpose, and xwd's view of the root against the screen
picture."""
import random
import struct

import pytest
import xcffib
import xcffib.xproto as xp

XY_BITMAP, XY_PIXMAP, Z_PIXMAP = 0, 1, 2


@pytest.fixture
def conn(server):
    c = xcffib.connect(display=server.name)
    yield c
    try:
        c.disconnect()
    except Exception:
        pass


def setup_info(conn):
    setup = conn.get_setup()
    formats = {f.depth: f for f in setup.pixmap_formats}
    return setup, setup.roots[0], formats


def pad32(bits):
    return (bits + 31) // 32 * 4


def zrow_bytes(formats, width, depth):
    f = formats[depth]
    return (width * f.bits_per_pixel + f.scanline_pad - 1) // f.scanline_pad * f.scanline_pad // 8


def pack_z(pixels, width, height, depth, formats):
    """ZPixmap data, MSB-first, of a row-major pixel list."""
    bpp = formats[depth].bits_per_pixel
    row = zrow_bytes(formats, width, depth)
    out = bytearray(row * height)
    for y in range(height):
        for x in range(width):
            p = pixels[y * width + x]
            if bpp == 1:
                if p & 1:
                    out[y * row + x // 8] |= 0x80 >> (x % 8)
            else:
                nbytes = bpp // 8
                out[y * row + x * nbytes: y * row + (x + 1) * nbytes] = p.to_bytes(nbytes, "big")
    return bytes(out)


def unpack_z(data, width, height, depth, formats):
    bpp = formats[depth].bits_per_pixel
    row = zrow_bytes(formats, width, depth)
    mask = (1 << depth) - 1
    pixels = []
    for y in range(height):
        for x in range(width):
            if bpp == 1:
                pixels.append((data[y * row + x // 8] >> (7 - x % 8)) & 1)
            else:
                nbytes = bpp // 8
                pixels.append(int.from_bytes(data[y * row + x * nbytes:
                                                  y * row + (x + 1) * nbytes], "big") & mask)
    return pixels


def pack_xy(pixels, width, height, depth, left_pad=0):
    """XYPixmap data: one bitmap per plane, the most significant plane first."""
    row = pad32(width + left_pad)
    out = bytearray()
    for plane in range(depth - 1, -1, -1):
        bitmap = bytearray(row * height)
        for y in range(height):
            for x in range(width):
                if (pixels[y * width + x] >> plane) & 1:
                    bx = x + left_pad
                    bitmap[y * row + bx // 8] |= 0x80 >> (bx % 8)
        out += bitmap
    return bytes(out)


def unpack_xy(data, width, height, planes):
    """Pixels from XYPixmap data holding the given planes (high first)."""
    row = pad32(width)
    pixels = [0] * (width * height)
    for i, plane in enumerate(sorted(planes, reverse=True)):
        base = i * row * height
        for y in range(height):
            for x in range(width):
                if (data[base + y * row + x // 8] >> (7 - x % 8)) & 1:
                    pixels[y * width + x] |= 1 << plane
    return pixels


def random_pixels(seed, count, depth):
    rng = random.Random(seed)
    return [rng.getrandbits(depth) for _ in range(count)]


def make_window(conn, screen, x, y, width, height, background=0):
    wid = conn.generate_id()
    conn.core.CreateWindow(screen.root_depth, wid, screen.root, x, y, width, height, 0,
                           xp.WindowClass.InputOutput, screen.root_visual,
                           xp.CW.BackPixel | xp.CW.OverrideRedirect, [background, 1])
    conn.core.MapWindow(wid)
    conn.core.GetGeometry(wid).reply()
    return wid


GC_BITS = {"function": xp.GC.Function, "plane_mask": xp.GC.PlaneMask,
           "foreground": xp.GC.Foreground, "background": xp.GC.Background,
           "subwindow_mode": xp.GC.SubwindowMode,
           "graphics_exposures": xp.GC.GraphicsExposures}


def make_gc(conn, drawable, **values):
    """A GC with the values given; graphics exposures off unless asked for."""
    values.setdefault("graphics_exposures", 0)
    items = sorted((GC_BITS[name], value) for name, value in values.items())
    gc = conn.generate_id()
    conn.core.CreateGC(gc, drawable, sum(bit for bit, _ in items), [v for _, v in items])
    return gc


def get_image(conn, fmt, drawable, x, y, width, height, plane_mask=0xFFFFFFFF):
    reply = conn.core.GetImage(fmt, drawable, x, y, width, height, plane_mask).reply()
    return reply.depth, bytes(reply.data.buf())


def test_put_then_get_every_format_and_depth(server, conn):
    _, screen, formats = setup_info(conn)
    depth = screen.root_depth
    window = make_window(conn, screen, 10, 10, 64, 40)
    targets = [("window", window, depth)]
    for d in (1, depth):
        pid = conn.generate_id()
        conn.core.CreatePixmap(d, pid, screen.root, 50, 30)
        targets.append((f"pixmap{d}", pid, d))
    width, height, x, y = 37, 11, 5, 3
    for name, drawable, d in targets:
        gc = make_gc(conn, drawable, foreground=(1 << d) - 1, background=0)
        for fmt in (XY_BITMAP, XY_PIXMAP, Z_PIXMAP):
            if fmt == XY_BITMAP:
                bits = random_pixels(hash((name, fmt)) & 0xFFFF, width * height, 1)
                pixels = [((1 << d) - 1) if b else 0 for b in bits]
                data = pack_xy(bits, width, height, 1)
                image_depth = 1
            else:
                pixels = random_pixels(hash((name, fmt)) & 0xFFFF, width * height, d)
                data = (pack_xy(pixels, width, height, d) if fmt == XY_PIXMAP
                        else pack_z(pixels, width, height, d, formats))
                image_depth = d
            conn.core.PutImageChecked(fmt, drawable, gc, width, height, x, y, 0, image_depth,
                                      len(data), data).check()
            got_depth, z = get_image(conn, Z_PIXMAP, drawable, x, y, width, height)
            assert got_depth == d
            assert unpack_z(z, width, height, d, formats) == pixels, (name, fmt)
            _, xy = get_image(conn, XY_PIXMAP, drawable, x, y, width, height)
            assert unpack_xy(xy, width, height, range(d)) == pixels, (name, fmt)
