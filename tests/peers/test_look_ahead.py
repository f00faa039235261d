"""Request look-ahead: requests queued together are merged or cancelled with the same visible
result, in both byte orders, and not at all when the configuration switches it off."""
import struct

import pytest
import xcffib
import xcffib.xproto as xp

from test_connection_setup import RawClient, pad

MAP, UNMAP, CONFIGURE, CHANGE_ATTRIBUTES, GET_INPUT_FOCUS = 8, 10, 12, 2, 43
UNMAP_NOTIFY, MAP_NOTIFY, CONFIGURE_NOTIFY = 18, 19, 22
STRUCTURE_NOTIFY = 0x20000
X, Y, WIDTH, HEIGHT, STACK_MODE = 1, 2, 4, 8, 64


class Pipelined(RawClient):
    """A raw client that sends a batch of requests in one write, so that they are queued
    together, and collects the events that come before the reply ending the batch."""

    def __init__(self, server, order):
        super().__init__(server.display, order)
        self.setup()
        self.sequence = 0

    def pack(self, major, data=b"", detail=0):
        body = pad(data)
        self.sequence += 1
        return struct.pack(self.order + "BBH", major, detail, 1 + len(body) // 4) + body

    def configure(self, window, mask, *values):
        return self.pack(CONFIGURE, struct.pack(self.order + "IH2x", window, mask)
                         + b"".join(struct.pack(self.order + "I", v) for v in values))

    def run(self, *requests):
        """Sends the requests and a GetInputFocus; returns (events, reply sequence)."""
        self.sock.sendall(b"".join(requests) + self.pack(GET_INPUT_FOCUS))
        events = []
        while True:
            head, _ = self.receive()
            assert head[0] != 0, f"error {head[1]}"
            if head[0] == 1:
                return events, struct.unpack_from(self.order + "H", head, 2)[0]
            events.append(head)

    def select(self, window):
        self.run(self.pack(CHANGE_ATTRIBUTES, struct.pack(self.order + "III", window, 0x800,
                                                         STRUCTURE_NOTIFY)))


def make_windows(server, count=2):
    """Sibling windows inside an unmapped top-level, so that only the core's own events
    follow from mapping and configuring them."""
    conn = xcffib.connect(display=server.name)
    screen = conn.get_setup().roots[0]
    windows = []
    for parent in [screen.root] + [None] * count:
        wid = conn.generate_id()
        conn.core.CreateWindowChecked(screen.root_depth, wid, parent or windows[0], 10, 10, 50,
                                      40, 0, xp.WindowClass.InputOutput, screen.root_visual, 0,
                                      []).check()
        windows.append(wid)
    return conn, windows[1:]


def codes(events):
    return [e[0] & 0x7F for e in events]


@pytest.mark.parametrize("order", ["<", ">"])
def test_map_then_unmap_of_an_unmapped_window_cancels_both(server, order):
    conn, (first, second) = make_windows(server)
    client = Pipelined(server, order)
    client.select(first)
    client.select(second)
    events, sequence = client.run(client.pack(MAP, struct.pack(order + "I", first)),
                                  client.pack(UNMAP, struct.pack(order + "I", first)))
    # No events at all, and the reply still carries its own sequence number.
    assert events == [] and sequence == client.sequence
    assert conn.core.GetWindowAttributes(first).reply().map_state == xp.MapState.Unmapped
    # Another window's unmap cancels nothing.
    events, _ = client.run(client.pack(MAP, struct.pack(order + "I", first)),
                           client.pack(UNMAP, struct.pack(order + "I", second)))
    assert codes(events) == [MAP_NOTIFY]
    # A mapped window ends unmapped, as the two requests say.
    events, _ = client.run(client.pack(MAP, struct.pack(order + "I", first)),
                           client.pack(UNMAP, struct.pack(order + "I", first)))
    assert codes(events) == [UNMAP_NOTIFY]
    assert conn.core.GetWindowAttributes(first).reply().map_state == xp.MapState.Unmapped
    client.close()
    conn.disconnect()


def configure_notifies(events, order):
    return [struct.unpack_from(order + "hhHH", e, 16) for e in events
            if e[0] & 0x7F == CONFIGURE_NOTIFY]


@pytest.mark.parametrize("order", ["<", ">"])
def test_queued_moves_and_resizes_become_one_configure(server, order):
    conn, (window, _) = make_windows(server)
    client = Pipelined(server, order)
    client.select(window)
    events, sequence = client.run(client.configure(window, X, 20),
                                  client.configure(window, WIDTH, 70),
                                  client.configure(window, X | HEIGHT, 30, 60))
    assert configure_notifies(events, order) == [(30, 10, 70, 60)]
    assert sequence == client.sequence
    # Stack mode (here raising it above its sibling) is never merged: two events.
    events, _ = client.run(client.configure(window, X, 40),
                           client.configure(window, STACK_MODE, 0))
    assert len(configure_notifies(events, order)) == 2
    geometry = conn.core.GetGeometry(window).reply()
    assert (geometry.x, geometry.y, geometry.width, geometry.height) == (40, 10, 70, 60)
    client.close()
    conn.disconnect()


def test_switched_off_every_request_runs(server_factory):
    server = server_factory({112: 1}).start()
    conn, (window,) = make_windows(server, 1)
    client = Pipelined(server, "<")
    client.select(window)
    events, _ = client.run(client.configure(window, X, 20), client.configure(window, Y, 25))
    assert configure_notifies(events, "<") == [(20, 10, 50, 40), (20, 25, 50, 40)]
    events, _ = client.run(client.pack(MAP, struct.pack("<I", window)),
                           client.pack(UNMAP, struct.pack("<I", window)))
    assert codes(events) == [MAP_NOTIFY, UNMAP_NOTIFY]
    client.close()
    conn.disconnect()
