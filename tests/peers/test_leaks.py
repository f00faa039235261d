"""A server under LeakSanitizer through many connect, create and close cycles and a few new
generations: its orderly end (SIGTERM, in the fixture) reports any leak and fails the test."""
import os

import xcffib
import xcffib.xproto as xp


def leak_checked(server_factory, *args):
    srv = server_factory()
    options = os.environ.get("ASAN_OPTIONS", "")
    srv.env["ASAN_OPTIONS"] = ":".join(o for o in (options, "detect_leaks=1") if o)
    return srv.start(*args)


def cycle(srv):
    conn = xcffib.connect(display=srv.name)
    root = conn.get_setup().roots[0].root
    wid = conn.generate_id()
    conn.core.CreateWindowChecked(0, wid, root, 1, 2, 30, 40, 1, xp.WindowClass.InputOutput, 0,
                                  xp.CW.EventMask, [xp.EventMask.StructureNotify]).check()
    child = conn.generate_id()
    conn.core.CreateWindow(0, child, wid, 0, 0, 5, 5, 0, xp.WindowClass.InputOutput, 0, 0, [])
    conn.core.MapSubwindows(wid)
    conn.core.MapWindow(wid)
    name = b"TX_LEAK_CYCLE"
    atom = conn.core.InternAtom(False, len(name), name).reply().atom
    conn.core.ChangeProperty(xp.PropMode.Replace, wid, atom, xp.Atom.STRING, 8, 5, b"cycle")
    gc = conn.generate_id()
    conn.core.CreateGC(gc, wid, xp.GC.LineWidth, [2])
    conn.core.SetDashes(gc, 0, 3, [1, 2, 3])
    conn.core.SetClipRectangles(xp.ClipOrdering.Unsorted, gc, 0, 0, 1,
                                [xp.RECTANGLE.synthetic(0, 0, 4, 4)])
    conn.core.SetSelectionOwner(wid, xp.Atom.PRIMARY, 0)
    conn.core.ConfigureWindow(wid, xp.ConfigWindow.Width, [50])
    conn.core.GetInputFocus().reply()
    conn.disconnect()


def test_connect_create_close_cycles_leak_nothing(server_factory):
    srv = leak_checked(server_factory)
    keeper = xcffib.connect(display=srv.name)
    for _ in range(20):
        cycle(srv)
    keeper.disconnect()
    # Now each cycle's end resets the server: a new generation each time.
    for _ in range(3):
        cycle(srv)
