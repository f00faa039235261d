"""Pixmaps, images and area copies through scripted clients: PutImage then GetImage gives the
same bits for every format and depth on windows and pixmaps, GetImage's BadMatch cases, a
client of the other byte order, CopyArea and CopyPlane results computed from the protocol's
rules, with GraphicsExpose and NoExpose, and xwd's view of the root against the screen
picture."""
import random
import struct
import subprocess

import pytest
import xcffib
import xcffib.xproto as xp

from peer_helpers import decode_png, events_so_far as next_events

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


def pack_xy(pixels, width, height, depth, left_pad=0, pad_bits=0):
    """XYPixmap data: one bitmap per plane, the most significant plane first. The bits
    outside the image (the left pad and the scanline pad) are pad_bits (0 or 1)."""
    row = pad32(width + left_pad)
    out = bytearray()
    for plane in range(depth - 1, -1, -1):
        bitmap = bytearray([0xFF if pad_bits else 0] * (row * height))
        for y in range(height):
            for x in range(width):
                bx = x + left_pad
                if (pixels[y * width + x] >> plane) & 1:
                    bitmap[y * row + bx // 8] |= 0x80 >> (bx % 8)
                else:
                    bitmap[y * row + bx // 8] &= ~(0x80 >> (bx % 8))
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


# (screen, configuration items, bits per pixel of the root depth): depth 24 is stored at 24
# bits per pixel, or at 32 with item 121.
SCREEN_FORMATS = [("1280x1024x24", {}, 24), ("1280x1024x24", {121: 1}, 32),
                  ("1280x1024x8", {}, 8)]


@pytest.mark.parametrize("mode, items, bits_per_pixel", SCREEN_FORMATS)
def test_put_then_get_every_format_and_depth(server_factory, mode, items, bits_per_pixel):
    srv = server_factory(items)
    srv.env["TESSELLAN_SCREEN"] = mode
    srv.start()
    conn = xcffib.connect(display=srv.name)
    _, screen, formats = setup_info(conn)
    assert screen.root_depth == int(mode.rsplit("x", 1)[1])
    assert formats[screen.root_depth].bits_per_pixel == bits_per_pixel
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
    conn.disconnect()


@pytest.mark.parametrize("items", [{}, {121: 1}], ids=["24bpp", "32bpp"])
def test_large_images_through_a_window_clip(server_factory, items):
    """A ZPixmap image of a few hundred kilobytes, put half outside a window (its clip keeps
    the rest), reads back whole: every row of a reply that goes out in several pieces, the
    columns the clip kept out showing the background."""
    srv = server_factory(items).start()
    conn = xcffib.connect(display=srv.name)
    _, screen, formats = setup_info(conn)
    depth = screen.root_depth
    width, height, background, left = 301, 260, 0x123456, 7
    window = make_window(conn, screen, 3, 5, width, height, background)
    gc = make_gc(conn, window)
    pixels = random_pixels(width, width * height, depth)
    # In two halves, each below the core request size.
    half = height // 2
    for top, rows in ((0, half), (half, height - half)):
        data = pack_z(pixels[top * width:(top + rows) * width], width, rows, depth, formats)
        conn.core.PutImageChecked(Z_PIXMAP, window, gc, width, rows, -left, top, 0, depth,
                                  len(data), data).check()
    _, z = get_image(conn, Z_PIXMAP, window, 0, 0, width, height)
    expected = [pixels[y * width + x + left] if x + left < width else background
                for y in range(height) for x in range(width)]
    assert unpack_z(z, width, height, depth, formats) == expected
    conn.disconnect()


@pytest.mark.parametrize("left_pad", [1, 7, 31])
def test_put_image_left_pad(server, conn, left_pad):
    """XYBitmap and XYPixmap scanlines start left_pad bits in: the bits before (and the pad
    after) are all ones here and must leave no trace, on a window and on a pixmap."""
    _, screen, formats = setup_info(conn)
    depth = screen.root_depth
    mask = (1 << depth) - 1
    fg, bg = 0x5A3C96 & mask, 0xA5C369 & mask
    window = make_window(conn, screen, 10, 10, 64, 40)
    pixmap = conn.generate_id()
    conn.core.CreatePixmap(depth, pixmap, screen.root, 64, 40)
    width, height, x, y = 29, 7, 4, 3
    for name, drawable in (("window", window), ("pixmap", pixmap)):
        gc = make_gc(conn, drawable, foreground=fg, background=bg)
        bits = random_pixels(left_pad, width * height, 1)
        data = pack_xy(bits, width, height, 1, left_pad, pad_bits=1)
        conn.core.PutImageChecked(XY_BITMAP, drawable, gc, width, height, x, y, left_pad, 1,
                                  len(data), data).check()
        _, z = get_image(conn, Z_PIXMAP, drawable, x, y, width, height)
        assert unpack_z(z, width, height, depth, formats) == [fg if b else bg for b in bits], \
            (name, "XYBitmap")

        pixels = random_pixels(left_pad + 100, width * height, depth)
        data = pack_xy(pixels, width, height, depth, left_pad, pad_bits=1)
        conn.core.PutImageChecked(XY_PIXMAP, drawable, gc, width, height, x, y, left_pad, depth,
                                  len(data), data).check()
        _, z = get_image(conn, Z_PIXMAP, drawable, x, y, width, height)
        assert unpack_z(z, width, height, depth, formats) == pixels, (name, "XYPixmap")


def test_get_image_plane_mask(server, conn):
    _, screen, formats = setup_info(conn)
    depth = screen.root_depth
    pid, pixels = fill_pixmap(conn, formats, screen, depth, 20, 6, 7)
    # XYPixmap with planes 2 and 0: two bitmaps, plane 2 first.
    _, xy = get_image(conn, XY_PIXMAP, pid, 1, 1, 17, 4, 0x5)
    assert len(xy) == 2 * pad32(17) * 4
    expected = [pixels[(y + 1) * 20 + x + 1] & 0x5 for y in range(4) for x in range(17)]
    assert unpack_xy(xy, 17, 4, [2, 0]) == expected
    # ZPixmap: the planes outside the mask read as 0.
    _, z = get_image(conn, Z_PIXMAP, pid, 0, 0, 20, 6, 0x00FF0F)
    assert unpack_z(z, 20, 6, depth, formats) == [p & 0x00FF0F for p in pixels]


def test_get_image_padding_is_zero(server, conn):
    _, screen, formats = setup_info(conn)
    depth = screen.root_depth
    pid = pixmap_of(conn, formats, screen, depth, 40, 4, [(1 << depth) - 1] * 160)
    # Three pixels of a plane: the rest of each 32-bit row is padding, never the neighbours.
    _, xy = get_image(conn, XY_PIXMAP, pid, 0, 0, 3, 4, 1)
    assert xy == b"\xe0\0\0\0" * 4
    # Pixels of all ones; the bits a pixel's unit has beyond the depth (depth 24 at 32 bits
    # per pixel) and the row's padding are zero.
    _, z = get_image(conn, Z_PIXMAP, pid, 1, 0, 5, 2)
    assert z == pack_z([(1 << depth) - 1] * 10, 5, 2, depth, formats)


def test_get_image_refusals(server, conn):
    _, screen, _ = setup_info(conn)
    mapped = make_window(conn, screen, 0, 0, 30, 30)
    unmapped = conn.generate_id()
    conn.core.CreateWindow(screen.root_depth, unmapped, screen.root, 40, 40, 10, 10, 2,
                           xp.WindowClass.InputOutput, screen.root_visual, 0, [])
    pid = conn.generate_id()
    conn.core.CreatePixmap(1, pid, screen.root, 8, 8)
    cases = [
        (unmapped, Z_PIXMAP, 0, 0, 5, 5, xp.BadMatch),
        (mapped, Z_PIXMAP, -1, 0, 5, 5, xp.BadMatch),       # off the screen's left edge
        (mapped, Z_PIXMAP, 0, 0, 31, 5, xp.BadMatch),       # past the window
        (screen.root, Z_PIXMAP, screen.width_in_pixels - 4, 0, 5, 1, xp.BadMatch),
        (pid, XY_PIXMAP, 4, 4, 5, 4, xp.BadMatch),
        (pid, 3, 0, 0, 1, 1, xp.BadValue),
        (0x7FFFFF, Z_PIXMAP, 0, 0, 1, 1, xp.BadDrawable),
    ]
    for drawable, fmt, x, y, w, h, error in cases:
        with pytest.raises(error):
            conn.core.GetImage(fmt, drawable, x, y, w, h, 0xFFFFFFFF).reply()
    # The connection is still in step: a good request is answered.
    _, z = get_image(conn, Z_PIXMAP, pid, 0, 0, 8, 8)
    assert len(z) == 32


def test_put_image_checks(server, conn):
    _, screen, formats = setup_info(conn)
    depth = screen.root_depth
    pid = conn.generate_id()
    conn.core.CreatePixmap(depth, pid, screen.root, 8, 8)
    gc = make_gc(conn, pid)
    row = zrow_bytes(formats, 3, depth)
    cases = [
        (Z_PIXMAP, depth, 0, b"\0" * (row * 2 - 4), xp.BadLength),
        (Z_PIXMAP, depth, 1, b"\0" * (row * 2), xp.BadMatch),    # ZPixmap with a left pad
        (Z_PIXMAP, 1, 0, b"\0" * 8, xp.BadMatch),                # wrong depth
        (XY_BITMAP, depth, 0, b"\0" * 8, xp.BadMatch),           # bitmaps are depth 1
        (XY_PIXMAP, depth, 32, b"\0" * (8 * depth * 2), xp.BadMatch),
        (3, depth, 0, b"\0" * 8, xp.BadValue),
    ]
    for fmt, image_depth, left_pad, data, error in cases:
        with pytest.raises(error):
            conn.core.PutImageChecked(fmt, pid, gc, 3, 2, 0, 0, left_pad, image_depth,
                                      len(data), data).check()


def test_create_and_free_pixmap_checks(server, conn):
    _, screen, _ = setup_info(conn)
    cases = [(0, 5, 1, xp.BadValue), (5, 5, 7, xp.BadValue), (5, 5, 24, None),
             (5, 5, 1, None)]
    for width, height, depth, error in cases:
        pid = conn.generate_id()
        request = conn.core.CreatePixmapChecked(depth, pid, screen.root, width, height)
        if error is None:
            request.check()
            conn.core.FreePixmapChecked(pid).check()
        else:
            with pytest.raises(error):
                request.check()
    with pytest.raises(xp.BadPixmap):
        conn.core.FreePixmapChecked(screen.root).check()
    with pytest.raises(xp.BadDrawable):
        conn.core.CreatePixmapChecked(1, conn.generate_id(), 0x7FFFFF, 1, 1).check()


def test_other_byte_order_client(server):
    from test_connection_setup import RawClient
    _, screen_info = None, None
    client = RawClient(server.display, ">")
    info = client.setup()
    screen = info["screens"][0]
    depth = screen["root_depth"]
    formats = {d: type("F", (), {"bits_per_pixel": b, "scanline_pad": s})
               for d, b, s in info["pixmap_formats"]}
    base = info["rid_base"]
    pid, gc = base + 1, base + 2
    p = lambda fmt, *v: struct.pack(">" + fmt, *v)
    client.request(53, p("IIHH", pid, screen["root"], 9, 3), detail=depth)
    client.request(55, p("III", gc, pid, 0))
    pixels = random_pixels(11, 27, depth)
    data = pack_z(pixels, 9, 3, depth, formats)
    client.request(72, p("IIHHhhBB2x", pid, gc, 9, 3, 0, 0, 0, depth) + data, detail=Z_PIXMAP)
    client.request(73, p("IhhHHI", pid, 0, 0, 9, 3, 0xFFFFFFFF), detail=Z_PIXMAP)
    head, extra = client.receive()
    assert head[0] == 1, head
    assert struct.unpack_from(">I", head, 4)[0] * 4 == len(extra) == len(data)
    assert unpack_z(extra, 9, 3, depth, formats) == pixels
    client.close()


def pixmap_of(conn, formats, screen, depth, width, height, pixels):
    """A new pixmap holding the pixels (row by row)."""
    pid = conn.generate_id()
    conn.core.CreatePixmap(depth, pid, screen.root, width, height)
    gc = make_gc(conn, pid)
    data = pack_z(pixels, width, height, depth, formats)
    conn.core.PutImage(Z_PIXMAP, pid, gc, width, height, 0, 0, 0, depth, len(data), data)
    return pid


def fill_pixmap(conn, formats, screen, depth, width, height, seed):
    pixels = random_pixels(seed, width * height, depth)
    return pixmap_of(conn, formats, screen, depth, width, height, pixels), pixels


def read_pixels(conn, formats, drawable, depth, x, y, width, height):
    _, z = get_image(conn, Z_PIXMAP, drawable, x, y, width, height)
    return unpack_z(z, width, height, depth, formats)


GX = {"clear": 0, "and": 1, "andReverse": 2, "copy": 3, "andInverted": 4, "noop": 5,
      "xor": 6, "or": 7, "nor": 8, "equiv": 9, "invert": 10, "orReverse": 11,
      "copyInverted": 12, "orInverted": 13, "nand": 14, "set": 15}


def apply_function(function, src, dst, mask, bits):
    full = (1 << bits) - 1
    result = 0
    for bit in range(bits):
        s, d = (src >> bit) & 1, (dst >> bit) & 1
        # The function's bit for (source, destination) = (1, 1) is bit 0, (0, 0) bit 3.
        r = (function >> (3 - ((s << 1) | d))) & 1
        result |= r << bit
    return (result & mask) | (dst & ~mask & full)


def test_copy_area_between_windows_and_pixmaps(server, conn):
    _, screen, formats = setup_info(conn)
    depth = screen.root_depth
    source, pixels = fill_pixmap(conn, formats, screen, depth, 40, 30, 21)
    first = make_window(conn, screen, 100, 100, 60, 50)
    second = make_window(conn, screen, 300, 100, 60, 50)
    gc = make_gc(conn, first)
    conn.core.CopyArea(source, first, gc, 5, 4, 2, 3, 30, 20)
    conn.core.CopyArea(first, second, gc, 2, 3, 10, 11, 30, 20)
    back = conn.generate_id()
    conn.core.CreatePixmap(depth, back, screen.root, 30, 20)
    conn.core.CopyArea(second, back, gc, 10, 11, 0, 0, 30, 20)
    expected = [pixels[(y + 4) * 40 + x + 5] for y in range(20) for x in range(30)]
    assert read_pixels(conn, formats, first, depth, 2, 3, 30, 20) == expected
    assert read_pixels(conn, formats, second, depth, 10, 11, 30, 20) == expected
    assert read_pixels(conn, formats, back, depth, 0, 0, 30, 20) == expected


@pytest.mark.parametrize("dx,dy", [(0, 10), (0, -10), (7, 0), (-7, 3)])
def test_scroll_within_a_window_reads_before_it_writes(server, conn, dx, dy):
    _, screen, formats = setup_info(conn)
    depth = screen.root_depth
    window = make_window(conn, screen, 50, 50, 50, 40)
    gc = make_gc(conn, window)
    pixels = random_pixels(5, 50 * 40, depth)
    data = pack_z(pixels, 50, 40, depth, formats)
    conn.core.PutImage(Z_PIXMAP, window, gc, 50, 40, 0, 0, 0, depth, len(data), data)
    # Move the block at (10, 10, 30, 20) by (dx, dy): the result equals a copy from a snapshot.
    conn.core.CopyArea(window, window, gc, 10, 10, 10 + dx, 10 + dy, 30, 20)
    expected = list(pixels)
    for y in range(20):
        for x in range(30):
            expected[(y + 10 + dy) * 50 + x + 10 + dx] = pixels[(y + 10) * 50 + x + 10]
    assert read_pixels(conn, formats, window, depth, 0, 0, 50, 40) == expected


@pytest.mark.parametrize("function,plane_mask", [
    ("xor", 0xFFFFFF), ("xor", 0x0000F0), ("and", 0xFF00FF), ("orInverted", 0x00FFFF),
    ("nand", 0xFFFFFF), ("copyInverted", 0x0F0F0F), ("set", 0x00FF00), ("clear", 0xFFFFFF)])
def test_copy_area_function_and_plane_mask(server, conn, function, plane_mask):
    _, screen, formats = setup_info(conn)
    depth = screen.root_depth
    source, src = fill_pixmap(conn, formats, screen, depth, 16, 8, 1)
    target, dst = fill_pixmap(conn, formats, screen, depth, 16, 8, 2)
    gc = make_gc(conn, target, function=GX[function], plane_mask=plane_mask)
    conn.core.CopyArea(source, target, gc, 0, 0, 0, 0, 16, 8)
    expected = [apply_function(GX[function], s, d, plane_mask, depth) for s, d in zip(src, dst)]
    assert read_pixels(conn, formats, target, depth, 0, 0, 16, 8) == expected


def test_copy_area_exposures(server, conn):
    _, screen, formats = setup_info(conn)
    depth = screen.root_depth
    source, _ = fill_pixmap(conn, formats, screen, depth, 20, 20, 3)
    target = conn.generate_id()
    conn.core.CreatePixmap(depth, target, screen.root, 40, 40)
    gc = make_gc(conn, target, graphics_exposures=1)
    next_events(conn)
    # Entirely inside the source: NoExpose.
    conn.core.CopyArea(source, target, gc, 2, 2, 0, 0, 10, 10)
    events = next_events(conn)
    assert [type(e) for e in events] == [xp.NoExposureEvent]
    assert events[0].drawable == target and events[0].major_opcode == 62
    # Sticking out on the right by 5 columns: that strip, in destination coordinates.
    conn.core.CopyArea(source, target, gc, 15, 0, 20, 30, 10, 4)
    events = next_events(conn)
    assert [(e.x, e.y, e.width, e.height, e.count) for e in events] == [(25, 30, 5, 4, 0)]
    assert all(isinstance(e, xp.GraphicsExposureEvent) and e.major_opcode == 62
               for e in events)
    # A window source covered by a child (ClipByChildren): the child's part is reported.
    window = make_window(conn, screen, 200, 200, 50, 50)
    child = conn.generate_id()
    conn.core.CreateWindow(depth, child, window, 10, 10, 5, 5, 0, xp.WindowClass.InputOutput,
                           screen.root_visual, 0, [])
    conn.core.MapWindow(child)
    next_events(conn)
    conn.core.CopyArea(window, target, gc, 0, 0, 0, 0, 20, 20)
    events = next_events(conn)
    assert [(e.x, e.y, e.width, e.height) for e in events] == [(10, 10, 5, 5)]
    # Graphics exposures off: nothing at all.
    conn.core.ChangeGC(gc, xp.GC.GraphicsExposures, [0])
    conn.core.CopyArea(window, target, gc, 0, 0, 0, 0, 20, 20)
    assert next_events(conn) == []


def test_copy_plane(server, conn):
    _, screen, formats = setup_info(conn)
    depth = screen.root_depth
    bitmap, bits = fill_pixmap(conn, formats, screen, 1, 24, 10, 31)
    target = conn.generate_id()
    conn.core.CreatePixmap(depth, target, screen.root, 30, 10)
    gc = make_gc(conn, target, foreground=0x123456, background=0xABCDEF)
    grey = pack_z([0x777777] * 300, 30, 10, depth, formats)
    conn.core.PutImage(Z_PIXMAP, target, gc, 30, 10, 0, 0, 0, depth, len(grey), grey)
    # Source x -5: the first 5 destination columns stay; column 5 shows bitmap column 0.
    conn.core.CopyPlane(bitmap, target, gc, -5, 0, 0, 0, 24, 10, 1)
    got = read_pixels(conn, formats, target, depth, 0, 0, 24, 10)
    for y in range(10):
        for x in range(24):
            want = (0x777777 if x < 5 else
                    0x123456 if bits[y * 24 + x - 5] else 0xABCDEF)
            assert got[y * 24 + x] == want, (x, y)
    # A plane of a deep pixmap into a bitmap: bit 8 of every pixel.
    deep, pixels = fill_pixmap(conn, formats, screen, depth, 24, 10, 32)
    out = conn.generate_id()
    conn.core.CreatePixmap(1, out, screen.root, 24, 10)
    gc1 = make_gc(conn, out, foreground=1, background=0)
    conn.core.CopyPlane(deep, out, gc1, 0, 0, 0, 0, 24, 10, 0x100)
    assert read_pixels(conn, formats, out, 1, 0, 0, 24, 10) == [(p >> 8) & 1 for p in pixels]
    # Onto depth 1: foreground 0 and background 1 draw the bitmap inverted; equal colours fill.
    for fg, bg, expect in ((0, 1, [1 - b for b in bits]), (1, 1, [1] * 240),
                           (0, 0, [0] * 240), (1, 0, bits)):
        conn.core.ChangeGC(gc1, xp.GC.Foreground | xp.GC.Background, [fg, bg])
        conn.core.CopyPlane(bitmap, out, gc1, 0, 0, 0, 0, 24, 10, 1)
        assert read_pixels(conn, formats, out, 1, 0, 0, 24, 10) == expect, (fg, bg)
    with pytest.raises(xp.BadValue):
        conn.core.CopyPlaneChecked(deep, out, gc1, 0, 0, 1, 1, 0, 0, 0x3).check()
    with pytest.raises(xp.BadValue):
        conn.core.CopyPlaneChecked(bitmap, out, gc1, 0, 0, 1, 1, 0, 0, 0x2).check()


def read_png(path):
    """(width, height, RGB bytes) of an 8-bit RGB PNG."""
    with open(path, "rb") as f:
        width, height, rows = decode_png(f.read())
    return width, height, b"".join(rows)


def read_xwd(path):
    """(width, height, RGB bytes) of a TrueColor ZPixmap dump at 24 or 32 bits per pixel."""
    with open(path, "rb") as f:
        data = f.read()
    header = struct.unpack_from(">25I", data, 0)
    header_size, version, fmt, depth, width, height = header[:6]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    red_mask, ncolors = header[14], header[19]
    assert (version, fmt, byte_order, red_mask) == (7, Z_PIXMAP, 1, 0xFF)
    image = data[header_size + 12 * ncolors:]
    step = bits_per_pixel // 8
    rgb = bytearray()
    for y in range(height):
        row = image[y * bytes_per_line:y * bytes_per_line + width * step]
        # MSB-first pixels 0x(00)BBGGRR: red is the last byte of each pixel.
        line = bytearray(width * 3)
        line[0::3] = row[step - 1::step]
        line[1::3] = row[step - 2::step]
        line[2::3] = row[step - 3::step]
        rgb += line
    return width, height, bytes(rgb)


def test_xwd_of_the_root_equals_the_screen_picture(server, conn, tmp_path):
    import subprocess
    from test_desktop import control
    _, screen, formats = setup_info(conn)
    depth = screen.root_depth
    window = make_window(conn, screen, 30, 40, 200, 120, background=0x336699)
    gc = make_gc(conn, window)
    pixels = random_pixels(77, 150 * 80, depth)
    data = pack_z(pixels, 150, 80, depth, formats)
    conn.core.PutImage(Z_PIXMAP, window, gc, 150, 80, 20, 10, 0, depth, len(data), data)
    conn.core.GetInputFocus().reply()
    dump = tmp_path / "root.xwd"
    subprocess.run(["xwd", "-root", "-silent", "-out", str(dump)], env=server.client_env(),
                   check=True, timeout=60)
    picture = tmp_path / "screen.png"
    control(server, "save-picture", str(picture))
    assert read_xwd(dump) == read_png(picture)
    # The image itself is where it was put, in the colours its pixels name.
    width, _, rgb = read_xwd(dump)
    x, y = 30 + 20 + 5, 40 + 10 + 7
    p = pixels[7 * 150 + 5]
    assert rgb[(y * width + x) * 3:(y * width + x) * 3 + 3] == bytes(
        [p & 0xFF, (p >> 8) & 0xFF, p >> 16])


def test_copy_from_a_window_under_a_foreign_window(server, conn):
    from test_desktop import control
    _, screen, formats = setup_info(conn)
    depth = screen.root_depth
    source = make_window(conn, screen, 100, 100, 60, 60)
    gc = make_gc(conn, source, graphics_exposures=1)
    pixels = random_pixels(9, 60 * 60, depth)
    data = pack_z(pixels, 60, 60, depth, formats)
    conn.core.PutImage(Z_PIXMAP, source, gc, 60, 60, 0, 0, 0, depth, len(data), data)
    # Another program's window over the source's right half.
    control(server, "foreign-create", 130, 100, 30, 60, "other")
    target = conn.generate_id()
    conn.core.CreatePixmap(depth, target, screen.root, 60, 60)
    marker = pack_z([0x010203] * 3600, 60, 60, depth, formats)
    conn.core.PutImage(Z_PIXMAP, target, gc, 60, 60, 0, 0, 0, depth, len(marker), marker)
    next_events(conn)
    conn.core.CopyArea(source, target, gc, 0, 0, 0, 0, 60, 60)
    events = next_events(conn)
    assert [(e.x, e.y, e.width, e.height) for e in events] == [(30, 0, 30, 60)]
    got = read_pixels(conn, formats, target, depth, 0, 0, 60, 60)
    for y in range(60):
        for x in range(60):
            want = pixels[y * 60 + x] if x < 30 else 0x010203
            assert got[y * 60 + x] == want, (x, y)


def test_xsetroot_bitmap(server_factory):
    """xsetroot makes its tile from the bitmap file (CreatePixmap, PutImage of a bitmap in two
    colours) and sets it as the root's background without an error."""
    import subprocess
    srv = server_factory({18: "/usr/share/X11/rgb.txt"}).start()
    done = subprocess.run(["xsetroot", "-bitmap", "/usr/include/X11/bitmaps/xlogo16", "-fg",
                           "red", "-bg", "blue"], env=srv.client_env(), capture_output=True,
                          text=True, timeout=60)
    assert (done.returncode, done.stderr) == (0, "")


@pytest.mark.parametrize("items", [{}, {121: 1}], ids=["24 bits per pixel", "32 bits per pixel"])
def test_x11perf_image_tests_run_to_their_end(server_factory, items):
    srv = server_factory(items).start()
    tests = ["-putimage10", "-putimagexy10", "-getimage10", "-getimagexy10", "-shmput10",
             "-shmget10"]
    done = subprocess.run(["x11perf", "-repeat", "1", "-reps", "5", "-subs", "4", *tests],
                          env=srv.client_env(), capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "X Error" not in done.stderr, done.stderr
    for name in ("PutImage 10x10 square", "PutImage XY 10x10 square", "GetImage 10x10 square",
                 "GetImage XY 10x10 square"):
        assert name in done.stdout, (name, done.stdout)
