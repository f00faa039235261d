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


# (font path set first, or None for the default; listings as (request, max names, pattern))
FONT_CASES = [
    # An element the library cannot start: a catalogue whose folder does not exist.
    ([b"catalogue:/nonexistent/fontpath.d", b"/usr/share/fonts/X11/misc/"], []),
    ([b"catalogue:/nonexistent/fontpath.d"], []),
    # Listings that stop before their names run out, through aliases and plain names.
    (None, [("ListFonts", 1, b"*"), ("ListFontsWithInfo", 1, b"*"),
            ("ListFonts", 2, b"fixed"), ("ListFontsWithInfo", 1, b"fixed"),
            ("ListFonts", 3, b"-misc-fixed-*"), ("ListFontsWithInfo", 3, b"-misc-fixed-*"),
            ("ListFontsWithInfo", 2, b"variable"), ("ListFonts", 0, b"*")]),
    ([b"/usr/share/fonts/X11/misc/", b"/usr/share/fonts/X11/75dpi/"],
     [("ListFonts", 5, b"*-iso8859-1"), ("ListFontsWithInfo", 5, b"*-iso8859-1"),
      ("ListFontsWithInfo", 1, b"*helvetica*")]),
    # Every scalable (Type1) font listed with its information, to the end of the list.
    ([b"/usr/share/fonts/X11/misc/", b"/usr/share/fonts/X11/Type1/"],
     [("ListFontsWithInfo", 1000, b"*-0-0-0-0-*")]),
]


def test_font_paths_and_listings_that_stop_early_leak_nothing(server_factory):
    srv = leak_checked(server_factory)
    conn = xcffib.connect(display=srv.name)
    for path, listings in FONT_CASES:
        if path is not None:
            try:
                conn.core.SetFontPathChecked(
                    len(path), [xp.STR.synthetic(len(p), p) for p in path]).check()
            except xcffib.xproto.ValueError:
                pass  # an element that cannot be used refuses the whole path
        for request, most, pattern in listings:
            if request == "ListFonts":
                conn.core.ListFonts(most, len(pattern), pattern).reply()
            else:
                # Every reply of the series, up to the last one (with an empty name).
                cookie = conn.core.ListFontsWithInfo(most, len(pattern), pattern)
                cookie.reply()
        conn.core.GetInputFocus().reply()
    conn.core.SetFontPathChecked(0, []).check()
    conn.disconnect()


def test_screen_saver_window_left_on_leaks_nothing(server_factory):
    """A saver window (with its blank cursor, under the pointer) still on when the last client
    leaves goes with the generation, as it does when the server ends with it on; the next
    generation starts from the default settings."""
    srv = leak_checked(server_factory)
    defaults = None
    for _ in range(2):
        conn = xcffib.connect(display=srv.name)
        settings = conn.core.GetScreenSaver().reply()
        current = (settings.timeout, settings.interval, settings.prefer_blanking,
                   settings.allow_exposures)
        assert defaults is None or current == defaults
        defaults = current
        root = conn.get_setup().roots[0].root
        conn.core.SetScreenSaver(0, 0, xp.Blanking.NotPreferred, xp.Exposures.Allowed)
        conn.core.ForceScreenSaver(xp.ScreenSaver.Active)
        conn.core.WarpPointer(0, root, 0, 0, 0, 0, 5, 5)
        conn.core.GetInputFocus().reply()
        conn.disconnect()


def test_keyboard_by_keymap_name_alone_leaks_nothing(server_factory):
    """GetKbdByName naming only a keymap: the keymap source is written from that one name."""
    import socket
    import struct
    srv = leak_checked(server_factory, "+kb")
    conn = xcffib.connect(display=srv.name)
    xkb = conn.core.QueryExtension(len(b"XKEYBOARD"), b"XKEYBOARD").reply()
    assert xkb.present
    # Raw requests: UseExtension 1.0, then GetKbdByName (need and want every part, load) with
    # the keymap name "pc+us" and the five other names empty.
    with socket.create_connection(("127.0.0.1", 6000 + srv.display), timeout=60) as s:
        s.sendall(b"l\0" + struct.pack("<HHHHxx", 11, 0, 0, 0))
        head = s.recv(8, socket.MSG_WAITALL)
        s.recv(struct.unpack("<H", head[6:8])[0] * 4, socket.MSG_WAITALL)
        s.sendall(struct.pack("<BBHHH", xkb.major_opcode, 0, 2, 1, 0))
        assert s.recv(32, socket.MSG_WAITALL)[0] == 1
        names = bytes([5]) + b"pc+us" + bytes(5)
        names += bytes(-len(names) % 4)
        body = struct.pack("<HHHBB", 0x100, 0xFF, 0xFF, 1, 0) + names
        s.sendall(struct.pack("<BBH", xkb.major_opcode, 23, (4 + len(body)) // 4) + body)
        reply = s.recv(32, socket.MSG_WAITALL)
        assert reply[0] == 1
        s.recv(struct.unpack("<I", reply[4:8])[0] * 4, socket.MSG_WAITALL)
    conn.disconnect()
