"""Input given to the virtual desktop (the control socket's mouse and key verbs, which post the
messages a person's input would) reaches X clients as core events, in both window modes."""
import time

import pytest
import xcffib
import xcffib.xproto as xp

from test_desktop import Client, control, find_titled

EM = xp.EventMask
VK_SHIFT, SCAN_SHIFT = 0x10, 0x2A
VK_A, SCAN_A = 0x41, 0x1E


@pytest.fixture(params=["multi", "single"])
def desktop(request, server_factory):
    return request.param, server_factory({1: 1} if request.param == "single" else None).start()


def keysym_of(conn, keycode, column=0):
    reply = conn.core.GetKeyboardMapping(keycode, 1).reply()
    return reply.keysyms[column] if column < reply.keysyms_per_keycode else 0


def test_click_and_shifted_key_reach_the_window_under_the_pointer(desktop):
    mode, server = desktop
    client = Client(server, "injected", x=100, y=50, width=200, height=150)
    try:
        mask = (EM.ButtonPress | EM.ButtonRelease | EM.KeyPress | EM.KeyRelease
                | EM.PointerMotion)
        client.conn.core.ChangeWindowAttributes(client.window, xp.CW.EventMask, [mask])
        client.map()
        if mode == "multi":
            entry = find_titled(server, "injected")
            screen_x, screen_y = entry["client"][0] + 50, entry["client"][1] + 70
        else:
            # The frame's client area shows the root from its top-left corner.
            frame = find_titled(server, "Tessellan/X")
            screen_x, screen_y = frame["client"][0] + 150, frame["client"][1] + 120
        client.collect()
        # The move that enters the window gives crossing events; the next one motion.
        control(server, "mouse", screen_x - 20, screen_y - 20)
        control(server, "mouse", screen_x, screen_y)
        control(server, "mouse", screen_x, screen_y, "left", "down")
        control(server, "mouse", screen_x, screen_y, "left", "up")
        control(server, "key", "down", VK_SHIFT, SCAN_SHIFT)
        control(server, "key", "down", VK_A, SCAN_A)
        control(server, "key", "up", VK_A, SCAN_A)
        control(server, "key", "up", VK_SHIFT, SCAN_SHIFT)
        events = client.collect()
        wanted = (xp.ButtonPressEvent, xp.ButtonReleaseEvent, xp.KeyPressEvent,
                  xp.KeyReleaseEvent)
        seen = [e for e in events if isinstance(e, wanted)]
        assert [type(e) for e in seen] == [xp.ButtonPressEvent, xp.ButtonReleaseEvent,
                                           xp.KeyPressEvent, xp.KeyPressEvent,
                                           xp.KeyReleaseEvent, xp.KeyReleaseEvent]
        for e in seen:
            assert (e.event, e.child) == (client.window, 0)
            assert (e.root_x, e.root_y) == (150, 120)
            assert (e.event_x, e.event_y) == (50, 70)
        press, release, shift, key_a = seen[:4]
        assert (press.detail, press.state) == (1, 0)
        assert (release.detail, release.state) == (1, xp.KeyButMask.Button1)
        assert keysym_of(client.conn, key_a.detail) in (ord("a"), ord("A"))
        assert shift.state == 0 and key_a.state == xp.KeyButMask.Shift
        assert seen[4].detail == key_a.detail and seen[5].detail == shift.detail
        motion = [e for e in events if isinstance(e, xp.MotionNotifyEvent)]
        assert motion and (motion[-1].root_x, motion[-1].root_y) == (150, 120)
    finally:
        client.close()


def pending(conn, wait=0.5):
    """Events that arrived within `wait`, read without a round trip."""
    conn.flush()
    time.sleep(wait)
    found = []
    while (event := conn.poll_for_event()) is not None:
        found.append(event)
    return found


def test_sync_grabs_freeze_the_pointer_until_allowed_or_replayed(server_factory):
    server = server_factory().start()
    owner = Client(server, "frozen", x=100, y=50, width=200, height=150)
    other = xcffib.connect(display=server.name)
    try:
        a = owner.conn
        child = a.generate_id()
        a.core.CreateWindow(0, child, owner.window, 50, 50, 100, 50, 0,
                            xp.WindowClass.InputOutput, 0, 0, [])
        a.core.MapWindow(child)
        a.core.GetInputFocus().reply()
        # The other client listens on the child; the owner grabs button 1 on the top-level,
        # freezing the pointer when the grab activates.
        other.core.ChangeWindowAttributes(child, xp.CW.EventMask,
                                          [EM.ButtonPress | EM.ButtonRelease])
        other.core.GetInputFocus().reply()
        a.core.GrabButton(False, owner.window, EM.ButtonPress | EM.ButtonRelease
                          | EM.PointerMotion, xp.GrabMode.Sync, xp.GrabMode.Async, 0, 0, 1,
                          xp.ModMask.Any)
        owner.map()
        place = find_titled(server, "frozen")["client"]
        x, y = place[0] + 70, place[1] + 60
        control(server, "mouse", x - 30, y - 30)
        control(server, "mouse", x, y)
        pending(a, 0.2)
        control(server, "mouse", x, y, "left", "down")
        got = [e for e in pending(a) if isinstance(e, xp.ButtonPressEvent)]
        assert [(e.event, e.child, e.detail) for e in got] == [(owner.window, child, 1)]
        # Frozen: a motion is held back.
        control(server, "mouse", x + 20, y + 10)
        assert not [e for e in pending(a) if isinstance(e, xp.MotionNotifyEvent)]
        # Replayed: the grab ends and the press goes to the child's listener, as if no grab
        # had been there; the held motion then reaches nobody that asked for it.
        a.core.AllowEvents(xp.Allow.ReplayPointer, 0)
        a.flush()
        replayed = [e for e in pending(other) if isinstance(e, xp.ButtonPressEvent)]
        assert [(e.event, e.detail, e.event_x, e.event_y) for e in replayed] == [
            (child, 1, 20, 10)]
        assert not [e for e in pending(a, 0.2) if isinstance(e, xp.MotionNotifyEvent)]
        control(server, "mouse", x + 20, y + 10, "left", "up")
        released = [e for e in pending(other) if isinstance(e, xp.ButtonReleaseEvent)]
        assert [(e.event, e.detail) for e in released] == [(child, 1)]

        # An active grab in synchronous mode: motion waits for AllowEvents(AsyncPointer).
        status = a.core.GrabPointer(False, owner.window, EM.PointerMotion, xp.GrabMode.Sync,
                                    xp.GrabMode.Async, 0, 0, 0).reply().status
        assert status == xp.GrabStatus.Success
        control(server, "mouse", x - 10, y + 20)
        assert not pending(a)
        a.core.AllowEvents(xp.Allow.AsyncPointer, 0)
        a.flush()
        motion = [e for e in pending(a) if isinstance(e, xp.MotionNotifyEvent)]
        assert [(e.event, e.root_x - place[0], e.root_y - place[1]) for e in motion] == [
            (owner.window, 60, 80)]
        a.core.UngrabPointer(0)
    finally:
        other.disconnect()
        owner.close()
