"""Window contents that move with their window: a moved child keeps what was drawn in it (no
exposure, the pixels are copied), a resize keeps the contents where its bit gravity puts them
and exposes only the rest, and in single-window mode a moved top-level does the same. Checked
on the screen picture and through GetImage."""
import pytest
import xcffib
import xcffib.xproto as xp

from test_desktop import wait_for, windows
from test_drawing import screen_pixels

CW = xp.CW
BACKGROUND = 0x000000
CHILD_BACKGROUND = 0x808080
# Quadrant colours of the drawn pattern (pixels of the red-low true-colour visual).
QUADRANTS = [0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF]
WIDTH, HEIGHT = 60, 40


def pattern(x, y):
    return QUADRANTS[(x >= WIDTH // 2) + 2 * (y >= HEIGHT // 2)]


class Scene:
    def __init__(self, server, single):
        self.server = server
        self.conn = xcffib.connect(display=server.name)
        self.screen = self.conn.get_setup().roots[0]
        if self.screen.root_depth != 24:
            pytest.skip("the checks expect a 24-bit screen")
        self.origin = (0, 0)
        if single:
            frame = wait_for(lambda: next((w for w in windows(server) if w["class"] == "XWClass"
                                           and w["visible"] == "1"), None))
            self.origin = frame["client"][0], frame["client"][1]
        self.top = self.window(self.screen.root, 100, 80, 240, 160, BACKGROUND, 0)
        self.gc = self.conn.generate_id()
        self.conn.core.CreateGC(self.gc, self.top, 0, [])

    def window(self, parent, x, y, width, height, background, gravity):
        window = self.conn.generate_id()
        self.conn.core.CreateWindow(24, window, parent, x, y, width, height, 0,
                                    xp.WindowClass.InputOutput, 0,
                                    CW.BackPixel | CW.BitGravity | CW.OverrideRedirect |
                                    CW.EventMask,
                                    [background, gravity, 1, xp.EventMask.Exposure])
        self.conn.core.MapWindow(window)
        return window

    def draw(self, window):
        for i, colour in enumerate(QUADRANTS):
            self.conn.core.ChangeGC(self.gc, xp.GC.Foreground, [colour])
            x, y = (i % 2) * WIDTH // 2, (i // 2) * HEIGHT // 2
            self.conn.core.PolyFillRectangle(window, self.gc, 1,
                                             [xp.RECTANGLE.synthetic(x, y, WIDTH // 2,
                                                                     HEIGHT // 2)])
        self.sync()

    def sync(self):
        self.conn.core.GetInputFocus().reply()

    def exposures(self):
        """The Expose events that arrived, as (window, x, y, width, height)."""
        self.sync()
        found = []
        while (event := self.conn.poll_for_event()) is not None:
            if isinstance(event, xp.ExposeEvent):
                found.append((event.window, event.x, event.y, event.width, event.height))
        return found

    def pixels(self, x, y, width, height):
        """Screen pixels at root coordinates."""
        self.sync()
        return screen_pixels(self.server, self.origin[0] + x, self.origin[1] + y, width, height)

    def image(self, window, width, height):
        reply = self.conn.core.GetImage(xp.ImageFormat.ZPixmap, window, 0, 0, width, height,
                                        0xFFFFFFFF).reply()
        data = bytes(reply.data.buf())
        bpp = next(f.bits_per_pixel for f in self.conn.get_setup().pixmap_formats
                   if f.depth == 24) // 8
        stride = (width * bpp + 3) // 4 * 4
        order = "big" if self.conn.get_setup().image_byte_order == xp.ImageOrder.MSBFirst \
            else "little"
        return [[int.from_bytes(data[y * stride + bpp * x:y * stride + bpp * (x + 1)], order)
                 & 0xFFFFFF for x in range(width)] for y in range(height)]


@pytest.fixture(params=["multi", "single"])
def scene(request, server_factory):
    srv = server_factory({1: 1} if request.param == "single" else None).start()
    s = Scene(srv, request.param == "single")
    yield s
    s.conn.disconnect()


def test_a_moved_child_keeps_its_contents(scene):
    child = scene.window(scene.top, 10, 10, WIDTH, HEIGHT, CHILD_BACKGROUND, xp.Gravity.BitForget)
    scene.sync()
    scene.exposures()
    scene.draw(child)
    scene.conn.core.ConfigureWindow(child, xp.ConfigWindow.X | xp.ConfigWindow.Y, [120, 70])
    exposed = scene.exposures()
    assert [e for e in exposed if e[0] == child] == [], "the moved contents were copied"
    want = [[pattern(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    assert scene.pixels(100 + 120, 80 + 70, WIDTH, HEIGHT) == want
    assert scene.image(child, WIDTH, HEIGHT) == want
    # Where the child was, the parent is exposed and shows its background.
    assert scene.pixels(100 + 10, 80 + 10, WIDTH, HEIGHT) == [[BACKGROUND] * WIDTH] * HEIGHT


@pytest.mark.parametrize("gravity, shift", [
    (xp.Gravity.NorthWest, (0, 0)),
    (xp.Gravity.SouthEast, (20, 10)),
    (xp.Gravity.Center, (10, 5)),
    (xp.Gravity.BitForget, None),
])
def test_a_resize_keeps_the_contents_where_the_bit_gravity_puts_them(scene, gravity, shift):
    child = scene.window(scene.top, 10, 10, WIDTH, HEIGHT, CHILD_BACKGROUND, gravity)
    scene.sync()
    scene.exposures()
    scene.draw(child)
    grown_w, grown_h = WIDTH + 20, HEIGHT + 10
    scene.conn.core.ConfigureWindow(child, xp.ConfigWindow.Width | xp.ConfigWindow.Height,
                                    [grown_w, grown_h])
    exposed = {(x, y) for w, ex, ey, ew, eh in scene.exposures() if w == child
               for y in range(ey, ey + eh) for x in range(ex, ex + ew)}

    def kept(x, y):
        return shift is not None and 0 <= x - shift[0] < WIDTH and 0 <= y - shift[1] < HEIGHT

    want = [[pattern(x - shift[0], y - shift[1]) if kept(x, y) else CHILD_BACKGROUND
             for x in range(grown_w)] for y in range(grown_h)]
    assert scene.pixels(110, 90, grown_w, grown_h) == want
    assert scene.image(child, grown_w, grown_h) == want
    # Exactly what was not kept is exposed.
    assert exposed == {(x, y) for y in range(grown_h) for x in range(grown_w) if not kept(x, y)}


def test_a_moved_top_level_keeps_its_contents_in_single_window_mode(scene):
    if scene.origin == (0, 0):
        pytest.skip("in multi-window mode the desktop moves a top-level's pixels")
    scene.sync()
    scene.exposures()
    scene.draw(scene.top)
    scene.conn.core.ConfigureWindow(scene.top, xp.ConfigWindow.X | xp.ConfigWindow.Y, [300, 200])
    assert [e for e in scene.exposures() if e[0] == scene.top] == []
    want = [[pattern(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    assert scene.pixels(300, 200, WIDTH, HEIGHT) == want
    assert scene.image(scene.top, WIDTH, HEIGHT) == want
