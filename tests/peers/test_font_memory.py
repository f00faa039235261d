"""What font queries cost the server: a client that lists every font of the path with its
information and loads and queries each one (`xlsfonts -lll`) leaves the server where it
started once it has gone, however much its fonts took while they were open; and the listing
itself loses nothing (the server's orderly end reports any leak of the sanitizer build).
An open font costs about what its metrics and glyphs need (tools/bench/font_memory.py
measures it; here only a loose bound guards it)."""
import os
import subprocess

import xcffib
import xcffib.xproto  # noqa: F401 (the core protocol)

# Resident memory the server may keep after the clients: allocator caches and first use of
# code paths, not the fonts' leftovers (before, two runs left gigabytes behind).
KEPT_KB = 60 * 1024


# AddressSanitizer's shadow of the heap (x86-64): one byte for every eight the heap ever
# used, which the sanitizer keeps. It is the sanitizer's bookkeeping, not the server's memory.
SHADOW = (0x00007FFF8000, 0x10007FFF8000)


def resident_kb(srv):
    """Resident memory outside the sanitizer's shadow, once a round trip of a new client has
    been answered: whatever the server does after a client leaves (closing its fonts, giving
    their memory back) is done."""
    conn = xcffib.connect(display=srv.name)
    conn.core.GetInputFocus().reply()
    resident = 0
    mapping = None
    with open(f"/proc/{srv.process.pid}/smaps") as f:
        for line in f:
            words = line.split()
            if words[0] == "Rss:":
                if not (SHADOW[0] <= mapping[0] and mapping[1] <= SHADOW[1]):
                    resident += int(words[1])
            elif not words[0].endswith(":"):
                start, end = words[0].split("-")
                mapping = (int(start, 16), int(end, 16))
    conn.disconnect()
    return resident


def quiet_allocator(srv):
    """Under AddressSanitizer freed memory waits in a quarantine of up to 256 MB: keep it
    small, so that what is measured is the server's. The leak check at the server's end stays
    on (the block the font library itself loses for each scalable font listed with its
    information is suppressed in tools/lsan.supp, by the one frame that calls it)."""
    options = os.environ.get("ASAN_OPTIONS", "")
    srv.env["ASAN_OPTIONS"] = ":".join(o for o in (options, "quarantine_size_mb=1") if o)
    return srv


def test_every_font_queried_twice_leaves_the_server_where_it_started(server_factory):
    srv = quiet_allocator(server_factory()).start()
    started = resident_kb(srv)
    for run in range(2):
        listed = subprocess.run(["xlsfonts", "-lll"], env=srv.client_env(), capture_output=True,
                                timeout=1200)
        assert listed.returncode == 0, listed.stderr.decode(errors="replace")
        # Every font of the listing was loaded and its characters printed.
        assert listed.stdout.count(b"name:  ") > 1000
        after = resident_kb(srv)
        print(f"run {run + 1}: resident {started} kB -> {after} kB")
        assert after - started < KEPT_KB
    # The server's orderly end: the sanitizer build's leak check finds nothing. Its scan of a
    # heap that held gigabytes takes close to a minute on a loaded machine, longer than the
    # fixture waits for an end.
    srv.process.terminate()
    output, _ = srv.process.communicate(timeout=600)
    report = output.decode(errors="replace")
    assert "LeakSanitizer" not in report, report[-6000:]
    assert srv.process.returncode == 0, report[-6000:]


# Resident memory an open bitmap font of some 40 encoding rows may cost the sanitizer build:
# its metrics and glyphs take about a tenth of a megabyte. When every open font carried its
# Windows font's decoded images, such a font took some 7 MB here.
PER_FONT_KB = 1024


def test_open_fonts_cost_what_their_glyphs_need(server_factory):
    srv = quiet_allocator(server_factory()).start()
    conn = xcffib.connect(display=srv.name)
    try:
        pattern = "-adobe-*-*-*-*--*-*-75-75-*-*-iso10646-1"
        names = [n.name.to_string() for n in
                 conn.core.ListFonts(40, len(pattern), pattern).reply().names]
        assert len(names) == 40

        def open_and_query(name):
            fid = conn.generate_id()
            conn.core.OpenFontChecked(fid, len(name), name).check()
            reply = conn.core.QueryFont(fid).reply()
            # Fonts of many encoding rows: the cost grows with them.
            assert reply.max_byte1 - reply.min_byte1 > 16, name
            return fid

        # The first font sets up what every later one shares (the font folder, caches).
        open_and_query(names[0])
        before = resident_kb(srv)
        fonts = [open_and_query(name) for name in names[1:]]  # kept open
        grown = resident_kb(srv) - before
        per_font = grown / len(fonts)
        print(f"{len(fonts)} fonts: {grown} kB, {per_font:.0f} kB each")
        assert per_font < PER_FONT_KB
    finally:
        conn.disconnect()
