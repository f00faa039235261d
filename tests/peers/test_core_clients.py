"""Debian's X clients against the server: each must run to its end and print what it should."""
import re
import subprocess

import pytest
import xcffib
import xcffib.xproto as xp


def run(server, *argv):
    done = subprocess.run(argv, env=server.client_env(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=30)
    out, err = done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")
    assert done.returncode == 0, f"{argv[0]} failed ({done.returncode}):\n{out}\n{err}"
    assert "X Error" not in err, err
    return out


def screen_lines(out):
    """The lines of xdpyinfo's section of screen 0, stripped."""
    lines = out.splitlines()
    start = lines.index("screen #0:")
    return [line.strip() for line in lines[start + 1:]]


def window_with_strings(conn, x, y, width, height, strings):
    """An unmapped top-level with STRING properties, {atom: bytes}."""
    wid = conn.generate_id()
    conn.core.CreateWindowChecked(0, wid, conn.get_setup().roots[0].root, x, y, width, height,
                                  0, xp.WindowClass.InputOutput, 0, 0, []).check()
    for atom, value in strings.items():
        conn.core.ChangePropertyChecked(xp.PropMode.Replace, wid, atom, xp.Atom.STRING, 8,
                                        len(value), value).check()
    return wid


def test_xdpyinfo(server):
    out = run(server, "xdpyinfo")
    assert "vendor string:    KVT Tessellan/X" in out
    assert "default screen number:    0" in out
    assert "number of screens:    1" in out
    # The screen is the host's display at the host's 96 dots per inch: the millimetres follow
    # from the pixels (25.4 mm to the inch).
    width, height = map(int, re.search(r"Video Resolution: (\d+)x(\d+)", server.log()).groups())
    mm_width, mm_height = round(width * 25.4 / 96), round(height * 25.4 / 96)
    screen = screen_lines(out)
    assert f"dimensions:    {width}x{height} pixels ({mm_width}x{mm_height} millimeters)" in screen
    assert "resolution:    96x96 dots per inch" in screen
    assert "depth of root window:    24 planes" in screen
    assert "depths (2):    1, 24" in screen
    assert "largest cursor:    32x32" in screen
    # One TrueColor visual with the host's colour layout: red in the low byte.
    visual = screen[screen.index("visual:") + 1:]
    assert "class:    TrueColor" in visual
    assert "depth:    24 planes" in visual
    assert "red, green, blue masks:    0xff, 0xff00, 0xff0000" in visual
    assert "significant bits in color specification:    8 bits" in visual


def test_xwininfo_tree(server):
    conn = xcffib.connect(display=server.name)
    wid = window_with_strings(conn, 5, 6, 70, 80, {xp.Atom.WM_NAME: b"tx-tree-test"})
    out = run(server, "xwininfo", "-root", "-tree")
    assert "Root window id" in out
    assert hex(wid) in out and "tx-tree-test" in out
    assert "70x80+5+6" in out
    conn.disconnect()


def test_xprop_root(server):
    conn = xcffib.connect(display=server.name)
    root = conn.get_setup().roots[0].root
    name = "TX_ROOT_NOTE"
    atom = conn.core.InternAtom(False, len(name), name).reply().atom
    conn.core.ChangePropertyChecked(xp.PropMode.Replace, root, atom, xp.Atom.STRING, 8, 5,
                                    b"hello").check()
    # Stay connected: the last client leaving resets the server, and the root's properties
    # go with the generation.
    out = run(server, "xprop", "-root")
    assert 'TX_ROOT_NOTE(STRING) = "hello"' in out


def test_xlsatoms(server):
    out = run(server, "xlsatoms")
    lines = out.splitlines()
    assert "1\tPRIMARY" in lines
    assert "31\tSTRING" in lines
    assert "68\tWM_TRANSIENT_FOR" in lines


def test_xlsclients(server):
    conn = xcffib.connect(display=server.name)
    window_with_strings(conn, 0, 0, 10, 10, {xp.Atom.WM_CLIENT_MACHINE: b"txhost",
                                             xp.Atom.WM_COMMAND: b"txapp\0"})
    out = run(server, "xlsclients", "-l")
    assert "txhost" in out and "txapp" in out
    conn.disconnect()


def test_keyboard_and_modifier_maps(server):
    # The built-in keyboard: key codes 9 to 254 with Shift, Lock, Control and Mod1 keys.
    out = run(server, "xmodmap", "-pk")
    assert "KeyCodes range from 9 to 254" in out
    conn = xcffib.connect(display=server.name)
    # xmodmap lists the reply of GetModifierMapping: the eight modifiers with their keys.
    modifiers = conn.core.GetModifierMapping().reply()
    per = modifiers.keycodes_per_modifier
    assert per >= 1 and len(modifiers.keycodes) == 8 * per
    out = run(server, "xmodmap", "-pm")
    lines = [line.split() for line in out.splitlines() if line.strip()]
    assert lines[0][:4] == ["xmodmap:", "up", "to", str(per)]
    names = ("shift", "lock", "control", "mod1", "mod2", "mod3", "mod4", "mod5")
    assert [line[0] for line in lines[1:9]] == list(names)
    for index, line in enumerate(lines[1:9]):
        keys = [k for k in modifiers.keycodes[index * per:(index + 1) * per] if k != 0]
        shown = [int(code, 16) for code in re.findall(r"\((0x[0-9a-f]+)\)", " ".join(line))]
        assert shown == keys, line
    # Shift, Lock and Control each have a key on the built-in keyboard.
    assert all(any(modifiers.keycodes[i * per:(i + 1) * per]) for i in range(3))
    setup = conn.get_setup()
    first, last = setup.min_keycode, setup.max_keycode
    mapping = conn.core.GetKeyboardMapping(first, last - first + 1).reply()
    assert mapping.keysyms_per_keycode >= 1
    assert len(mapping.keysyms) == (last - first + 1) * mapping.keysyms_per_keycode
    with pytest.raises(xp.ValueError):
        conn.core.GetKeyboardMapping(first, last - first + 2).reply()
    root = setup.roots[0].root
    # The largest cursor the host shows is its standard 32x32.
    size = conn.core.QueryBestSize(xp.QueryShapeOf.LargestCursor, root, 1000, 1000).reply()
    assert (size.width, size.height) == (32, 32)
    conn.disconnect()
