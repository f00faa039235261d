"""Font servers on the font path ("tcp/host:port"): a scripted font server (font_server.py)
serves BDF fonts written here from Debian's PCF files; Debian's clients list and open them and
the glyph pixels on the screen are those of the BDF files. The same font server misbehaves for
some names: the clients asking for those get errors, other clients go on being served, and
the display server stays up and connects again."""
import os
import subprocess
import sys
import threading
import time

import pytest
import xcffib
import xcffib.xproto as xp

sys.path.insert(0, os.path.dirname(__file__))
from conftest import wait_for_client  # noqa: E402
from font_server import FontServer, write_bdf  # noqa: E402
from pcf_reader import PcfFont  # noqa: E402
from peer_helpers import font_properties  # noqa: E402
from test_byte_orders import OrderedClient  # noqa: E402
from test_drawing import Scene  # noqa: E402
from test_fonts import open_font as raw_open_font, text_extents  # noqa: E402
from test_text import check_text, expected_text  # noqa: E402

MISC = "/usr/share/fonts/X11/misc"
SMALL = "-scripted-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1"
LARGE = "-scripted-fixed-medium-r-normal--15-140-75-75-c-90-iso8859-1"
HOSTILE = ["stall", "cut", "lie-offset", "lie-count", "lie-props", "lie-length"]
CLOSE_FONT = 21
BAD_NAME = 15


def hostile_name(kind):
    # Not an XLFD name: the Windows font element would open one of those in its place.
    return f"scripted-{kind}"


@pytest.fixture
def font_server(tmp_path):
    small, large = tmp_path / "small.bdf", tmp_path / "large.bdf"
    write_bdf(PcfFont(f"{MISC}/6x13-ISO8859-1.pcf.gz"), small, SMALL)
    write_bdf(PcfFont(f"{MISC}/9x15-ISO8859-1.pcf.gz"), large, LARGE)
    aliases = {hostile_name(k): SMALL for k in HOSTILE}
    aliases["scripted-small"] = SMALL
    aliases["scripted-slow"] = SMALL
    fs = FontServer([small, large], aliases).start()
    yield fs
    fs.stop()


@pytest.fixture
def served(server_factory, font_server):
    """A display server with the font server at the end of its path, and a connection kept
    open (the last client leaving would reset the path)."""
    srv = server_factory(items={26: 1})
    srv.env["TMPDIR"] = srv.folder
    srv.start()
    holder = xcffib.connect(display=srv.name)
    done = run(srv, "xset", "fp+", font_server.element)
    assert done.returncode == 0, done.stderr
    yield srv
    holder.disconnect()


def run(srv, *args, timeout=60):
    return subprocess.run(args, env=srv.client_env(), capture_output=True, text=True,
                          timeout=timeout)


def open_font(conn, name):
    fid = conn.generate_id()
    conn.core.OpenFontChecked(fid, len(name), name).check()
    return fid


def open_error(conn, name):
    """BAD_NAME when OpenFont of the name gets that error, None when the font opens."""
    try:
        open_font(conn, name)
    except xp.NameError:
        return BAD_NAME
    return None


def test_clients_list_and_open_the_font_servers_fonts(served, font_server):
    listed = run(served, "xlsfonts", "-fn", "*scripted-*")
    assert listed.returncode == 0, listed.stderr
    assert listed.stdout.split() == sorted(font_server.fonts)
    assert run(served, "xset", "q").stdout.count(font_server.element) == 1

    conn = xcffib.connect(display=served.name)
    bdf = font_server.fonts[LARGE]
    # ListFontsWithInfo: the font's information as the font server sent it.
    infos = conn.core.ListFontsWithInfo(10, len(LARGE), LARGE).reply()
    assert infos.name.to_string() == LARGE
    assert (infos.font_ascent, infos.font_descent) == (bdf.font_ascent, bdf.font_descent)
    assert (infos.min_char_or_byte2, infos.max_char_or_byte2) == (bdf.first_col, bdf.last_col)
    # QueryFont: per character, the metrics of the BDF file.
    fid = open_font(conn, LARGE)
    font = conn.core.QueryFont(fid).reply()
    props = font_properties(conn, font)
    assert props["PIXEL_SIZE"] == 15
    assert conn.core.GetAtomName(props["FAMILY_NAME"]).reply().name.to_string() == "Fixed"
    codes = range(bdf.first_col, bdf.last_col + 1)
    if font.char_infos:
        got = [(c.left_side_bearing, c.right_side_bearing, c.character_width, c.ascent,
                c.descent) for c in font.char_infos]
        want = [bdf.glyphs[c].metrics[:5] if c in bdf.glyphs else (0,) * 5 for c in codes]
        assert got == want
    else:
        metrics = {bdf.glyphs[c].metrics for c in codes if c in bdf.glyphs}
        assert len(metrics) == 1
    conn.disconnect()


def test_xfd_and_xterm_run_with_a_font_servers_font(served):
    for args in (["xfd", "-fn", LARGE], ["xterm", "-fn", SMALL, "-e", "sleep", "30"]):
        client = subprocess.Popen(args, env=served.client_env(), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        try:
            # The font is opened before the window is made: a client whose font failed
            # ends instead.
            wait_for_client(
                lambda: args[0] in run(served, "xwininfo", "-root", "-tree").stdout.lower(),
                client, f"{args[0]} did not show its window")
            assert client.poll() is None, client.communicate()[1]
        finally:
            client.kill()
            client.wait()


@pytest.mark.parametrize("image", [False, True])
def test_text_draws_the_bdf_glyphs(served, font_server, image):
    scene = Scene(served, width=120, height=30, background=0x000080)
    bdf = font_server.fonts[LARGE]
    check_text(scene, bdf, open_font(scene.conn, LARGE), "Wg|j\x01y\xe9", 5, 20, image)
    scene.close()


def test_a_misbehaving_font_server_gives_errors_and_is_connected_again(served, font_server):
    conn = xcffib.connect(display=served.name)
    for kind in HOSTILE:
        before = font_server.connections
        result = {}
        opener = threading.Thread(
            target=lambda: result.setdefault("error", open_error(conn, hostile_name(kind))))
        started = time.monotonic()
        opener.start()
        # While that client waits for the font server, others are served.
        other = xcffib.connect(display=served.name)
        while opener.is_alive() and time.monotonic() - started < 1:
            assert other.core.InternAtom(False, 7, "PRIMARY").reply().atom == 1
            time.sleep(0.05)
        other.disconnect()
        opener.join(30)
        assert not opener.is_alive(), kind
        assert result["error"] == BAD_NAME, kind
        # The display server closed the connection and makes a new one for the next request
        # (a listing: a font opened before would come from the server's cache).
        names = conn.core.ListFonts(10, 17, "*scripted-fixed-*").reply().names
        assert sorted(n.name.to_string() for n in names) == sorted([SMALL, LARGE]), kind
        assert font_server.connections == before + 1, kind
    assert served.process.poll() is None
    assert run(served, "xlsfonts", "-fn", "-scripted-*").returncode == 0
    conn.disconnect()


def test_a_font_server_that_went_away(served, font_server):
    conn = xcffib.connect(display=served.name)
    fid = open_font(conn, "scripted-small")
    conn.core.CloseFont(fid)  # and out of the server's cache
    font_server.stop()
    assert open_error(conn, "scripted-small") == BAD_NAME
    # The path still lists the directories' fonts.
    assert run(served, "xlsfonts", "-fn", "fixed").stdout.split() == ["fixed"]
    conn.disconnect()


def test_catalogues_named_in_the_element_are_set(server_factory, font_server):
    srv = server_factory().start()
    holder = xcffib.connect(display=srv.name)
    assert run(srv, "xset", "fp+", font_server.element + "/all+misc").returncode == 0
    assert run(srv, "xlsfonts", "-fn", SMALL).stdout.split() == [SMALL]
    assert font_server.catalogues == [["all", "misc"]]
    holder.disconnect()


def test_a_font_arriving_for_a_client_that_left_is_closed(served, font_server):
    conn = xcffib.connect(display=served.name)
    fid = conn.generate_id()
    conn.core.OpenFont(fid, len("scripted-slow"), "scripted-slow")
    conn.flush()
    time.sleep(0.3)
    conn.disconnect()
    deadline = time.monotonic() + 10
    while CLOSE_FONT not in font_server.requests and time.monotonic() < deadline:
        time.sleep(0.1)
    assert CLOSE_FONT in font_server.requests
    other = xcffib.connect(display=served.name)
    assert open_error(other, "scripted-small") is None
    other.disconnect()


def test_missing_glyphs_take_the_default_character(served, font_server):
    """The font has no glyphs for 127-159: text and extents use the default character's glyph
    and metrics in their place."""
    bdf = font_server.fonts[LARGE]
    missing = [c for c in range(bdf.first_col, bdf.last_col + 1) if c not in bdf.glyphs]
    assert missing and bdf.default_char in bdf.glyphs
    text = "A" + chr(missing[0]) + "b" + chr(missing[-1])
    scene = Scene(served, width=60, height=24, background=0x000080)
    fid = open_font(scene.conn, LARGE)
    glyphs = [bdf.glyph(ord(c)) for c in text]
    raw = OrderedClient(served.display, "<")
    extents = text_extents(raw, raw_open_font(raw, LARGE.encode()), [ord(c) for c in text])
    raw.close()
    # Overall ascent, descent and width.
    assert extents[3:6] == (max(g.ascent for g in glyphs), max(g.descent for g in glyphs),
                            sum(g.width for g in glyphs))
    scene.conn.core.ChangeGC(scene.gc, xp.GC.Foreground | xp.GC.Font, [0xFFFF00, fid])
    item = bytes([len(text), 0]) + text.encode("latin-1")
    x, y = 3, 16
    scene.conn.core.PolyText8(scene.window, scene.gc, x, y, len(item), item)
    rows = scene.pixels()
    want = expected_text(bdf, text, x, y, scene.width, scene.height, 0xFFFF00, 0x000080, False)
    assert rows == want
    scene.close()


def cursor_changes(srv):
    done = subprocess.run([os.path.join(os.path.dirname(__file__), "..", "..", "tools",
                                        "tessellan-control"),
                           "-s", os.path.join(srv.folder, "control.sock"), "cursor-changes"],
                          capture_output=True, text=True, timeout=10)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


def test_a_font_servers_font_is_converted_under_the_wait_cursor(served):
    conn = xcffib.connect(display=served.name)
    try:
        open_font(conn, "fixed")
        conn.core.GetInputFocus().reply()
        cursor_changes(served)
        open_font(conn, LARGE)
        conn.core.GetInputFocus().reply()
        shown = cursor_changes(served)
        # The hourglass while the font is converted, then the cursor shown before.
        assert shown.count("wait") == 1 and shown[-1] != "wait", shown
        # A font of a directory is converted without it.
        open_font(conn, "9x15")
        conn.core.GetInputFocus().reply()
        assert "wait" not in cursor_changes(served)
    finally:
        conn.disconnect()
