"""DOUBLE-BUFFER: version, visuals, back-buffer names and their errors, in both byte orders."""
import struct

import pytest
import xcffib
import xcffib.dbe
import xcffib.xproto as xp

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
    c = Dbe(server)
    yield c
    c.conn.disconnect()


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
