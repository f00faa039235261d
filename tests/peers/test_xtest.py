"""XTEST: synthetic input from xte (xautomation) and from scripted clients reaches a listening
client as core events; CompareCursor, GrabControl, delayed input and the request errors."""
import struct
import subprocess
import time

import pytest
import xcffib
import xcffib.xproto as xp
import xcffib.xtest

from test_byte_orders import OrderedClient

EM = xp.EventMask
KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify = 2, 3, 4, 5, 6
INPUT = (EM.ButtonPress | EM.ButtonRelease | EM.KeyPress | EM.KeyRelease | EM.PointerMotion)


class Listener:
    """A client with one mapped window at (100, 50), 200 x 150, selecting input."""

    def __init__(self, server):
        self.conn = xcffib.connect(display=server.name)
        screen = self.conn.get_setup().roots[0]
        self.root = screen.root
        self.window = self.conn.generate_id()
        self.conn.core.CreateWindow(screen.root_depth, self.window, self.root, 100, 50, 200,
                                    150, 0, xp.WindowClass.InputOutput, screen.root_visual,
                                    xp.CW.EventMask, [INPUT])
        self.conn.core.MapWindow(self.window)
        self.conn.core.GetInputFocus().reply()

    def events(self, wait=0.3):
        time.sleep(wait)
        self.conn.core.GetInputFocus().reply()
        found = []
        while (event := self.conn.poll_for_event()) is not None:
            found.append(event)
        return found

    def keysym(self, keycode, column):
        reply = self.conn.core.GetKeyboardMapping(keycode, 1).reply()
        return reply.keysyms[column]


def summary(events):
    names = {xp.KeyPressEvent: "KeyPress", xp.KeyReleaseEvent: "KeyRelease",
             xp.ButtonPressEvent: "ButtonPress", xp.ButtonReleaseEvent: "ButtonRelease",
             xp.MotionNotifyEvent: "Motion"}
    return [(names[type(e)], e.detail, e.root_x, e.root_y, e.state) for e in events
            if type(e) in names]


def xte(server, *commands):
    subprocess.run(["xte", *commands], env=server.client_env(), check=True, timeout=20)


def test_xte_input_reaches_the_window_under_the_pointer(server):
    listener = Listener(server)
    xte(server, "mousemove 150 120")
    listener.events(0.1)  # the move that enters the window gives crossing events
    xte(server, "mousemove 160 130", "mouseclick 1", "key a", "str A")
    events = listener.events()
    assert all(e.event == listener.window for e in events if hasattr(e, "event"))
    seen = summary(events)
    a = seen[3][1]
    assert listener.keysym(a, 0) == ord("a")
    shift = seen[5][1]
    assert seen == [
        ("Motion", 0, 160, 130, 0),
        ("ButtonPress", 1, 160, 130, 0),
        ("ButtonRelease", 1, 160, 130, xp.KeyButMask.Button1),
        ("KeyPress", a, 160, 130, 0),
        ("KeyRelease", a, 160, 130, 0),
        ("KeyPress", shift, 160, 130, 0),
        ("KeyPress", a, 160, 130, xp.KeyButMask.Shift),
        ("KeyRelease", a, 160, 130, xp.KeyButMask.Shift),
        ("KeyRelease", shift, 160, 130, xp.KeyButMask.Shift),
    ]
    # The pointer is where the events say, for QueryPointer too.
    pointer = listener.conn.core.QueryPointer(listener.root).reply()
    assert (pointer.root_x, pointer.root_y, pointer.child) == (160, 130, listener.window)


def test_relative_motion_is_clamped_to_the_screen_and_compare_cursor(server):
    listener = Listener(server)
    xtest = listener.conn(xcffib.xtest.key)
    version = xtest.GetVersion(2, 2).reply()
    assert (version.major_version, version.minor_version) == (2, 2)
    xtest.FakeInput(MotionNotify, 0, 0, 0, 150, 100, 0)
    xtest.FakeInput(MotionNotify, 1, 0, 0, -10000, -10000, 0)
    pointer = listener.conn.core.QueryPointer(listener.root).reply()
    assert (pointer.root_x, pointer.root_y) == (0, 0)
    # Over the root the sprite shows the root's cursor: the root's cursor is the current one
    # (1); a window without a cursor of its own has None.
    assert xtest.CompareCursor(listener.root, 1).reply().same == 1
    assert xtest.CompareCursor(listener.root, 0).reply().same == 0
    # A top-level without a cursor of its own shows the server's arrow in multi-window mode.
    assert xtest.CompareCursor(listener.window, 0).reply().same == 0
    assert xtest.CompareCursor(listener.window, 1).reply().same == 0
    with pytest.raises(xp.CursorError) as caught:
        xtest.CompareCursor(listener.window, 0x4321).reply()
    assert caught.value.bad_value == 0x4321


def test_a_delayed_event_holds_the_client_until_its_time(server):
    listener = Listener(server)
    xtest = listener.conn(xcffib.xtest.key)
    xtest.FakeInput(MotionNotify, 0, 0, 0, 150, 100, 0)
    xtest.FakeInput(MotionNotify, 0, 0, 0, 160, 110, 0)
    listener.events(0.1)
    start = time.monotonic()
    xtest.FakeInput(ButtonPress, 1, 300, 0, 0, 0, 0)
    listener.conn.core.GetInputFocus().reply()
    held = time.monotonic() - start
    assert held >= 0.28, held
    xtest.FakeInput(ButtonRelease, 1, 0, 0, 0, 0, 0)
    assert [s[:2] for s in summary(listener.events(0.1))] == [("ButtonPress", 1),
                                                               ("ButtonRelease", 1)]


def test_a_client_that_closes_while_delayed_is_not_resumed(server):
    listener = Listener(server)
    sleeper = xcffib.connect(display=server.name)
    sleeper(xcffib.xtest.key).FakeInput(KeyPress, 38, 200, 0, 0, 0, 0)
    sleeper.flush()
    sleeper.disconnect()
    time.sleep(0.4)
    # The server goes on serving; the closed client's delayed press is never processed.
    assert listener.conn.core.GetInputFocus().reply() is not None
    assert [s for s in summary(listener.events(0.1)) if s[0] == "KeyPress"] == []


def test_grab_control_serves_a_client_during_another_ones_server_grab(server):
    grabber = xcffib.connect(display=server.name)
    immune = xcffib.connect(display=server.name)
    xtest = immune(xcffib.xtest.key)
    xtest.GrabControl(1)
    immune.core.GetInputFocus().reply()
    grabber.core.GrabServer()
    grabber.core.GetInputFocus().reply()
    assert immune.core.GetInputFocus().reply() is not None
    grabber.core.UngrabServer()
    grabber.core.GetInputFocus().reply()
    with pytest.raises(xp.ValueError):
        immune(xcffib.xtest.key).GrabControl(2, is_checked=True).check()


def fake_input(client, major, event, words=None):
    """A FakeInput request (minor 2) with raw event bytes; words overrides the length."""
    body = event
    length = words if words is not None else 1 + len(body) // 4
    client.sock.sendall(struct.pack(client.order + "BBH", major, 2, length) + body)
    client.request(43)  # GetInputFocus: an error of FakeInput comes before its reply
    answer = client.next_answer()
    if answer[0] == 0:
        assert client.next_answer()[0] == 1
    return answer


def event_bytes(order, kind, detail, root=0, x=0, y=0, delay=0):
    return struct.pack(order + "BBHII8xhh8x", kind, detail, 0, delay, root, x, y)


@pytest.mark.parametrize("order", ["<", ">"])
def test_fake_input_errors(server, order):
    client = OrderedClient(server.display, order)
    name = b"XTEST"
    reply = client.answer(98, client.pack("H2x", len(name)) + name)
    major = reply[9]
    assert reply[8] == 1
    conn = xcffib.connect(display=server.name)
    screen = conn.get_setup().roots[0]
    child = conn.generate_id()
    conn.core.CreateWindow(0, child, screen.root, 0, 0, 10, 10, 0, xp.WindowClass.InputOnly, 0,
                           0, [])
    conn.core.GetInputFocus().reply()
    e = lambda *args, **kw: event_bytes(order, *args, **kw)
    cases = [
        # (event bytes, length in words or None, error code, bad value or None)
        (e(2, 38) * 2, None, 16, None),                    # two events
        (e(2, 38) + b"\0" * 4, None, 16, None),            # off the 32-byte grid
        (e(7, 0), None, 2, 7),                             # not a key, button or motion
        (e(0x87, 0), None, 2, 0x87),                       # the type byte as sent
        (e(4, 0), None, 2, 0),                             # button 0
        (e(4, 4), None, 2, 4),                             # button 4 of 3
        (e(2, 7), None, 2, 7),                             # below the key codes
        (e(6, 2), None, 2, 2),                             # motion detail 2
        (e(6, 0, root=child), None, 2, child),             # not a root window
        (e(6, 0, root=0x7777), None, 3, 0x7777),           # no window
    ]
    for event, words, code, value in cases:
        answer = fake_input(client, major, event, words)
        assert answer[0] == 0 and answer[1] == code, (event.hex(), answer[:2])
        if value is not None:
            assert struct.unpack_from(order + "I", answer, 4)[0] == value
        assert struct.unpack_from(order + "HB", answer, 8) == (2, major)
    # A delayed event from this byte order is run again intact: the motion lands.
    answer = fake_input(client, major, e(6, 0, x=33, y=44, delay=50))
    assert answer[0] == 1
    pointer = conn.core.QueryPointer(screen.root).reply()
    assert (pointer.root_x, pointer.root_y) == (33, 44)
    client.close()
    conn.disconnect()
