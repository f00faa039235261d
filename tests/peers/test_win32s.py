"""The Win32s paths against the NT ones: a server that reports Win32s 3.10 and finds the thunk
library's double draws through it (long lists of rectangles, spans and points in one call, thin
lines as batches of 16-bit points) and moves images in pieces below 64 KB, and shows the same
pictures as a server on Windows NT; the double records each command."""
import socket
import struct
import subprocess
import threading
import time

import numpy as np
import pytest
import xcffib
import xcffib.shape
import xcffib.xproto as xp

from conftest import CLIENT_DEADLINE
from test_calibration import DEFAULTS, PERF_ITEMS
from test_optional_libraries import control
from test_protocol_pixels import top_level
from test_request_checks import R, image_pixels, make_gc
from peer_helpers import watch_top_levels, wait_for_top_level


def image_pixel(x, y):
    return x * 0x010305 + y * 0x0B0200 & 0xFFFFFF


def draw(conn, wid):
    """60 filled rectangles, 60 points, a polygon (spans), 60 tiled rectangles and a tiled
    polygon, 150 thin slanted segments and a 300 x 90 image (more than 64 KB of rows), read
    back in one GetImage; both move in pieces under Win32s."""
    gc = make_gc(conn, wid, xp.GC.Foreground, [0x33AA55])
    conn.core.PolyFillRectangle(wid, gc, 60, [R(i % 10 * 17 + 2, i // 10 * 13 + 3, 11, 7)
                                              for i in range(60)])
    conn.core.PolyPoint(xp.CoordMode.Origin, wid, gc, 60,
                        [xp.POINT.synthetic(i * 7 % 170 + 1, i * 5 % 61 + 90) for i in range(60)])
    conn.core.FillPoly(wid, gc, xp.PolyShape.Complex, xp.CoordMode.Origin, 5,
                       [xp.POINT.synthetic(x, y) for x, y in
                        [(10, 160), (150, 170), (60, 230), (170, 235), (20, 215)]])
    tile = conn.generate_id()
    conn.core.CreatePixmap(24, tile, wid, 5, 3)
    paint = make_gc(conn, tile, xp.GC.Foreground, [0xC03020])
    conn.core.PolyFillRectangle(tile, paint, 1, [R(0, 0, 5, 3)])
    conn.core.ChangeGC(paint, xp.GC.Foreground, [0x2040F0])
    conn.core.PolyFillRectangle(tile, paint, 1, [R(1, 0, 2, 2)])
    tiled = make_gc(conn, wid, xp.GC.FillStyle | xp.GC.Tile | xp.GC.TileStippleOriginX,
                    [xp.FillStyle.Tiled, tile, 3])
    conn.core.PolyFillRectangle(wid, tiled, 60, [R(i % 10 * 17 + 190, i // 10 * 13 + 3, 13, 9)
                                                 for i in range(60)])
    # A polygon through the 5 x 3 tile: its spans tiled by the thunk library.
    conn.core.FillPoly(wid, tiled, xp.PolyShape.Complex, xp.CoordMode.Origin, 4,
                       [xp.POINT.synthetic(x, y) for x, y in
                        [(190, 160), (350, 170), (262, 240), (200, 231)]])
    conn.core.PolySegment(wid, gc, 150, [xp.SEGMENT.synthetic(
        i % 30 * 12, i // 30 * 9 + 250, i % 30 * 12 + 9, i // 30 * 9 + 256) for i in range(150)])
    setup = conn.get_setup()
    order = "big" if setup.image_byte_order == xp.ImageOrder.MSBFirst else "little"
    fmt = next(f for f in setup.pixmap_formats if f.depth == 24)
    size = fmt.bits_per_pixel // 8
    pad = fmt.scanline_pad // 8
    stride = (300 * size + pad - 1) // pad * pad
    image = b"".join(b"".join(image_pixel(x, y).to_bytes(size, order) for x in range(300))
                     .ljust(stride, b"\0") for y in range(90))
    conn.core.PutImageChecked(xp.ImageFormat.ZPixmap, wid, gc, 300, 90, 30, 300, 0, 24,
                              len(image), image).check()
    # An 8 x 8 tile through pattern brushes, whose origin Win32s takes relative to the screen:
    # a tiled fill, a window background and text pushed through the tile.
    tile8 = conn.generate_id()
    conn.core.CreatePixmap(24, tile8, wid, 8, 8)
    conn.core.PolyFillRectangle(tile8, paint, 1, [R(0, 0, 8, 8)])
    conn.core.ChangeGC(paint, xp.GC.Foreground, [0xF0E020])
    conn.core.PolyFillRectangle(tile8, paint, 3, [R(0, 0, 3, 5), R(5, 2, 2, 6), R(3, 6, 1, 1)])
    tiled8 = make_gc(conn, wid, xp.GC.FillStyle | xp.GC.Tile | xp.GC.TileStippleOriginX |
                     xp.GC.TileStippleOriginY, [xp.FillStyle.Tiled, tile8, 3, 5])
    conn.core.PolyFillRectangle(wid, tiled8, 3, [R(5, 395, 40, 30), R(50, 397, 33, 29),
                                                 R(90, 399, 27, 27)])
    child = conn.generate_id()
    conn.core.CreateWindow(24, child, wid, 131, 393, 61, 35, 0, xp.WindowClass.InputOutput, 0,
                           xp.CW.BackPixmap, [tile8])
    conn.core.MapWindow(child)
    font = conn.generate_id()
    conn.core.OpenFont(font, 5, "fixed")
    conn.core.ChangeGC(tiled8, xp.GC.Font, [font])
    conn.core.PolyText8(wid, tiled8, 205, 420, 8, b"\x06\x00Tiled!")
    return image_pixels(conn, wid, 0, 0, 360, 430)


# The Windows versions compared: NT, then Win32s.
VERSIONS = ("2:5.0.2195", "0:3.10")


def calibrated_server(server_factory, version):
    """A server, not yet started, of the calibration's stored settings (thin lines through
    GDI, batched), points by PatBlt rather than as lines, on the version with the thunk
    library."""
    srv = server_factory({**{item: DEFAULTS[item] for item in PERF_ITEMS}, 98: 1})
    srv.env["TESSELLAN_LIBRARIES"] = "radizu32"
    srv.env["TESSELLAN_WINDOWS_VERSION"] = version
    return srv


def test_win32s_pictures_equal_the_nt_ones(server_factory):
    pictures = {}
    for run in VERSIONS:
        srv = calibrated_server(server_factory, run)
        srv.start()
        conn = xcffib.connect(display=srv.name)
        wid = top_level(conn, 20, 20, 360, 430, 0x000000)
        pictures[run] = draw(conn, wid)
        conn.disconnect()
        calls = control(srv, "library-calls", "radizu32")
        if run.startswith("0:"):
            for line in ("PatBltRects 60", "PatBltPoints 60", "TileRects 60"):
                assert line in calls, calls
            assert any(line.startswith("TileSpans ") for line in calls), calls
            # 150 segments of two lines each: 204 lines fill a batch of 408 16-bit points.
            assert calls[-2:] == ["PolyPolyline 204", "PolyPolyline 96"], calls
        else:
            assert calls == []
        srv.stop()
    assert pictures["2:5.0.2195"] == pictures["0:3.10"]
    # The image shows as sent.
    assert [row[30:330] for row in pictures["0:3.10"][300:390]] == \
        [[image_pixel(x, y) for x in range(300)] for y in range(90)]


# Large bitmaps and copies: a window of 1100 x 600 whose one-bit masks (rows of 140 bytes,
# 84000 bytes) pass 64 KB, so that under Win32s every DIB transfer of them goes in pieces.
BIG_W, BIG_H = 1100, 600
SHAPE_SET, SHAPE_BOUNDING = 0, 0


def mask_bits():
    """An ellipse cut into a checker of 40 x 30 cells, with a thin diagonal gap."""
    y, x = np.mgrid[0:BIG_H, 0:BIG_W]
    inside = ((x - 550) / 520.0) ** 2 + ((y - 300) / 290.0) ** 2 < 1
    return inside & ((x // 40 + y // 30) % 3 != 0) & ((x + 2 * y) % 97 > 4)


def pattern_bits():
    y, x = np.mgrid[0:BIG_H, 0:BIG_W]
    return (x * y // 97 + x // 13 + y // 11) % 2 == 1


def put_bitmap(conn, drawable, bits):
    """A depth-1 pixmap of the bits (PutImage XYBitmap, MSB first, rows padded to 32 bits)."""
    setup = conn.get_setup()
    assert setup.bitmap_format_bit_order == xp.ImageOrder.MSBFirst
    assert setup.image_byte_order == xp.ImageOrder.MSBFirst
    assert setup.bitmap_format_scanline_pad == 32
    height, width = bits.shape
    padded = np.zeros((height, (width + 31) // 32 * 32), dtype=bool)
    padded[:, :width] = bits
    data = np.packbits(padded, axis=1).tobytes()
    pixmap = conn.generate_id()
    conn.core.CreatePixmap(1, pixmap, drawable, width, height)
    gc = make_gc(conn, pixmap, xp.GC.Foreground | xp.GC.Background, [1, 0])
    conn.core.PutImageChecked(xp.ImageFormat.XYBitmap, pixmap, gc, width, height, 0, 0, 0, 1,
                              len(data), data).check()
    return pixmap


def window_pixels(conn, wid):
    """The window's pixels as an array (GetImage, ZPixmap, MSB first)."""
    reply = conn.core.GetImage(xp.ImageFormat.ZPixmap, wid, 0, 0, BIG_W, BIG_H,
                               0xFFFFFFFF).reply()
    assert reply.depth == 24
    fmt = next(f for f in conn.get_setup().pixmap_formats if f.depth == 24)
    size = fmt.bits_per_pixel // 8
    stride = (BIG_W * fmt.bits_per_pixel + fmt.scanline_pad - 1) // fmt.scanline_pad \
        * fmt.scanline_pad // 8
    rows = np.frombuffer(bytes(reply.data.buf()), dtype=np.uint8).reshape(BIG_H, stride)
    pixels = rows[:, :BIG_W * size].reshape(BIG_H, BIG_W, size).astype(np.uint32)
    value = np.zeros((BIG_H, BIG_W), dtype=np.uint32)
    for i in range(size):
        value = value << 8 | pixels[:, :, i]
    return value & 0xFFFFFF


def draw_large(conn):
    """The pattern copied through a plane, a fill clipped by the mask, large CopyArea (from a
    pixmap and within the window) and CopyPlane (from the window's own pixels), and a child
    shaped by the mask; the window's picture."""
    wid = top_level(conn, 20, 20, BIG_W, BIG_H, 0x000000)
    mask = put_bitmap(conn, wid, mask_bits())
    pattern = put_bitmap(conn, wid, pattern_bits())
    gc = make_gc(conn, wid, xp.GC.Foreground | xp.GC.Background | xp.GC.GraphicsExposures,
                 [0x2040C0, 0xF0E0A0, 0])
    # The whole window: the pattern in two colours.
    conn.core.CopyPlane(pattern, wid, gc, 0, 0, 0, 0, BIG_W, BIG_H, 1)
    # The top half: a fill through the mask as clip.
    clipped = make_gc(conn, wid, xp.GC.Foreground | xp.GC.ClipMask, [0xC03020, mask])
    conn.core.PolyFillRectangle(wid, clipped, 1, [R(0, 0, BIG_W, BIG_H // 2)])
    # The bottom half: a pixmap of the pattern in other colours, copied in, then scrolled
    # within the window, and one plane of the top half copied over its right part.
    pixmap = conn.generate_id()
    conn.core.CreatePixmap(24, pixmap, wid, BIG_W, BIG_H // 2)
    other = make_gc(conn, pixmap, xp.GC.Foreground | xp.GC.Background | xp.GC.GraphicsExposures,
                    [0x30A060, 0x602090, 0])
    conn.core.CopyPlane(pattern, pixmap, other, 0, 100, 0, 0, BIG_W, BIG_H // 2, 1)
    conn.core.CopyArea(pixmap, wid, gc, 0, 0, 0, BIG_H // 2, BIG_W, BIG_H // 2)
    conn.core.CopyArea(wid, wid, gc, 10, 300, 40, 310, 1000, 280)
    plane = make_gc(conn, wid, xp.GC.Foreground | xp.GC.Background | xp.GC.GraphicsExposures,
                    [0xFFFFFF, 0x000080, 0])
    conn.core.CopyPlane(wid, wid, plane, 0, 0, 600, 320, 480, 260, 0x20)
    # A child over the bottom half shaped by the mask's lower half.
    child = conn.generate_id()
    conn.core.CreateWindow(24, child, wid, 0, BIG_H // 2, BIG_W, BIG_H // 2, 0,
                           xp.WindowClass.InputOutput, 0, xp.CW.BackPixel, [0x30C040])
    conn(xcffib.shape.key).MaskChecked(SHAPE_SET, SHAPE_BOUNDING, child, 0, -(BIG_H // 2),
                                       mask).check()
    conn.core.MapWindow(child)
    conn.core.GetInputFocus().reply()
    time.sleep(0.3)
    return window_pixels(conn, wid)


def test_large_bitmaps_and_copies_under_win32s_equal_the_nt_ones(server_factory):
    pictures = {}
    transfers = {}
    for run in VERSIONS:
        srv = calibrated_server(server_factory, run)
        srv.start()
        conn = xcffib.connect(display=srv.name)
        control(srv, "dib-transfers", "forget")
        pictures[run] = draw_large(conn)
        transfers[run] = [line.split() for line in control(srv, "dib-transfers")]
        conn.disconnect()
        srv.stop()
    nt, win32s = pictures["2:5.0.2195"], pictures["0:3.10"]
    assert np.array_equal(nt, win32s), f"{np.count_nonzero(nt != win32s)} pixels differ"
    # The pictures show the masks: the clipped fill on the top half, the shaped child on
    # the bottom half, the pattern elsewhere in the top half.
    mask, pattern = mask_bits(), pattern_bits()
    top = win32s[:BIG_H // 2]
    assert np.array_equal(top[mask[:BIG_H // 2]], np.full(np.count_nonzero(mask[:BIG_H // 2]),
                                                           0xC03020))
    background = np.where(pattern, 0x2040C0, 0xF0E0A0)[:BIG_H // 2]
    assert np.array_equal(top[~mask[:BIG_H // 2]], background[~mask[:BIG_H // 2]])
    bottom = win32s[BIG_H // 2:]
    assert set(np.unique(bottom[mask[BIG_H // 2:]])) == {0x30C040}
    assert len(np.unique(bottom[~mask[BIG_H // 2:]])) >= 4
    # NT reads a mask in one call; Win32s in pieces of 468 rows (65520 bytes) and never moves
    # more than 65535 bytes at once.
    assert ["GetDIBits", "0", "600", "84000"] in transfers["2:5.0.2195"]
    assert all(int(t[3]) <= 0xFFFF for t in transfers["0:3.10"]), transfers["0:3.10"]
    for piece in (["GetDIBits", "0", "468", "65520"], ["GetDIBits", "468", "132", "18480"]):
        assert piece in transfers["0:3.10"], transfers["0:3.10"]
    assert {t[0] for t in transfers["0:3.10"]} >= {"SetDIBits", "GetDIBits"}


# Whole clients on a Win32s server and an NT server side by side: each window's picture,
# read back with GetImage once it has settled, must be the same on both.

def start_pair(server_factory):
    servers = {}
    for run in VERSIONS:
        servers[run] = calibrated_server(server_factory, run).start()
    return servers


def window_image(conn, wid):
    """The window's size and pixels (GetImage, ZPixmap, all planes), or None when it is gone."""
    try:
        geometry = conn.core.GetGeometry(wid).reply()
        reply = conn.core.GetImage(xp.ImageFormat.ZPixmap, wid, 0, 0, geometry.width,
                                   geometry.height, 0xFFFFFFFF).reply()
    except xcffib.ProtocolException:
        return None
    return geometry.width, geometry.height, bytes(reply.data.buf())


def settled_image(conn, wid, timeout=CLIENT_DEADLINE):
    """The window's picture once two readings 0.3 s apart agree."""
    last = window_image(conn, wid)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        time.sleep(0.3)
        image = window_image(conn, wid)
        if image == last:
            return image
        last = image
    return last


def differing_pixels(a, b):
    if a is None or b is None or a[:2] != b[:2]:
        return f"sizes {a and a[:2]} and {b and b[:2]}"
    return sum(1 for i in range(0, len(a[2]), 4) if a[2][i:i + 4] != b[2][i:i + 4])


def colours(image):
    return {image[2][i:i + 4] for i in range(0, len(image[2]), 4)}


class ClientPair:
    """One client program started on both servers, with a connection to each that hears of
    the top-levels it maps."""

    def __init__(self, servers, args):
        self.servers = servers
        self.watchers = {run: watch_top_levels(srv) for run, srv in servers.items()}
        self.clients = {run: subprocess.Popen(args, env=srv.client_env(),
                                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                        for run, srv in servers.items()}
        self.windows = {run: wait_for_top_level(self.watchers[run], self.clients[run])
                        for run in servers}

    def pictures(self, accept=lambda image: True, timeout=CLIENT_DEADLINE):
        """Both windows' pictures once each has settled, is accepted and they agree (or the
        last ones seen at the timeout)."""
        deadline = time.monotonic() + timeout
        while True:
            images = {run: settled_image(self.watchers[run], self.windows[run])
                      for run in self.servers}
            first, second = images.values()
            if (first == second and accept(first)) or time.monotonic() > deadline:
                return images
            time.sleep(0.2)

    def close(self):
        for run in self.servers:
            self.clients[run].terminate()
            self.clients[run].wait(timeout=10)
            self.watchers[run].disconnect()


def new_library_calls(servers, seen):
    calls = {}
    for run, srv in servers.items():
        lines = control(srv, "library-calls", "radizu32")
        calls[run] = lines[seen.get(run, 0):]
        seen[run] = len(lines)
    return calls


CLIENTS = {
    "xlogo": (["xlogo", "-geometry", "150x150+40+40", "-fg", "#2040c0", "-bg", "#f0e0a0"],
              lambda image: len(colours(image)) >= 2),
    # Without a seconds hand (updates a minute apart) the face changes only when the minute
    # does; the two servers draw it within the same minute (checked below).
    "xclock": (["xclock", "-analog", "-norender", "-update", "60", "-geometry",
                "160x160+260+40", "-fg", "black", "-bg", "white", "-hd", "#a02020",
                "-hl", "#2020a0"],
               lambda image: len(colours(image)) >= 3),
    "xterm": (["xterm", "-geometry", "40x6+40+260", "-fn", "fixed", "-fg", "#103010", "-bg",
               "#e8f0e8", "-xrm", "*cursorBlink: false", "-e", "sh", "-c",
               "printf 'Win32s and NT\\nshow the same text: 0123456789\\n'; sleep 120"],
              lambda image: len(colours(image)) >= 2),
}


def test_whole_clients_draw_the_same_under_win32s(server_factory):
    servers = start_pair(server_factory)
    seen = {}
    new_library_calls(servers, seen)
    calls = {}
    for name, (args, accept) in CLIENTS.items():
        for attempt in range(3):
            minute = time.strftime("%H:%M")
            pair = ClientPair(servers, args)
            try:
                images = pair.pictures(accept)
            finally:
                pair.close()
            if name != "xclock" or time.strftime("%H:%M") == minute:
                break
        first, second = images.values()
        assert accept(first), f"{name} drew nothing"
        assert first == second, f"{name}: {differing_pixels(first, second)} pixels differ"
        calls[name] = new_library_calls(servers, seen)
    # xlogo's filled polygons go as batches of spans, xclock's and xterm's thin lines as
    # batches of 16-bit points (xclock's filled hands, when more than 50 spans high at the
    # hour drawn, as spans too); the NT server never calls the thunk library.
    commands = {"xlogo": ({"PatBltSpans"}, set()),
                "xclock": ({"PolyPolyline"}, {"PatBltSpans"}),
                "xterm": ({"PolyPolyline"}, set())}
    for name, per_run in calls.items():
        assert per_run["2:5.0.2195"] == [], (name, per_run)
        made = {line.split()[0] for line in per_run["0:3.10"]}
        needed, possible = commands[name]
        assert needed <= made <= needed | possible, (name, per_run)


class PictureProxy:
    """Stands between one X client and a server. Before each request that clears or takes
    down windows (ClearArea, Unmap, Destroy) after the client has drawn, it lets the server
    finish what it has, reads the client's first window with GetImage once the picture has
    settled, and keeps it; then the request goes on."""

    TRIGGERS = {4, 5, 10, 11, 61}
    DRAWING = set(range(62, 78))  # CopyArea to ImageText16, GetImage among them

    def __init__(self, srv):
        self.srv = srv
        self.listener = None
        for number in range(300, 400):
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                listener.bind(("127.0.0.1", 6000 + number))
            except OSError:
                listener.close()
                continue
            self.listener, self.display = listener, f"127.0.0.1:{number}"
            break
        assert self.listener is not None, "no free port for the proxy"
        self.listener.listen(1)
        self.pictures = []
        self.window = None
        self.watcher = xcffib.connect(display=srv.name)
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        client, _ = self.listener.accept()
        upstream = socket.create_connection(("127.0.0.1", 6000 + self.srv.display))
        back = threading.Thread(target=self.pump, args=(upstream, client), daemon=True)
        back.start()
        data = b""
        setup_done = False
        drew = False
        while True:
            more = client.recv(65536)
            if not more:
                break
            data += more
            while True:
                if not setup_done:
                    if len(data) < 12:
                        break
                    order = "<" if data[0:1] == b"l" else ">"
                    name, auth = struct.unpack(order + "HH", data[6:10])
                    size = 12 + (name + 3) // 4 * 4 + (auth + 3) // 4 * 4
                    opcode = None
                else:
                    if len(data) < 4:
                        break
                    opcode = data[0]
                    size = struct.unpack(order + "H", data[2:4])[0] * 4
                    if size == 0:
                        if len(data) < 8:
                            break
                        size = struct.unpack(order + "I", data[4:8])[0] * 4
                if len(data) < size:
                    break
                request, data = data[:size], data[size:]
                setup_done = True
                if opcode == 1 and self.window is None:
                    self.window = struct.unpack(order + "I", request[4:8])[0]
                if opcode in self.TRIGGERS and drew and self.window is not None:
                    picture = settled_image(self.watcher, self.window)
                    if picture is not None:
                        self.pictures.append(picture)
                    drew = False
                drew |= opcode in self.DRAWING
                upstream.sendall(request)
        upstream.close()
        client.close()

    @staticmethod
    def pump(source, target):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                target.sendall(data)
        except OSError:
            pass
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def close(self):
        self.thread.join(timeout=60)
        self.listener.close()
        self.watcher.disconnect()


# Each test and the library commands its drawing makes under Win32s: x11perf's rectangles
# come fewer than 51 a request (drawn by GDI directly), the polygon's spans and the points go
# in batches, the segments as batches of 16-bit points; images move through GDI's own DIB
# calls (only the window's outline is drawn by the library).
PERF_TESTS = {
    "-rect100": set(),
    "-complex100": {"PatBltSpans"},
    "-seg100": {"PolyPolyline"},
    "-dot": {"PatBltPoints"},
    "-putimage100": {"PolyPolyline"},
    "-getimage100": {"PolyPolyline"},
}


def test_x11perf_draws_the_same_under_win32s(server_factory):
    servers = start_pair(server_factory)
    seen = {}
    new_library_calls(servers, seen)
    for test, commands in PERF_TESTS.items():
        pictures = {}
        calls = {}
        for run, srv in servers.items():
            proxy = PictureProxy(srv)
            done = subprocess.run(["x11perf", "-display", proxy.display, "-repeat", "1",
                                   "-reps", "1", test], capture_output=True, timeout=120)
            proxy.close()
            assert done.returncode == 0, done.stderr
            pictures[run] = proxy.pictures
        calls = new_library_calls(servers, seen)
        first, second = pictures.values()
        assert first, f"{test}: no picture taken"
        assert len(first) == len(second), test
        # Some pictures are the window cleared between the test's steps; one at least shows
        # what the test drew.
        assert any(len(colours(a)) >= 2 for a in first), f"{test} drew nothing"
        for a, b in zip(first, second):
            assert a == b, f"{test}: {differing_pixels(a, b)} pixels differ"
        assert calls["2:5.0.2195"] == [], (test, calls)
        assert {line.split()[0] for line in calls["0:3.10"]} == commands, (test, calls)
        if test == "-dot":
            # x11perf's 1000 points a request: one batch.
            assert calls["0:3.10"] == ["PatBltPoints 1000"], calls
        if test == "-seg100":
            # Full batches of 204 lines (408 16-bit points).
            assert calls["0:3.10"][0] == "PolyPolyline 204", calls


# The colours a VGA card starts with, 6 bits a component: what the thunk library's double
# reads out of its colour registers.
VGA_COLOURS = [(0, 0, 0), (0, 0, 42), (0, 42, 0), (0, 42, 42), (42, 0, 0), (42, 0, 42),
               (42, 21, 0), (42, 42, 42), (21, 21, 21), (21, 21, 63), (21, 63, 21),
               (21, 63, 63), (63, 21, 21), (63, 21, 63), (63, 63, 21), (63, 63, 63)]


def test_vga_colour_registers_fill_the_default_colormap(server_factory):
    """Win32s on a 16-colour VGA display: the 16 hardware entries, read through the thunk
    library at start, are the default colormap's cells (each 6-bit component shifted left by
    10), but for black and white, which the server allocates on cells 0 and 15."""
    srv = server_factory({4: 3})
    with open(f"{srv.folder}/system.ini", "w") as f:
        f.write("[boot]\nshell=progman.exe\n\n[boot.description]\n"
                "display.drv=VGA\nkeyboard.typ=Enhanced 101 or 102 key US and Non US\n")
    srv.env.update(TESSELLAN_LIBRARIES="radizu32", TESSELLAN_WINDOWS_VERSION="0:3.10",
                   TESSELLAN_SCREEN="640x480x4", TESSELLAN_WINDOWS_DIR=srv.folder)
    srv.start("-noperf")
    conn = xcffib.connect(display=srv.name)
    screen = conn.get_setup().roots[0]
    assert screen.root_depth == 4
    visual = next(v for d in screen.allowed_depths for v in d.visuals
                  if v.visual_id == screen.root_visual)
    assert visual._class == xp.VisualClass.PseudoColor and visual.colormap_entries == 16
    cells = conn.core.QueryColors(screen.default_colormap, 16, list(range(16))).reply().colors
    got = [(c.red, c.green, c.blue) for c in cells]
    want = [tuple(v << 10 for v in rgb) for rgb in VGA_COLOURS]
    want[15] = (0xFFFF, 0xFFFF, 0xFFFF)
    assert got == want
    assert (screen.black_pixel, screen.white_pixel) == (0, 15)
    calls = control(srv, "library-calls", "radizu32")
    assert calls[:17] == ["InitVgaPalette"] + [f"GetVgaPaletteEntry {i}" for i in range(16)], calls
    # The working entries go back to the registers through the library.
    assert "SetVgaPaletteEntry 9" in calls
    conn.disconnect()


def four_bit_pixels(conn, drawable, x, y, w, h):
    """Rows of 4-bit pixel values read with GetImage (ZPixmap, MSB first: high nibble first)."""
    setup = conn.get_setup()
    assert setup.image_byte_order == xp.ImageOrder.MSBFirst
    fmt = next(f for f in setup.pixmap_formats if f.depth == 4)
    assert fmt.bits_per_pixel == 4
    stride = (w * 4 + fmt.scanline_pad - 1) // fmt.scanline_pad * fmt.scanline_pad // 8
    data = bytes(conn.core.GetImage(xp.ImageFormat.ZPixmap, drawable, x, y, w, h,
                                    0xFFFFFFFF).reply().data.buf())
    return [[data[r * stride + c // 2] >> (0 if c % 2 else 4) & 0xF for c in range(w)]
            for r in range(h)]


@pytest.mark.parametrize("version", ["0:3.10", "2:5.0.2195"])
def test_the_16_colour_screen_shows_the_colormap_colours(server_factory, version):
    """On the 16-colour display every pixel shows the colour of its cell in the default
    colormap: under Win32s with the VGA driver a PseudoColor cell (the hardware register the
    thunk library wrote, 6 bits a component), on NT a StaticColor cell (the register's colour
    as the server found it). That holds for pixels drawn in allocated colours and for the frame
    and caption the platform draws itself around a managed top-level, whose colours are
    matched against the 16 registers."""
    srv = server_factory({4: 3})
    with open(f"{srv.folder}/system.ini", "w") as f:
        f.write("[boot.description]\ndisplay.drv=VGA\n")
    srv.env.update(TESSELLAN_LIBRARIES="radizu32", TESSELLAN_WINDOWS_VERSION=version,
                   TESSELLAN_SCREEN="640x480x4", TESSELLAN_WINDOWS_DIR=srv.folder)
    srv.start("-noperf")
    conn = xcffib.connect(display=srv.name)
    screen = conn.get_setup().roots[0]
    cmap = screen.default_colormap
    pseudo = version.startswith("0:")
    wid = top_level(conn, 60, 60, 200, 100, screen.white_pixel, managed=True)
    wanted = [(0x8000, 0x8000, 0x8000), (0xFFFF, 0, 0), (0x1234, 0x5678, 0x9ABC),
              (0, 0, 0x8000), (0xC000, 0xC000, 0xC000), (0x4000, 0xE000, 0x2000)]
    allocated = []
    for i, rgb in enumerate(wanted):
        reply = conn.core.AllocColor(cmap, *rgb).reply()
        allocated.append(reply.pixel)
        # PseudoColor cells take the colour asked for; StaticColor gives the nearest cell.
        if pseudo:
            assert (reply.red >> 8, reply.green >> 8, reply.blue >> 8) == \
                tuple(v >> 8 for v in rgb)
        gc = make_gc(conn, wid, xp.GC.Foreground, [reply.pixel])
        conn.core.PolyFillRectangle(wid, gc, 1, [R(i * 30 + 5, 10, 20, 20)])
    conn.core.GetInputFocus().reply()
    time.sleep(0.3)
    cells = conn.core.QueryColors(cmap, 16, list(range(16))).reply().colors
    # The 16 cells differ: the display's colours, not a palette it does not have.
    assert len({(c.red, c.green, c.blue) for c in cells}) == 16
    # Each rectangle reads back as its pixel.
    for i, pixel in enumerate(allocated):
        assert four_bit_pixels(conn, wid, i * 30 + 10, 15, 1, 1) == [[pixel]]
    # The screen around and over the window: the frame, the caption and the drawing.
    geometry = conn.core.GetGeometry(wid).reply()
    origin = conn.core.TranslateCoordinates(wid, screen.root, 0, 0).reply()
    x, y, w, h = origin.dst_x - 20, origin.dst_y - 40, geometry.width + 40, geometry.height + 60
    pixels = four_bit_pixels(conn, screen.root, x, y, w, h)
    shown = [line.split() for line in control(srv, "pixels", x, y, w, h)]
    misses = []
    for r in range(h):
        for c in range(w):
            cell = cells[pixels[r][c]]
            colour = int(shown[r][c], 16)
            got = (colour >> 18 & 0x3F, colour >> 10 & 0x3F, colour >> 2 & 0x3F)
            if got != (cell.red >> 10, cell.green >> 10, cell.blue >> 10):
                misses.append((x + c, y + r, pixels[r][c], shown[r][c]))
    assert not misses, misses[:10]
    # The platform drew more than the X window: the frame adds colours of its own.
    assert len({p for row in pixels for p in row} - set(allocated) - {screen.white_pixel}) >= 2
    conn.disconnect()


def test_without_the_vga_driver_the_display_keeps_its_static_colours(server_factory):
    """The same display whose driver is not VGA, or outside Win32s, is not driven through
    the library: nothing is read from it."""
    for version, driver in (("0:3.10", "Super 16"), ("2:5.0.2195", "VGA")):
        srv = server_factory({4: 3})
        with open(f"{srv.folder}/system.ini", "w") as f:
            f.write(f"[boot.description]\ndisplay.drv={driver}\n")
        srv.env.update(TESSELLAN_LIBRARIES="radizu32", TESSELLAN_WINDOWS_VERSION=version,
                       TESSELLAN_SCREEN="640x480x4", TESSELLAN_WINDOWS_DIR=srv.folder)
        srv.start("-noperf")
        conn = xcffib.connect(display=srv.name)
        screen = conn.get_setup().roots[0]
        assert screen.root_depth == 4
        calls = control(srv, "library-calls", "radizu32")
        assert not any("Vga" in line for line in calls), (version, driver, calls)
        conn.disconnect()
        srv.stop()
