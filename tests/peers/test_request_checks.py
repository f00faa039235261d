"""The protocol's checks and value rules at their edges: drawing on an InputOnly window, a GC
and a drawable of different depths however the GC was last used, the longest big request,
CreateColormap with a visual of no screen, pixel values wider than the drawable's depth, the
default tile, and WarpPointer into a window. Each expected answer and pixel comes from the
protocol's rules; the drawing cases run on both drawing routes (generic code and GDI)."""
import struct
import time

import pytest
import xcffib
import xcffib.bigreq
import xcffib.xproto as xp

from peer_helpers import ERROR_CODES, protocol_error
from test_connection_setup import RawClient

GC = xp.GC
BAD_MATCH, BAD_LENGTH, BAD_DRAWABLE = 8, 16, 9

# The stored drawing settings of the two routes: every primitive by the generic code, or by
# GDI wherever a setting offers it (spans by PatBlt runs, lines batched either way).
GENERIC = {item: 1 for item in range(93, 103)} | {103: 3}
GDI = {item: 2 for item in range(93, 103)} | {99: 1, 103: 3}
ROUTES = {"generic": GENERIC, "gdi": GDI}


def error_code(cookie):
    return ERROR_CODES[type(protocol_error(cookie))]


@pytest.fixture(params=sorted(ROUTES))
def routed(request, server_factory):
    """(server, connection) with the drawing settings of one route."""
    srv = server_factory(ROUTES[request.param]).start()
    conn = xcffib.connect(display=srv.name)
    yield srv, conn
    conn.disconnect()


@pytest.fixture
def conn(server):
    c = xcffib.connect(display=server.name)
    yield c
    c.disconnect()


def make_window(conn, parent, x, y, w, h, klass=xp.WindowClass.InputOutput, mask=0, values=(),
                depth=0, visual=0, border=0):
    wid = conn.generate_id()
    conn.core.CreateWindowChecked(depth, wid, parent, x, y, w, h, border, klass, visual, mask,
                                  list(values)).check()
    return wid


def make_pixmap(conn, drawable, depth, w, h):
    pid = conn.generate_id()
    conn.core.CreatePixmapChecked(depth, pid, drawable, w, h).check()
    return pid


def make_gc(conn, drawable, mask=0, values=()):
    gid = conn.generate_id()
    conn.core.CreateGCChecked(gid, drawable, mask, list(values)).check()
    return gid


def image_pixels(conn, drawable, x, y, w, h):
    """Rows of pixel values read with GetImage (ZPixmap, all planes)."""
    reply = conn.core.GetImage(xp.ImageFormat.ZPixmap, drawable, x, y, w, h, 0xFFFFFFFF).reply()
    data = bytes(reply.data.buf())
    setup = conn.get_setup()
    if reply.depth == 1:
        stride = (w + setup.bitmap_format_scanline_pad - 1) // setup.bitmap_format_scanline_pad \
            * setup.bitmap_format_scanline_pad // 8
        msb = setup.bitmap_format_bit_order == xp.ImageOrder.MSBFirst
        return [[data[r * stride + c // 8] >> (7 - c % 8 if msb else c % 8) & 1
                 for c in range(w)] for r in range(h)]
    order = "big" if setup.image_byte_order == xp.ImageOrder.MSBFirst else "little"
    fmt = next(f for f in setup.pixmap_formats if f.depth == reply.depth)
    size = fmt.bits_per_pixel // 8
    stride = (w * fmt.bits_per_pixel + fmt.scanline_pad - 1) // fmt.scanline_pad \
        * fmt.scanline_pad // 8
    return [[int.from_bytes(data[r * stride + size * c:r * stride + size * (c + 1)], order)
             & 0xFFFFFF for c in range(w)] for r in range(h)]


R = xp.RECTANGLE.synthetic
P = xp.POINT.synthetic


def drawing_requests(conn, drawable, gc, source):
    """Every request that draws through a GC, by name, each on the given drawable."""
    core = conn.core
    font = conn.generate_id()
    core.OpenFont(font, len("fixed"), "fixed")
    core.ChangeGC(gc, GC.Font, [font])
    item = struct.pack("BB", 2, 0) + b"ab"
    item16 = struct.pack("BB", 1, 0) + b"\0a"
    return {
        "PolyPoint": lambda: core.PolyPointChecked(0, drawable, gc, 1, [P(1, 1)]),
        "PolyLine": lambda: core.PolyLineChecked(0, drawable, gc, 2, [P(0, 0), P(5, 5)]),
        "PolySegment": lambda: core.PolySegmentChecked(
            drawable, gc, 1, [xp.SEGMENT.synthetic(0, 0, 4, 4)]),
        "PolyRectangle": lambda: core.PolyRectangleChecked(drawable, gc, 1, [R(1, 1, 4, 4)]),
        "PolyArc": lambda: core.PolyArcChecked(
            drawable, gc, 1, [xp.ARC.synthetic(0, 0, 8, 8, 0, 360 * 64)]),
        "FillPoly": lambda: core.FillPolyChecked(drawable, gc, 0, 0, 3,
                                                 [P(0, 0), P(6, 0), P(0, 6)]),
        "PolyFillRectangle": lambda: core.PolyFillRectangleChecked(drawable, gc, 1,
                                                                   [R(0, 0, 4, 4)]),
        "PolyFillArc": lambda: core.PolyFillArcChecked(
            drawable, gc, 1, [xp.ARC.synthetic(0, 0, 8, 8, 0, 360 * 64)]),
        "PutImage": lambda: core.PutImageChecked(xp.ImageFormat.XYBitmap, drawable, gc, 8, 1,
                                                 0, 0, 0, 1, 4, b"\xff\0\0\0"),
        "PolyText8": lambda: core.PolyText8Checked(drawable, gc, 2, 12, len(item), item),
        "PolyText16": lambda: core.PolyText16Checked(drawable, gc, 2, 12, len(item16), item16),
        "ImageText8": lambda: core.ImageText8Checked(1, drawable, gc, 2, 12, "a"),
        "ImageText16": lambda: core.ImageText16Checked(1, drawable, gc, 2, 12,
                                                       [xp.CHAR2B.synthetic(0, 97)]),
        "CopyArea": lambda: core.CopyAreaChecked(source, drawable, gc, 0, 0, 0, 0, 4, 4),
        "CopyPlane": lambda: core.CopyPlaneChecked(source, drawable, gc, 0, 0, 0, 0, 4, 4, 1),
    }


# --- InputOnly windows and depths ------------------------------------------------------------

def test_drawing_on_an_input_only_window_is_bad_match(conn):
    screen = conn.get_setup().roots[0]
    visible = make_window(conn, screen.root, 0, 0, 20, 20)
    hidden = make_window(conn, screen.root, 0, 0, 20, 20, klass=xp.WindowClass.InputOnly)
    gc = make_gc(conn, visible)
    for name, send in drawing_requests(conn, hidden, gc, visible).items():
        assert error_code(send()) == BAD_MATCH, name
    # The InputOnly window as the copy's source: BadMatch too.
    for send in (lambda: conn.core.CopyAreaChecked(hidden, visible, gc, 0, 0, 0, 0, 4, 4),
                 lambda: conn.core.CopyPlaneChecked(hidden, visible, gc, 0, 0, 0, 0, 4, 4, 1)):
        assert error_code(send()) == BAD_MATCH
    # An id that is no drawable at all stays BadDrawable.
    assert error_code(conn.core.PolyPointChecked(0, gc + 1000, gc, 1, [P(1, 1)])) == BAD_DRAWABLE


def test_gc_of_another_depth_is_bad_match_after_any_earlier_use(conn):
    screen = conn.get_setup().roots[0]
    # A depth-24 window with its own colormap, as a client that keeps its own colours has.
    colormap = conn.generate_id()
    conn.core.CreateColormapChecked(xp.ColormapAlloc._None, colormap, screen.root,
                                    screen.root_visual).check()
    window = make_window(conn, screen.root, 0, 0, 30, 30, mask=xp.CW.Colormap,
                         values=[colormap], depth=24, visual=screen.root_visual)
    deep_gc = make_gc(conn, window, GC.Foreground, [0xFF])
    bitmap = make_pixmap(conn, screen.root, 1, 16, 16)
    bitmap_gc = make_gc(conn, bitmap, GC.Foreground, [0])
    conn.core.PolyFillRectangle(bitmap, bitmap_gc, 1, [R(0, 0, 16, 16)])
    conn.core.ChangeGC(bitmap_gc, GC.Foreground, [1])
    other_bitmap = make_pixmap(conn, screen.root, 1, 16, 16)
    for name, send in drawing_requests(conn, bitmap, deep_gc, other_bitmap).items():
        # A good request on the pair (bitmap, bitmap_gc) first, then the wrong GC twice: each
        # is refused, whichever lookups the earlier requests left behind.
        conn.core.PolyPointChecked(0, bitmap, bitmap_gc, 1, [P(0, 0)]).check()
        assert error_code(send()) == BAD_MATCH, name
        assert error_code(send()) == BAD_MATCH, name + " again"
        conn.core.PolyPointChecked(0, window, deep_gc, 1, [P(0, 0)]).check()
        assert error_code(send()) == BAD_MATCH, name + " after the window"
    # A depth-1 GC whose drawable was freed is refused on the (depth-24) root.
    scratch = make_pixmap(conn, screen.root, 1, 4, 4)
    scratch_gc = make_gc(conn, scratch)
    conn.core.PolyPointChecked(0, scratch, scratch_gc, 1, [P(0, 0)]).check()
    conn.core.FreePixmap(scratch)
    assert error_code(conn.core.PolyPointChecked(0, screen.root, scratch_gc, 1,
                                                 [P(0, 0)])) == BAD_MATCH
    # The bitmap kept its one-pixel points only (the refused requests drew nothing).
    rows = image_pixels(conn, bitmap, 0, 0, 16, 16)
    assert sum(map(sum, rows)) == rows[0][0] == 1


# --- lengths and visuals ---------------------------------------------------------------------

def big_no_operation(raw, units):
    """A NoOperation of the given big length (units of 4 bytes, header included)."""
    body = bytes(4 * units - 8)
    raw.sock.sendall(struct.pack("<BBHI", 127, 0, 0, units) + body)


def test_longest_big_request_is_the_advertised_one(server):
    conn = xcffib.connect(display=server.name)
    advertised = conn(xcffib.bigreq.key).Enable().reply().maximum_request_length
    conn.disconnect()
    raw = RawClient(server.display)
    raw.setup()
    raw.request(98, struct.pack("<H2x", 12) + b"BIG-REQUESTS")
    head, _ = raw.receive()
    opcode = head[9]
    raw.request(opcode)
    head, _ = raw.receive()
    assert struct.unpack_from("<I", head, 8)[0] == advertised == 1048575
    big_no_operation(raw, advertised)
    big_no_operation(raw, advertised + 1)
    raw.request(43)  # GetInputFocus: its reply follows the one error
    head, _ = raw.receive()
    assert (head[0], head[1]) == (0, BAD_LENGTH)
    assert struct.unpack_from("<H", head, 2)[0] == 4  # the second NoOperation
    head, _ = raw.receive()
    assert head[0] == 1 and struct.unpack_from("<H", head, 2)[0] == 5
    raw.close()


def test_python_xlib_fill_one_unit_over_the_maximum_gets_bad_length(server):
    """524,286 rectangles in one PolyFillRectangle are 1,048,576 units with the big-request
    header: one over the maximum. The request is read and dropped with BadLength, and the
    connection goes on."""
    from Xlib import display as xlib_display
    from Xlib.protocol import rq

    class BigReqEnable(rq.ReplyRequest):
        _request = rq.Struct(rq.Card8("opcode"), rq.Card8("big_req_opcode"), rq.RequestLength())
        _reply = rq.Struct(rq.ReplyCode(), rq.Pad(1), rq.Card16("sequence_number"),
                           rq.ReplyLength(), rq.Card32("maximum_request_length"), rq.Pad(20))

    class BigPolyFillRectangle(rq.Request):
        """python-xlib writes only 16-bit lengths: the big form is put together here."""
        def __init__(self, display, drawable, gc, rectangles, onerror):
            self._errorhandler = onerror
            self._serial = None
            self._binary = struct.pack("=BBHIII", 70, 0, 0, 4 + 2 * len(rectangles),
                                       drawable, gc) + \
                b"".join(struct.pack("=hhHH", *r) for r in rectangles)
            display.send_request(self, True)

    d = xlib_display.Display(server.name)
    try:
        opcode = d.query_extension("BIG-REQUESTS").major_opcode
        enabled = BigReqEnable(display=d.display, opcode=opcode, big_req_opcode=0)
        assert enabled.maximum_request_length == 1048575
        screen = d.screen()
        pixmap = screen.root.create_pixmap(16, 16, screen.root_depth)
        gc = pixmap.create_gc(foreground=0)
        errors = []
        BigPolyFillRectangle(d.display, pixmap.id, gc.id, [(0, 0, 1, 1)] * 524286,
                             lambda error, request: errors.append(error))
        assert d.get_input_focus().focus is not None
        d.sync()
        assert [(type(e).__name__, e.major_opcode) for e in errors] == [("BadLength", 70)]
        # Still usable for drawing too.
        pixmap.fill_rectangle(gc, 0, 0, 4, 4)
        d.sync()
    finally:
        d.close()


def test_create_colormap_with_a_visual_of_no_screen_is_bad_match(conn):
    screen = conn.get_setup().roots[0]
    known = {v.visual_id for d in screen.allowed_depths for v in d.visuals}
    missing = max(known) + 1000
    colormap = conn.generate_id()
    assert error_code(conn.core.CreateColormapChecked(xp.ColormapAlloc._None, colormap,
                                                      screen.root, missing)) == BAD_MATCH


# --- pixel values ----------------------------------------------------------------------------

def fill_cases(conn, drawable, gc):
    """Draws one thing of each kind at its own place in a 64 x 16 drawable."""
    core = conn.core
    core.PolyFillRectangle(drawable, gc, 1, [R(0, 0, 8, 8)])
    core.PolyPoint(0, drawable, gc, 1, [P(10, 2)])
    core.PolyLine(0, drawable, gc, 2, [P(12, 2), P(20, 2)])
    core.PolySegment(drawable, gc, 1, [xp.SEGMENT.synthetic(22, 0, 22, 7)])
    core.PolyFillArc(drawable, gc, 1, [xp.ARC.synthetic(24, 0, 8, 8, 0, 360 * 64)])
    core.FillPoly(drawable, gc, xp.PolyShape.Convex, 0, 4,
                  [P(34, 0), P(42, 0), P(42, 8), P(34, 8)])
    # Where each kind left a foreground pixel.
    return {"rectangle": (3, 3), "point": (10, 2), "line": (15, 2), "segment": (22, 4),
            "arc": (28, 4), "polygon": (38, 4)}


def drawable_of_kind(conn, screen, kind):
    """A 64 by 16 drawable of depth 24: a mapped override-redirect window or a pixmap."""
    if kind == "window":
        drawable = make_window(conn, screen.root, 100, 100, 64, 16, mask=xp.CW.OverrideRedirect,
                               values=[1])
        conn.core.MapWindow(drawable)
        return drawable
    return make_pixmap(conn, screen.root, 24, 64, 16)


@pytest.mark.parametrize("kind", ["window", "pixmap"])
def test_pixel_values_are_truncated_to_the_depth(routed, kind):
    srv, conn = routed
    screen = conn.get_setup().roots[0]
    drawable = drawable_of_kind(conn, screen, kind)
    clear = make_gc(conn, drawable, GC.Foreground, [0x000000])
    conn.core.PolyFillRectangle(drawable, clear, 1, [R(0, 0, 64, 16)])
    gc = make_gc(conn, drawable, GC.PlaneMask | GC.Foreground | GC.Background,
                 [0xFFFFFFFF, 0xFFFFFFFF, 0xFF123456])
    where = fill_cases(conn, drawable, gc)
    # Image text paints its background box: the background truncated too.
    font = conn.generate_id()
    conn.core.OpenFont(font, len("fixed"), "fixed")
    conn.core.ChangeGC(gc, GC.Font, [font])
    conn.core.ImageText8(1, drawable, gc, 48, 12, " ")
    rows = image_pixels(conn, drawable, 0, 0, 64, 16)
    for name, (x, y) in where.items():
        assert rows[y][x] == 0xFFFFFF, name
    assert rows[10][49] == 0x123456
    # A depth-1 pixmap takes bit 0 only: 0xFFFFFFFE draws 0, 0xFFFFFFFF draws 1.
    bitmap = make_pixmap(conn, screen.root, 1, 64, 16)
    bits = make_gc(conn, bitmap, GC.PlaneMask | GC.Foreground, [0xFFFFFFFF, 0xFFFFFFFE])
    conn.core.PolyFillRectangle(bitmap, make_gc(conn, bitmap, GC.Foreground, [1]), 1,
                                [R(0, 0, 64, 16)])
    where = fill_cases(conn, bitmap, bits)
    rows = image_pixels(conn, bitmap, 0, 0, 64, 16)
    assert {name: rows[y][x] for name, (x, y) in where.items()} == {n: 0 for n in where}
    conn.core.ChangeGC(bits, GC.Foreground, [0xFFFFFFFF])
    conn.core.PolyFillRectangle(bitmap, make_gc(conn, bitmap, GC.Foreground, [0]), 1,
                                [R(0, 0, 64, 16)])
    where = fill_cases(conn, bitmap, bits)
    rows = image_pixels(conn, bitmap, 0, 0, 64, 16)
    assert {name: rows[y][x] for name, (x, y) in where.items()} == {n: 1 for n in where}


@pytest.mark.parametrize("kind", ["window", "pixmap"])
def test_fill_tiled_without_a_tile_uses_the_default_tile(routed, kind):
    srv, conn = routed
    screen = conn.get_setup().roots[0]
    drawable = drawable_of_kind(conn, screen, kind)
    conn.core.PolyFillRectangle(drawable, make_gc(conn, drawable, GC.Foreground, [0x0000FF]), 1,
                                [R(0, 0, 64, 16)])
    # The default tile is filled with the foreground given at creation (0 when none was):
    # a later foreground does not change it. Points have no fill style: the foreground.
    given = make_gc(conn, drawable, GC.Foreground | GC.FillStyle,
                    [0x33CC66, xp.FillStyle.Tiled])
    conn.core.ChangeGC(given, GC.Foreground, [0x777777])
    unset = make_gc(conn, drawable, GC.FillStyle, [xp.FillStyle.Tiled])
    conn.core.ChangeGC(unset, GC.Foreground, [0xFFFFFF])
    where = fill_cases(conn, drawable, given)
    rows = image_pixels(conn, drawable, 0, 0, 64, 16)
    assert {n: rows[y][x] for n, (x, y) in where.items()} == \
        {n: 0x777777 if n == "point" else 0x33CC66 for n in where}
    where = fill_cases(conn, drawable, unset)
    rows = image_pixels(conn, drawable, 0, 0, 64, 16)
    assert {n: rows[y][x] for n, (x, y) in where.items()} == \
        {n: 0xFFFFFF if n == "point" else 0 for n in where}


# --- WarpPointer -----------------------------------------------------------------------------

@pytest.mark.parametrize("single", [False, True], ids=["multi-window", "single-window"])
def test_warp_pointer_into_a_window_enters_then_moves(server_factory, single):
    srv = server_factory({1: 1} if single else None).start()
    conn = xcffib.connect(display=srv.name)
    screen = conn.get_setup().roots[0]
    conn.core.WarpPointerChecked(0, screen.root, 0, 0, 0, 0, 5, 5).check()
    wid = make_window(conn, screen.root, 200, 150, 60, 40,
                      mask=xp.CW.BackPixel | xp.CW.OverrideRedirect | xp.CW.EventMask,
                      values=[0xFFFFFF, 1, xp.EventMask.EnterWindow | xp.EventMask.PointerMotion
                              | xp.EventMask.Exposure])
    conn.core.MapWindow(wid)
    conn.core.GetInputFocus().reply()
    events = []
    deadline = time.monotonic() + 5
    while not any(isinstance(e, xp.ExposeEvent) for e in events):
        assert time.monotonic() < deadline, "no Expose"
        event = conn.poll_for_event()
        if event is None:
            time.sleep(0.02)
        else:
            events.append(event)
    conn.core.WarpPointerChecked(0, wid, 0, 0, 0, 0, 17, 9).check()
    conn.core.GetInputFocus().reply()
    kinds = []
    deadline = time.monotonic() + 5
    while len(kinds) < 2 and time.monotonic() < deadline:
        event = conn.poll_for_event()
        if event is None:
            time.sleep(0.02)
        elif isinstance(event, (xp.EnterNotifyEvent, xp.MotionNotifyEvent)):
            kinds.append(event)
    assert [type(e).__name__ for e in kinds] == ["EnterNotifyEvent", "MotionNotifyEvent"]
    motion = kinds[1]
    assert (motion.event, motion.event_x, motion.event_y) == (wid, 17, 9)
    assert (motion.root_x, motion.root_y) == (217, 159)
    conn.disconnect()
