"""Non-rectangular windows: shapes set, combined, moved and read back, ShapeNotify to the
selecting clients, the top-level rule of multi-window mode, errors, and the other byte order."""
import struct

import pytest
import xcffib
import xcffib.shape
import xcffib.xproto as xp

from peer_helpers import closing
from test_connection_setup import RawClient

SK_BOUNDING, SK_CLIP = 0, 1
SO_SET, SO_UNION, SO_INTERSECT, SO_SUBTRACT, SO_INVERT = range(5)
UNSORTED, YSORTED, YXSORTED, YXBANDED = range(4)


class Shape:
    def __init__(self, server):
        self.conn = xcffib.connect(display=server.name)
        self.shape = self.conn(xcffib.shape.key)
        self.screen = self.conn.get_setup().roots[0]
        answer = self.conn.core.QueryExtension(5, "SHAPE").reply()
        self.major, self.event_base = answer.major_opcode, answer.first_event

    def window(self, parent=None, x=10, y=10, width=100, height=80, border=0):
        wid = self.conn.generate_id()
        self.conn.core.CreateWindowChecked(
            self.screen.root_depth, wid, parent or self.screen.root, x, y, width, height,
            border, xp.WindowClass.InputOutput, self.screen.root_visual, 0, []).check()
        return wid

    def rectangles(self, window, rects, op=SO_SET, kind=SK_BOUNDING, ordering=UNSORTED,
                   x=0, y=0):
        rectangles = [xp.RECTANGLE.synthetic(*r) for r in rects]
        self.shape.RectanglesChecked(op, kind, ordering, window, x, y, len(rectangles),
                                     rectangles).check()

    def extents(self, window):
        r = self.shape.QueryExtents(window).reply()
        return (r.bounding_shaped, r.clip_shaped,
                (r.bounding_shape_extents_x, r.bounding_shape_extents_y,
                 r.bounding_shape_extents_width, r.bounding_shape_extents_height),
                (r.clip_shape_extents_x, r.clip_shape_extents_y, r.clip_shape_extents_width,
                 r.clip_shape_extents_height))

    def boxes(self, window, kind=SK_BOUNDING):
        r = self.shape.GetRectangles(window, kind).reply()
        assert r.ordering == YXBANDED
        return [(b.x, b.y, b.width, b.height) for b in r.rectangles]

    def notifies(self):
        """The ShapeNotify events waiting, as (kind, window, extents, shaped)."""
        self.conn.core.GetInputFocus().reply()
        found = []
        while (event := self.conn.poll_for_event()) is not None:
            if isinstance(event, xcffib.shape.NotifyEvent):
                found.append((event.shape_kind, event.affected_window,
                              (event.extents_x, event.extents_y, event.extents_width,
                               event.extents_height), event.shaped))
        return found


@pytest.fixture
def client(server):
    yield from closing(Shape(server))


def test_child_shapes_are_kept_read_back_and_reported(client, server):
    top = client.window(width=200, height=150)
    child = client.window(parent=top, x=5, y=5, width=100, height=80, border=2)
    watcher = Shape(server)
    watcher.shape.SelectInput(child, 1)
    # Selecting twice keeps one entry: one event per change.
    watcher.shape.SelectInput(child, 1)
    assert watcher.shape.InputSelected(child).reply().enabled == 1
    assert client.shape.InputSelected(child).reply().enabled == 0
    assert client.extents(child) == (0, 0, (-2, -2, 104, 84), (0, 0, 100, 80))
    assert client.boxes(child) == [(-2, -2, 104, 84)]

    # Two overlapping rectangles, moved by the offset, come back y-x banded.
    client.rectangles(child, [(0, 0, 20, 10), (10, 5, 20, 10)], x=1, y=2)
    assert client.boxes(child) == [(1, 2, 20, 5), (1, 7, 30, 5), (11, 12, 20, 5)]
    assert client.extents(child)[:3] == (1, 0, (1, 2, 30, 15))
    assert watcher.notifies() == [(SK_BOUNDING, child, (1, 2, 30, 15), 1)]

    client.shape.Offset(SK_BOUNDING, child, 10, -2)
    assert client.boxes(child)[0] == (11, 0, 20, 5)
    client.rectangles(child, [(0, 0, 50, 50)], op=SO_INTERSECT, kind=SK_CLIP)
    assert client.boxes(child, SK_CLIP) == [(0, 0, 50, 50)]
    client.rectangles(child, [(0, 0, 100, 40)], op=SO_SUBTRACT, kind=SK_CLIP, ordering=YXBANDED)
    assert client.boxes(child, SK_CLIP) == [(0, 40, 50, 10)]
    assert [n[0] for n in watcher.notifies()] == [SK_BOUNDING, SK_CLIP, SK_CLIP]

    # Set from nothing removes the shape. A watcher that left is no longer written to; one
    # that stays gets each change once.
    client.shape.MaskChecked(SO_SET, SK_BOUNDING, child, 0, 0, 0).check()
    assert client.extents(child)[0] == 0
    watcher.conn.disconnect()
    other = Shape(server)
    other.shape.SelectInputChecked(child, 1).check()
    client.rectangles(child, [(0, 0, 5, 5)])
    assert other.notifies() == [(SK_BOUNDING, child, (0, 0, 5, 5), 1)]
    other.conn.disconnect()


@pytest.mark.parametrize("op,expected", [
    # Union onto no shape leaves no shape; Invert of no shape is empty.
    (SO_UNION, (0, None)),
    (SO_INVERT, (1, [])),
    (SO_INTERSECT, (1, [(0, 0, 30, 30)])),
    # Subtract starts from the whole window.
    (SO_SUBTRACT, (1, [(30, 0, 70, 30), (0, 30, 100, 50)])),
])
def test_combining_onto_an_unshaped_window(client, op, expected):
    top = client.window(width=200, height=150)
    child = client.window(parent=top, width=100, height=80)
    source = client.window(parent=top, width=30, height=30)
    client.shape.SelectInput(child, 1)
    client.shape.CombineChecked(op, SK_BOUNDING, SK_BOUNDING, child, 0, 0, source).check()
    shaped, boxes = expected
    assert client.extents(child)[0] == shaped
    if boxes is not None:
        assert client.boxes(child) == boxes
    assert len(client.notifies()) == 1


# The window's shape is (0, 0)-(50, 40); the source (20, 20)-(80, 60).
@pytest.mark.parametrize("op,expected", [
    (SO_UNION, [(0, 0, 50, 20), (0, 20, 80, 20), (20, 40, 60, 20)]),
    (SO_INTERSECT, [(20, 20, 30, 20)]),
    # Subtract: the window's shape less the source; Invert: the source less the shape.
    (SO_SUBTRACT, [(0, 0, 50, 20), (0, 20, 20, 20)]),
    (SO_INVERT, [(50, 20, 30, 20), (20, 40, 60, 20)]),
])
@pytest.mark.parametrize("source", ["rectangles", "window"])
def test_combining_onto_a_shaped_window(client, op, expected, source):
    top = client.window(width=200, height=150)
    child = client.window(parent=top, width=100, height=80)
    client.rectangles(child, [(0, 0, 50, 40)])
    if source == "rectangles":
        client.rectangles(child, [(20, 20, 60, 40)], op=op)
    else:
        other = client.window(parent=top, x=0, y=0, width=60, height=40)
        client.shape.CombineChecked(op, SK_BOUNDING, SK_BOUNDING, child, 20, 20,
                                    other).check()
    assert client.boxes(child) == expected


def test_top_levels_and_the_root_stay_unshaped(client):
    top = client.window(width=120, height=90, border=3)
    client.shape.SelectInput(top, 1)
    client.rectangles(top, [(0, 0, 10, 10)])
    # Multi-window mode: a top-level's shape is dropped; the event says so.
    assert client.extents(top)[0] == 0
    assert client.notifies() == [(SK_BOUNDING, top, (-3, -3, 126, 96), 0)]
    root = client.screen.root
    client.shape.SelectInput(root, 1)
    client.rectangles(root, [(0, 0, 10, 10)])
    assert client.extents(root)[0] == 0
    assert client.notifies() == []


def test_request_errors(client, server):
    top = client.window()
    cases = [
        (lambda: client.rectangles(top, [], kind=2), xp.ValueError),
        (lambda: client.rectangles(top, [], ordering=4), xp.ValueError),
        (lambda: client.rectangles(top, [(0, 10, 5, 5), (0, 0, 5, 5)], ordering=YSORTED),
         xp.MatchError),
        (lambda: client.rectangles(top, [(0, 0, 5, 5)], op=5), xp.ValueError),
        (lambda: client.rectangles(0x7FFFFF, []), xp.WindowError),
        (lambda: client.shape.SelectInputChecked(top, 2).check(), xp.ValueError),
        (lambda: client.shape.GetRectangles(top, 2).reply(), xp.ValueError),
        (lambda: client.shape.MaskChecked(SO_SET, SK_BOUNDING, top, 0, 0, 0x7FFFFF).check(),
         xp.PixmapError),
    ]
    for call, error in cases:
        with pytest.raises(error):
            call()
    # A length that leaves half a rectangle: BadLength.
    raw = RawClient(server.display)
    raw.setup()
    raw.request(client.major, struct.pack("<BBBxIhh", SO_SET, SK_BOUNDING, UNSORTED, top, 0, 0)
                + b"\0" * 12, detail=1)
    head, _ = raw.receive()
    assert head[0] == 0 and head[1] == 16, head
    raw.close()


def test_other_byte_order(client, server):
    top = client.window(width=200, height=150)
    child = client.window(parent=top, width=100, height=80)
    major = client.major
    raw = RawClient(server.display, ">")
    raw.setup()
    raw.request(major, detail=0)
    head, _ = raw.receive()
    assert struct.unpack_from(">HH", head, 8) == (1, 0)
    raw.request(major, struct.pack(">IB3x", child, 1), detail=6)
    raw.request(major, struct.pack(">BBBxIhh", SO_SET, SK_BOUNDING, UNSORTED, child, -4, 3)
                + struct.pack(">hhHH", 2, 1, 30, 20), detail=1)
    event, _ = raw.receive()
    assert event[0] & 0x7F == client.event_base and event[1] == SK_BOUNDING
    assert struct.unpack_from(">IhhHH", event, 4) == (child, -2, 4, 30, 20)
    assert event[20] == 1
    raw.request(major, struct.pack(">IB3x", child, SK_BOUNDING), detail=8)
    reply, data = raw.receive()
    assert reply[1] == YXBANDED and struct.unpack_from(">I", reply, 8)[0] == 1
    assert struct.unpack(">hhHH", data) == (-2, 4, 30, 20)
    raw.close()


def test_mask_from_a_bitmap(client):
    top = client.window(width=200, height=150)
    child = client.window(parent=top, width=100, height=80)
    bitmap = client.conn.generate_id()
    client.conn.core.CreatePixmapChecked(1, bitmap, top, 16, 4).check()
    gc = client.conn.generate_id()
    client.conn.core.CreateGCChecked(gc, bitmap, xp.GC.Foreground | xp.GC.Background,
                                     [1, 0]).check()
    # One 32-bit scanline unit per row, in the server's bit and byte order: 8 pixels set at
    # the left of the first two rows, 4 pixels from x = 12 in the third.
    setup = client.conn.get_setup()
    assert setup.bitmap_format_scanline_unit == 32
    msb_bits = setup.bitmap_format_bit_order == xp.ImageOrder.MSBFirst
    order = "big" if setup.image_byte_order == xp.ImageOrder.MSBFirst else "little"
    rows = [range(0, 8), range(0, 8), range(12, 16), range(0)]
    data = b"".join(sum(1 << (31 - x if msb_bits else x) for x in row).to_bytes(4, order)
                    for row in rows)
    client.conn.core.PutImageChecked(xp.ImageFormat.XYBitmap, bitmap, gc, 16, 4, 0, 0, 0, 1,
                                     len(data), data).check()
    client.shape.MaskChecked(SO_SET, SK_BOUNDING, child, 3, 2, bitmap).check()
    assert client.boxes(child) == [(3, 2, 8, 2), (15, 4, 4, 1)]
    deep = client.conn.generate_id()
    client.conn.core.CreatePixmapChecked(client.screen.root_depth, deep, top, 4, 4).check()
    with pytest.raises(xp.MatchError):
        client.shape.MaskChecked(SO_SET, SK_BOUNDING, child, 0, 0, deep).check()
