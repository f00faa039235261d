"""Window backgrounds and borders as the screen shows them: tiles repeated from the window's
origin (or the ancestor's, for ParentRelative), borders with their tile origin, background None,
and the desktop root painted only when the configuration asks for it."""
import os
import subprocess

import pytest
import xcffib
import xcffib.xproto as xp

from peer_helpers import closing
from test_drawing import screen_pixels

CW = xp.CW
# Colours as pixels of the default visual (red in the low byte).
COLOURS = [0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF]


def tile_colour(x, y, size):
    """The test tile: four colours in a pattern with no period shorter than the tile."""
    return COLOURS[(x * 7 + y * 3 + (x * y) // size) % 4]


class Client:
    def __init__(self, server):
        self.server = server
        self.conn = xcffib.connect(display=server.name)
        self.screen = self.conn.get_setup().roots[0]
        if self.screen.root_depth != 24:
            pytest.skip("the painting checks expect a 24-bit screen")
        self.gc = self.conn.generate_id()
        self.conn.core.CreateGC(self.gc, self.screen.root, 0, [])

    def tile(self, size):
        pixmap = self.conn.generate_id()
        self.conn.core.CreatePixmap(24, pixmap, self.screen.root, size, size)
        for colour in COLOURS:
            points = [xp.POINT.synthetic(x, y) for y in range(size) for x in range(size)
                      if tile_colour(x, y, size) == colour]
            self.conn.core.ChangeGC(self.gc, xp.GC.Foreground, [colour])
            self.conn.core.PolyPoint(xp.CoordMode.Origin, pixmap, self.gc, len(points), points)
        return pixmap

    def window(self, parent, x, y, width, height, border=0, attributes=()):
        window = self.conn.generate_id()
        listed = sorted([(CW.OverrideRedirect, 1), *attributes])
        self.conn.core.CreateWindow(24, window, parent, x, y, width, height, border,
                                    xp.WindowClass.InputOutput, 0,
                                    sum(bit for bit, _ in listed), [v for _, v in listed])
        return window

    def map(self, window):
        self.conn.core.MapWindow(window)
        self.sync()

    def sync(self):
        self.conn.core.GetInputFocus().reply()

    def pixels(self, x, y, width, height):
        self.sync()
        return screen_pixels(self.server, x, y, width, height)


@pytest.fixture
def client(server):
    yield from closing(Client(server))


@pytest.mark.parametrize("size", [8, 16, 5])
def test_a_tiled_background_repeats_from_the_window_origin(client, size):
    # An origin that is no multiple of the tile size shows a tile origin taken wrongly.
    x, y, width, height = 101, 77, 40, 36
    tile = client.tile(size)
    window = client.window(client.screen.root, x, y, width, height,
                           attributes=[(CW.BackPixmap, tile)])
    # The window keeps its own hold on the tile.
    client.conn.core.FreePixmap(tile)
    client.tile(size)
    client.map(window)
    client.conn.core.ClearArea(0, window, 0, 0, 0, 0)
    rows = client.pixels(x, y, width, height)
    wrong = [(wx, wy) for wy in range(height) for wx in range(width)
             if rows[wy][wx] != tile_colour(wx % size, wy % size, size)]
    assert not wrong, wrong[:10]


@pytest.mark.parametrize("size", [8, 16])
def test_parent_relative_backgrounds_and_borders_align_to_the_ancestor(client, size):
    px, py = 101, 77
    parent = client.window(client.screen.root, px, py, 60, 50,
                           attributes=[(CW.BackPixmap, client.tile(size))])
    # Inside the parent at (7, 9), inside corner at (10, 12) after its border of 3.
    child = client.window(parent, 7, 9, 20, 18, border=3,
                          attributes=[(CW.BackPixmap, xp.BackPixmap.ParentRelative),
                                      (CW.BorderPixmap, client.tile(size))])
    client.map(parent)
    client.map(child)
    rows = client.pixels(px, py, 60, 50)
    # Background and border alike repeat the tile from the parent's origin.
    wrong = [(x, y) for y in range(9, 9 + 24) for x in range(7, 7 + 26)
             if rows[y][x] != tile_colour(x % size, y % size, size)]
    assert not wrong, wrong[:10]


def test_a_border_tile_starts_at_the_window_origin(client):
    size = 16
    x, y, border = 101, 77, 5
    window = client.window(client.screen.root, x - border, y - border, 30, 20, border=border,
                           attributes=[(CW.BackPixel, 0xFFFFFF),
                                       (CW.BorderPixmap, client.tile(size))])
    client.map(window)
    rows = client.pixels(x - border, y - border, 30 + 2 * border, 20 + 2 * border)
    for ry, row in enumerate(rows):
        for rx, value in enumerate(row):
            inside = border <= rx < border + 30 and border <= ry < border + 20
            # Border pixels relative to the inside corner, wrapped into the tile.
            expected = 0xFFFFFF if inside else tile_colour((rx - border) % size,
                                                           (ry - border) % size, size)
            assert value == expected, (rx, ry)


def test_background_none_leaves_what_was_below(client):
    x, y = 140, 120
    parent = client.window(client.screen.root, x, y, 50, 50,
                           attributes=[(CW.BackPixel, 0x0000FF)])
    client.map(parent)
    child = client.window(parent, 10, 10, 20, 20, attributes=[(CW.BackPixmap, 0)])
    client.map(child)
    client.conn.core.ClearArea(0, child, 0, 0, 0, 0)
    rows = client.pixels(x, y, 50, 50)
    assert all(p == 0x0000FF for row in rows for p in row)


XBM = b"""#define t_width 16
#define t_height 8
static unsigned char t_bits[] = {
 0x01, 0x80, 0x03, 0xc0, 0x07, 0xe0, 0x0f, 0xf0,
 0xf0, 0x0f, 0xe0, 0x07, 0xc0, 0x03, 0x80, 0x01};
"""


def xsetroot(srv, *args):
    done = subprocess.run(["xsetroot", *args], env=srv.client_env(), capture_output=True,
                          text=True, timeout=20)
    assert done.returncode == 0, done.stderr


def test_the_desktop_root_is_painted_only_when_configured(server_factory, tmp_path):
    plain = server_factory({}).start()
    keep = xcffib.connect(display=plain.name)
    before = screen_pixels(plain, 0, 0, 4, 4)
    xsetroot(plain, "-solid", "#204060")
    keep.core.GetInputFocus().reply()
    assert screen_pixels(plain, 0, 0, 4, 4) == before
    keep.disconnect()

    painted = server_factory({44: 1}).start()
    keep = xcffib.connect(display=painted.name)
    bitmap = tmp_path / "t.xbm"
    bitmap.write_bytes(XBM)
    xsetroot(painted, "-bitmap", str(bitmap), "-fg", "#ff0000", "-bg", "#0000ff")
    keep.core.GetInputFocus().reply()
    rows = screen_pixels(painted, 0, 0, 40, 20)
    bits = [0x8001, 0xC003, 0xE007, 0xF00F, 0x0FF0, 0x07E0, 0x03C0, 0x0180]
    for y, row in enumerate(rows):
        for x, value in enumerate(row):
            on = bits[y % 8] >> (x % 16) & 1
            assert value == (0x0000FF if on else 0xFF0000), (x, y)

    xsetroot(painted, "-mod", "4", "3", "-fg", "#ff0000", "-bg", "#0000ff")
    keep.core.GetInputFocus().reply()
    rows = screen_pixels(painted, 0, 0, 48, 48)
    assert {p for row in rows for p in row} == {0x0000FF, 0xFF0000}
    # A 16 x 16 tile from the root's origin: the pattern repeats with that period.
    assert all(rows[y][x] == rows[y % 16][x % 16] for y in range(48) for x in range(48))

    # Colour names come from the colour database: steel blue is 70 130 180.
    xsetroot(painted, "-solid", "SteelBlue")
    keep.core.GetInputFocus().reply()
    assert screen_pixels(painted, 3, 3, 1, 1)[0][0] == 0xB48246
    keep.disconnect()


def test_pixel_255_paints_white_on_the_palette_display(server_factory):
    from test_colormaps import start_palette_server
    srv = start_palette_server(server_factory)
    conn = xcffib.connect(display=srv.name)
    screen = conn.get_setup().roots[0]
    window = conn.generate_id()
    conn.core.CreateWindow(screen.root_depth, window, screen.root, 120, 90, 30, 20, 0,
                           xp.WindowClass.InputOutput, 0, CW.BackPixel | CW.OverrideRedirect,
                           [255, 1])
    conn.core.MapWindow(window)
    conn.core.GetInputFocus().reply()
    # All ones at the display's depth: painted as white, whatever the palette holds there.
    rows = screen_pixels(srv, 120, 90, 30, 20)
    conn.disconnect()
    assert screen.root_depth == 8
    assert all(p == 0xFFFFFF for row in rows for p in row)


def weave(x, y):
    """The root's default background: white where the 4 x 4 weave's bit is set, else black."""
    return 0xFFFFFF if x % 4 == (3, 1, 2, 0)[y % 4] else 0x000000


def test_the_root_shows_its_weave_in_single_window_mode(server_factory):
    from test_copy_window import Scene
    srv = server_factory({1: 1}).start()
    scene = Scene(srv, single=True)
    rows = scene.pixels(0, 0, 16, 12)
    image = scene.image(scene.screen.root, 16, 12)
    scene.conn.disconnect()
    want = [[weave(x, y) for x in range(16)] for y in range(12)]
    assert rows == want
    assert image == want
