"""XIE's drawable elements against windows and pixmaps an ordinary client made: ImportDrawable
and ImportDrawablePlane read what PutImage put, ExportDrawable and ExportDrawablePlane write
what core GetImage and xwd read back, a covered window part reads as the fill (reported by
ImportObscured events) or, with backing store, as the saved pixels. Expected pixels come from
numpy and the protocol's image layout."""
import os
import struct
import subprocess
import tempfile

import numpy as np
import pytest
import xcffib
import xcffib.xproto as xp

import xie_client as xc
from peer_helpers import closing
from xie_client import XieClient
from xie_fixtures import with_photospace

ORDERS = ["<", ">"]


class Core:
    """One xcffib connection with the screen's image layout."""

    def __init__(self, server):
        self.conn = xcffib.connect(display=server.name)
        self.setup = self.conn.get_setup()
        self.screen = self.setup.roots[0]
        self.root = self.screen.root
        self.depth = self.screen.root_depth
        self.order = "big" if self.setup.image_byte_order == 1 else "little"
        self.bit_order = "big" if self.setup.bitmap_format_bit_order == 1 else "little"

    def bpp(self, depth):
        return next(f.bits_per_pixel for f in self.setup.pixmap_formats if f.depth == depth)

    def sync(self):
        self.conn.core.GetInputFocus().reply()

    def zimage(self, pixels, depth):
        """The ZPixmap bytes of a numpy image, rows padded to 32 bits."""
        height, width = pixels.shape
        if depth == 1:
            rows = np.packbits(pixels.astype(np.uint8), axis=1, bitorder=self.bit_order)
        else:
            size = self.bpp(depth) // 8
            kind = ">u4" if self.order == "big" else "<u4"
            quads = pixels.astype(kind).view(np.uint8).reshape(height, width, 4)
            rows = quads[:, :, 4 - size:] if self.order == "big" else quads[:, :, :size]
            rows = rows.reshape(height, width * size)
        pad = -rows.shape[1] % 4
        return np.pad(rows, ((0, 0), (0, pad))).tobytes()

    def from_zimage(self, data, width, height, depth):
        row = len(data) // height
        rows = np.frombuffer(data, np.uint8).reshape(height, row)
        if depth == 1:
            return np.unpackbits(rows, axis=1, bitorder=self.bit_order)[:, :width].astype(
                np.uint32)
        size = self.bpp(depth) // 8
        cells = rows[:, :width * size].reshape(height, width, size).astype(np.uint32)
        weights = [1 << (8 * (size - 1 - i if self.order == "big" else i)) for i in range(size)]
        return (cells * np.array(weights, np.uint32)).sum(axis=2).astype(np.uint32)

    def pixmap(self, pixels, depth=None):
        depth = self.depth if depth is None else depth
        height, width = pixels.shape
        pixmap, gc = self.conn.generate_id(), self.conn.generate_id()
        self.conn.core.CreatePixmap(depth, pixmap, self.root, width, height)
        self.conn.core.CreateGC(gc, pixmap, 0, [])
        self.put(pixmap, gc, pixels, depth)
        return pixmap, gc

    def put(self, drawable, gc, pixels, depth=None, x=0, y=0):
        depth = self.depth if depth is None else depth
        height, width = pixels.shape
        data = self.zimage(pixels, depth)
        self.conn.core.PutImage(xp.ImageFormat.ZPixmap, drawable, gc, width, height, x, y, 0,
                                depth, len(data), data)
        self.sync()

    def get(self, drawable, width, height, depth=None, x=0, y=0):
        depth = self.depth if depth is None else depth
        reply = self.conn.core.GetImage(xp.ImageFormat.ZPixmap, drawable, x, y, width, height,
                                        0xFFFFFFFF).reply()
        return self.from_zimage(bytes(reply.data.buf()), width, height, depth)

    def window(self, x, y, width, height, background=0, backing_store=None):
        window = self.conn.generate_id()
        mask, values = xp.CW.BackPixel | xp.CW.OverrideRedirect, [background, 1]
        if backing_store is not None:
            mask |= xp.CW.BackingStore
            values = [background, backing_store, 1]
        self.conn.core.CreateWindow(self.depth, window, self.root, x, y, width, height, 0,
                                    xp.WindowClass.InputOutput, self.screen.root_visual, mask,
                                    values)
        self.conn.core.MapWindow(window)
        gc = self.conn.generate_id()
        self.conn.core.CreateGC(gc, window, 0, [])
        self.sync()
        return window, gc


@pytest.fixture
def core(server):
    yield from closing(Core(server))


@pytest.fixture(params=ORDERS, ids=["lsb", "msb"])
def xie(server, request):
    client = with_photospace(XieClient(server.display, request.param))
    yield client
    client.close()


def run(x, elements, flo_id=1):
    """Runs the elements to the end: the flo errors and the events seen."""
    x.events.clear()
    x.execute_immediate(x.space, flo_id, b"".join(elements), count=len(elements), notify=True)
    errors = x.errors_until_sync()
    return [x.flo_error(e) for e in errors], list(x.events)


def obscured_boxes(x, events):
    boxes = []
    for event in events:
        if x.flo_event(event)[0] == xc.EVN_IMPORT_OBSCURED:
            window, bx, by, bw, bh = x.unpack("IhhHH", event, 20)
            boxes.append((window, bx, by, bw, bh))
    return boxes


def covered(boxes, shape):
    mask = np.zeros(shape, dtype=bool)
    for _, bx, by, bw, bh in boxes:
        mask[by:by + bh, bx:bx + bw] = True
    return mask


def random_image(core, width, height, seed=1, depth=None):
    depth = core.depth if depth is None else depth
    rng = np.random.default_rng(seed)
    return rng.integers(0, 1 << depth, size=(height, width), dtype=np.uint64).astype(np.uint32)


def xwd_image(server, core, window, width, height):
    """The window as xwd writes it, as pixel values."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "out.xwd")
        subprocess.run(["xwd", "-silent", "-id", str(window), "-out", path],
                       env=dict(os.environ, DISPLAY=server.name), check=True, timeout=60)
        data = open(path, "rb").read()
    fields = struct.unpack_from(">25I", data, 0)
    header, byte_order, bpp, row = fields[0], fields[7], fields[11], fields[12]
    ncolors = fields[19]
    start = header + 12 * ncolors
    rows = np.frombuffer(data[start:start + row * height], np.uint8).reshape(height, row)
    size = bpp // 8
    cells = rows[:, :width * size].reshape(height, width, size).astype(np.uint32)
    weights = [1 << (8 * (size - 1 - i if byte_order == 1 else i)) for i in range(size)]
    return (cells * np.array(weights, np.uint32)).sum(axis=2).astype(np.uint32)


def test_import_of_a_pixmap_exported_to_a_pixmap_and_a_window(server, core, xie):
    width, height = 45, 70  # more lines than one strip holds at 24 or 32 bits per pixel
    image = random_image(core, width, height)
    source, _ = core.pixmap(image)
    target, target_gc = core.pixmap(np.zeros((height, width), np.uint32))
    window, window_gc = core.window(40, 40, width + 10, height + 10)
    errors, events = run(xie, [xie.import_drawable(source, width=width, height=height),
                               xie.export_drawable(1, target, target_gc),
                               xie.export_drawable(1, window, window_gc, x=3, y=5)])
    assert errors == []
    assert np.array_equal(core.get(target, width, height), image)
    assert np.array_equal(core.get(window, width, height, x=3, y=5), image)
    shown = xwd_image(server, core, window, width + 10, height + 10)
    mask = (1 << core.depth) - 1
    assert np.array_equal(shown[5:5 + height, 3:3 + width] & mask, image)
    # A part of the pixmap, to a place of the target.
    errors, _ = run(xie, [xie.import_drawable(source, x=7, y=9, width=20, height=30),
                          xie.export_drawable(1, target, target_gc, x=-2, y=40)], flo_id=2)
    assert errors == []
    expected = image.copy()
    expected[40:70, 0:18] = image[9:39, 9:27]
    assert np.array_equal(core.get(target, width, height), expected)


def test_planes_of_a_pixmap(core, xie):
    width, height = 70, 90
    image = random_image(core, width, height, seed=2)
    source, _ = core.pixmap(image)
    bitmap, bitmap_gc = core.pixmap(np.zeros((height, width), np.uint32), depth=1)
    for flo_id, plane in enumerate((0x1, 0x4, 0x800000 if core.depth == 24 else 0x80), 1):
        errors, _ = run(xie, [xie.import_drawable_plane(source, width=width, height=height,
                                                        bit_plane=plane),
                              xie.export_drawable(1, bitmap, bitmap_gc, plane=True)], flo_id)
        assert errors == []
        expected = ((image & plane) != 0).astype(np.uint32)
        assert np.array_equal(core.get(bitmap, width, height, depth=1), expected), hex(plane)
    # The depth-1 pixmap imported as it is, and drawn into a deep pixmap through a GC with
    # foreground and background.
    deep, deep_gc = core.pixmap(np.zeros((height, width), np.uint32))
    core.conn.core.ChangeGC(deep_gc, xp.GC.Foreground | xp.GC.Background, [0x123456, 0x0A0B0C])
    core.sync()
    errors, _ = run(xie, [xie.import_drawable(bitmap, width=width, height=height),
                          xie.export_drawable(1, deep, deep_gc, plane=True)], flo_id=9)
    assert errors == []
    bits = core.get(bitmap, width, height, depth=1)
    assert np.array_equal(core.get(deep, width, height),
                          np.where(bits != 0, 0x123456, 0x0A0B0C).astype(np.uint32))


def test_stippled_plane_export_keeps_the_fill_style(core, xie):
    """Through a stippled GC the set bits take the foreground and the clear ones leave the
    drawable alone, in slices of 64 lines; the GC stays stippled afterwards."""
    width, height = 50, 150
    rng = np.random.default_rng(3)
    bits = rng.integers(0, 2, size=(height, width), dtype=np.uint32)
    bitmap, _ = core.pixmap(bits, depth=1)
    backdrop = random_image(core, width, height, seed=4)
    target, gc = core.pixmap(backdrop)
    stipple, _ = core.pixmap(np.array([[1, 0], [0, 1]], np.uint32), depth=1)
    core.conn.core.ChangeGC(gc, xp.GC.Foreground | xp.GC.FillStyle | xp.GC.Stipple,
                            [0x00FF00, xp.FillStyle.Stippled, stipple])
    core.sync()
    errors, _ = run(xie, [xie.import_drawable(bitmap, width=width, height=height),
                          xie.export_drawable(1, target, gc, plane=True)])
    assert errors == []
    expected = np.where(bits != 0, 0x00FF00, backdrop).astype(np.uint32)
    assert np.array_equal(core.get(target, width, height), expected)
    # The GC still fills through its stipple.
    core.conn.core.ChangeGC(gc, xp.GC.Foreground, [0xFF0000])
    core.conn.core.PolyFillRectangle(target, gc, 1, [xp.RECTANGLE.synthetic(0, 0, 10, 10)])
    core.sync()
    ys, xs = np.mgrid[0:10, 0:10]
    expected[0:10, 0:10] = np.where((ys + xs) % 2 == 0, 0xFF0000, expected[0:10, 0:10])
    assert np.array_equal(core.get(target, width, height), expected)


def test_covered_window_reads_the_fill_and_reports_it(server, core, xie):
    width, height = 60, 40
    image = random_image(core, width, height, seed=5)
    window, gc = core.window(200, 150, width, height)
    core.put(window, gc, image)
    other = Core(server)
    cover, _ = other.window(200 + width // 2, 150, width, height, background=0x336699)
    target, target_gc = core.pixmap(np.zeros((height, width), np.uint32))
    fill = 0x00ABCD & ((1 << core.depth) - 1)
    errors, events = run(xie, [xie.import_drawable(window, width=width, height=height,
                                                   fill=fill, notify=1),
                               xie.export_drawable(1, target, target_gc)])
    assert errors == []
    boxes = obscured_boxes(xie, events)
    assert boxes and all(box[0] == window for box in boxes)
    hidden = covered(boxes, (height, width))
    expected_hidden = np.zeros((height, width), dtype=bool)
    expected_hidden[:, width // 2:] = True
    assert np.array_equal(hidden, expected_hidden)
    got = core.get(target, width, height)
    assert np.array_equal(got[:, :width // 2], image[:, :width // 2])
    assert np.all(got[:, width // 2:] == fill)
    # Without notify the same pixels and no event.
    errors, events = run(xie, [xie.import_drawable(window, width=width, height=height,
                                                   fill=fill),
                               xie.export_drawable(1, target, target_gc)], flo_id=2)
    assert errors == [] and obscured_boxes(xie, events) == []
    other.conn.disconnect()


@pytest.fixture
def backing(server_factory):
    return server_factory({23: 1, 24: 1}).start()


def test_covered_window_with_backing_store_reads_the_saved_pixels(backing):
    core = Core(backing)
    x = XieClient(backing.display, "<")
    x.space = x.info["rid_base"] + 0x40
    x.resource(xc.CREATE_PHOTOSPACE, x.space)
    width, height = 60, 40
    image = random_image(core, width, height, seed=6)
    window, gc = core.window(200, 150, width, height, backing_store=xp.BackingStore.Always)
    core.put(window, gc, image)
    other = Core(backing)
    other.window(200 + width // 2, 150, width, height, background=0x336699)
    target, target_gc = core.pixmap(np.zeros((height, width), np.uint32))
    errors, events = run(x, [x.import_drawable(window, width=width, height=height,
                                               fill=0x1234, notify=1),
                             x.export_drawable(1, target, target_gc)])
    assert errors == []
    assert obscured_boxes(x, events) == []
    assert np.array_equal(core.get(target, width, height), image)
    x.close()
    other.conn.disconnect()
    core.conn.disconnect()


def test_destroyed_window_is_flo_drawable(core, xie):
    width, height = 20, 10
    window, gc = core.window(10, 10, width, height)
    target, target_gc = core.pixmap(np.zeros((height, width), np.uint32))
    base = xie.info["rid_base"]
    reader, writer = base + 0x600, base + 0x601
    xie.create_photoflo(reader, xie.import_drawable(window, width=width, height=height)
                        + xie.export_drawable(1, target, target_gc), count=2)
    source, _ = core.pixmap(random_image(core, width, height, seed=8))
    xie.create_photoflo(writer, xie.import_drawable(source, width=width, height=height)
                        + xie.export_drawable(1, window, gc), count=2)
    for flo in (reader, writer):
        xie.send(xc.EXECUTE_PHOTOFLO, xie.pack("IB3x", flo, 0))
    assert xie.errors_until_sync() == []
    core.conn.core.DestroyWindow(window)
    core.sync()
    for flo, tag, elem_type in ((reader, 1, 4), (writer, 2, 33)):
        xie.send(xc.EXECUTE_PHOTOFLO, xie.pack("IB3x", flo, 0))
        errors = [xie.flo_error(e) for e in xie.errors_until_sync()]
        assert [(e["code"], e["phototag"], e["type"]) for e in errors] == [
            (xc.FLO_DRAWABLE, tag, elem_type)]
        assert errors[0]["detail"][:4] == xie.pack("I", window)


def test_depth_24_at_32_bits_per_pixel(server_factory):
    """The same transfers when depth 24 is stored at 32 bits per pixel (configuration item
    121): whole pixels through a pixmap and a window, single bits through plane imports."""
    wide = server_factory({121: 1}).start()
    core = Core(wide)
    assert core.bpp(core.depth) == 32
    for order in ORDERS:
        x = XieClient(wide.display, order)
        x.space = x.info["rid_base"] + 0x40
        x.resource(xc.CREATE_PHOTOSPACE, x.space)
        test_import_of_a_pixmap_exported_to_a_pixmap_and_a_window(wide, core, x)
        test_planes_of_a_pixmap(core, x)
        x.close()
    core.conn.disconnect()
