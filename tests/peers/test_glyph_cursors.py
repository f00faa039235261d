"""Cursors made from the glyphs of the "cursor" font (xfonts-base): the cursor shown (read
back through the control socket) has the pixels and hot spot of the glyphs in the font file,
and the request's errors name the missing font or glyph."""
import os
import subprocess
import time

import pytest
import xcffib
import xcffib.xproto as xp

from conftest import CLIENT_DEADLINE
from pcf_reader import PcfFont
from peer_helpers import wait_for
from test_desktop import control

CURSOR_FONT = "/usr/share/fonts/X11/misc/cursor.pcf.gz"
XC_XTERM = 152  # its mask is the next glyph
XC_LEFT_PTR = 68
XC_X_CURSOR = 0


def ink(glyph):
    """The set of (x, y) ink pixels of a glyph relative to its origin."""
    return {(glyph.lb + x, y - glyph.ascent)
            for y, row in enumerate(glyph.rows) for x, c in enumerate(row) if c == "#"}


def cursor_box(glyph):
    """Width, height and hot spot of a cursor made from the glyph, from its bearings."""
    width, height = glyph.rb - glyph.lb, glyph.ascent + glyph.descent
    if glyph.lb > 0:
        width, xhot = width + glyph.lb, 0
    else:
        xhot = -glyph.lb
        if glyph.rb < 0:
            width -= glyph.rb
    if glyph.ascent < 0:
        height, yhot = height - glyph.ascent, 0
    else:
        yhot = glyph.ascent
        if glyph.descent < 0:
            height -= glyph.descent
    return width, height, xhot, yhot


def expected_rows(source, mask, size=32):
    """The letters the control socket shows for a black-on-white cursor: the box and hot spot
    are the mask glyph's (the source's without a mask, whose mask then covers the box)."""
    width, height, xhot, yhot = cursor_box(mask or source)
    source_ink = ink(source)
    mask_ink = ink(mask) if mask else None
    rows = []
    for y in range(size):
        row = ""
        for x in range(size):
            at = (x - xhot, y - yhot)
            inside = x < width and y < height
            covered = inside and (mask_ink is None or at in mask_ink)
            if not covered:
                row += "."
            else:
                row += "B" if at in source_ink else "W"
        rows.append(row)
    return (xhot, yhot), rows


def shown_over_window(server, conn, cursor):
    screen = conn.get_setup().roots[0]
    window = conn.generate_id()
    conn.core.CreateWindow(screen.root_depth, window, screen.root, 100, 50, 200, 150, 0,
                           xp.WindowClass.InputOutput, screen.root_visual, xp.CW.Cursor,
                           [cursor])
    conn.core.MapWindow(window)
    conn.core.GetInputFocus().reply()
    control(server, "mouse", 150, 100)
    conn.core.GetInputFocus().reply()
    lines = control(server, "cursor")[0]
    conn.core.DestroyWindow(window)
    conn.core.GetInputFocus().reply()
    return lines[0], lines[1:]


def open_cursor_font(conn):
    font = conn.generate_id()
    conn.core.OpenFontChecked(font, len("cursor"), "cursor").check()
    return font


@pytest.mark.parametrize("source_char, with_mask", [
    (XC_XTERM, True),
    (XC_LEFT_PTR, True),
    (XC_XTERM, False),
])
def test_glyph_cursor_shows_the_font_files_glyphs(server, source_char, with_mask):
    pcf = PcfFont(CURSOR_FONT)
    source = pcf.glyph(source_char)
    mask = pcf.glyph(source_char + 1) if with_mask else None
    conn = xcffib.connect(display=server.name)
    font = open_cursor_font(conn)
    cursor = conn.generate_id()
    conn.core.CreateGlyphCursorChecked(cursor, font, font if with_mask else 0, source_char,
                                       source_char + 1, 0, 0, 0, 0xFFFF, 0xFFFF,
                                       0xFFFF).check()
    # The cursor keeps its glyphs after the client lets its font go.
    conn.core.CloseFont(font)
    header, rows = shown_over_window(server, conn, cursor)
    (xhot, yhot), expected = expected_rows(source, mask)
    assert header == f"hot={xhot},{yhot} size=32,32"
    assert rows == expected
    conn.disconnect()


def test_cursors_of_the_same_glyphs_share_and_outlive_each_other(server):
    pcf = PcfFont(CURSOR_FONT)
    conn = xcffib.connect(display=server.name)
    font = open_cursor_font(conn)
    first, second = conn.generate_id(), conn.generate_id()
    for cursor, colour in ((first, 0), (second, 0x00FF)):
        conn.core.CreateGlyphCursorChecked(cursor, font, font, XC_XTERM, XC_XTERM + 1,
                                           colour, colour, colour, 0xFFFF, 0xFFFF,
                                           0xFFFF).check()
    conn.core.FreeCursor(first)
    conn.core.CloseFont(font)
    header, rows = shown_over_window(server, conn, second)
    (xhot, yhot), expected = expected_rows(pcf.glyph(XC_XTERM), pcf.glyph(XC_XTERM + 1))
    assert (header, rows) == (f"hot={xhot},{yhot} size=32,32", expected)
    # Made again after both the font id and the first cursor went: the same image.
    font = open_cursor_font(conn)
    third = conn.generate_id()
    conn.core.CreateGlyphCursorChecked(third, font, font, XC_XTERM, XC_XTERM + 1, 0, 0, 0,
                                       0xFFFF, 0xFFFF, 0xFFFF).check()
    conn.core.FreeCursor(second)
    assert shown_over_window(server, conn, third) == (header, rows)
    conn.disconnect()


def test_the_root_cursor_is_glyph_0_of_the_cursor_font(server_factory):
    # The root shows in the single-window frame (on the multi-window desktop the arrow of
    # Windows shows around the X windows instead).
    server = server_factory({1: 1}).start()
    pcf = PcfFont(CURSOR_FONT)
    conn = xcffib.connect(display=server.name)
    control(server, "mouse", 600, 500)
    conn.core.GetInputFocus().reply()
    (xhot, yhot), expected = expected_rows(pcf.glyph(XC_X_CURSOR), pcf.glyph(XC_X_CURSOR + 1))
    wanted = (f"hot={xhot},{yhot} size=32,32", expected)
    shown = []
    assert wait_for(lambda: shown.append(control(server, "cursor")[0]) or
                    (shown[-1][0], shown[-1][1:]) == wanted, CLIENT_DEADLINE), shown[-1][:1]
    conn.disconnect()


def test_glyph_cursor_errors_name_the_missing_font_or_glyph(server):
    pcf = PcfFont(CURSOR_FONT)
    beyond = pcf.last_col + 1
    conn = xcffib.connect(display=server.name)
    font = open_cursor_font(conn)
    cases = [
        ((0x777, 0, XC_XTERM, 0), xp.FontError, 0x777),            # unknown source font
        ((font, 0x778, XC_XTERM, XC_XTERM + 1), xp.FontError, 0x778),  # unknown mask font
        ((font, font, beyond, XC_XTERM + 1), xp.ValueError, beyond),   # source glyph missing
        ((font, font, XC_XTERM, 0x1234), xp.ValueError, 0x1234),      # mask glyph missing
        ((font, 0, 0x4142, 0), xp.ValueError, 0x4142),                # a row the font lacks
    ]
    for (source_font, mask_font, source_char, mask_char), error, value in cases:
        with pytest.raises(error) as caught:
            conn.core.CreateGlyphCursorChecked(conn.generate_id(), source_font, mask_font,
                                               source_char, mask_char, 0, 0, 0, 0, 0,
                                               0).check()
        assert caught.value.bad_value == value
    conn.core.GetInputFocus().reply()
    conn.disconnect()


def test_xterm_starts_and_draws_its_window(server):
    from test_arcs import dark, wait_for_top_level, watch_top_levels
    watcher = watch_top_levels(server)
    proc = subprocess.Popen(["xterm", "-geometry", "40x5+10+10", "-fg", "black", "-bg", "white",
                             "-e", "sh", "-c", "echo ready; sleep 60"],
                            env=server.client_env(), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        window = wait_for_top_level(watcher, proc)
        # Its first drawing: the shell's "ready" in black on the white terminal.
        geometry = watcher.core.GetGeometry(window).reply()
        deadline = time.monotonic() + CLIENT_DEADLINE
        ink = 0
        while ink < 20 and time.monotonic() < deadline:
            assert proc.poll() is None, proc.stderr.read().decode(errors="replace")
            try:
                image = watcher.core.GetImage(xp.ImageFormat.ZPixmap, window, 0, 0,
                                              geometry.width, geometry.height,
                                              0xFFFFFFFF).reply()
            except xp.MatchError:  # not viewable for a moment
                image = None
            if image is not None:
                # 32 bits a pixel, least significant byte first.
                data = bytes(image.data.buf())
                ink = sum(dark(int.from_bytes(data[i:i + 3], "little"))
                          for i in range(0, len(data), 4))
            time.sleep(0.1)
        assert ink >= 20, "xterm drew nothing in its window"
        assert proc.poll() is None, proc.stderr.read().decode(errors="replace")
    finally:
        watcher.disconnect()
        proc.terminate()
        _, err = proc.communicate(timeout=10)
    # xterm reports protocol errors on its standard error before it exits.
    assert b"X Error" not in err and b"BadFont" not in err and b"BadValue" not in err
