"""The input devices, the sprite, grabs and the focus, seen by real and scripted clients."""
import subprocess
import time

import pytest
import xcffib
import xcffib.xproto as xp


def run(server, *args):
    # xset q ends with an error on the font path, which comes with the fonts: only its
    # output up to there is read.
    return subprocess.run(list(args), env=server.client_env(), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=20, check=False).stdout.decode()


def events(conn, wait=0.3):
    conn.flush()
    time.sleep(wait)
    found = []
    while True:
        event = conn.poll_for_event()
        if event is None:
            return found
        found.append(event)


def window(conn, parent, x, y, w, h, mask=0):
    screen = conn.get_setup().roots[0]
    wid = conn.generate_id()
    conn.core.CreateWindow(screen.root_depth, wid, parent, x, y, w, h, 0,
                           xp.WindowClass.InputOutput, screen.root_visual, xp.CW.EventMask,
                           [mask])
    conn.core.MapWindow(wid)
    return wid


def test_xset_shows_keyboard_and_pointer_control(server):
    # A client stays connected, so that the settings outlive each xset (the server starts a
    # new generation when its last client leaves).
    keeper = xcffib.connect(display=server.name)
    run(server, "xset", "r", "off")
    run(server, "xset", "b", "80", "440", "50")
    run(server, "xset", "m", "3/1", "6")
    out = run(server, "xset", "q")
    assert "Keyboard Control:" in out
    assert "auto repeat:  off" in out
    assert "bell percent:  80    bell pitch:  440    bell duration:  50" in out
    assert "acceleration:  3/1    threshold:  6" in out
    keeper.disconnect()


def test_keyboard_control_errors_change_nothing(server):
    conn = xcffib.connect(display=server.name)
    # Bell percent 101 after a valid key click: BadValue, and the click is unchanged.
    with pytest.raises(xp.ValueError):
        conn.core.ChangeKeyboardControlChecked(xp.KB.KeyClickPercent | xp.KB.BellPercent,
                                               [30, 101]).check()
    assert conn.core.GetKeyboardControl().reply().key_click_percent == 0
    conn.core.ChangeKeyboardControlChecked(xp.KB.BellPercent, [10]).check()
    conn.core.ChangeKeyboardControlChecked(xp.KB.BellPercent, [-1]).check()
    assert conn.core.GetKeyboardControl().reply().bell_percent == 50
    with pytest.raises(xp.MatchError):
        conn.core.ChangeKeyboardControlChecked(xp.KB.Led, [3]).check()
    conn.core.BellChecked(50).check()
    with pytest.raises(xp.ValueError):
        conn.core.BellChecked(-101).check()
    with pytest.raises(xp.ValueError):
        conn.core.SetPointerMapping(3, [1, 1, 3]).reply()
    assert conn.core.SetPointerMapping(3, [3, 2, 1]).reply().status == 0
    assert list(conn.core.GetPointerMapping().reply().map) == [3, 2, 1]
    conn.core.SetPointerMapping(3, [1, 2, 3]).reply()
    assert len(conn.core.QueryKeymap().reply().keys) == 32
    root = conn.get_setup().roots[0].root
    assert conn.core.GetMotionEvents(root, 0, 0).reply().events_len == 0
    conn.disconnect()


def test_keymap_and_modifiers_of_the_built_in_keyboard(server):
    out = run(server, "xmodmap", "-pk")
    assert "KeyCodes range from 9 to 254" in out
    out = run(server, "xmodmap", "-pm")
    assert "Shift_L (0x18)" in out and "Caps_Lock (0x1c)" in out
    conn = xcffib.connect(display=server.name)
    mapping = conn.core.GetKeyboardMapping(73, 1).reply()
    assert list(mapping.keysyms)[:2] == [ord("a"), ord("A")]
    conn.disconnect()


def test_warping_gives_crossing_and_motion_events(server):
    conn = xcffib.connect(display=server.name)
    root = conn.get_setup().roots[0].root
    mask = (xp.EventMask.EnterWindow | xp.EventMask.LeaveWindow |
            xp.EventMask.PointerMotion)
    outer = window(conn, root, 100, 100, 80, 80, mask)
    inner = window(conn, outer, 10, 10, 20, 20, mask)
    conn.core.WarpPointer(0, root, 0, 0, 0, 0, 5, 5)
    events(conn)
    conn.core.WarpPointer(0, root, 0, 0, 0, 0, 150, 150)   # into outer
    conn.core.WarpPointer(0, root, 0, 0, 0, 0, 115, 115)   # into inner
    conn.core.WarpPointer(0, inner, 0, 0, 0, 0, 6, 7)      # within inner
    got = [(type(e).__name__, e.event, e.detail) for e in events(conn)]
    # A warp into a window is a move there: the crossing events, then the motion.
    assert got == [("EnterNotifyEvent", outer, 0),          # Ancestor
                   ("MotionNotifyEvent", outer, 0),
                   ("LeaveNotifyEvent", outer, 2),          # Inferior
                   ("EnterNotifyEvent", inner, 0),
                   ("MotionNotifyEvent", inner, 0),
                   ("MotionNotifyEvent", inner, 0)]
    reply = conn.core.QueryPointer(outer).reply()
    assert (reply.root_x, reply.root_y, reply.win_x, reply.win_y) == (116, 117, 16, 17)
    assert reply.child == inner and reply.same_screen
    # Warping to (-5, 70000) clamps to the screen.
    conn.core.WarpPointer(0, root, 0, 0, 0, 0, -5, 32767)
    reply = conn.core.QueryPointer(root).reply()
    assert reply.root_x == 0 and reply.root_y == conn.get_setup().roots[0].height_in_pixels - 1
    conn.disconnect()


def test_grabs_confine_and_conflict(server):
    a = xcffib.connect(display=server.name)
    b = xcffib.connect(display=server.name)
    root = a.get_setup().roots[0].root
    box = window(a, root, 200, 200, 40, 30)
    hidden = a.generate_id()
    screen = a.get_setup().roots[0]
    a.core.CreateWindow(screen.root_depth, hidden, root, 0, 0, 5, 5, 0,
                        xp.WindowClass.InputOutput, screen.root_visual, 0, [])
    a.core.GetInputFocus().reply()
    status = a.core.GrabPointer(False, root, 0, xp.GrabMode.Async, xp.GrabMode.Async, hidden, 0,
                                0).reply().status
    assert status == xp.GrabStatus.NotViewable
    status = a.core.GrabPointer(False, root, 0, xp.GrabMode.Async, xp.GrabMode.Async, box, 0,
                                0).reply().status
    assert status == xp.GrabStatus.Success
    a.core.WarpPointer(0, root, 0, 0, 0, 0, 10, 10)
    reply = a.core.QueryPointer(root).reply()
    assert (reply.root_x, reply.root_y) == (200, 200)
    a.core.WarpPointer(0, root, 0, 0, 0, 0, 500, 500)
    reply = a.core.QueryPointer(root).reply()
    assert (reply.root_x, reply.root_y) == (239, 229)
    status = b.core.GrabPointer(False, root, 0, xp.GrabMode.Async, xp.GrabMode.Async, 0, 0,
                                0).reply().status
    assert status == xp.GrabStatus.AlreadyGrabbed
    # A synchronous keyboard grab of a freezes nothing of b's but its own keyboard.
    status = a.core.GrabKeyboard(False, root, 0, xp.GrabMode.Sync, xp.GrabMode.Sync).reply()
    assert status.status == xp.GrabStatus.Success
    status = b.core.GrabKeyboard(False, root, 0, xp.GrabMode.Async, xp.GrabMode.Async).reply()
    assert status.status == xp.GrabStatus.AlreadyGrabbed
    with pytest.raises(xp.ValueError):
        a.core.AllowEventsChecked(8, 0).check()
    a.core.AllowEventsChecked(xp.Allow.AsyncBoth, 0).check()
    # Closing the client ends both grabs: the pointer moves freely again.
    a.disconnect()
    time.sleep(0.3)
    b.core.WarpPointer(0, root, 0, 0, 0, 0, 500, 500)
    reply = b.core.QueryPointer(root).reply()
    assert (reply.root_x, reply.root_y) == (500, 500)
    status = b.core.GrabKeyboard(False, root, 0, xp.GrabMode.Async, xp.GrabMode.Async).reply()
    assert status.status == xp.GrabStatus.Success
    b.disconnect()


def test_passive_grabs_of_two_clients(server):
    a = xcffib.connect(display=server.name)
    b = xcffib.connect(display=server.name)
    root = a.get_setup().roots[0].root
    a.core.GrabKeyChecked(False, root, xp.ModMask.Any, 38, xp.GrabMode.Async,
                          xp.GrabMode.Async).check()
    with pytest.raises(xp.AccessError):
        b.core.GrabKeyChecked(False, root, xp.ModMask.Shift, 38, xp.GrabMode.Async,
                              xp.GrabMode.Async).check()
    b.core.GrabKeyChecked(False, root, xp.ModMask.Shift, 39, xp.GrabMode.Async,
                          xp.GrabMode.Async).check()
    a.core.UngrabKeyChecked(38, root, xp.ModMask.Any).check()
    b.core.GrabKeyChecked(False, root, xp.ModMask.Shift, 38, xp.GrabMode.Async,
                          xp.GrabMode.Async).check()
    with pytest.raises(xp.ValueError):
        b.core.GrabKeyChecked(False, root, 0, 3, xp.GrabMode.Async, xp.GrabMode.Async).check()
    a.core.GrabButtonChecked(False, root, xp.EventMask.ButtonPress, xp.GrabMode.Async,
                             xp.GrabMode.Async, 0, 0, 1, xp.ModMask.Any).check()
    with pytest.raises(xp.AccessError):
        b.core.GrabButtonChecked(False, root, xp.EventMask.ButtonPress, xp.GrabMode.Async,
                                 xp.GrabMode.Async, 0, 0, 1, xp.ModMask.Control).check()
    a.disconnect()
    b.disconnect()


def test_focus_reverts_and_reports(server):
    conn = xcffib.connect(display=server.name)
    root = conn.get_setup().roots[0].root
    conn.core.WarpPointer(0, root, 0, 0, 0, 0, 5, 5)
    parent = window(conn, root, 300, 300, 60, 60, xp.EventMask.FocusChange)
    child = window(conn, parent, 5, 5, 20, 20, xp.EventMask.FocusChange)
    # The new top-level is activated on the desktop, which sets the focus as activation does;
    # the client's own focus comes after that.
    events(conn)
    conn.core.SetInputFocus(xp.InputFocus.Parent, child, 0)
    events(conn)
    conn.core.DestroyWindow(child)
    got = [(type(e).__name__, e.event, e.detail) for e in events(conn)
           if isinstance(e, (xp.FocusInEvent, xp.FocusOutEvent))]
    assert got == [("FocusOutEvent", child, 0), ("FocusInEvent", parent, 2)]
    focus = conn.core.GetInputFocus().reply()
    assert focus.focus == parent and focus.revert_to == xp.InputFocus._None
    hidden = conn.generate_id()
    screen = conn.get_setup().roots[0]
    conn.core.CreateWindow(screen.root_depth, hidden, root, 0, 0, 5, 5, 0,
                           xp.WindowClass.InputOutput, screen.root_visual, 0, [])
    with pytest.raises(xp.MatchError):
        conn.core.SetInputFocusChecked(xp.InputFocus._None, hidden, 0).check()
    with pytest.raises(xp.ValueError):
        conn.core.SetInputFocusChecked(3, parent, 0).check()
    conn.core.SetInputFocusChecked(xp.InputFocus.PointerRoot, xp.InputFocus.PointerRoot,
                                   0).check()
    assert conn.core.GetInputFocus().reply().focus == xp.InputFocus.PointerRoot
    conn.disconnect()
