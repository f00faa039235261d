"""The virtual desktop as Windows paints it, read through the control socket's picture: frames
with their captions in the caption colours of their activation, the desktop's colour wherever no
window covers it, the same picture after a close, a move, a minimise and a restore as at a fresh
start, the single-window frame's caption and scroll bars, bordered top-levels painted to their
last column, a press that moves the pointer first, and a window brought back from its small caption
restored or maximised that takes its activation on the X side."""
import base64
import subprocess
import time

import pytest
import xcffib
import xcffib.xproto as xp

from conftest import CLIENT_DEADLINE
from peer_helpers import decode_png
from test_desktop import control, find_titled, wait_for, windows

# The classic scheme's system colours (GetSysColor) and the desktop colour the tests set.
ACTIVE_CAPTION = (10, 36, 106)
INACTIVE_CAPTION = (128, 128, 128)
CAPTION_TEXT = (255, 255, 255)
INACTIVE_CAPTION_TEXT = (212, 208, 200)
BUTTON_FACE = (212, 208, 200)
DESKTOP = (0x20, 0x60, 0x40)
# The frame of an overlapped window: a sizing border of 4, a caption bar of 18 and its line.
FRAME, CAPTION = 4, 18
SC_MAXIMIZE = 0xF030


class Picture:
    def __init__(self, server):
        lines = control(server, "picture")[0]
        self.width, self.height, self.rows = decode_png(base64.b64decode("".join(lines)))

    def pixel(self, x, y):
        row = self.rows[y]
        return tuple(row[3 * x:3 * x + 3])

    def count(self, colour, left, top, right, bottom):
        return sum(self.pixel(x, y) == colour for y in range(max(top, 0), bottom)
                   for x in range(max(left, 0), right))

    def differences(self, other, excluded=()):
        """The pixels that differ, outside the excluded rectangles (left, top, right, bottom)."""
        different = []
        for y in range(self.height):
            if self.rows[y] == other.rows[y]:
                continue
            for x in range(self.width):
                if self.pixel(x, y) != other.pixel(x, y) and not any(
                        l <= x < r and t <= y < b for l, t, r, b in excluded):
                    different.append((x, y))
        return different


@pytest.fixture
def desktop_server(server_factory):
    def make(items=None):
        server = server_factory(items)
        server.env["TESSELLAN_DESKTOP_COLOR"] = "%02x%02x%02x" % DESKTOP
        return server.start()
    return make


class Programs:
    """X programs started against a server, ended at the end of the test."""

    def __init__(self):
        self.running = []

    def start(self, server, *args):
        process = subprocess.Popen(list(args), env=server.client_env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.running.append(process)
        return process

    def end(self):
        for process in self.running:
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=10)


@pytest.fixture
def programs():
    made = Programs()
    yield made
    made.end()


def shown(server, *titles):
    """The listed windows of the titles, once each shows (a loaded machine may take long)."""
    def entry(title):
        return next((w for w in windows(server) if w["title"] == title
                     and w["visible"] == "1" and w["state"] == "normal"), None)
    entries = [wait_for(lambda: entry(title), CLIENT_DEADLINE) for title in titles]
    assert all(entries), windows(server)
    return entries


def settled(server, check=lambda picture: True, timeout=10.0):
    """A picture once two in a row are equal and the check accepts it."""
    deadline = time.monotonic() + timeout
    last = Picture(server)
    while time.monotonic() < deadline:
        time.sleep(0.2)
        picture = Picture(server)
        if picture.rows == last.rows and check(picture):
            return picture
        last = picture
    return last


def client_box(entry):
    x, y, w, h = entry["client"]
    return (x, y, x + w, y + h)


def caption_box(entry):
    x, y, w, _ = entry["rect"]
    return (x + FRAME, y + FRAME, x + w - FRAME, y + FRAME + CAPTION)


def test_programs_show_frames_with_titles_and_the_active_caption(desktop_server, programs):
    server = desktop_server()
    programs.start(server, "xclock", "-geometry", "150x150+700+60")
    shown(server, "xclock")
    programs.start(server, "xcalc", "-geometry", "+700+400")
    shown(server, "Calculator")
    programs.start(server, "xterm", "-geometry", "80x24+50+60", "-title", "xterm")
    entries = shown(server, "xclock", "Calculator", "xterm")
    active = [e for e in windows(server) if e["active"] == "1"]
    assert [e["title"] for e in active] == ["xterm"]
    picture = settled(server)
    for entry in entries:
        left, top, right, bottom = caption_box(entry)
        is_active = entry["title"] == "xterm"
        background = ACTIVE_CAPTION if is_active else INACTIVE_CAPTION
        text = CAPTION_TEXT if is_active else INACTIVE_CAPTION_TEXT
        assert picture.count(background, left, top, right, bottom) > (right - left) * 8, entry
        # The title's letters, in the caption text colour, after the system-menu icon.
        assert picture.count(text, left + 20, top, left + 120, bottom) > 20, entry
        # The close box at the right end of the caption.
        assert picture.count(BUTTON_FACE, right - 18, top + 2, right - 2, top + 16) > 60, entry
    # The desktop shows between the windows and nowhere else (the bottom row holds the
    # minimised main window's caption).
    assert picture.pixel(10, 990) == DESKTOP
    assert picture.pixel(600, 40) == DESKTOP
    for entry in entries:
        x, y, w, h = entry["rect"]
        assert picture.count(DESKTOP, x, y, x + w, y + h) == 0, entry


def test_close_and_move_give_the_picture_of_a_fresh_start(desktop_server, programs):
    clock_geometry = ["-geometry", "150x150+600+60"]
    first = desktop_server()
    programs.start(first, "xclock", *clock_geometry)
    shown(first, "xclock")
    programs.start(first, "xterm", "-geometry", "40x10+50+60", "-title", "xterm")
    programs.start(first, "xcalc", "-geometry", "+60+300")
    xterm, xcalc = shown(first, "xterm", "Calculator")
    settled(first)
    control(first, "close", xterm["hwnd"])
    wait_for(lambda: not [e for e in windows(first) if e["title"] == "xterm"])
    # Drag the calculator up over the place the terminal left.
    control(first, "move", xcalc["hwnd"], 300, 30)
    moved = wait_for(lambda: next((e for e in windows(first) if e["title"] == "Calculator"
                                   and e["client"][:2] == (300 + FRAME, 30 + FRAME + CAPTION + 1)),
                                  None))
    assert moved, windows(first)

    second = desktop_server()
    programs.start(second, "xclock", *clock_geometry)
    shown(second, "xclock")
    programs.start(second, "xcalc", "-geometry", "+%d+%d" % moved["client"][:2])
    fresh = shown(second, "Calculator")[0]
    assert fresh["client"] == moved["client"]
    clock = client_box(shown(second, "xclock")[0])
    want = settled(second)
    got = settled(first, lambda picture: not picture.differences(want, [clock]))
    assert got.differences(want, [clock]) == []


def test_minimise_and_restore_give_the_same_picture(desktop_server, programs):
    # The calculator goes and comes back over part of the clock (whose face may change by
    # itself, so its client area is left out of the comparison).
    server = desktop_server()
    programs.start(server, "xclock", "-geometry", "200x200+400+300")
    clock = client_box(shown(server, "xclock")[0])
    programs.start(server, "xcalc", "-geometry", "+300+200")
    xcalc = shown(server, "Calculator")[0]
    before = settled(server)
    control(server, "minimize", xcalc["hwnd"])
    wait_for(lambda: next(e for e in windows(server) if e["hwnd"] == xcalc["hwnd"])["state"]
             == "minimized")
    hidden = settled(server)
    x, y, w, h = xcalc["rect"]
    # Where the calculator was, the desktop and the clock's frame, now active, show again.
    assert hidden.pixel(x + 2, y + 2) == DESKTOP
    assert hidden.count(ACTIVE_CAPTION, x, y, x + w, y + h) > 0, "the clock's caption"
    control(server, "restore", xcalc["hwnd"])
    after = settled(server, lambda picture: not picture.differences(before, [clock]))
    assert after.differences(before, [clock]) == []


def test_single_window_frame_shows_its_caption_and_scroll_bars(desktop_server):
    # The frame keeps its scroll bars (item 70).
    server = desktop_server({1: 1, 70: 1})
    frame = wait_for(lambda: next((w for w in windows(server) if w["title"] == "Tessellan/X"
                                   and w["visible"] == "1"), None), 30.0)
    assert frame, windows(server)
    picture = settled(server)
    left, top, right, bottom = client_box(frame)
    outer_x, outer_y, outer_w, outer_h = frame["rect"]
    caption = (max(outer_x + FRAME, 0), max(outer_y + FRAME, 0), right, top - 1)
    active = frame["active"] == "1"
    text = CAPTION_TEXT if active else INACTIVE_CAPTION_TEXT
    assert picture.count(ACTIVE_CAPTION if active else INACTIVE_CAPTION, *caption) > 1000
    assert picture.count(text, caption[0] + 20, caption[1], caption[0] + 120, caption[3]) > 20
    # The vertical bar right of the client area and the horizontal one below it: arrow
    # buttons in the button face with their arrows.
    vertical = (right, top, right + 16, top + 16)
    assert picture.count(BUTTON_FACE, *vertical) > 100
    assert picture.count((0, 0, 0), *vertical) >= 7
    horizontal = (left, bottom, left + 16, bottom + 16)
    assert picture.count(BUTTON_FACE, *horizontal) > 100
    assert picture.count((0, 0, 0), *horizontal) >= 7


@pytest.mark.parametrize("mode", ["multi", "single"])
@pytest.mark.parametrize("border", [0, 1, 3])
def test_bordered_top_level_is_painted_to_its_last_column_and_row(server_factory, mode,
                                                                  border):
    server = server_factory({1: 1} if mode == "single" else None).start()
    conn = xcffib.connect(display=server.name)
    try:
        root = conn.get_setup().roots[0].root
        window = conn.generate_id()
        x, y, width, height = 100, 100, 100, 90
        conn.core.CreateWindow(0, window, root, x, y, width, height, border,
                               xp.WindowClass.InputOutput, 0,
                               xp.CW.BackPixel | xp.CW.EventMask,
                               [0xFFFFFF, xp.EventMask.Exposure])
        conn.core.MapWindow(window)
        conn.flush()
        while not isinstance(conn.wait_for_event(), xp.ExposeEvent):
            pass
        corners = [(0, 0), (width - 1, 0), (0, height - 1), (width - 1, height - 1),
                   (width - 1 - border, height // 2), (width // 2, height - 1 - border)]
        for cx, cy in corners:
            image = conn.core.GetImage(xp.ImageFormat.ZPixmap, window, cx, cy, 1, 1,
                                       0xFFFFFFFF).reply()
            assert bytes(image.data.buf())[:3] == b"\xff\xff\xff", (cx, cy)
        # The screen shows the whole inside in white.
        inside = conn.core.TranslateCoordinates(window, root, 0, 0).reply()
        if mode == "multi":
            sx, sy = inside.dst_x, inside.dst_y
        else:
            frame = find_titled(server, "Tessellan/X")
            sx, sy = frame["client"][0] + inside.dst_x, frame["client"][1] + inside.dst_y
        picture = Picture(server)
        white = (255, 255, 255)
        assert picture.count(white, sx, sy, sx + width, sy + height) == width * height
    finally:
        conn.disconnect()


def test_press_from_outside_moves_the_pointer_there_first(server_factory, tmp_path):
    from test_xev_input import Xev, of
    server = server_factory().start()
    xev = Xev(server, tmp_path)
    try:
        xev.next_events("Expose")
        # The pointer rests on the desktop, outside xev's window; the press lands in its outer
        # window, clear of the inner one. Windows moves the mouse there first (WM_MOUSEMOVE):
        # the pointer enters at the press point, and a move that changes the window under the
        # pointer is announced by the crossing alone (from the root: NotifyAncestor), without
        # MotionNotify.
        x, y = xev.x + 120, xev.y + 90
        control(server, "mouse", xev.x + 400, xev.y + 400)
        control(server, "mouse", x, y, "left", "down")
        control(server, "mouse", x, y, "left", "up")
        events = of(xev.next_events("ButtonRelease"), "EnterNotify", "MotionNotify",
                    "ButtonPress")
        assert [e[0] for e in events[:2]] == ["EnterNotify", "ButtonPress"]
        assert events[0][2]["crossing"][:2] == ("NotifyNormal", "NotifyAncestor")
        for event in events[:2]:
            assert event[2]["pointer"][5:] == (str(x), str(y)), event
        # A move within the window is motion, and a press elsewhere in it comes after its
        # MotionNotify there.
        control(server, "mouse", x + 10, y + 10, "left", "down")
        control(server, "mouse", x + 10, y + 10, "left", "up")
        events = of(xev.next_events("ButtonRelease"), "EnterNotify", "MotionNotify",
                    "ButtonPress")
        assert [e[0] for e in events] == ["MotionNotify", "ButtonPress"]
        for event in events:
            assert event[2]["pointer"][5:] == (str(x + 10), str(y + 10)), event
    finally:
        xev.close()


@pytest.mark.parametrize("how", ["restore", "maximise"])
def test_window_restored_from_its_small_caption_and_maximised_is_painted_whole(desktop_server,
                                                                                tmp_path, how):
    # A top-level under another one on the X side is minimised; a click on its small caption
    # activates it while it is still minimised (and opens its system menu). Then either the
    # second click of a double click restores it and its maximise box grows it over the other
    # one, or Maximize in the menu brings it back maximised at once. Back, it is the active
    # window on top of the desktop: its X window is above the other, has the input focus, and
    # the whole of the area it grows into is painted with its background and exposed.
    from test_desktop import Client
    from test_desktop_mouse import SCREEN, Steps, box_point, click, double_click, entry_of
    server = desktop_server({22: 1})  # the X focus follows activation
    steps = Steps(server, tmp_path)
    grows = Client(server, "grows", x=1000, y=700, width=200, height=150)
    cover = Client(server, "cover", x=700, y=300, width=120, height=120)
    try:
        cover.conn.core.ChangeWindowAttributes(cover.window, xp.CW.BackPixel, [0x00FF00])
        grows.map()
        entry = shown(server, "grows")[0]
        cover.map()
        covering = shown(server, "cover")[0]

        def state(wanted, name):
            found = wait_for(lambda: (lambda e: e if e and e["state"] == wanted else None)(
                entry_of(server, entry["hwnd"])), 20.0)
            steps.save(name)
            assert found, (windows(server), steps)
            return found

        click(server, box_point(entry, 2))
        ix, iy, iw, ih = state("minimized", "minimised")["rect"]
        if how == "restore":
            double_click(server, (ix + iw // 2, iy + ih // 2))
            restored = state("normal", "restored")
            grows.collect()
            click(server, box_point(restored, 1))
        else:
            # Collected first: no X client is served while the menu is open.
            grows.collect()
            click(server, (ix + iw // 2, iy + ih // 2))
            assert wait_for(lambda: any(w["class"] == "#32768" and w["visible"] == "1"
                                        for w in windows(server)), 10.0), (windows(server), steps)
            steps.save("menu-open")
            control(server, "menu-choose", entry["hwnd"], SC_MAXIMIZE)
        big = state("maximized", "maximised")
        left, top, right, bottom = client_box(big)
        # What of it the screen shows.
        left, top = max(left, 0), max(top, 0)
        right, bottom = min(right, SCREEN[0]), min(bottom, SCREEN[1])
        white, area = (255, 255, 255), (right - left) * (bottom - top)
        picture = settled(server, lambda p: p.count(white, left, top, right, bottom) == area)
        steps.save("painted")
        assert picture.count(white, left, top, right, bottom) == area, str(steps)
        # Exposed where the other window lies under it, too.
        exposed = [(e.x, e.y, e.width, e.height)
                   for e in grows.collect() if isinstance(e, xp.ExposeEvent)]
        cx, cy = covering["client"][0] - left, covering["client"][1] - top
        for px, py in ((cx + 5, cy + 5), (cx + 60, cy + 60), (cx + 115, cy + 115)):
            assert any(x <= px < x + w and y <= py < y + h for x, y, w, h in exposed), (
                (px, py), exposed, steps)
        children = grows.conn.core.QueryTree(grows.root).reply().children
        assert list(children).index(grows.window) > list(children).index(cover.window)
        assert grows.conn.core.GetInputFocus().reply().focus == grows.window
    finally:
        cover.close()
        grows.close()
