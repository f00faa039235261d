"""Cursors: the root's cursor shown as the Windows cursor (read back through the control
socket's cursor verb) and the cursor requests' errors."""
import pytest
import xcffib
import xcffib.xproto as xp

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
