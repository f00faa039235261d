"""Debian's X clients against the server: each must run to its end and print what it should."""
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


def test_xdpyinfo(server):
    out = run(server, "xdpyinfo")
    assert "KVT Tessellan/X" in out
    assert "screen #0:" in out
    assert "visual:" in out


def test_xwininfo_tree(server):
    conn = xcffib.connect(display=server.name)
    root = conn.get_setup().roots[0].root
    wid = conn.generate_id()
    conn.core.CreateWindowChecked(0, wid, root, 5, 6, 70, 80, 0, xp.WindowClass.InputOutput, 0,
                                  0, []).check()
    name = b"tx-tree-test"
    conn.core.ChangePropertyChecked(xp.PropMode.Replace, wid, xp.Atom.WM_NAME, xp.Atom.STRING,
                                    8, len(name), name).check()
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
    root = conn.get_setup().roots[0].root
    wid = conn.generate_id()
    conn.core.CreateWindowChecked(0, wid, root, 0, 0, 10, 10, 0, xp.WindowClass.InputOutput, 0,
                                  0, []).check()
    for atom, value in ((xp.Atom.WM_CLIENT_MACHINE, b"txhost"), (xp.Atom.WM_COMMAND, b"txapp\0")):
        conn.core.ChangePropertyChecked(xp.PropMode.Replace, wid, atom, xp.Atom.STRING, 8,
                                        len(value), value).check()
    out = run(server, "xlsclients", "-l")
    assert "txhost" in out and "txapp" in out
    conn.disconnect()


def test_keyboard_and_modifier_maps(server):
    # The built-in keyboard: key codes 9 to 254 with Shift, Lock, Control and Mod1 keys.
    out = run(server, "xmodmap", "-pk")
    assert "KeyCodes range from 9 to 254" in out
    out = run(server, "xmodmap", "-pm")
    assert "shift" in out
    conn = xcffib.connect(display=server.name)
    setup = conn.get_setup()
    first, last = setup.min_keycode, setup.max_keycode
    mapping = conn.core.GetKeyboardMapping(first, last - first + 1).reply()
    assert mapping.keysyms_per_keycode >= 1
    assert len(mapping.keysyms) == (last - first + 1) * mapping.keysyms_per_keycode
    with pytest.raises(xp.ValueError):
        conn.core.GetKeyboardMapping(first, last - first + 2).reply()
    root = setup.roots[0].root
    size = conn.core.QueryBestSize(xp.QueryShapeOf.LargestCursor, root, 1000, 1000).reply()
    assert size.width > 0 and size.height > 0
    conn.disconnect()
