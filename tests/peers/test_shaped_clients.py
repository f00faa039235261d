"""Shaped clients in single-window mode: xlogo -shape, xeyes and oclock draw inside their
bounding shapes and leave every pixel of the screen outside them as it was."""
import subprocess

import pytest
import xcffib
import xcffib.shape
import xcffib.xproto as xp

from conftest import wait_for_client
from test_desktop import control, wait_for, windows
from test_images import read_png

MARGIN = 12


@pytest.fixture
def single(server_factory):
    return server_factory({1: 1}).start()


def top_level_of_class(conn, root, name):
    for child in conn.core.QueryTree(root).reply().children:
        reply = conn.core.GetProperty(False, child, xp.Atom.WM_CLASS, xp.Atom.STRING, 0,
                                      64).reply()
        if name.encode() in bytes(reply.value.buf()).split(b"\0"):
            return child
    return None


def picture(server, path):
    control(server, "save-picture", str(path))
    width, height, rgb = read_png(path)
    return width, rgb


@pytest.mark.parametrize("command, name", [
    (["xlogo", "-shape"], "xlogo"),
    (["xeyes"], "xeyes"),
    (["oclock"], "oclock"),
])
def test_a_shaped_client_leaves_the_screen_outside_its_shape(single, tmp_path, command, name):
    frame = wait_for(lambda: next((w for w in windows(single) if w["class"] == "XWClass"
                                   and w["visible"] == "1"), None))
    left, top = frame["client"][0], frame["client"][1]
    conn = xcffib.connect(display=single.name)
    shape = conn(xcffib.shape.key)
    root = conn.get_setup().roots[0].root
    width, before = picture(single, tmp_path / "before.png")
    client = subprocess.Popen([*command, "-geometry", "140x120+60+40"], env=single.client_env(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        window = wait_for_client(lambda: top_level_of_class(conn, root, name), client,
                                 f"{name} made no window")
        assert wait_for_client(lambda: shape.QueryExtents(window).reply().bounding_shaped,
                               client, f"{name} did not shape its window")
        origin = conn.core.TranslateCoordinates(window, root, 0, 0).reply()
        rectangles = shape.GetRectangles(window, xcffib.shape.SK.Bounding).reply().rectangles
        geometry = conn.core.GetGeometry(window).reply()

        def inside(x, y):
            # The bounding shape is relative to the window's origin (the inside of its
            # border).
            return any(r.x <= x - origin.dst_x < r.x + r.width and r.y <= y - origin.dst_y <
                       r.y + r.height for r in rectangles)

        border = geometry.border_width
        x0, y0 = origin.dst_x - border - MARGIN, origin.dst_y - border - MARGIN
        x1 = origin.dst_x + geometry.width + border + MARGIN
        y1 = origin.dst_y + geometry.height + border + MARGIN

        def changes():
            """(pixels changed outside the shape, count changed inside) on a new picture."""
            conn.core.GetInputFocus().reply()
            _, after = picture(single, tmp_path / "after.png")
            outside_changed, inside_changed = [], 0
            for y in range(max(y0, 0), y1):
                for x in range(max(x0, 0), x1):
                    at = 3 * ((top + y) * width + left + x)
                    changed = before[at:at + 3] != after[at:at + 3]
                    if inside(x, y):
                        inside_changed += changed
                    elif changed:
                        outside_changed.append((x, y))
            return outside_changed, inside_changed

        # The client's first drawing: a picture with something drawn inside the shape; then
        # one more, for what it draws after that.
        wait_for_client(lambda: changes()[1] > 0, client, f"{name} drew nothing inside its shape")
        outside_changed, _ = changes()
    finally:
        client.terminate()
        client.wait(10)
    assert client.returncode in (0, -15), client.stderr.read().decode(errors="replace")
    assert not outside_changed, outside_changed[:10]
    conn.disconnect()
