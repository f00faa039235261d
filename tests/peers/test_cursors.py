"""Cursors: the root's cursor shown as the Windows cursor (read back through the control
socket's cursor verb) and the cursor requests' errors."""
import pytest
import xcffib
import xcffib.xproto as xp
import xcffib.xtest

from test_desktop import control


def shown_cursor(server):
    lines = control(server, "cursor")[0]
    return lines[0], lines[1:]


def error_of(call):
    with pytest.raises(xcffib.Error) as caught:
        call()
    return caught.value


def test_the_root_cursor_is_shown_over_the_root(server):
    conn = xcffib.connect(display=server.name)
    control(server, "mouse", 300, 300)
    conn.core.GetInputFocus().reply()
    header, rows = shown_cursor(server)
    assert header.startswith("hot=") and header.endswith("size=32,32")
    assert len(rows) == 32
    # Black on white: the shape shows both colours and is transparent around them.
    pixels = "".join(rows)
    assert "B" in pixels and "W" in pixels and "." in pixels and "I" not in pixels
    conn.disconnect()


@pytest.mark.parametrize("request_name, error, value", [
    ("free", xp.CursorError, 0x12345),
    ("recolor", xp.CursorError, 0x12345),
    ("glyph", xp.FontError, 0x777),
    ("pixmap", xp.PixmapError, 0x888),
])
def test_cursor_requests_name_what_is_missing(server, request_name, error, value):
    conn = xcffib.connect(display=server.name)
    core = conn.core
    requests = {
        "free": lambda: core.FreeCursorChecked(value).check(),
        "recolor": lambda: core.RecolorCursorChecked(value, 0, 0, 0, 0, 0, 0).check(),
        "glyph": lambda: core.CreateGlyphCursorChecked(conn.generate_id(), value, 0, 0, 1,
                                                       0, 0, 0, 0, 0, 0).check(),
        "pixmap": lambda: core.CreateCursorChecked(conn.generate_id(), value, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0).check(),
    }
    err = error_of(requests[request_name])
    assert isinstance(err, error) and err.bad_value == value
    conn.disconnect()


def bitmap(conn, drawable, rows):
    """A depth-1 pixmap of the rows of '1' and '0' (rows padded to 32 bits, most significant
    bit first)."""
    pixmap = conn.generate_id()
    width, height = len(rows[0]), len(rows)
    conn.core.CreatePixmap(1, pixmap, drawable, width, height)
    gc = conn.generate_id()
    conn.core.CreateGC(gc, pixmap, 0, [])
    data = b"".join(int(row.ljust(32, "0"), 2).to_bytes(4, "big") for row in rows)
    conn.core.PutImage(xp.ImageFormat.ZPixmap, pixmap, gc, width, height, 0, 0, 0, 1,
                       len(data), data)
    conn.core.FreeGC(gc)
    return pixmap


def window_with_cursor(conn, foreground, background):
    """A mapped window at (100, 50), 200 by 150, with a 4 by 3 cursor of those colours (RGB),
    hot spot (1, 2), one source pixel outside its mask: (window, cursor, source, mask)."""
    screen = conn.get_setup().roots[0]
    window = conn.generate_id()
    conn.core.CreateWindow(screen.root_depth, window, screen.root, 100, 50, 200, 150, 0,
                           xp.WindowClass.InputOutput, screen.root_visual, 0, [])
    conn.core.MapWindow(window)
    source = bitmap(conn, screen.root, ["1100", "0110", "0001"])
    mask = bitmap(conn, screen.root, ["1110", "0111", "1000"])
    cursor = conn.generate_id()
    conn.core.CreateCursorChecked(cursor, source, mask, *foreground, *background, 1, 2).check()
    conn.core.ChangeWindowAttributes(window, xp.CW.Cursor, [cursor])
    return window, cursor, source, mask


def test_a_cursor_from_pixmaps_shows_over_its_window_and_follows_recolor(server):
    conn = xcffib.connect(display=server.name)
    screen = conn.get_setup().roots[0]
    window, cursor, source, mask = window_with_cursor(conn, (0, 0, 0), (0xFFFF, 0xFFFF, 0xFFFF))
    xtest = conn(xcffib.xtest.key)
    assert xtest.CompareCursor(window, cursor).reply().same == 1
    assert xtest.CompareCursor(screen.root, cursor).reply().same == 0
    # The window holds the cursor: freeing its id and pixmaps changes nothing shown.
    conn.core.FreeCursor(cursor)
    conn.core.FreePixmap(source)
    conn.core.FreePixmap(mask)
    conn.core.GetInputFocus().reply()
    control(server, "mouse", 150, 100)
    conn.core.GetInputFocus().reply()
    header, rows = shown_cursor(server)
    assert header == "hot=1,2 size=32,32"
    # Dark foreground: the source black, the rest of the mask white; a source pixel outside
    # the mask is not part of the cursor.
    assert [row[:5] for row in rows[:4]] == ["BBW..", ".BBW.", "W....", "....."]
    assert all(set(row) == {"."} for row in rows[3:])
    # The window goes: the pointer is over the root, whose cursor shows again.
    conn.core.UnmapWindow(window)
    conn.core.GetInputFocus().reply()
    assert shown_cursor(server)[0] != header
    conn.disconnect()


def test_recolor_and_creation_errors(server):
    conn = xcffib.connect(display=server.name)
    screen = conn.get_setup().roots[0]
    source = bitmap(conn, screen.root, ["1100", "0110", "0001"])
    big_mask = bitmap(conn, screen.root, ["11111", "11111", "11111"])
    deep = conn.generate_id()
    conn.core.CreatePixmap(screen.root_depth, deep, screen.root, 4, 3)
    for mask, hot, error in ((big_mask, (0, 0), xp.MatchError),  # sizes differ
                             (deep, (0, 0), xp.MatchError),      # mask not a bitmap
                             (0, (5, 0), xp.MatchError)):        # hot spot outside
        with pytest.raises(error):
            conn.core.CreateCursorChecked(conn.generate_id(), source, mask, 0, 0, 0, 0, 0, 0,
                                          *hot).check()
    with pytest.raises(xp.MatchError):
        conn.core.CreateCursorChecked(conn.generate_id(), deep, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0).check()
    # Without a mask every pixel of the source's size belongs to the cursor; a pointer grab
    # with it shows it at once.
    cursor = conn.generate_id()
    conn.core.CreateCursorChecked(cursor, source, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0,
                                  0).check()
    reply = conn.core.GrabPointer(False, screen.root, 0, xp.GrabMode.Async, xp.GrabMode.Async,
                                  0, cursor, 0).reply()
    assert reply.status == xp.GrabStatus.Success
    header, rows = shown_cursor(server)
    assert header == "hot=0,0 size=32,32"
    assert [row[:5] for row in rows[:3]] == ["WWBB.", "BWWB.", "BBBW."]
    conn.core.RecolorCursorChecked(cursor, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF).check()
    assert [row[:5] for row in shown_cursor(server)[1][:3]] == ["BBWW.", "WBBW.", "WWWB."]
    conn.core.UngrabPointer(0)
    conn.core.FreeCursorChecked(cursor).check()
    with pytest.raises(xp.CursorError):
        conn.core.FreeCursorChecked(cursor).check()
    conn.disconnect()


def test_a_top_level_without_a_cursor_shows_the_arrow_in_multi_window_mode(server):
    conn = xcffib.connect(display=server.name)
    xtest = conn(xcffib.xtest.key)
    screen = conn.get_setup().roots[0]
    top, child = conn.generate_id(), conn.generate_id()
    conn.core.CreateWindow(screen.root_depth, top, screen.root, 200, 150, 120, 90, 0,
                           xp.WindowClass.InputOutput, 0, xp.CW.OverrideRedirect, [1])
    conn.core.CreateWindow(screen.root_depth, child, top, 10, 10, 40, 30, 0,
                           xp.WindowClass.InputOutput, 0, 0, [])
    conn.core.MapSubwindows(top)
    conn.core.MapWindow(top)
    control(server, "mouse", 300, 300)
    conn.core.GetInputFocus().reply()
    root_cursor = shown_cursor(server)
    # The top-level has a cursor of its own although none was given; its child inherits it.
    assert xtest.CompareCursor(top, 0).reply().same == 0
    assert xtest.CompareCursor(child, 0).reply().same == 1
    control(server, "mouse", 260, 200)
    conn.core.GetInputFocus().reply()
    arrow = shown_cursor(server)
    assert arrow != root_cursor
    # Setting None again keeps the arrow.
    conn.core.ChangeWindowAttributes(top, xp.CW.Cursor, [0])
    assert xtest.CompareCursor(top, 0).reply().same == 0
    control(server, "mouse", 300, 300)
    control(server, "mouse", 260, 200)
    conn.core.GetInputFocus().reply()
    assert shown_cursor(server) == arrow
    conn.disconnect()


def test_a_palette_display_shows_a_cursor_in_its_colours(server_factory):
    srv = server_factory()
    srv.env["TESSELLAN_SCREEN"] = "1024x768x8"
    srv.start()
    conn = xcffib.connect(display=srv.name)
    try:
        window_with_cursor(conn, (0xFFFF, 0, 0), (0, 0, 0xFFFF))  # red on blue
        conn.core.GetInputFocus().reply()
        control(srv, "mouse", 150, 100)
        conn.core.GetInputFocus().reply()
        header, rows = shown_cursor(srv)
        assert header == "hot=1,2 size=32,32 colour"
        red, blue, clear = "ff0000", "0000ff", "......"
        pixels = [[row[i:i + 6] for i in range(0, 6 * 5, 6)] for row in rows[:4]]
        # The foreground where the source is, the background on the rest of the mask; the
        # source pixel outside the mask is not part of the cursor.
        assert pixels == [[red, red, blue, clear, clear],
                          [clear, red, red, blue, clear],
                          [blue, clear, clear, clear, clear],
                          [clear] * 5]
        assert all(set(row) == {"."} for row in rows[3:])
    finally:
        conn.disconnect()
