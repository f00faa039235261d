"""The input devices, the sprite, grabs and the focus, seen by real and scripted clients."""
import subprocess
import time

import pytest
import xcffib
import xcffib.xproto as xp
import xcffib.xtest

from peer_helpers import events_so_far as events

EM = xp.EventMask
BUTTON_PRESS, BUTTON_RELEASE = 4, 5
NOTIFY_HINT = 1
# FocusIn and FocusOut details.
ANCESTOR, INFERIOR, NONLINEAR, NONLINEAR_VIRTUAL, POINTER, POINTER_ROOT, DETAIL_NONE = \
    0, 2, 3, 4, 5, 6, 7


def run(server, *args):
    # xset q ends with an error on the font path, which comes with the fonts: only its
    # output up to there is read.
    return subprocess.run(list(args), env=server.client_env(), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=20, check=False).stdout.decode()


def wait_for_event(conn, match, timeout=20):
    """The events up to and including the first that matches; fails after the timeout."""
    conn.flush()
    found = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        event = conn.poll_for_event()
        if event is None:
            time.sleep(0.02)
            continue
        found.append(event)
        if match(event):
            return found
    raise AssertionError(f"no such event within {timeout} s; got {found}")


def map_activated(conn, top):
    """Maps a top-level and waits for the desktop to activate it: activation sets the focus
    to PointerRoot (from None, set here first), which the root's FocusIn reports. Focus set
    by the test after this is not undone by a late activation."""
    root = conn.get_setup().roots[0].root
    conn.core.ChangeWindowAttributes(root, xp.CW.EventMask, [EM.FocusChange])
    conn.core.SetInputFocus(xp.InputFocus._None, xp.InputFocus._None, 0)
    conn.core.MapWindow(top)
    wait_for_event(conn, lambda e: isinstance(e, xp.FocusInEvent) and e.event == root
                   and e.detail == POINTER_ROOT)
    conn.core.ChangeWindowAttributes(root, xp.CW.EventMask, [0])
    events(conn)


def window(conn, parent, x, y, w, h, mask=0, mapped=True):
    screen = conn.get_setup().roots[0]
    wid = conn.generate_id()
    conn.core.CreateWindow(screen.root_depth, wid, parent, x, y, w, h, 0,
                           xp.WindowClass.InputOutput, screen.root_visual, xp.CW.EventMask,
                           [mask])
    if mapped:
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
    deadline = time.monotonic() + 20
    while True:
        b.core.WarpPointer(0, root, 0, 0, 0, 0, 500, 500)
        reply = b.core.QueryPointer(root).reply()
        if (reply.root_x, reply.root_y) == (500, 500) or time.monotonic() > deadline:
            break
        time.sleep(0.05)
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
    parent = window(conn, root, 300, 300, 60, 60, xp.EventMask.FocusChange, mapped=False)
    child = window(conn, parent, 5, 5, 20, 20, xp.EventMask.FocusChange)
    # The new top-level is activated on the desktop, which sets the focus as activation does;
    # the client's own focus comes after that.
    map_activated(conn, parent)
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


# Out of the focus window and up to the root; to PointerRoot also in again, from the root
# down to the pointer's window (the root itself here).
@pytest.mark.parametrize("revert_to,focus_after,focus_events", [
    (xp.InputFocus._None, "none",
     [("FocusOut", "child", NONLINEAR), ("FocusOut", "parent", NONLINEAR_VIRTUAL),
      ("FocusOut", "root", NONLINEAR_VIRTUAL), ("FocusIn", "root", DETAIL_NONE)]),
    (xp.InputFocus.PointerRoot, "pointer root",
     [("FocusOut", "child", NONLINEAR), ("FocusOut", "parent", NONLINEAR_VIRTUAL),
      ("FocusOut", "root", NONLINEAR_VIRTUAL), ("FocusIn", "root", POINTER_ROOT),
      ("FocusIn", "root", POINTER)]),
    (xp.InputFocus.Parent, "parent",
     [("FocusOut", "child", ANCESTOR), ("FocusIn", "parent", INFERIOR)]),
])
def test_focus_reverts_as_asked_when_its_window_goes(server, revert_to, focus_after,
                                                     focus_events):
    conn = xcffib.connect(display=server.name)
    root = conn.get_setup().roots[0].root
    # The pointer lies outside the windows: no Pointer details on the way to PointerRoot.
    conn.core.WarpPointer(0, root, 0, 0, 0, 0, 5, 5)
    parent = window(conn, root, 300, 300, 60, 60, EM.FocusChange, mapped=False)
    child = window(conn, parent, 5, 5, 20, 20, EM.FocusChange)
    map_activated(conn, parent)
    conn.core.ChangeWindowAttributes(root, xp.CW.EventMask, [EM.FocusChange])
    conn.core.SetInputFocus(revert_to, child, 0)
    events(conn)
    conn.core.DestroyWindow(child)
    names = {child: "child", parent: "parent", root: "root"}
    got = [(type(e).__name__[:-len("Event")], names.get(e.event, e.event), e.detail)
           for e in events(conn) if isinstance(e, (xp.FocusInEvent, xp.FocusOutEvent))]
    assert got == focus_events
    focus = conn.core.GetInputFocus().reply().focus
    assert focus == {"none": xp.InputFocus._None, "pointer root": xp.InputFocus.PointerRoot,
                     "parent": parent}[focus_after]
    conn.disconnect()


@pytest.mark.parametrize("owner_events", [False, True])
def test_grab_pointer_owner_events(server, owner_events):
    """A press over the grabbing client's own child: with owner_events the child that selects
    the press gets it as usual, without it the grab window does."""
    conn = xcffib.connect(display=server.name)
    root = conn.get_setup().roots[0].root
    conn.core.WarpPointer(0, root, 0, 0, 0, 0, 5, 5)
    top = window(conn, root, 200, 200, 100, 100, 0, mapped=False)
    child = window(conn, top, 10, 10, 40, 40, EM.ButtonPress | EM.ButtonRelease)
    map_activated(conn, top)
    status = conn.core.GrabPointer(owner_events, top, EM.ButtonPress | EM.ButtonRelease,
                                   xp.GrabMode.Async, xp.GrabMode.Async, 0, 0, 0).reply().status
    assert status == xp.GrabStatus.Success
    conn.core.WarpPointer(0, root, 0, 0, 0, 0, 225, 225)
    xtest = conn(xcffib.xtest.key)
    xtest.FakeInput(BUTTON_PRESS, 1, 0, 0, 0, 0, 0)
    xtest.FakeInput(BUTTON_RELEASE, 1, 0, 0, 0, 0, 0)
    names = {child: "child", top: "top", 0: "none"}
    got = [(type(e).__name__, names.get(e.event, e.event), names.get(e.child, e.child),
            e.event_x, e.event_y) for e in events(conn)
           if isinstance(e, (xp.ButtonPressEvent, xp.ButtonReleaseEvent))]
    if owner_events:
        want = [("ButtonPressEvent", "child", "none", 15, 15),
                ("ButtonReleaseEvent", "child", "none", 15, 15)]
    else:
        want = [("ButtonPressEvent", "top", "child", 25, 25),
                ("ButtonReleaseEvent", "top", "child", 25, 25)]
    assert got == want
    conn.core.UngrabPointer(0)
    conn.disconnect()


def test_pointer_motion_hint_gives_one_motion_until_asked(server):
    conn = xcffib.connect(display=server.name)
    root = conn.get_setup().roots[0].root
    conn.core.WarpPointer(0, root, 0, 0, 0, 0, 5, 5)
    target = window(conn, root, 100, 100, 100, 100, EM.PointerMotion | EM.PointerMotionHint,
                    mapped=False)
    map_activated(conn, target)

    def motions(*points):
        for x, y in points:
            conn.core.WarpPointer(0, root, 0, 0, 0, 0, x, y)
        return [(e.event, e.detail) for e in events(conn) if isinstance(e, xp.MotionNotifyEvent)]

    assert motions((110, 110), (120, 120), (130, 125)) == [(target, NOTIFY_HINT)]
    assert motions((140, 140)) == []
    # Asking where the pointer is lets the next motion through, once.
    reply = conn.core.QueryPointer(target).reply()
    assert (reply.win_x, reply.win_y) == (40, 40)
    assert motions((150, 150), (160, 155)) == [(target, NOTIFY_HINT)]
    conn.disconnect()
