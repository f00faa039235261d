"""Backing store (configuration item 23) against a running server: contents kept while another
program's window covers an X window, unmapping and mapping, hidden parts read back through
GetImage, and what the connection set-up advertises."""
import os
import subprocess

import pytest
import xcffib
import xcffib.xproto as xp

from peer_helpers import EventCollector
from test_desktop import control, find_titled, of_type, exposed_area

EM = xp.EventMask
BS = xp.BackingStore

# Colours by name, turned into pixels through the default visual's masks.
WHITE = (0xFF, 0xFF, 0xFF)
RED = (0xFF, 0, 0)
BLUE = (0, 0, 0xFF)


def pixel_of(visual, rgb):
    value = 0
    for mask, level in zip((visual.red_mask, visual.green_mask, visual.blue_mask), rgb):
        shift = (mask & -mask).bit_length() - 1
        value |= (level * (mask >> shift) // 0xFF) << shift
    return value


@pytest.fixture
def backing(server_factory):
    return server_factory({23: 1, 24: 1}).start()


class Painter(EventCollector):
    """One client with a top-level, a GC and helpers to draw and read back pixels."""

    collect_seconds = 0.6

    def __init__(self, server, title, x, y, width, height, backing_store, override=False,
                 save_under=False):
        self.conn = xcffib.connect(display=server.name)
        screen = self.conn.get_setup().roots[0]
        self.root = screen.root
        self.visual = next(v for d in screen.allowed_depths for v in d.visuals
                           if v.visual_id == screen.root_visual)
        assert screen.root_depth == 24
        self.window = self.conn.generate_id()
        mask = EM.Exposure | EM.StructureNotify
        attributes = [(xp.CW.BackPixel, pixel_of(self.visual, WHITE)),
                      (xp.CW.OverrideRedirect, 1 if override else 0),
                      (xp.CW.SaveUnder, 1 if save_under else 0), (xp.CW.EventMask, mask)]
        if backing_store is not None:
            attributes.append((xp.CW.BackingStore, backing_store))
        attributes.sort()
        value_mask = sum(bit for bit, _ in attributes)
        self.conn.core.CreateWindow(24, self.window, self.root, x, y, width, height, 0,
                                    xp.WindowClass.InputOutput, 0, value_mask,
                                    [value for _, value in attributes])
        name = title.encode()
        self.conn.core.ChangeProperty(xp.PropMode.Replace, self.window, xp.Atom.WM_NAME,
                                      xp.Atom.STRING, 8, len(name), name)
        self.gc = self.conn.generate_id()
        self.conn.core.CreateGC(self.gc, self.window, xp.GC.Foreground, [0])
        self.events = []

    def map(self):
        self.conn.core.MapWindow(self.window)
        self.round_trip()

    def round_trip(self):
        self.conn.core.GetInputFocus().reply()

    def fill(self, colour, x, y, width, height):
        self.conn.core.ChangeGC(self.gc, xp.GC.Foreground, [pixel_of(self.visual, colour)])
        self.conn.core.PolyFillRectangle(self.window, self.gc, 1,
                                         [xp.RECTANGLE.synthetic(x, y, width, height)])
        self.round_trip()

    def put_image(self, colour, x, y, width, height):
        setup = self.conn.get_setup()
        order = "big" if setup.image_byte_order == 1 else "little"
        size = next(f.bits_per_pixel for f in setup.pixmap_formats if f.depth == 24) // 8
        pad = next(f.scanline_pad for f in setup.pixmap_formats if f.depth == 24) // 8
        row = pixel_of(self.visual, colour).to_bytes(size, order) * width
        row += b"\0" * (-len(row) % pad)
        self.conn.core.PutImage(xp.ImageFormat.ZPixmap, self.window, self.gc, width, height,
                                x, y, 0, 24, len(row) * height, row * height)
        self.round_trip()

    def line(self, colour, x1, y1, x2, y2):
        self.conn.core.ChangeGC(self.gc, xp.GC.Foreground, [pixel_of(self.visual, colour)])
        self.conn.core.PolyLine(xp.CoordMode.Origin, self.window, self.gc, 2,
                                [xp.POINT.synthetic(x1, y1), xp.POINT.synthetic(x2, y2)])
        self.round_trip()

    def read(self, drawable, x, y):
        """The 24-bit pixel value at (x, y) of a drawable of this client."""
        reply = self.conn.core.GetImage(xp.ImageFormat.ZPixmap, drawable, x, y, 1, 1,
                                        0xFFFFFFFF).reply()
        setup = self.conn.get_setup()
        order = "big" if setup.image_byte_order == 1 else "little"
        size = next(f.bits_per_pixel for f in setup.pixmap_formats if f.depth == 24) // 8
        return int.from_bytes(bytes(reply.data.buf())[:size], order) & 0xFFFFFF

    def pixel(self, x, y):
        """The window's colour at (x, y) by name, or the pixel value when it is none of them."""
        value = self.read(self.window, x, y)
        for colour in (WHITE, RED, BLUE):
            if value == pixel_of(self.visual, colour):
                return colour
        return value


@pytest.fixture
def painters(clients):
    return clients


def mapped(server, painters, title, x, y, width, height, backing_store, **options):
    """A new Painter's window, mapped, with the events of the mapping read."""
    painter = Painter(server, title, x, y, width, height, backing_store, **options)
    painters.append(painter)
    painter.map()
    painter.collect()
    return painter


def under_another(server, painters, square):
    """"below" at (100, 100), 100 by 100, red with a blue square, from (50, 50) on covered by an
    X sibling "above"; both override-redirect, so no frame stands between them."""
    below = mapped(server, painters, "below", 100, 100, 100, 100, BS.Always, override=True)
    below.fill(RED, 0, 0, 100, 100)
    below.fill(BLUE, *square)
    mapped(server, painters, "above", 150, 150, 100, 100, BS.NotUseful, override=True)
    return below


def test_covered_by_another_program_and_uncovered_is_restored_without_expose(backing,
                                                                            painters):
    painter = Painter(backing, "kept", 100, 50, 200, 150, BS.Always)
    painters.append(painter)
    painter.map()
    assert find_titled(backing, "kept") is not None
    painter.collect()
    painter.fill(RED, 140, 90, 40, 40)

    # The other window covers the lower right part; drawing goes on while it is there.
    foreign = control(backing, "foreign-create", 250, 150, 100, 100, "other")[0][0]
    painter.collect()
    painter.fill(BLUE, 180, 130, 10, 10)
    painter.put_image(BLUE, 160, 110, 6, 6)
    painter.line(RED, 155, 145, 195, 145)
    # While covered, GetImage reads the covered part from the backing store.
    assert painter.pixel(150, 100) == RED
    assert painter.pixel(185, 135) == BLUE
    assert painter.pixel(170, 146) == WHITE
    control(backing, "foreign-remove", foreign)
    events = painter.collect()
    assert exposed_area(events) == set()
    assert painter.pixel(150, 100) == RED
    assert painter.pixel(185, 135) == BLUE
    assert painter.pixel(163, 113) == BLUE
    assert painter.pixel(170, 145) == RED
    assert painter.pixel(170, 146) == WHITE
    assert painter.pixel(135, 95) == WHITE
    assert painter.pixel(10, 10) == WHITE


@pytest.mark.parametrize("kind, exposes", [(BS.Always, False), (BS.WhenMapped, True)])
def test_unmapping_keeps_always_and_drops_when_mapped(backing, painters, kind, exposes):
    painter = Painter(backing, "remapped", 100, 50, 120, 80, kind)
    painters.append(painter)
    painter.map()
    assert find_titled(backing, "remapped") is not None
    painter.collect()
    painter.fill(RED, 10, 10, 30, 30)
    painter.conn.core.UnmapWindow(painter.window)
    painter.collect()
    painter.map()
    events = painter.collect()
    if exposes:
        assert (0, 0, 120, 80) in exposed_area(events)
        assert painter.pixel(20, 20) == WHITE
    else:
        assert exposed_area(events) == set()
        assert painter.pixel(20, 20) == RED


def test_get_image_returns_the_pixels_an_x_sibling_hides(backing, painters):
    below = under_another(backing, painters, (60, 60, 20, 20))
    # The part of "below" under "above" still reads as drawn.
    assert below.pixel(70, 70) == BLUE
    assert below.pixel(55, 55) == RED
    assert below.pixel(10, 10) == RED
    # Drawing there while hidden reaches the backing pixmap.
    below.fill(WHITE, 90, 90, 5, 5)
    assert below.pixel(92, 92) == WHITE
    assert below.pixel(85, 85) == RED


def test_copy_area_from_a_hidden_part_copies_it_without_graphics_expose(backing, painters):
    below = under_another(backing, painters, (70, 70, 10, 10))
    below.collect()
    # The GC has graphics exposures on: a copy that lacked source pixels would report them.
    below.conn.core.CopyArea(below.window, below.window, below.gc, 70, 70, 5, 5, 10, 10)
    events = below.collect()
    assert not of_type(events, xp.GraphicsExposureEvent)
    assert of_type(events, xp.NoExposureEvent)
    assert below.pixel(7, 7) == BLUE
    assert below.pixel(16, 16) == RED


@pytest.mark.parametrize("exposures", [1, 0])
@pytest.mark.parametrize("destination", ["pixmap", "window"])
def test_copy_from_a_hidden_part_to_another_drawable_comes_from_backing_store(backing, painters,
                                                                             destination,
                                                                             exposures):
    below = under_another(backing, painters, (70, 70, 10, 10))
    below.collect()
    conn = below.conn
    if destination == "pixmap":
        target = conn.generate_id()
        conn.core.CreatePixmap(24, target, below.window, 40, 40)
        conn.core.ChangeGC(below.gc, xp.GC.Foreground, [pixel_of(below.visual, WHITE)])
        conn.core.PolyFillRectangle(target, below.gc, 1, [xp.RECTANGLE.synthetic(0, 0, 40, 40)])
    else:
        target = mapped(backing, painters, "other", 400, 100, 40, 40, BS.NotUseful,
                        override=True).window
    # (40, 40)-(80, 80) of "below": from (50, 50) on it lies under "above".
    conn.core.ChangeGC(below.gc, xp.GC.GraphicsExposures, [exposures])
    conn.core.CopyArea(below.window, target, below.gc, 40, 40, 0, 0, 40, 40)
    events = below.collect()
    assert not of_type(events, xp.GraphicsExposureEvent)
    assert bool(of_type(events, xp.NoExposureEvent)) == bool(exposures)
    assert below.read(target, 35, 35) == pixel_of(below.visual, BLUE)  # (75, 75): hidden
    assert below.read(target, 20, 20) == pixel_of(below.visual, RED)   # (60, 60): hidden
    assert below.read(target, 5, 5) == pixel_of(below.visual, RED)     # (45, 45): on screen


def test_a_save_under_popup_leaves_the_window_below_intact(backing, painters):
    # No backing store asked for: the server's default with item 23 keeps its contents.
    below = mapped(backing, painters, "base", 100, 100, 120, 120, None, override=True)
    below.fill(RED, 20, 20, 80, 80)
    popup = mapped(backing, painters, "popup", 130, 130, 40, 40, BS.NotUseful, override=True,
                   save_under=True)
    below.collect()
    popup.conn.core.UnmapWindow(popup.window)
    popup.round_trip()
    events = below.collect()
    assert exposed_area(events) == set()
    assert below.pixel(50, 50) == RED
    assert below.pixel(10, 10) == WHITE


@pytest.mark.parametrize("gravity, shift", [
    (xp.Gravity.NorthWest, (0, 0)),
    (xp.Gravity.Static, (0, 0)),
    (xp.Gravity.SouthEast, (50, 50)),
])
def test_bit_gravity_keeps_covered_contents(backing, painters, gravity, shift):
    painter = Painter(backing, "grown", 100, 100, 100, 100, BS.Always, override=True)
    painters.append(painter)
    painter.conn.core.ChangeWindowAttributes(painter.window, xp.CW.BitGravity, [gravity])
    painter.map()
    painter.collect()
    painter.fill(RED, 60, 60, 30, 30)
    # Another program's window over the lower right part, red square included.
    foreign = control(backing, "foreign-create", 150, 150, 100, 100, "other")[0][0]
    painter.collect()
    painter.conn.core.ConfigureWindow(painter.window,
                                      xp.ConfigWindow.Width | xp.ConfigWindow.Height,
                                      [150, 150])
    exposed = exposed_area(painter.collect())
    kept = (shift[0], shift[1], 100, 100)
    for x, y, w, h in exposed:
        assert x + w <= kept[0] or x >= kept[0] + 100 or y + h <= kept[1] or \
            y >= kept[1] + 100, (x, y, w, h)
    control(backing, "foreign-remove", foreign)
    assert exposed_area(painter.collect()) == set()
    assert painter.pixel(70 + shift[0], 70 + shift[1]) == RED
    assert painter.pixel(55 + shift[0], 55 + shift[1]) == WHITE


def xdpyinfo_flags(server):
    done = subprocess.run(["xdpyinfo", "-display", server.name], capture_output=True,
                          text=True, timeout=20)
    assert done.returncode == 0, done.stderr
    for line in done.stdout.splitlines():
        if "backing-store" in line:
            return " ".join(line.split()[-4:])
    raise AssertionError(done.stdout)


@pytest.mark.parametrize("items, args, expected", [
    ({}, (), "backing-store NO, save-unders NO"),
    ({23: 1, 24: 1}, (), "backing-store YES, save-unders YES"),
    ({23: 1, 24: 0}, (), "backing-store YES, save-unders NO"),
    ({23: 1, 24: 1}, ("-bs",), "backing-store NO, save-unders NO"),
    ({23: 1, 24: 1}, ("-su",), "backing-store YES, save-unders YES"),
])
def test_set_up_advertises_the_configuration(server_factory, items, args, expected):
    server = server_factory(items).start(*args)
    assert xdpyinfo_flags(server) == expected
