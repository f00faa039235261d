"""DOUBLE-BUFFER: version, visuals, back-buffer names and their errors, in both byte orders."""
import struct

import pytest
import xcffib
import xcffib.dbe
import xcffib.xproto as xp

from peer_helpers import closing
from test_connection_setup import RawClient


class Dbe:
    def __init__(self, server):
        self.conn = xcffib.connect(display=server.name)
        self.dbe = self.conn(xcffib.dbe.key)
        self.screen = self.conn.get_setup().roots[0]
        answer = self.conn.core.QueryExtension(13, "DOUBLE-BUFFER").reply()
        assert answer.present
        self.major, self.error_base = answer.major_opcode, answer.first_error

    def window(self, klass=xp.WindowClass.InputOutput, width=60, height=40):
        wid = self.conn.generate_id()
        depth = self.screen.root_depth if klass == xp.WindowClass.InputOutput else 0
        self.conn.core.CreateWindowChecked(depth, wid, self.screen.root, 0, 0, width, height, 0,
                                           klass, 0, 0, []).check()
        return wid


@pytest.fixture
def client(server):
    yield from closing(Dbe(server))


def visual_count(screen):
    return sum(len(depth.visuals) for depth in screen.allowed_depths)


def test_version_and_visuals(client):
    reply = client.dbe.QueryVersion(1, 0).reply()
    assert (reply.major_version, reply.minor_version) == (1, 0)
    # No drawables: every screen; each of its visuals in depth order, performance 0.
    reply = client.dbe.GetVisualInfo(0, []).reply()
    assert reply.n_supported_visuals == 1
    infos = reply.supported_visuals[0].infos
    expected = [(v.visual_id, d.depth) for d in client.screen.allowed_depths for v in d.visuals]
    assert [(i.visual_id, i.depth) for i in infos] == expected
    assert all(i.perf_level == 0 for i in infos)
    # One entry per drawable named, even the same screen twice.
    root = client.screen.root
    assert client.dbe.GetVisualInfo(2, [root, root]).reply().n_supported_visuals == 2
    with pytest.raises(xp.DrawableError):
        client.dbe.GetVisualInfo(1, [0x7FFFFF]).reply()


def test_requests_refused_without_change(client):
    window = client.window()
    input_only = client.window(klass=xp.WindowClass.InputOnly)
    buffer = client.conn.generate_id()
    cases = [
        (lambda: client.dbe.AllocateBackBuffer(input_only, buffer, 0, is_checked=True),
         xp.MatchError),
        (lambda: client.dbe.AllocateBackBuffer(window, buffer, 4, is_checked=True),
         xp.ValueError),
        (lambda: client.dbe.AllocateBackBuffer(0x7FFFFF, buffer, 0, is_checked=True),
         xp.WindowError),
        (lambda: client.dbe.AllocateBackBuffer(window, window, 0, is_checked=True),
         xp.IDChoiceError),
        # A window id is no back-buffer name.
        (lambda: client.dbe.DeallocateBackBuffer(window, is_checked=True),
         xcffib.dbe.BadBufferError),
        # A window without back buffer cannot be swapped.
        (lambda: client.dbe.SwapBuffers(1, [xcffib.dbe.SwapInfo.synthetic(window, 0)],
                                        is_checked=True), xp.MatchError),
    ]
    for call, error in cases:
        with pytest.raises(error):
            call().check()
    # Nothing to swap is a success; an unknown name has no window.
    client.dbe.SwapBuffers(0, [], is_checked=True).check()
    client.dbe.BeginIdiom(is_checked=True).check()
    client.dbe.EndIdiom(is_checked=True).check()
    assert client.dbe.GetBackBufferAttributes(buffer).reply().attributes.window == 0


def test_other_byte_order_and_lengths(client, server):
    raw = RawClient(server.display, ">")
    raw.setup()
    raw.request(client.major, b"\1\0\0\0", detail=0)
    reply, _ = raw.receive()
    assert reply[0] == 1 and reply[8:10] == b"\1\0"
    root = client.screen.root
    raw.request(client.major, struct.pack(">II", 1, root), detail=6)
    reply, data = raw.receive()
    count = visual_count(client.screen)
    assert struct.unpack_from(">II", reply, 4) == (1 + 2 * count, 1)
    assert struct.unpack_from(">I", data, 0)[0] == count
    visual, depth, perf = struct.unpack_from(">IBB", data, 4)
    first = next(d for d in client.screen.allowed_depths if d.visuals)
    assert (visual, depth, perf) == (first.visuals[0].visual_id, first.depth, 0)
    # A count larger than the request holds: BadLength, in either order.
    raw.request(client.major, struct.pack(">I", 3) + struct.pack(">I", root), detail=6)
    error, _ = raw.receive()
    assert error[:2] == b"\0\x10"
    raw.request(client.major, struct.pack(">I", 2) + struct.pack(">II", root, 0), detail=3)
    error, _ = raw.receive()
    assert error[:2] == b"\0\x10"
    # Deallocating a name that is none: the Buffer error, its value the id.
    raw.request(client.major, struct.pack(">I", root), detail=2)
    error, _ = raw.receive()
    assert error[1] == client.error_base and struct.unpack_from(">I", error, 4)[0] == root
    raw.close()


class Painter(Dbe):
    """A mapped window with a background, a GC, and pixel reads through GetImage."""

    def __init__(self, server, background=0x0000FF):
        super().__init__(server)
        self.wid = self.conn.generate_id()
        self.conn.core.CreateWindowChecked(
            self.screen.root_depth, self.wid, self.screen.root, 20, 20, 40, 30, 0,
            xp.WindowClass.InputOutput, 0, xp.CW.BackPixel | xp.CW.BitGravity,
            [background, xp.Gravity.NorthWest]).check()
        self.conn.core.MapWindowChecked(self.wid).check()
        self.gc = self.conn.generate_id()
        self.conn.core.CreateGCChecked(self.gc, self.wid, 0, []).check()

    def fill(self, drawable, pixel, x=0, y=0, width=40, height=30):
        self.conn.core.ChangeGCChecked(self.gc, xp.GC.Foreground, [pixel]).check()
        self.conn.core.PolyFillRectangleChecked(
            drawable, self.gc, 1, [xp.RECTANGLE.synthetic(x, y, width, height)]).check()

    def pixel(self, drawable, x, y):
        reply = self.conn.core.GetImage(xp.ImageFormat.ZPixmap, drawable, x, y, 1, 1,
                                        0xFFFFFFFF).reply()
        setup = self.conn.get_setup()
        bpp = next(f.bits_per_pixel for f in setup.pixmap_formats
                   if f.depth == self.screen.root_depth)
        order = "big" if setup.image_byte_order == xp.ImageOrder.MSBFirst else "little"
        return int.from_bytes(bytes(reply.data)[:bpp // 8], order) & 0xFFFFFF

    def swap(self, action):
        self.dbe.SwapBuffers(1, [xcffib.dbe.SwapInfo.synthetic(self.wid, action)],
                             is_checked=True).check()


@pytest.fixture
def painter(server):
    yield from closing(Painter(server))


def test_swap_actions_show_the_back_buffer(painter):
    back = painter.conn.generate_id()
    painter.dbe.AllocateBackBuffer(painter.wid, back, 0, is_checked=True).check()
    # A new back buffer starts as the window's background.
    assert painter.pixel(back, 5, 5) == 0x0000FF
    painter.fill(painter.wid, 0x00FF00)
    painter.fill(back, 0xFF0000)
    # Untouched: the window shows the back buffer, and the back buffer the old window.
    painter.swap(2)
    assert painter.pixel(painter.wid, 5, 5) == 0xFF0000
    assert painter.pixel(back, 5, 5) == 0x00FF00
    painter.swap(2)
    assert painter.pixel(painter.wid, 5, 5) == 0x00FF00
    # Background: the back buffer is cleared after the swap.
    painter.fill(back, 0xFFFF00)
    painter.swap(1)
    assert painter.pixel(painter.wid, 5, 5) == 0xFFFF00
    assert painter.pixel(back, 5, 5) == 0x0000FF
    # Copied: the back buffer keeps what it had.
    painter.fill(back, 0x00FFFF)
    painter.swap(3)
    painter.swap(3)
    assert painter.pixel(painter.wid, 5, 5) == 0x00FFFF


def test_names_share_one_buffer_and_go_with_the_window(painter):
    names = [painter.conn.generate_id() for _ in range(3)]
    for name in names:
        painter.dbe.AllocateBackBuffer(painter.wid, name, 0, is_checked=True).check()
    painter.fill(names[2], 0x123456)
    assert painter.pixel(names[0], 3, 3) == 0x123456
    # After an Untouched swap every name names the new back buffer.
    painter.swap(2)
    assert painter.pixel(names[1], 3, 3) == painter.pixel(names[2], 3, 3)
    painter.dbe.DeallocateBackBuffer(names[1], is_checked=True).check()
    with pytest.raises(xcffib.dbe.BadBufferError):
        painter.dbe.DeallocateBackBuffer(names[1], is_checked=True).check()
    assert painter.dbe.GetBackBufferAttributes(names[0]).reply().attributes.window == painter.wid
    painter.conn.core.DestroyWindowChecked(painter.wid).check()
    for name in names:
        assert painter.dbe.GetBackBufferAttributes(name).reply().attributes.window == 0


def test_resize_keeps_the_contents_by_bit_gravity(painter):
    back = painter.conn.generate_id()
    painter.dbe.AllocateBackBuffer(painter.wid, back, 0, is_checked=True).check()
    painter.fill(back, 0xABCDEF)
    painter.conn.core.ConfigureWindowChecked(painter.wid, xp.ConfigWindow.Width |
                                             xp.ConfigWindow.Height, [60, 45]).check()
    # NorthWest: the old contents stay at the corner; the new area is the background.
    assert painter.pixel(back, 2, 2) == 0xABCDEF
    assert painter.pixel(back, 55, 40) == 0x0000FF
