"""Input given to the virtual desktop (the control socket's mouse and key verbs, which post the
messages a person's input would) reaches X clients as core events, in both window modes."""
import pytest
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
        client.collect(0.3)
        # The move that enters the window gives crossing events; the next one motion.
        control(server, "mouse", screen_x - 20, screen_y - 20)
        control(server, "mouse", screen_x, screen_y)
        control(server, "mouse", screen_x, screen_y, "left", "down")
        control(server, "mouse", screen_x, screen_y, "left", "up")
        control(server, "key", "down", VK_SHIFT, SCAN_SHIFT)
        control(server, "key", "down", VK_A, SCAN_A)
        control(server, "key", "up", VK_A, SCAN_A)
        control(server, "key", "up", VK_SHIFT, SCAN_SHIFT)
        events = client.collect(1.0)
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
