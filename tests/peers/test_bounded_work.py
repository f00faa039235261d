"""Huge shapes on a small window: the server's work and memory follow what the window shows,
not the shape's nominal size, and clipping changes no visible pixel.

Each heavy request runs on a 200 x 200 window and must leave the server's peak resident memory
(VmHWM) less than 64 MB above what it was; the pixel checks draw a 4000 x 4000 shape clipped to
a 200 x 200 window and the same shape into a 4000 x 4000 pixmap, and compare the window with
the matching 200 x 200 cut of the pixmap."""
import random

import pytest
import xcffib
import xcffib.xproto as xp

from conftest import DRAWING_SETTINGS
from peer_helpers import status_kb

# Every primitive through the generic code (the fixture's default), or through our GDI where
# a setting allows it.
SETTINGS = {"generic": None,
            "gdi": {**DRAWING_SETTINGS, **{item: 2 for item in DRAWING_SETTINGS if item != 103}}}
SIZE = 200
LIMIT_KB = 64 * 1024


class Window:
    def __init__(self, srv):
        self.conn = xcffib.connect(display=srv.name)
        screen = self.conn.get_setup().roots[0]
        if screen.root_depth != 24:
            pytest.skip("the pixel checks expect a 24-bit screen")
        self.root, self.visual = screen.root, screen.root_visual
        self.window = self.conn.generate_id()
        self.conn.core.CreateWindow(24, self.window, self.root, 30, 40, SIZE, SIZE, 0,
                                    xp.WindowClass.InputOutput, self.visual,
                                    xp.CW.BackPixel | xp.CW.OverrideRedirect, [0, 1])
        self.conn.core.MapWindow(self.window)
        self.gc = self.new_gc(self.window)
        self.sync()

    def new_gc(self, drawable):
        gc = self.conn.generate_id()
        self.conn.core.CreateGC(gc, drawable, xp.GC.Foreground | xp.GC.Background
                                | xp.GC.GraphicsExposures, [0xFF2010, 0x10C040, 0])
        return gc

    def sync(self):
        self.conn.core.GetInputFocus().reply()

    def image(self, drawable, x, y):
        reply = self.conn.core.GetImage(xp.ImageFormat.ZPixmap, drawable, x, y, SIZE, SIZE,
                                        0xFFFFFFFF).reply()
        return bytes(reply.data.buf())


def arc(x, y, w, h, a1, a2):
    return xp.ARC.synthetic(x, y, w, h, a1, a2)


def heavy_dashed_arc(c, win):
    c.core.ChangeGC(win.gc, xp.GC.LineWidth | xp.GC.LineStyle, [65535, xp.LineStyle.DoubleDash])
    c.core.PolyArc(win.window, win.gc, 1, [arc(32767, -32768, 65535, 65535, 100, 32767)])


def thin_arcs(count, style=xp.LineStyle.Solid):
    def draw(c, win):
        c.core.ChangeGC(win.gc, xp.GC.LineWidth | xp.GC.LineStyle, [0, style])
        c.core.PolyArc(win.window, win.gc, count,
                       [arc(-32768, -32768, 65535, 65535, 0, 23040)] * count)
    return draw


def thin_arcs_through_window(count):
    """Thin circles whose outlines cross the window, even and odd sizes, partial and full."""
    def draw(c, win):
        c.core.ChangeGC(win.gc, xp.GC.LineWidth | xp.GC.LineStyle, [0, xp.LineStyle.Solid])
        arcs = [arc(-32300 + i % 7, -32300, 38000 - i % 2, 38000 - i % 2, 0, 23040 - 64 * (i % 3))
                for i in range(count)]
        c.core.PolyArc(win.window, win.gc, count, arcs)
    return draw


def extreme_polygon(c, win):
    rng = random.Random(34)
    points = [xp.POINT.synthetic(rng.randint(-32768, 32767), rng.randint(-32768, 32767))
              for _ in range(3000)]
    c.core.FillPoly(win.window, win.gc, xp.PolyShape.Complex, xp.CoordMode.Origin, 3000, points)


def wide_segment(c, win):
    c.core.ChangeGC(win.gc, xp.GC.LineWidth | xp.GC.LineStyle, [30000, xp.LineStyle.Solid])
    c.core.PolySegment(win.window, win.gc, 2, [xp.SEGMENT.synthetic(-32768, -32768, 32767, 32767),
                                                xp.SEGMENT.synthetic(100, 100, 120, 130)])


def wide_line(c, win):
    c.core.ChangeGC(win.gc, xp.GC.LineWidth | xp.GC.LineStyle | xp.GC.JoinStyle,
                    [40000, xp.LineStyle.Solid, xp.JoinStyle.Round])
    points = [(-32768, -32768), (32767, 32767), (-32768, 32767), (100, 100), (150, 120)]
    c.core.PolyLine(xp.CoordMode.Origin, win.window, win.gc, len(points),
                    [xp.POINT.synthetic(x, y) for x, y in points])


def zigzag_line(c, win):
    """A 40000-wide double-dashed polyline crossing the window many times, with round joins."""
    c.core.ChangeGC(win.gc, xp.GC.LineWidth | xp.GC.LineStyle | xp.GC.JoinStyle,
                    [40000, xp.LineStyle.DoubleDash, xp.JoinStyle.Round])
    points = [(32767 if i % 2 else -32768, -32768 + i * 120) for i in range(500)]
    c.core.PolyLine(xp.CoordMode.Origin, win.window, win.gc, len(points),
                    [xp.POINT.synthetic(x, y) for x, y in points])


def short_dash_zigzag(c, win):
    """A 3-wide polyline of one-pixel dashes crossing the coordinate space 2000 times."""
    c.core.ChangeGC(win.gc, xp.GC.LineWidth | xp.GC.LineStyle | xp.GC.JoinStyle,
                    [3, xp.LineStyle.DoubleDash, xp.JoinStyle.Miter])
    c.core.SetDashes(win.gc, 0, 1, [1])
    points = [(32767 if i % 2 else -32768, -32768 + (i * 97) % 65536) for i in range(2001)]
    c.core.PolyLine(xp.CoordMode.Origin, win.window, win.gc, len(points),
                    [xp.POINT.synthetic(x, y) for x, y in points])
    c.core.SetDashes(win.gc, 0, 2, [4, 4])


def crossing_segments(c, win):
    c.core.ChangeGC(win.gc, xp.GC.LineWidth | xp.GC.LineStyle, [30000, xp.LineStyle.Solid])
    c.core.PolySegment(win.window, win.gc, 2000,
                       [xp.SEGMENT.synthetic(-32768, -32768 + i * 30, 32767, 32767 - i * 30)
                        for i in range(2000)])


HEAVY = [
    ("double-dashed 65535-wide arc", heavy_dashed_arc, ("generic", "gdi")),
    ("1000 thin 65535 arcs", thin_arcs(1000), ("generic", "gdi")),
    ("16000 thin 65535 arcs", thin_arcs(16000), ("generic", "gdi")),
    ("1000 thin 38000 arcs through the window", thin_arcs_through_window(1000), ("generic", "gdi")),
    ("100 thin dashed 65535 arcs", thin_arcs(100, xp.LineStyle.OnOffDash), ("generic", "gdi")),
    ("3000-point extreme polygon", extreme_polygon, ("generic", "gdi")),
    ("30000-wide segments", wide_segment, ("generic", "gdi")),
    ("40000-wide polyline", wide_line, ("generic", "gdi")),
    ("500-point 40000-wide dashed polyline", zigzag_line, ("generic", "gdi")),
    ("2000-segment polyline of 1-pixel dashes", short_dash_zigzag, ("generic", "gdi")),
    ("2000 crossing 30000-wide segments", crossing_segments, ("generic", "gdi")),
]


@pytest.mark.parametrize("setting", SETTINGS)
def test_heavy_requests_cost_what_the_window_shows(server_factory, setting):
    srv = server_factory(SETTINGS[setting])
    # Under AddressSanitizer freed blocks wait in its quarantine (256 MB by default), which
    # would count as the server's memory here.
    srv.env["ASAN_OPTIONS"] = srv.env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=8"
    srv.start()
    win = Window(srv)
    pid = srv.process.pid
    for name, draw, settings in HEAVY:
        if setting not in settings:
            continue
        before = status_kb(pid, "VmHWM")
        draw(win.conn, win)
        win.sync()
        grown = status_kb(pid, "VmHWM") - before
        assert grown < LIMIT_KB, f"{name}: the server grew by {grown} kB"
    # The server still answers.
    assert win.conn.core.GetGeometry(win.window).reply().width == SIZE
    win.conn.disconnect()


# Shapes drawn relative to an origin (ox, oy): 4000 x 4000 in extent.
def dashed_arc_shape(c, drawable, gc, ox, oy):
    c.core.ChangeGC(gc, xp.GC.LineWidth | xp.GC.LineStyle, [300, xp.LineStyle.DoubleDash])
    c.core.SetDashes(gc, 7, 2, [37, 23])
    c.core.PolyArc(drawable, gc, 1, [arc(ox + 150, oy + 150, 3700, 3700, 1000, 21000)])


def wide_line_shape(c, drawable, gc, ox, oy):
    c.core.ChangeGC(gc, xp.GC.LineWidth | xp.GC.LineStyle | xp.GC.JoinStyle | xp.GC.CapStyle,
                    [260, xp.LineStyle.DoubleDash, xp.JoinStyle.Miter, xp.CapStyle.Projecting])
    c.core.SetDashes(gc, 3, 2, [90, 50])
    points = [(200, 200), (3800, 900), (3300, 3500), (600, 3700)]
    c.core.PolyLine(xp.CoordMode.Origin, drawable, gc, len(points),
                    [xp.POINT.synthetic(ox + x, oy + y) for x, y in points])


def polygon_shape(c, drawable, gc, ox, oy):
    points = [(0, 0), (3900, 400), (200, 3900), (3800, 3000), (2000, 50), (50, 2500)]
    c.core.FillPoly(drawable, gc, xp.PolyShape.Complex, xp.CoordMode.Origin, len(points),
                    [xp.POINT.synthetic(ox + x, oy + y) for x, y in points])


# Where the window's 200 x 200 lies in the 4000 x 4000 picture: on the outlines, across dash
# ends and joins.
CUTS = [(1900, 0), (3300, 500), (600, 3350), (3200, 2900)]


@pytest.mark.parametrize("setting", SETTINGS)
@pytest.mark.parametrize("shape", [dashed_arc_shape, wide_line_shape, polygon_shape],
                         ids=["dashed-arc", "wide-line", "polygon"])
def test_clipping_changes_no_visible_pixel(server_factory, setting, shape):
    srv = server_factory(SETTINGS[setting]).start()
    win = Window(srv)
    c = win.conn
    pixmap = c.generate_id()
    c.core.CreatePixmap(24, pixmap, win.root, 4000, 4000)
    pgc = win.new_gc(pixmap)
    c.core.ChangeGC(pgc, xp.GC.Foreground, [0])
    c.core.PolyFillRectangle(pixmap, pgc, 1, [xp.RECTANGLE.synthetic(0, 0, 4000, 4000)])
    c.core.ChangeGC(pgc, xp.GC.Foreground, [0xFF2010])
    shape(c, pixmap, pgc, 0, 0)
    painted = 0
    for cx, cy in CUTS:
        c.core.ClearArea(False, win.window, 0, 0, 0, 0)
        shape(c, win.window, win.gc, -cx, -cy)
        shown = win.image(win.window, 0, 0)
        assert shown == win.image(pixmap, cx, cy), f"cut at {cx},{cy}"
        painted += any(shown[i:i + 3] != b"\0\0\0" for i in range(0, len(shown), 4))
    assert painted >= 2, "the cuts show some of the shape"
    c.disconnect()



def test_the_largest_pixmaps_cost_what_is_drawn_into_them(server_factory):
    """CreatePixmap at the largest sides: a 32767 x 32767 bitmap of depth 1 is made without
    touching its bytes, so the server neither stops for seconds nor takes a gigabyte, and even
    drawn over all of it takes its bits only; what is drawn into it comes back; a depth-24 one beyond the server's limit is BadAlloc. Meanwhile a
    second client is served."""
    srv = server_factory().start()
    win = Window(srv)
    other = xcffib.connect(display=srv.name)
    pid = srv.process.pid
    before = status_kb(pid, "VmHWM")
    side = 32767
    pixmap = win.conn.generate_id()
    win.conn.core.CreatePixmapChecked(1, pixmap, win.root, side, side).check()
    other.core.GetInputFocus().reply()
    gc = win.conn.generate_id()
    win.conn.core.CreateGC(gc, pixmap, xp.GC.Foreground, [1])
    # A 5 x 3 block at the far corner, read back with its surroundings.
    win.conn.core.PolyFillRectangle(pixmap, gc, 1, [xp.RECTANGLE.synthetic(side - 6, side - 4,
                                                                              5, 3)])
    reply = win.conn.core.GetImage(xp.ImageFormat.XYPixmap, pixmap, side - 8, side - 8, 8, 8,
                                   1).reply()
    rows = bytes(reply.data.buf())
    pad = len(rows) // 8
    setup = win.conn.get_setup()
    lsb = setup.bitmap_format_bit_order == xp.ImageOrder.LSBFirst
    got = [[(rows[y * pad] >> (x if lsb else 7 - x)) & 1 for x in range(8)] for y in range(8)]
    want = [[int(2 <= x < 7 and 4 <= y < 7) for x in range(8)] for y in range(8)]
    assert got == want
    assert status_kb(pid, "VmHWM") - before < 150 * 1024
    # Drawn over all of it, the bitmap takes its bits, not a byte a pixel; a whole row read back
    # across the middle holds what was drawn, up to its far column.
    win.conn.core.PolyFillRectangle(pixmap, gc, 1, [xp.RECTANGLE.synthetic(0, 0, side, side)])
    win.conn.core.ChangeGC(gc, xp.GC.Function, [xp.GX.xor])
    win.conn.core.PolyFillRectangle(pixmap, gc, 1, [xp.RECTANGLE.synthetic(side - 3, 0, 1, side)])
    for x, width in ((side - 8, 8), (0, side)):
        row = bytes(win.conn.core.GetImage(xp.ImageFormat.XYPixmap, pixmap, x, side // 2, width,
                                           1, 1).reply().data.buf())
        got = [(row[i >> 3] >> (i & 7 if lsb else 7 - (i & 7))) & 1 for i in range(width)]
        want = [int(x + i != side - 3) for i in range(width)]
        assert got == want, f"{width} pixels from column {x}: {got.count(1)} set"
    assert status_kb(pid, "VmHWM") - before < 150 * 1024
    win.conn.core.FreeGC(gc)
    win.conn.core.FreePixmap(pixmap)
    deep = win.conn.generate_id()
    with pytest.raises(xcffib.xproto.AllocError):
        win.conn.core.CreatePixmapChecked(24, deep, win.root, side, side).check()
    other.core.GetInputFocus().reply()
    assert status_kb(pid, "VmHWM") - before < 150 * 1024
    other.disconnect()
