"""The compact LBX requests against a started server, differentially: each compact request
draws into one pixmap and its core equivalent into another, and GetImage of both must agree
(and show that something was drawn). Also the number forms at their edges, the drawable and
GC caches, the XC-FaxG42D image method both ways (coded and decoded by libtiff's tiffcp),
LbxGetImage, and requests cut short on links of both byte orders."""
import struct

import pytest

from lbx import compact as c
from lbx.proxy import LbxLink, option, OPT_BITMAP
from test_lbx_link import root_window, rid_base, error_code

BITMAP_OPTION = b"\1" + option(OPT_BITMAP, bytes([1, 10]) + b"XC-FaxG42D")
SIZE = 64
BACKGROUND, FOREGROUND = 0x102030, 0xF0C080


@pytest.fixture
def open_server(server_factory):
    """A server without access control: proxied clients need no cookie."""
    return server_factory().start("-ac")


class Canvas:
    """A proxied client with two equal pixmaps (compact side A, core side B), a GC, a font and
    a depth-1 pixmap with its own GC."""

    def __init__(self, server, order="<", options=BITMAP_OPTION, width=SIZE, height=SIZE):
        self.link = link = LbxLink(server.display, order)
        link.start_proxy(options)
        link.new_client(1, order)
        assert link.next_message(1)[0] == 1
        self.order = order
        self.width, self.height = width, height
        base = rid_base(link, 1)
        self.a, self.b, self.gc = base + 1, base + 2, base + 3
        self.font, self.bitmap, self.gc1, self.src = base + 4, base + 5, base + 6, base + 7
        self.bitmap_b = base + 8
        root = root_window(link)
        for pixmap in (self.a, self.b, self.src):
            self.core(53, struct.pack(order + "IIHH", pixmap, root, width, height),
                      detail=24)
        for pixmap in (self.bitmap, self.bitmap_b):
            self.core(53, struct.pack(order + "IIHH", pixmap, root, width, height), detail=1)
        self.core(45, struct.pack(order + "IH2x", self.font, 5) + b"fixed")
        # foreground, background, font, no graphics exposures
        self.core(55, struct.pack(order + "IIIIIII", self.gc, self.a, 0x10000 | 0x4000 | 0x8 | 0x4,
                                  FOREGROUND, BACKGROUND, self.font, 0))
        self.core(55, struct.pack(order + "IIIIII", self.gc1, self.bitmap, 0x10000 | 0x8 | 0x4,
                                  1, 0, 0))
        self.clear()

    def core(self, major, body=b"", detail=0):
        self.link.core(1, major, body, detail)

    def send(self, data):
        self.link.send(1, data)

    def fill(self, drawable, colour, gc=None):
        gc = gc or self.gc
        self.core(56, struct.pack(self.order + "III", gc, 0x4, colour))
        self.core(70, struct.pack(self.order + "IIhhHH", drawable, gc, 0, 0, self.width,
                                  self.height))
        self.core(56, struct.pack(self.order + "III", gc, 0x4,
                                  FOREGROUND if gc == self.gc else 1))

    def clear(self):
        for pixmap in (self.a, self.b):
            self.fill(pixmap, BACKGROUND)
        for pixmap in (self.bitmap, self.bitmap_b):
            self.fill(pixmap, 0, gc=self.gc1)

    def image(self, drawable, fmt=2, plane_mask=0xFFFFFFFF, width=None, height=None):
        self.core(73, struct.pack(self.order + "IhhHHI", drawable, 0, 0, width or self.width,
                                  height or self.height, plane_mask), detail=fmt)
        reply = self.link.next_message(1)
        assert reply[0] == 1, reply
        return reply

    def next_error(self):
        return error_code(self.link.next_message(1))

    def compare(self, a=None, b=None):
        """GetImage of both pixmaps: equal, and not the background alone."""
        a, b = self.image(a or self.a)[32:], self.image(b or self.b)[32:]
        assert a == b
        blank = struct.pack(self.order + "I", BACKGROUND) * (len(b) // 4)
        assert b != blank and any(b), "nothing was drawn"


def zpixmap_row_bytes(link, width, depth):
    """From the set-up's pixmap formats: bits per pixel and scanline pad of the depth."""
    vendor = struct.unpack_from(link.order + "H", link.setup_block, 16)[0]
    start = 32 + vendor + (-vendor % 4)
    for i in range(link.setup_block[21]):
        d, bpp, pad = struct.unpack_from("BBB", link.setup_block, start + 8 * i)
        if d == depth:
            return (width * bpp + pad - 1) // pad * pad // 8
    raise AssertionError(f"no format for depth {depth}")


def z_image(link, width, height, seed=0):
    """A ZPixmap image of depth 24 with varied pixels."""
    row_bytes = zpixmap_row_bytes(link, width, 24)
    return bytes((i * 7919 + seed) % 251 for i in range(row_bytes * height))


def core_poly(canvas, opcode, elements, fmt, mode=0):
    order = canvas.order
    body = struct.pack(order + "II", canvas.b, canvas.gc)
    if opcode == 69:  # FillPoly: shape complex, mode
        body += struct.pack(order + "BB2x", 0, mode)
    for element in elements:
        body += struct.pack(order + fmt, *element)
    canvas.core(opcode, body, detail=mode if opcode in (64, 65) else 0)


POINTS = [(5, 5), (60, 7), (33, 50), (10, 40), (5, 5)]
SEGMENTS = [(1, 1, 60, 30), (50, 3, 2, 62), (30, 30, 31, 31)]
RECTS = [(3, 4, 20, 30), (40, 2, 10, 60), (10, 50, 50, 5)]
ARCS = [(2, 2, 40, 30, 0, 23040), (20, 20, 40, 40, 320 * 3, -6400),
        (5, 30, 50, 20, 6720, 960 * 12), (10, 10, 30, 30, -23040, 1000),
        (30, 5, 25, 50, -6720, -1000), (0, 0, 60, 60, 320 * 19, 960 * 24)]

POLY_CASES = [
    ("PolyPoint", c.POLY_POINT, 64, c.points(POINTS), POINTS, "hh"),
    ("PolyLine", c.POLY_LINE, 65, c.points(POINTS), POINTS, "hh"),
    ("PolySegment", c.POLY_SEGMENT, 66, c.segments(SEGMENTS), SEGMENTS, "hhhh"),
    ("PolyRectangle", c.POLY_RECTANGLE, 67, c.rectangles(RECTS), RECTS, "hhHH"),
    ("PolyArc", c.POLY_ARC, 68, c.arcs(ARCS), ARCS, "hhHHhh"),
    ("FillPoly", c.FILL_POLY, 69, c.points(POINTS[:-1]), POINTS[:-1], "hh"),
    ("PolyFillRectangle", c.POLY_FILL_RECTANGLE, 70, c.rectangles(RECTS), RECTS, "hhHH"),
    ("PolyFillArc", c.POLY_FILL_ARC, 71, c.arcs(ARCS), ARCS, "hhHHhh"),
]


@pytest.mark.parametrize("order", ["<", ">"])
def test_compact_requests_draw_as_their_core_requests(open_server, order):
    canvas = Canvas(open_server, order)
    link, o = canvas.link, order
    for name, minor, opcode, compact, elements, fmt in POLY_CASES:
        canvas.clear()
        shape = 0 if minor == c.FILL_POLY else None
        canvas.send(c.poly(link, 1, minor, canvas.a, canvas.gc, compact, shape=shape))
        # The core side in absolute coordinates (mode origin).
        core_poly(canvas, opcode, elements, fmt, mode=0)
        canvas.compare()

    # Copies from a source with a pattern in it.
    canvas.clear()
    canvas.fill(canvas.src, 0x00FF00)
    canvas.core(70, struct.pack(o + "IIhhHH", canvas.src, canvas.gc, 5, 5, 20, 40))
    canvas.send(c.copy_area(link, 1, canvas.src, canvas.a, canvas.gc, 2, 3, 10, 11, 40, 45))
    canvas.core(62, struct.pack(o + "IIIhhhhHH", canvas.src, canvas.b, canvas.gc, 2, 3, 10, 11,
                                40, 45))
    canvas.compare()
    canvas.clear()
    canvas.send(c.copy_plane(link, 1, canvas.src, canvas.a, canvas.gc, 0, 0, 4, 4, 50, 50,
                             1 << 9))
    canvas.core(63, struct.pack(o + "IIIhhhhHHI", canvas.src, canvas.b, canvas.gc, 0, 0, 4, 4,
                                50, 50, 1 << 9))
    canvas.compare()

    # Text: items of PolyText (length, delta, string), ImageText strings.
    items8 = bytes([5, 0]) + b"Hello" + bytes([3, 4]) + b"LBX"
    items16 = bytes([2, 0]) + b"\0A\0B"
    for minor, opcode, items in ((c.POLY_TEXT8, 74, items8), (c.POLY_TEXT16, 75, items16)):
        canvas.clear()
        canvas.send(c.poly_text(link, 1, minor, canvas.a, canvas.gc, 3, 20, items))
        canvas.core(opcode, struct.pack(o + "IIhh", canvas.b, canvas.gc, 3, 20) + items)
        canvas.compare()
    for minor, opcode, string, chars in ((c.IMAGE_TEXT8, 76, b"Tessellan", 9),
                                         (c.IMAGE_TEXT16, 77, b"\0x\0y\0z", 3)):
        canvas.clear()
        canvas.send(c.image_text(link, 1, minor, canvas.a, canvas.gc, 2, 30, string, chars))
        canvas.core(opcode, struct.pack(o + "IIhh", canvas.b, canvas.gc, 2, 30) + string,
                    detail=chars)
        canvas.compare()

    # PutImage, uncompressed: a ZPixmap, and an XYBitmap with a left pad (two-byte format).
    canvas.clear()
    pixels = z_image(link, 30, 20)
    canvas.send(c.put_image(link, 1, canvas.a, canvas.gc, 2, 24, 30, 20, 7, 9, pixels))
    canvas.core(72, struct.pack(o + "IIHHhhBB2x", canvas.b, canvas.gc, 30, 20, 7, 9, 0, 24) +
                pixels, detail=2)
    canvas.compare()
    canvas.clear()
    bits = bytes((y * 37 + i * 11) & 0xFF for y in range(25) for i in range(8))
    canvas.send(c.put_image(link, 1, canvas.a, canvas.gc, 0, 1, 40, 25, 3, 3, bits, left_pad=5))
    canvas.core(72, struct.pack(o + "IIHHhhBB2x", canvas.b, canvas.gc, 40, 25, 3, 3, 5, 1) +
                bits, detail=0)
    canvas.compare()
    assert canvas.link.sync(1) == []


def bitmap_bit_order(link):
    return link.setup_block[23]


def rows_to_image(rows, stride, lsb_first):
    """MSB-first rows to server image rows of stride bytes (bit-reversed when LSB-first)."""
    out = b""
    for row in rows:
        if lsb_first:
            row = bytes(int(f"{b:08b}"[::-1], 2) for b in row)
        out += row + b"\0" * (stride - len(row))
    return out


@pytest.mark.parametrize("order", ["<", ">"])
def test_put_image_with_the_fax_method(open_server, order):
    canvas = Canvas(open_server, order)
    link, o = canvas.link, order
    width, height = 50, 21
    rows = [bytes(((x * 3 + y * 5) >> 2) & 0xFF if x < 6 else 0xFF for x in range(7))
            for y in range(height)]
    rows = [row[:-1] + bytes([row[-1] & 0xC0]) for row in rows]
    coded = c.g4_encode(rows, width)
    stride = (width + 31) // 32 * 4
    plain = rows_to_image(rows, stride, bitmap_bit_order(link) == 0)
    for fmt, compact_side, core_side, gc in ((0, canvas.a, canvas.b, canvas.gc),
                                             (1, canvas.a, canvas.b, canvas.gc),
                                             (2, canvas.bitmap, canvas.bitmap_b, canvas.gc1)):
        canvas.clear()
        depth = 24 if fmt == 1 else 1
        planes = depth if fmt == 1 else 1
        # An XYPixmap carries a plane per depth bit: the same rows for each plane here.
        canvas.send(c.put_image(link, 1, compact_side, gc, fmt, depth, width, height, 4, 6,
                                coded if planes == 1 else c.g4_encode(rows * planes, width),
                                method=c.FAX_G42D))
        canvas.core(72, struct.pack(o + "IIHHhhBB2x", core_side, gc, width, height, 4, 6, 0,
                                    depth) + plain * planes, detail=fmt)
        canvas.compare(compact_side, core_side)


def test_undecodable_fax_image_is_bad_value_and_draws_nothing(open_server):
    canvas = Canvas(open_server)
    link = canvas.link
    canvas.send(c.put_image(link, 1, canvas.a, canvas.gc, 0, 1, 16, 4, 0, 0, b"\0\0\0\0\0\0",
                            method=c.FAX_G42D))
    assert canvas.next_error() == 2
    a, b = canvas.image(canvas.a)[32:], canvas.image(canvas.b)[32:]
    assert a == b


def test_put_image_method_not_negotiated_is_bad_value(open_server):
    canvas = Canvas(open_server, options=b"\0")
    coded = c.g4_encode([b"\xff"] * 4, 8)
    canvas.send(c.put_image(canvas.link, 1, canvas.a, canvas.gc, 0, 1, 8, 4, 0, 0, coded,
                            method=c.FAX_G42D))
    assert canvas.next_error() == 2


def test_put_image_short_of_its_image_is_bad_length(open_server):
    canvas = Canvas(open_server)
    # 10 x 10 at depth 24 is 10 rows: one byte short of them.
    need = zpixmap_row_bytes(canvas.link, 10, 24) * 10
    canvas.send(c.put_image(canvas.link, 1, canvas.a, canvas.gc, 2, 24, 10, 10, 0, 0,
                            b"\1" * (need - 4)))
    assert canvas.next_error() == 16


# Positions, sizes and deltas around their one- and two-byte forms, on a wide pixmap.
EDGE_POSITIONS = [0, 239, 240, 3583, 3823, -1, -512]
EDGE_SIZES = [1, 239, 240, 4335]


def test_number_forms_at_their_edges(open_server):
    canvas = Canvas(open_server, width=3840, height=6)
    link, o = canvas.link, canvas.order
    assert c.position(239) == b"\xef" and len(c.position(240)) == 2
    assert c.position(-512) == bytes([0xFE, 0x00])  # v = 3584
    assert len(c.size(239)) == 1 and len(c.size(240)) == 2
    assert len(c.delta(127)) == 1 and len(c.delta(-112)) == 1
    assert c.delta(128)[0] == 0x80 and c.delta(-2160)[0] == 0x88 and c.delta(2175)[0] == 0x87
    for x in EDGE_POSITIONS:
        for w in EDGE_SIZES:
            if w > 300 and x not in (0, -512):
                continue
            data = z_image(link, w, 2, seed=x)
            canvas.send(c.put_image(link, 1, canvas.a, canvas.gc, 2, 24, w, 2, x, 1, data))
            canvas.core(72, struct.pack(o + "IIHHhhBB2x", canvas.b, canvas.gc, w, 2, x, 1, 0,
                                        24) + data, detail=2)
    # Deltas at the edges of both forms, as a line running off the pixmap and back.
    steps = [127, -112, 128, -113, 2175, -2160, 0x7FF - 2000, 1]
    pts, x = [], 10
    for step in steps:
        x += step
        pts.append((x, 2 + len(pts) % 3))
    canvas.send(c.poly(link, 1, c.POLY_LINE, canvas.a, canvas.gc, c.points([(10, 1)] + pts)))
    core_poly(canvas, 65, [(10, 1)] + pts, "hh")
    canvas.compare()


def test_cache_index_15_then_0_names_the_same_drawable_and_gc(open_server):
    canvas = Canvas(open_server)
    link, o = canvas.link, canvas.order
    first, second = (3, 3, 10, 10), (30, 30, 20, 5)
    canvas.send(c.poly(link, 1, c.POLY_FILL_RECTANGLE, canvas.a, canvas.gc,
                       c.rectangles([first])))
    canvas.send(c.poly(link, 1, c.POLY_FILL_RECTANGLE, None, None, c.rectangles([second]),
                       indexes=(0, 0)))
    core_poly(canvas, 70, [first, second], "hhHH")
    canvas.compare()
    # B entered explicitly goes to the front; index 1 is A again.
    third = (50, 50, 5, 5)
    canvas.send(c.poly(link, 1, c.POLY_FILL_RECTANGLE, canvas.b, None, c.rectangles([third]),
                       indexes=(c.EXPLICIT, 0)))
    canvas.send(c.poly(link, 1, c.POLY_FILL_RECTANGLE, None, None, c.rectangles([third]),
                       indexes=(1, 0)))
    canvas.compare()


def lbx_get_image(canvas, drawable, fmt, width, height, plane_mask=0xFFFFFFFF):
    canvas.send(c.get_image(canvas.link, 1, drawable, 0, 0, width, height, plane_mask, fmt))
    reply = canvas.link.next_message(1)
    assert reply[0] == 1, reply
    return reply


@pytest.mark.parametrize("order", ["<", ">"])
@pytest.mark.parametrize("options", [BITMAP_OPTION, b"\0"], ids=["fax", "plain"])
def test_lbx_get_image_equals_core_get_image(open_server, order, options):
    canvas = Canvas(open_server, order, options=options)
    link, o = canvas.link, order
    canvas.fill(canvas.bitmap, 0, gc=canvas.gc1)
    canvas.core(70, struct.pack(o + "IIhhHHhhHH", canvas.bitmap, canvas.gc1, 3, 3, 20, 30, 40,
                                10, 9, 50))
    canvas.core(70, struct.pack(o + "IIhhHH", canvas.a, canvas.gc, 5, 5, 30, 30))
    width, height = 61, 47
    for drawable, fmt, mask in ((canvas.bitmap, 2, 1), (canvas.bitmap, 1, 1),
                                (canvas.a, 1, 0x800000), (canvas.a, 2, 0xFFFFFFFF)):
        core = canvas.image(drawable, fmt=fmt, plane_mask=mask, width=width, height=height)
        reply = lbx_get_image(canvas, drawable, fmt, width, height, mask)
        depth, = struct.unpack_from("B", reply, 1)
        length, x_length, visual = struct.unpack_from(o + "III", reply, 4)
        method = reply[16]
        core_length, core_visual = struct.unpack_from(o + "II", core, 4)
        assert depth == core[1] and visual == core_visual and x_length == core_length
        data = reply[32:]
        assert len(data) == 4 * length
        bitmap_rows = fmt == 1 or depth == 1
        if method == 0:
            assert data == core[32:]
            assert options != BITMAP_OPTION or not bitmap_rows
            continue
        assert method == c.FAX_G42D and bitmap_rows and length < x_length
        stride = (width + 31) // 32 * 4
        planes = len(core[32:]) // (stride * height)
        rows = c.g4_decode(data, width, height * planes)
        assert rows_to_image(rows, stride, bitmap_bit_order(link) == 0) == core[32:]


def test_requests_cut_short_are_bad_length(open_server):
    for order in ("<", ">"):
        link = LbxLink(open_server.display, order)
        link.start_proxy(BITMAP_OPTION)
        link.new_client(1, order)
        assert link.next_message(1)[0] == 1
        minors = list(range(13, 21)) + list(range(26, 35)) + [38, 39]
        for minor in minors:
            # Explicit-id cache bytes (or lengths) that announce more than the request holds.
            link.link_request(minor, b"" if minor in (32, 39) else b"\xff\xff\xff\xff",
                              cid=0 if minor == 38 else 1)
            if minor == 38:
                assert error_code(link.next_message(0)) == 16, minor
            else:
                assert error_code(link.next_message(1)) == 16, minor
