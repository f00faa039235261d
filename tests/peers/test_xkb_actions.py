"""Key actions with "+kb": a keymap with latches, locks, pointer actions, a redirected key, a
radio group and Terminate (tests/xkb/data/actions.xkb, compiled here by xkbcomp) is loaded with
"-xkbmap"; keys come as Windows messages through the control socket, and xev, xset and a
scripted client look at the result."""
import os
import subprocess

import pytest
import xcffib

from test_desktop import control, wait_for
from test_xev_input import Xev, of
from test_xkb_startup import xkb_base

# Found from this file, so that the tests run from any folder.
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "xkb", "data")
FOCUS_FOLLOWS_ACTIVATION = 22

# Windows virtual keys and scan codes (0x100: an extended key). With "+kb" X key codes come
# from the scan codes: scan code + 8, Delete (extended 0x53) 107.
VK = {"shift": (0x10, 0x2A), "caps": (0x14, 0x3A), "a": (0x41, 0x1E), "s": (0x53, 0x1F),
      "delete": (0x2E, 0x153),
      **{f"f{n}": (0x6F + n, 0x3A + n) for n in range(1, 11)}}


def keycode(name):
    scan = VK[name][1]
    return {0x153: 107}[scan] if scan & 0x100 else scan + 8


def down(server, name):
    control(server, "key", "down", *VK[name])


def up(server, name):
    control(server, "key", "up", *VK[name])


def tap(server, *names):
    for name in names:
        down(server, name)
        up(server, name)


def start(server_factory, tmp_path, *options):
    keymap = tmp_path / "actions"
    subprocess.run(["xkbcomp", "-w", "0", "-xkm", os.path.join(DATA, "actions.xkb"),
                    f"{keymap}.xkm"], check=True, capture_output=True, timeout=60)
    srv = server_factory({FOCUS_FOLLOWS_ACTIVATION: 1})
    folder = os.path.join(srv.folder, "tmp")
    os.mkdir(folder)
    srv.env["TMPDIR"] = folder
    srv.env["TESSELLAN_XKBDIR"] = xkb_base(srv.folder)
    return srv.start("+kb", *options, "-xkbmap", str(keymap))


@pytest.fixture
def xev_on_keymap(server_factory, tmp_path):
    srv = start(server_factory, tmp_path)
    xev = Xev(srv, tmp_path)
    xev.next_events("Expose")
    wait_for(lambda: of(xev.next_events("FocusIn", timeout=0.2), "FocusIn"))
    control(srv, "mouse", xev.x + 100, xev.y + 100)
    yield srv, xev
    xev.close()


def keys(xev, count):
    """(type, state, keycode, keysym name) of the key events, once count releases are in."""
    events = of(xev.next_events("KeyRelease", count), "KeyPress", "KeyRelease")
    return [(e[0], int(e[2]["key"][0], 16), int(e[2]["key"][1]), e[2]["key"][3])
            for e in events]


def test_latch_lock_redirect_and_radio_group(xev_on_keymap):
    srv, xev = xev_on_keymap
    a, s, f1 = keycode("a"), keycode("s"), keycode("f1")

    # A Shift latch gives A, then a.
    tap(srv, "f1", "a", "a")
    assert keys(xev, 3) == [("KeyPress", 0, f1, "F1"), ("KeyRelease", 1, f1, "F1"),
                            ("KeyPress", 1, a, "A"), ("KeyRelease", 0, a, "a"),
                            ("KeyPress", 0, a, "a"), ("KeyRelease", 0, a, "a")]

    # Latched twice it locks; the latch key then unlocks (clear locks).
    tap(srv, "f1", "f1", "a", "f1", "a")
    got = [k for k in keys(xev, 5) if k[0] == "KeyPress" and k[2] == a]
    assert got == [("KeyPress", 1, a, "A"), ("KeyPress", 0, a, "a")]

    # RedirectKey: the S key with Shift, and the state as it was after.
    tap(srv, "f2", "a")
    assert keys(xev, 2) == [("KeyPress", 1, s, "S"), ("KeyRelease", 1, s, "S"),
                            ("KeyPress", 0, a, "a"), ("KeyRelease", 0, a, "a")]

    # The radio group: pressing F4 releases F3, and the releases of the keys do nothing.
    tap(srv, "f3", "f4")
    got = keys(xev, 1)
    assert [(k[0], k[2]) for k in got] == [("KeyPress", keycode("f3")),
                                           ("KeyRelease", keycode("f3")),
                                           ("KeyPress", keycode("f4"))]


def test_mouse_keys_click_and_move_along_the_curve(xev_on_keymap):
    srv, xev = xev_on_keymap
    conn = xcffib.connect(display=srv.name)
    root = conn.get_setup().roots[0].root

    def pointer():
        reply = conn.core.QueryPointer(root).reply()
        return reply.root_x, reply.root_y

    try:
        # Before MouseKeys the pointer keys are plain keys.
        tap(srv, "f6")
        assert [k[0] for k in keys(xev, 1)] == ["KeyPress", "KeyRelease"]
        tap(srv, "f5")  # LockControls(MouseKeys): on at its press
        tap(srv, "f6")  # PtrBtn, count 2: two clicks at the press
        events = of(xev.next_events("ButtonRelease", 2), "ButtonPress", "ButtonRelease",
                    "KeyPress", "KeyRelease")
        assert [(e[0], e[2]["button"][1]) for e in events] == [
            ("ButtonPress", "1"), ("ButtonRelease", "1"), ("ButtonPress", "1"),
            ("ButtonRelease", "1")]

        # MovePtr(+10, 0): at once 10, then after the delay the curve's steps.
        control(srv, "clock", "freeze")
        x0, y0 = pointer()
        down(srv, "f7")
        assert wait_for(lambda: pointer() == (x0 + 10, y0))
        control(srv, "clock", "advance", 160)
        assert wait_for(lambda: pointer() == (x0 + 12, y0))  # 10 x 0.183, away from zero
        control(srv, "clock", "advance", 40)
        assert wait_for(lambda: pointer() == (x0 + 18, y0))  # 10 x 0.516
        up(srv, "f7")
        control(srv, "clock", "advance", 400)
        conn.core.GetInputFocus().reply()
        assert pointer() == (x0 + 18, y0)
        control(srv, "clock", "thaw")
    finally:
        conn.disconnect()


def led_mask(srv):
    out = subprocess.run(["xset", "q"], env=srv.client_env(), capture_output=True, text=True,
                         timeout=20, check=True).stdout
    return int(out.split("LED mask:")[1].split()[0], 16)


def test_xset_shows_caps_lock_and_terminate_ends_the_server(xev_on_keymap):
    srv, xev = xev_on_keymap
    assert led_mask(srv) & 1 == 0
    tap(srv, "caps")
    assert wait_for(lambda: led_mask(srv) & 1 == 1)
    tap(srv, "caps")
    assert wait_for(lambda: led_mask(srv) & 1 == 0)
    # Terminate: its key event is not delivered, and the server ends.
    tap(srv, "a")
    keys(xev, 1)
    control(srv, "key", "down", *VK["f8"], check=False)
    assert srv.process.wait(timeout=20) == 0
    assert not of(xev.next_events("KeyPress", timeout=0.5), "KeyPress")


def test_five_shift_taps_turn_sticky_keys_on(server_factory, tmp_path):
    srv = start(server_factory, tmp_path, "+accessx")
    xev = Xev(srv, tmp_path)
    try:
        xev.next_events("Expose")
        wait_for(lambda: of(xev.next_events("FocusIn", timeout=0.2), "FocusIn"))
        control(srv, "mouse", xev.x + 100, xev.y + 100)
        for _ in range(5):
            tap(srv, "shift")
        keys(xev, 5)
        tap(srv, "shift", "a")
        got = keys(xev, 2)
        assert ("KeyPress", 1, keycode("a"), "A") in got
    finally:
        xev.close()


def test_overlay_key_follows_its_control(xev_on_keymap):
    """The Delete key carries overlay 1 to the A key: with the Overlay1 control on (set by
    xkbset) it reports A's key code; off again, its own."""
    srv, xev = xev_on_keymap
    delete = keycode("delete")

    def xkbset(*args):
        subprocess.run(["xkbset", *args], env=srv.client_env(), check=True, timeout=60,
                       capture_output=True)

    def overlay_state():
        out = subprocess.run(["xkbset", "q"], env=srv.client_env(), check=True, timeout=60,
                             capture_output=True, text=True).stdout
        return out.split("Keyboard Overlay 1 = ")[1].split()[0]

    tap(srv, "delete")
    assert keys(xev, 1) == [("KeyPress", 0, delete, "Delete"),
                            ("KeyRelease", 0, delete, "Delete")]
    xkbset("ov1")
    assert overlay_state() == "On"
    tap(srv, "delete", "a")
    assert keys(xev, 2) == [("KeyPress", 0, keycode("a"), "a"),
                            ("KeyRelease", 0, keycode("a"), "a"),
                            ("KeyPress", 0, keycode("a"), "a"),
                            ("KeyRelease", 0, keycode("a"), "a")]
    xkbset("-ov1")
    assert overlay_state() == "Off"
    tap(srv, "delete")
    assert keys(xev, 1) == [("KeyPress", 0, delete, "Delete"),
                            ("KeyRelease", 0, delete, "Delete")]
