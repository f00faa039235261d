"""The screen saver's own window (blanking not preferred): the root's weave over the whole
screen, the logo drawn on it unless "nologo" was given, and a blank cursor."""
import subprocess

import pytest
import xcffib

from test_desktop import control
from test_images import read_png
from test_window_paint import weave


def xset(srv, *args):
    done = subprocess.run(["xset", *args], env=srv.client_env(), capture_output=True, text=True,
                          timeout=20)
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize("logo", [True, False])
def test_the_saver_window_shows_the_weave_the_logo_and_no_cursor(server_factory, tmp_path,
                                                                  logo):
    srv = server_factory()
    srv.env["TESSELLAN_SCREEN"] = "320x240x24"
    srv.start(*([] if logo else ["nologo"]))
    # A client stays connected: the last one leaving would reset the server.
    keep = xcffib.connect(display=srv.name)
    # The pointer is put first: any input after the activation would end the saver.
    control(srv, "mouse", 100, 100)
    xset(srv, "s", "noblank")
    xset(srv, "s", "activate")
    keep.core.GetInputFocus().reply()
    control(srv, "save-picture", str(tmp_path / "saver.png"))
    width, height, rgb = read_png(tmp_path / "saver.png")
    cursor = control(srv, "cursor")[0]
    keep.disconnect()

    def pixel(x, y):
        r, g, b = rgb[3 * (y * width + x):3 * (y * width + x) + 3]
        return r | g << 8 | b << 16

    off_weave = [(x, y) for y in range(height) for x in range(width)
                 if pixel(x, y) != weave(x, y)]
    assert all(pixel(x, y) in (0, 0xFFFFFF) for x, y in off_weave)
    if logo:
        # The logo's strokes are at least 4 pixels wide on a logo of at least 32: solid blocks
        # that the weave never has.
        assert len(off_weave) > 100
        solid = any(len({pixel(x + i, y + j) for i in range(4) for j in range(4)}) == 1
                    for x, y in off_weave[::7] if x + 4 <= width and y + 4 <= height)
        assert solid
    else:
        assert off_weave == []
    # Over the saver the cursor is blank: every pixel shows the screen.
    assert cursor[0].startswith("hot=8,8"), cursor
    assert all(set(row) <= {"."} for row in cursor[1:]), cursor
