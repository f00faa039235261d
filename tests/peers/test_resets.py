"""Per-process counts over a long life: a thousand server resets in a row, and one client
opening and closing thousands of fonts. Afterwards the server still serves, and its open files
and resident memory are where they were after the first few resets.

No client stays connected in the reset test: every connection's close ends a generation."""
import os
import socket
import struct
import time

import xcffib
import xcffib.xproto as xp

from peer_helpers import receive

RESETS = 1000
FONT_OPENS = 2000
# Resident memory may grow this much over the whole run: allocator caches and the first use
# of code paths, not a generation's or a font's leftovers (1000 resets of a 4 kB leak alone
# would pass 4 MB, as the system menus of every generation did).
RSS_GROWTH_KB = 2560


def quiet_allocator(srv):
    """Under AddressSanitizer, freed memory waits in a quarantine of up to 256 MB before it is
    used again, which would hide a leak behind the quarantine's own growth: keep it small."""
    options = os.environ.get("ASAN_OPTIONS", "")
    srv.env["ASAN_OPTIONS"] = ":".join(o for o in (options, "quarantine_size_mb=1") if o)
    return srv


def open_files_and_memory(srv):
    """(open files, resident kB) of the server, read while one connection of ours is up and
    answered: the resets of the connections before it have run, and our own socket is counted
    every time."""
    conn = xcffib.connect(display=srv.name)
    conn.core.GetInputFocus().reply()
    pid = srv.process.pid
    files = len(os.listdir(f"/proc/{pid}/fd"))
    with open(f"/proc/{pid}/status") as f:
        resident = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    conn.disconnect()
    return files, resident


def font_names(conn, pattern, limit):
    reply = conn.core.ListFonts(limit, len(pattern), pattern).reply()
    return [name.name.to_string().encode("latin-1") for name in reply.names]


def fonts_and_window(srv, names):
    """A client that opens fonts, shows a window, draws text with them and leaves."""
    conn = xcffib.connect(display=srv.name)
    screen = conn.get_setup().roots[0]
    wid = conn.generate_id()
    conn.core.CreateWindow(screen.root_depth, wid, screen.root, 10, 10, 120, 60, 0,
                           xp.WindowClass.InputOutput, screen.root_visual, xp.CW.BackPixel,
                           [screen.white_pixel])
    conn.core.MapWindow(wid)
    for name in names:
        fid = conn.generate_id()
        conn.core.OpenFontChecked(fid, len(name), name).check()
        gc = conn.generate_id()
        conn.core.CreateGC(gc, wid, xp.GC.Foreground | xp.GC.Font, [screen.black_pixel, fid])
        conn.core.ImageText8(len(b"reset"), wid, gc, 5, 30, b"reset")
        conn.core.FreeGC(gc)
        conn.core.CloseFont(fid)
    conn.core.GetInputFocus().reply()
    conn.disconnect()


def assert_serves(srv):
    conn = xcffib.connect(display=srv.name)
    fid = conn.generate_id()
    conn.core.OpenFontChecked(fid, len(b"fixed"), b"fixed").check()
    assert conn.core.QueryFont(fid).reply().max_bounds.character_width > 0
    conn.core.CloseFont(fid)
    conn.disconnect()


def test_a_thousand_resets_in_a_row(server_factory):
    srv = quiet_allocator(server_factory()).start()
    probe = xcffib.connect(display=srv.name)
    names = font_names(probe, b"-misc-fixed-*-iso8859-1", 40)
    probe.disconnect()
    assert len(names) >= 10
    started = time.monotonic()
    before = None
    for i in range(RESETS):
        if i % 10 == 9:
            fonts_and_window(srv, [names[(i // 10 + k) % len(names)] for k in range(3)])
        else:
            xcffib.connect(display=srv.name).disconnect()
        if i == 49:
            # Measured once the first generations have warmed the caches.
            before = open_files_and_memory(srv)
    after = open_files_and_memory(srv)
    elapsed = time.monotonic() - started
    print(f"{RESETS} resets in {elapsed:.1f} s; open files {before[0]} -> {after[0]}; "
          f"resident {before[1]} kB -> {after[1]} kB")
    assert srv.process.poll() is None, srv.log()
    assert_serves(srv)
    assert after[0] == before[0]
    assert after[1] - before[1] < RSS_GROWTH_KB


def test_one_client_opens_and_closes_thousands_of_fonts(server_factory, tmp_path):
    srv = quiet_allocator(server_factory(items={43: str(tmp_path)})).start()
    conn = xcffib.connect(display=srv.name)
    # One-byte fonts of the font path, some opened once, some again and again; the connection
    # stays open throughout, so no reset gives anything back on the way.
    names = [name for name in font_names(conn, b"-*-*-*-*-*-*-*-*-*-*-*-*-iso8859-1", 400)
             if b"-0-0-" not in name]
    names += [b"fixed", b"9x15", b"-adobe-helvetica-medium-r-normal--17-*-*-*-*-*-iso8859-1"]
    assert len(names) > 100
    started = time.monotonic()
    before = None
    for i in range(FONT_OPENS):
        name = names[i % len(names)] if i % 3 else names[(i * 7) % 13]
        fid = conn.generate_id()
        conn.core.OpenFontChecked(fid, len(name), name).check()
        if i % 2:
            conn.core.QueryFont(fid).reply()
        conn.core.CloseFont(fid)
        if i == len(names):
            conn.core.GetInputFocus().reply()
            before = open_files_and_memory(srv)
    conn.core.GetInputFocus().reply()
    after = open_files_and_memory(srv)
    elapsed = time.monotonic() - started
    print(f"{FONT_OPENS} font opens in {elapsed:.1f} s; open files {before[0]} -> {after[0]}; "
          f"resident {before[1]} kB -> {after[1]} kB")
    # The closed fonts' files are gone: what is left are the generation's default text and
    # cursor fonts.
    left = [name for folder in tmp_path.iterdir() for name in os.listdir(folder)]
    assert len(left) <= 2, left
    conn.disconnect()
    assert srv.process.poll() is None, srv.log()
    assert_serves(srv)
    assert after[0] == before[0]
    assert after[1] - before[1] < RSS_GROWTH_KB


def raw_connection(srv):
    return socket.create_connection(("127.0.0.1", 6000 + srv.display), timeout=30)


def setup_prefix(order, auth_name=b""):
    """A connection set-up request: the 12-byte prefix and the padded authorization name."""
    fmt = "<" if order == b"l" else ">"
    prefix = order + b"\0" + struct.pack(fmt + "HHHHxx", 11, 0, len(auth_name), 0)
    return prefix + auth_name + b"\0" * (-len(auth_name) % 4)


def setup_answer(sock, order):
    """The status byte of the set-up answer, after reading the whole answer; None when the
    server closed the connection without one."""
    head = receive(sock, 8)
    if len(head) < 8:
        return None
    units = struct.unpack(("<" if order == b"l" else ">") + "H", head[6:8])[0]
    assert len(receive(sock, units * 4)) == units * 4
    return head[0]


# What the connecting client has sent when the last client leaves: nothing; half of its
# prefix (buffered by the server); or, in the other byte order, the whole prefix announcing an
# authorization name it has not sent yet (the prefix read, the rest awaited).
SENT_BEFORE_THE_RESET = [
    (b"l", b"", 0),
    (b"l", b"", 6),
    (b"B", b"XY", 12),
]


def test_a_client_connecting_during_a_reset_is_answered_by_the_next_generation(server_factory):
    srv = server_factory().start()
    for trial in range(20):
        order, auth_name, early = SENT_BEFORE_THE_RESET[trial % len(SENT_BEFORE_THE_RESET)]
        # The last client: its PutImage announces 4000 bytes, none of which ever come.
        last = raw_connection(srv)
        last.sendall(setup_prefix(b"l"))
        assert setup_answer(last, b"l") == 1
        last.sendall(struct.pack("<BBH", 72, 2, 1000) + b"\0" * 20)  # PutImage, ZPixmap
        # A client that keeps the server from resetting until the newcomer is taken in: its
        # second round trip is answered in a pass after the one that saw the newcomer, and
        # the server accepts at the start of the pass after seeing a connection.
        keeper = xcffib.connect(display=srv.name)
        newcomer = raw_connection(srv)
        request = setup_prefix(order, auth_name)
        newcomer.sendall(request[:early])
        keeper.core.GetInputFocus().reply()
        keeper.core.GetInputFocus().reply()
        keeper.disconnect()
        last.close()
        newcomer.sendall(request[early:])
        assert setup_answer(newcomer, order) == 1, f"trial {trial}: closed without an answer"
        newcomer.close()
    assert srv.process.poll() is None, srv.log()
    assert_serves(srv)
