"""Drawing requests against a running server: fills under the protocol's functions and plane
masks, polygons, clip rectangles, window backgrounds and the request errors, with the drawn
pixels read back from the virtual screen through the control socket."""
import os
import subprocess
import time

import pytest
import xcffib
import xcffib.xproto as xp

CLIENT = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "tessellan-control")

GX = {"clear": 0, "and": 1, "copy": 3, "xor": 6, "or": 7, "invert": 10, "set": 15}


def screen_pixels(server, x, y, width, height):
    """The screen's pixels as X pixel values of the default (red-low) true-colour visual."""
    done = subprocess.run([CLIENT, "-s", os.path.join(server.folder, "control.sock"), "pixels",
                           str(x), str(y), str(width), str(height)],
                          capture_output=True, text=True, timeout=10)
    assert done.returncode == 0, done.stderr
    rows = []
    for line in done.stdout.splitlines():
        row = []
        for word in line.split():
            r, g, b = int(word[0:2], 16), int(word[2:4], 16), int(word[4:6], 16)
            row.append(r | g << 8 | b << 16)
        rows.append(row)
    return rows


def apply_function(alu, s, d):
    return {0: 0, 1: s & d, 3: s, 6: s ^ d, 7: s | d, 10: ~d, 15: ~0}[alu]


def drawn(alu, s, d, pm):
    return ((apply_function(alu, s, d) & pm) | (d & ~pm)) & 0xFFFFFF


class Scene:
    """An override-redirect window at a known screen position, mapped and exposed."""

    def __init__(self, server, x=120, y=90, width=64, height=48, background=0x000000):
        self.server = server
        self.conn = xcffib.connect(display=server.name)
        setup = self.conn.get_setup()
        self.screen = setup.roots[0]
        if self.screen.root_depth != 24:
            pytest.skip("the drawing checks expect a 24-bit screen")
        self.x, self.y, self.width, self.height = x, y, width, height
        self.window = self.conn.generate_id()
        self.conn.core.CreateWindow(
            24, self.window, self.screen.root, x, y, width, height, 0,
            xp.WindowClass.InputOutput, self.screen.root_visual,
            xp.CW.BackPixel | xp.CW.OverrideRedirect | xp.CW.EventMask,
            [background, 1, xp.EventMask.Exposure])
        self.conn.core.MapWindow(self.window)
        self.conn.flush()
        self.wait_for_expose()
        self.gc = self.conn.generate_id()
        self.conn.core.CreateGC(self.gc, self.window, 0, [])
        self.sync()

    def wait_for_expose(self):
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            event = self.conn.poll_for_event()
            if isinstance(event, xp.ExposeEvent):
                return
            if event is None:
                time.sleep(0.02)
        raise AssertionError("no Expose")

    def change(self, **values):
        names = [("function", xp.GC.Function), ("plane_mask", xp.GC.PlaneMask),
                 ("foreground", xp.GC.Foreground), ("background", xp.GC.Background),
                 ("fill_rule", xp.GC.FillRule)]
        mask, listed = 0, []
        for name, bit in names:
            if name in values:
                mask |= bit
                listed.append(values[name])
        self.conn.core.ChangeGC(self.gc, mask, listed)

    def sync(self):
        self.conn.core.GetInputFocus().reply()

    def pixels(self):
        self.sync()
        return screen_pixels(self.server, self.x, self.y, self.width, self.height)

    def close(self):
        self.conn.disconnect()


@pytest.fixture
def scene(server):
    s = Scene(server, background=0x0000FF)
    yield s
    s.close()


def test_background_paints_the_exposed_window(scene):
    rows = scene.pixels()
    assert all(p == 0x0000FF for row in rows for p in row)


@pytest.mark.parametrize("alu", sorted(GX.values()))
@pytest.mark.parametrize("plane_mask", [0xFFFFFF, 0x00FF0F])
def test_filled_rectangles_follow_function_and_plane_mask(scene, alu, plane_mask):
    # A known destination: two colours side by side.
    scene.change(function=GX["copy"], plane_mask=0xFFFFFF, foreground=0x3C5A96)
    scene.conn.core.PolyFillRectangle(scene.window, scene.gc, 1, [xp.RECTANGLE.synthetic(0, 0, 32, 48)])
    foreground = 0xA1C335
    scene.change(function=alu, plane_mask=plane_mask, foreground=foreground)
    scene.conn.core.PolyFillRectangle(
        scene.window, scene.gc, 2,
        [xp.RECTANGLE.synthetic(10, 5, 30, 20), xp.RECTANGLE.synthetic(50, 40, 20, 20)])
    rows = scene.pixels()
    for y, row in enumerate(rows):
        for x, p in enumerate(row):
            d = 0x3C5A96 if x < 32 else 0x0000FF
            inside = (10 <= x < 40 and 5 <= y < 25) or (x >= 50 and y >= 40)
            want = drawn(alu, foreground, d, plane_mask) if inside else d
            assert p == want, (x, y, hex(p), hex(want))


def test_polygons_fill_by_their_rule(scene):
    scene.change(foreground=0x00FF00, fill_rule=0)
    # A rectangle given as a polygon covers its inside only: not its right column or bottom row.
    points = [xp.POINT.synthetic(x, y) for x, y in [(2, 2), (12, 2), (12, 12), (2, 12)]]
    scene.conn.core.FillPoly(scene.window, scene.gc, xp.PolyShape.Convex,
                             xp.CoordMode.Origin, 4, points)
    # A pentagram: the centre is outside under even-odd, inside under winding.
    star = [(40, 2), (52, 40), (22, 16), (58, 16), (28, 40)]
    scene.conn.core.FillPoly(scene.window, scene.gc, xp.PolyShape.Complex, xp.CoordMode.Origin,
                             5, [xp.POINT.synthetic(x, y) for x, y in star])
    rows = scene.pixels()
    for y in range(0, 16):
        for x in range(0, 16):
            inside = 2 <= x < 12 and 2 <= y < 12
            assert rows[y][x] == (0x00FF00 if inside else 0x0000FF), (x, y)
    assert rows[22][40] == 0x0000FF  # centre of the star under even-odd
    assert rows[8][40] == 0x00FF00   # its top point
    scene.change(fill_rule=1)
    scene.conn.core.FillPoly(scene.window, scene.gc, xp.PolyShape.Complex, xp.CoordMode.Origin,
                             5, [xp.POINT.synthetic(x, y) for x, y in star])
    rows = scene.pixels()
    assert rows[22][40] == 0x00FF00


def test_clip_rectangles_limit_the_fill(scene):
    scene.change(foreground=0xFFFFFF)
    scene.conn.core.SetClipRectangles(xp.ClipOrdering.Unsorted, scene.gc, 5, 6, 2,
                                      [xp.RECTANGLE.synthetic(0, 0, 4, 4),
                                       xp.RECTANGLE.synthetic(10, 10, 3, 2)])
    scene.conn.core.PolyFillRectangle(scene.window, scene.gc, 1,
                                      [xp.RECTANGLE.synthetic(0, 0, 64, 48)])
    rows = scene.pixels()
    for y, row in enumerate(rows):
        for x, p in enumerate(row):
            inside = (5 <= x < 9 and 6 <= y < 10) or (15 <= x < 18 and 16 <= y < 18)
            assert p == (0xFFFFFF if inside else 0x0000FF), (x, y)


def test_points_lines_and_clear_area(scene):
    scene.change(foreground=0xFF0000)
    scene.conn.core.PolyPoint(xp.CoordMode.Previous, scene.window, scene.gc, 3,
                              [xp.POINT.synthetic(3, 3), xp.POINT.synthetic(2, 0),
                               xp.POINT.synthetic(0, 4)])
    scene.conn.core.PolyLine(xp.CoordMode.Origin, scene.window, scene.gc, 2,
                             [xp.POINT.synthetic(10, 20), xp.POINT.synthetic(30, 20)])
    rows = scene.pixels()
    assert {(x, y) for y, row in enumerate(rows[:10]) for x, p in enumerate(row) if p == 0xFF0000} \
        == {(3, 3), (5, 3), (5, 7)}
    # A zero-width horizontal line covers both end points' columns.
    assert all(rows[20][x] == 0xFF0000 for x in range(10, 31))
    assert rows[21][20] == 0x0000FF
    # ClearArea paints the background back (width 0: to the right edge).
    scene.conn.core.ClearArea(False, scene.window, 0, 15, 0, 10)
    rows = scene.pixels()
    assert all(p == 0x0000FF for row in rows[15:25] for p in row)


def test_request_errors(scene):
    conn = scene.conn
    cases = [
        (lambda: conn.core.FillPolyChecked(scene.window, scene.gc, 3, 0, 3,
                                           [xp.POINT.synthetic(0, 0)] * 3), xp.ValueError),
        (lambda: conn.core.PolyPointChecked(2, scene.window, scene.gc, 1,
                                            [xp.POINT.synthetic(0, 0)]), xp.ValueError),
        (lambda: conn.core.PolyFillRectangleChecked(scene.window, 0x7FFFFF, 1,
                                                    [xp.RECTANGLE.synthetic(0, 0, 1, 1)]),
         xp.GContextError),
        (lambda: conn.core.PolyFillRectangleChecked(0x7FFFFF, scene.gc, 1,
                                                    [xp.RECTANGLE.synthetic(0, 0, 1, 1)]),
         xp.DrawableError),
        (lambda: conn.core.ClearAreaChecked(2, scene.window, 0, 0, 1, 1), xp.ValueError),
    ]
    for make, error in cases:
        with pytest.raises(error):
            make().check()
    # An InputOnly window cannot be cleared.
    only = conn.generate_id()
    conn.core.CreateWindow(0, only, scene.screen.root, 0, 0, 5, 5, 0,
                           xp.WindowClass.InputOnly, 0, 0, [])
    with pytest.raises(xp.MatchError):
        conn.core.ClearAreaChecked(0, only, 0, 0, 1, 1).check()


def test_xsetroot_solid_paints_the_desktop(server_factory):
    srv = server_factory({44: 1}).start()
    # A client stays connected: the server resets when its last client leaves.
    conn = xcffib.connect(display=srv.name)
    done = subprocess.run(["xsetroot", "-solid", "#204060"], env=srv.client_env(),
                          capture_output=True, text=True, timeout=20)
    assert done.returncode == 0, done.stderr
    conn.core.GetInputFocus().reply()
    pixel = screen_pixels(srv, 5, 5, 1, 1)[0][0]
    conn.disconnect()
    assert pixel == 0x604020  # red 0x20, green 0x40, blue 0x60 with red in the low byte
