"""XIE's LUT, ROI and histogram elements run in both byte orders: client tables and rectangles
in, tables, rectangles and histograms out through GetClientData, and the LUT and ROI resources
filled by ExportLUT and ExportROI and read again by ImportLUT and ImportROI. Expected results
come from numpy (banded rectangle unions, bincount), never from the server."""
import random

import numpy as np
import pytest
import xcffib
import xcffib.xproto as xp

import xie_client as xc
from xie_client import XieClient
from xie_fixtures import with_photospace

ORDERS = ["<", ">"]
DONE, MORE = 1, 2


@pytest.fixture(params=ORDERS, ids=["lsb", "msb"])
def xie(server, request):
    client = with_photospace(XieClient(server.display, request.param))
    yield client
    client.close()


def start(x, flo_id, elements):
    x.execute_immediate(x.space, flo_id, b"".join(elements), count=len(elements), notify=True)


def fetch(x, flo_id, tag, band=0):
    """Everything an export element holds for the client, and the state after it."""
    data = b""
    while True:
        reply = x.get_client_data(x.space, flo_id, tag, 1 << 16, band=band)
        assert reply[0] == 1, x.flo_error(reply)
        count = x.unpack("I", reply, 8)[0]
        data += reply[32:32 + count]
        if reply[1] != MORE:
            return data, reply[1]


def flo_events(x, number):
    """(detail, first data word) of the XIE events of the number seen so far."""
    found = []
    for event in x.events:
        if x.flo_event(event)[0] == number:
            found.append((event[1], x.unpack("I", event, 20)[0]))
    return found


def finish(x):
    """The flo's errors, after a round trip; the events stay in x.events."""
    errors = x.errors_until_sync()
    return [x.flo_error(e) for e in errors]


# --- ROIs ------------------------------------------------------------------------------------

def banded_union(rectangles, size=80):
    """The y-x banded union of the rectangles as (x, y, width, height), bands merged when
    consecutive rows hold the same runs."""
    grid = np.zeros((size, size), dtype=bool)
    for x, y, w, h in rectangles:
        grid[y:y + h, x:x + w] = True
    result, previous, band_start = [], None, 0

    def runs_of(row):
        padded = np.concatenate(([False], row, [False])).astype(np.int8)
        edges = np.flatnonzero(np.diff(padded))
        return tuple(zip(edges[::2].tolist(), edges[1::2].tolist()))

    rows = [runs_of(grid[y]) for y in range(size)] + [()]
    for y, runs in enumerate(rows):
        if runs != previous:
            if previous:
                result += [(a, band_start, b - a, y - band_start) for a, b in previous]
            previous, band_start = runs, y
    return result


def roi_rectangles(x, data):
    return [x.unpack("iiII", data, at) for at in range(0, len(data), 16)]


def send_rectangles(x, flo_id, rectangles, chunks=1):
    body = [x.pack("iiII", *r) for r in rectangles]
    step = max(1, -(-len(body) // chunks))
    parts = [body[i:i + step] for i in range(0, len(body), step)] or [[]]
    for i, part in enumerate(parts):
        x.put_client_data(x.space, flo_id, 1, b"".join(part), final=i == len(parts) - 1)


ROI_CASES = [
    ("one", [(10, 20, 30, 40)]),
    ("overlapping", [(0, 0, 10, 10), (5, 0, 10, 10)]),
    ("stacked", [(0, 0, 10, 5), (0, 5, 10, 5)]),
    ("apart", [(0, 0, 4, 4), (8, 0, 4, 4)]),
    ("touching", [(0, 0, 4, 4), (4, 0, 4, 4)]),
    ("l-shape", [(0, 0, 10, 10), (0, 10, 20, 10)]),
    ("bottom-up", [(5, 50, 10, 5), (2, 30, 6, 4), (1, 1, 3, 3)]),
    ("one row apart", [(0, 0, 10, 5), (0, 6, 10, 5)]),
    ("empty ones", [(3, 3, 0, 9), (4, 4, 5, 0), (1, 2, 3, 4)]),
]


@pytest.mark.parametrize("name,rectangles", ROI_CASES, ids=[c[0] for c in ROI_CASES])
def test_client_roi_comes_back_banded(xie, name, rectangles):
    start(xie, 1, [xie.import_client_roi(len(rectangles)), xie.export_client_roi(1, notify=2)])
    send_rectangles(xie, 1, rectangles)
    data, state = fetch(xie, 1, 2)
    assert finish(xie) == []
    expected = banded_union(rectangles)
    assert roi_rectangles(xie, data) == expected
    assert flo_events(xie, xc.EVN_EXPORT_AVAILABLE) == [(0, len(expected))]


def test_random_rectangles_in_chunks(xie):
    seed = random.randrange(1 << 30)
    rng = random.Random(seed)
    for flo_id in range(1, 6):
        rectangles = [(rng.randrange(60), rng.randrange(60), rng.randrange(1, 20),
                       rng.randrange(1, 20)) for _ in range(rng.randrange(1, 60))]
        start(xie, flo_id, [xie.import_client_roi(len(rectangles)), xie.export_client_roi(1)])
        send_rectangles(xie, flo_id, rectangles, chunks=rng.randrange(1, 5))
        data, _ = fetch(xie, flo_id, 2)
        assert roi_rectangles(xie, data) == banded_union(rectangles), seed
    assert finish(xie) == []


def test_short_rectangle_list_is_flo_value(xie):
    start(xie, 1, [xie.import_client_roi(3), xie.export_client_roi(1)])
    send_rectangles(xie, 1, [(0, 0, 1, 1), (2, 2, 1, 1)])
    errors = finish(xie)
    assert [(e["code"], e["phototag"], e["type"]) for e in errors] == [(xc.FLO_VALUE, 1, 3)]
    assert errors[0]["detail"][:4] == xie.pack("I", 3)


def test_huge_rectangle_count_is_no_reservation(xie, server):
    """A count of 2^32 - 1 reserves nothing up front: two rectangles arrive, the data ends,
    and the flo reports FloValue while the server goes on."""
    start(xie, 1, [xie.import_client_roi(0xFFFFFFFF), xie.export_client_roi(1)])
    send_rectangles(xie, 1, [(0, 0, 1, 1), (2, 2, 1, 1)])
    assert [e["code"] for e in finish(xie)] == [xc.FLO_VALUE]


def test_far_rectangle_is_clamped(xie):
    """x + width beyond 2^31 is clamped to the largest coordinate, never wrapped."""
    start(xie, 1, [xie.import_client_roi(1), xie.export_client_roi(1)])
    send_rectangles(xie, 1, [(0x7FFFFFF0, -5, 0xFFFFFFFF, 10)])
    data, _ = fetch(xie, 1, 2)
    assert roi_rectangles(xie, data) == [(0x7FFFFFF0, -5, 0xF, 10)]


def test_roi_resource_round_trip(xie):
    roi = xie.info["rid_base"] + 0x300
    xie.resource(xc.CREATE_ROI, roi)
    rectangles = [(0, 0, 10, 10), (0, 10, 20, 20), (30, 5, 4, 4)]
    start(xie, 1, [xie.import_client_roi(len(rectangles)), xie.export_roi(1, roi)])
    send_rectangles(xie, 1, rectangles)
    assert finish(xie) == []
    # Imported twice, once in each of two flos: the resource stays as it was.
    for flo_id in (2, 3):
        start(xie, flo_id, [xie.import_roi(roi), xie.export_client_roi(1),
                            xie.import_roi(roi), xie.export_client_roi(3)])
        for tag in (2, 4):
            data, _ = fetch(xie, flo_id, tag)
            assert roi_rectangles(xie, data) == banded_union(rectangles)
    assert finish(xie) == []


# --- LUTs ------------------------------------------------------------------------------------

def lut_bytes(x, values, size):
    return b"".join(x.pack({1: "B", 2: "H", 4: "I"}[size], v) for v in values)


@pytest.mark.parametrize("levels,size", [(256, 1), (4096, 2), (1 << 20, 4)])
def test_short_lut_reads_back_zero_filled(xie, levels, size):
    """60 of 100 entries sent, split inside an entry: the other 40 read back as 0."""
    rng = random.Random(levels)
    values = [rng.randrange(1, levels) for _ in range(60)]
    start(xie, 1, [xie.import_client_lut(length=(100, 0, 0), levels=(levels, 0, 0)),
                   xie.export_client_lut(1, notify=3)])
    data = lut_bytes(xie, values, size)
    cut = len(data) // 2 // size * size  # PutClientData takes whole entries
    xie.put_client_data(xie.space, 1, 1, data[:cut])
    xie.put_client_data(xie.space, 1, 1, data[cut:], final=True)
    out, _ = fetch(xie, 1, 2)
    assert out == lut_bytes(xie, values + [0] * 40, size)
    assert finish(xie) == []
    assert flo_events(xie, xc.EVN_EXPORT_AVAILABLE) == [(0, 100)]


def test_extra_lut_entries_are_dropped(xie):
    start(xie, 1, [xie.import_client_lut(length=(4, 0, 0)), xie.export_client_lut(1)])
    xie.put_client_data(xie.space, 1, 1, bytes(range(1, 9)), final=True)
    assert fetch(xie, 1, 2)[0] == bytes(range(1, 5))


def test_triple_lut_band_orders_and_window(xie):
    """MSFirst tables: the client's band 0 fills output band 2; ExportClientLUT's start and
    length pick a window of each band."""
    tables = [bytes((b * 50 + i) % 256 for i in range(16)) for b in range(3)]
    start(xie, 1, [xie.import_client_lut(2, 2, (16, 16, 16), (256, 256, 256)),
                   xie.export_client_lut(1, start=(2, 0, 4), length=(5, 16, 3))])
    for band, table in enumerate(tables):
        xie.put_client_data(xie.space, 1, 1, table, final=True, band=band)
    got = [fetch(xie, 1, 2, band)[0] for band in range(3)]
    assert got == [tables[2][2:7], tables[1], tables[0][4:7]]
    assert finish(xie) == []


def test_lut_resource_round_trip(xie):
    lut = xie.info["rid_base"] + 0x310
    xie.resource(xc.CREATE_LUT, lut)
    values = list(range(1000, 1000 + 3 * 300, 3))
    start(xie, 1, [xie.import_client_lut(length=(300, 0, 0), levels=(4096, 0, 0)),
                   xie.export_lut(1, lut)])
    xie.put_client_data(xie.space, 1, 1, lut_bytes(xie, values, 2), final=True)
    assert finish(xie) == []
    for flo_id in (2, 3):
        start(xie, flo_id, [xie.import_lut(lut), xie.export_client_lut(1)])
        assert fetch(xie, flo_id, 2)[0] == lut_bytes(xie, values, 2)
    assert finish(xie) == []


# --- Histograms ------------------------------------------------------------------------------

def test_histogram_of_a_pixmap_equals_bincount(server, xie):
    conn = xcffib.connect(display=server.name)
    setup = conn.get_setup()
    screen = setup.roots[0]
    depth = screen.root_depth
    bpp = next(f.bits_per_pixel for f in setup.pixmap_formats if f.depth == depth)
    order = "big" if setup.image_byte_order == 1 else "little"
    width, height = 37, 23
    rng = np.random.default_rng(7)
    # Three different bytes per pixel: a byte order mistake changes the value.
    pixels = rng.integers(0, 40, size=(height, width), dtype=np.uint32) * 0x10203
    pixels[3, 4] = (1 << depth) - 1
    rows = b""
    for row in pixels:
        line = b"".join(int(v).to_bytes(bpp // 8, order) for v in row)
        rows += line + b"\0" * (-len(line) % 4)
    pixmap, gc = conn.generate_id(), conn.generate_id()
    conn.core.CreatePixmap(depth, pixmap, screen.root, width, height)
    conn.core.CreateGC(gc, pixmap, 0, [])
    conn.core.PutImage(xp.ImageFormat.ZPixmap, pixmap, gc, width, height, 0, 0, 0, depth,
                       len(rows), rows)
    conn.core.GetInputFocus().reply()
    start(xie, 1, [xie.import_drawable(pixmap, width=width, height=height),
                   xie.export_client_histogram(1, notify=2)])
    data, _ = fetch(xie, 1, 2)
    assert finish(xie) == []
    got = [xie.unpack("II", data, at) for at in range(0, len(data), 8)]
    values, counts = np.unique(pixels, return_counts=True)
    assert np.array_equal(np.bincount(pixels.ravel())[values], counts)
    assert got == list(zip(values.tolist(), counts.tolist()))
    assert flo_events(xie, xc.EVN_EXPORT_AVAILABLE) == [(0, len(got))]
    # Inside an ROI domain only the pixels the rectangles cover count.
    rectangles = [(2, 1, 10, 5), (20, 10, 30, 30)]
    start(xie, 2, [xie.import_drawable(pixmap, width=width, height=height),
                   xie.import_client_roi(len(rectangles)),
                   xie.export_client_histogram(1, domain=(0, 0, 2))])
    body = b"".join(xie.pack("iiII", *r) for r in rectangles)
    xie.put_client_data(xie.space, 2, 2, body, final=True)
    data, _ = fetch(xie, 2, 3)
    assert finish(xie) == []
    mask = np.zeros(pixels.shape, dtype=bool)
    for rx, ry, rw, rh in rectangles:
        mask[ry:ry + rh, rx:rx + rw] = True
    counts = np.bincount(pixels[mask])
    expected = [(v, int(c)) for v, c in enumerate(counts) if c]
    assert [xie.unpack("II", data, at) for at in range(0, len(data), 8)] == expected
    conn.disconnect()


def test_runs_cut_short_leave_nothing_behind(server):
    """Flos left waiting for rectangles, table entries or a histogram's image when their
    client goes, and flos that ran to the end, give every XIE block back by the reset."""
    x = XieClient(server.display, "<")
    x.space = x.info["rid_base"] + 0x40
    x.resource(xc.CREATE_PHOTOSPACE, x.space)
    roi, lut = x.info["rid_base"] + 0x50, x.info["rid_base"] + 0x51
    x.resource(xc.CREATE_ROI, roi)
    x.resource(xc.CREATE_LUT, lut)
    start(x, 1, [x.import_client_roi(5), x.export_client_roi(1)])
    x.put_client_data(x.space, 1, 1, x.pack("iiII", 0, 0, 3, 3) + x.pack("iiII", 1, 1, 3, 3))
    start(x, 2, [x.import_client_lut(length=(50, 0, 0)), x.export_lut(1, lut)])
    x.put_client_data(x.space, 2, 1, bytes(range(20)))
    start(x, 3, [x.import_client_roi(2), x.export_roi(1, roi)])
    send_rectangles(x, 3, [(0, 0, 3, 3), (10, 10, 3, 3)])
    start(x, 4, [x.import_roi(roi), x.export_client_roi(1)])  # its answer is never taken
    start(x, 5, [x.import_client_lut(length=(8, 0, 0)), x.export_client_lut(1)])
    x.put_client_data(x.space, 5, 1, bytes(8), final=True)
    assert finish(x) == []
    x.close()
    XieClient(server.display, "<").close()
    assert "XieReset" not in server.log()
