"""Debian's twm as the X window manager of multi-window mode: started from the main window's
message 1124 when configuration item 71 allows it, it frames xterm, xclock and a scripted
client in windows without Windows frames; a user's moves and activations go to the X frames
twm made, a click on the desktop reaches twm's root menu, and when twm ends every top-level
gets a Windows frame again."""
import struct
import subprocess

import pytest
import xcffib
import xcffib.xproto as xp

from test_desktop import control, wait_for, windows
from test_desktop_painting import Picture

EM = xp.EventMask
WM_START_MESSAGE = 1124
WM_LBUTTONDOWN, WM_LBUTTONUP = 0x201, 0x202
MK_LBUTTON = 1

pytestmark = pytest.mark.skipif(
    subprocess.run(["sh", "-c", "command -v twm"], capture_output=True).returncode != 0,
    reason="Debian's twm package is not installed")


def main_window(server):
    return next(w["hwnd"] for w in windows(server) if w["title"] == "Tessellan/X"
                and w["class"] == "XWClass")


def redirecting(conn, root):
    attributes = conn.core.GetWindowAttributes(root).reply()
    return attributes.all_event_masks & EM.SubstructureRedirect


def tree(conn, window):
    """The window's parent and its position in root coordinates."""
    reply = conn.core.QueryTree(window).reply()
    where = conn.core.TranslateCoordinates(window, reply.root, 0, 0).reply()
    return reply.parent, (where.dst_x, where.dst_y)


def top_level_of(conn, root, window):
    parent = window
    while True:
        reply = conn.core.QueryTree(parent).reply()
        if reply.parent == root:
            return parent
        parent = reply.parent


def stacking(conn, root):
    return list(conn.core.QueryTree(root).reply().children)


def viewable_children(conn, root):
    return {c for c in stacking(conn, root)
            if conn.core.GetWindowAttributes(c).reply().map_state == xp.MapState.Viewable}


def entry_at(server, x, y):
    """The visible XWClass window whose client area starts at (x, y)."""
    return next((w for w in windows(server) if w["class"] == "XWClass" and w["visible"] == "1"
                 and w["client"][:2] == (x, y)), None)


def window_manager_pids(server):
    """The twm processes the server started (its children of that name)."""
    if server.process is None or server.process.poll() is not None:
        return []
    return subprocess.run(["pgrep", "-P", str(server.process.pid), "-x", "twm"],
                          capture_output=True, text=True).stdout.split()


@pytest.fixture
def managed(server_factory):
    server = server_factory({71: 1}).start()
    conn = xcffib.connect(display=server.name)
    root = conn.get_setup().roots[0].root
    programs = []
    yield server, conn, root, programs
    # twm (the server's child) holds the server's output open: it ends first.
    for pid in window_manager_pids(server):
        subprocess.run(["kill", pid])
    for program in programs:
        if program.poll() is None:
            program.kill()
        program.wait()
    conn.disconnect()


def test_twm_started_by_message_1124_manages_the_top_levels(managed):
    server, conn, root, programs = managed
    # Item 71 allows it; the main window's message starts it on this display.
    control(server, "post", main_window(server), WM_START_MESSAGE)
    assert wait_for(lambda: redirecting(conn, root), 30), server.log()

    # A scripted client sees twm's conventions: reparented into a frame, then mapped.
    screen = conn.get_setup().roots[0]
    red = conn.core.AllocColor(screen.default_colormap, 0xFFFF, 0, 0).reply().pixel
    client = conn.generate_id()
    conn.core.CreateWindow(0, client, root, 300, 200, 160, 100, 0, xp.WindowClass.InputOutput,
                           0, xp.CW.BackPixel | xp.CW.EventMask,
                           [red, EM.StructureNotify])
    name = b"scripted"
    conn.core.ChangeProperty(xp.PropMode.Replace, client, xp.Atom.WM_NAME, xp.Atom.STRING, 8,
                             len(name), name)
    # A user-given position: twm places the window there instead of asking for a click.
    hints = struct.pack("=18I", 1 | 2, 300, 200, 160, 100, *[0] * 13)
    conn.core.ChangeProperty(xp.PropMode.Replace, client, xp.Atom.WM_NORMAL_HINTS,
                             xp.Atom.WM_SIZE_HINTS, 32, 18, hints)
    conn.core.MapWindow(client)
    conn.flush()
    events = []

    def mapped():
        while (event := conn.poll_for_event()) is not None:
            events.append(event)
        return any(isinstance(e, xp.MapNotifyEvent) for e in events)
    assert wait_for(mapped, 20), events
    kinds = [type(e) for e in events]
    assert kinds.index(xp.ReparentNotifyEvent) < kinds.index(xp.MapNotifyEvent)
    frame = top_level_of(conn, root, client)
    assert frame != client
    # twm's synthetic ConfigureNotify gives the client its place on the root.
    synthetic = [e for e in events if isinstance(e, xp.ConfigureNotifyEvent)
                 and e.response_type & 0x80]
    _, (cx, cy) = tree(conn, client)
    if synthetic:
        assert (synthetic[-1].x, synthetic[-1].y) == (cx, cy)
        assert (synthetic[-1].width, synthetic[-1].height) == (160, 100)

    env = server.client_env()
    programs.append(subprocess.Popen(["xclock", "-geometry", "120x120+40+60"], env=env))
    programs.append(subprocess.Popen(["xterm", "-geometry", "40x10+520+60", "-T", "term"],
                                     env=env))

    # Each managed top-level is twm's frame: a Windows popup (no Windows caption, client area
    # equal to its rectangle) at the frame's X position.
    assert wait_for(lambda: len([w for w in windows(server) if w["class"] == "XWClass"
                                 and w["visible"] == "1" and w["state"] == "normal"]) >= 3, 30)
    frames = [w for w in windows(server) if w["class"] == "XWClass" and w["visible"] == "1"
              and w["state"] == "normal"]
    for entry in frames:
        assert entry["rect"] == entry["client"], entry

    # The scripted client's pixels show inside twm's frame, under twm's title bar.
    frame_geometry = conn.core.GetGeometry(frame).reply()
    assert entry_at(server, frame_geometry.x, frame_geometry.y) is not None, windows(server)
    picture = Picture(server)
    assert picture.pixel(cx + 80, cy + 50) == (255, 0, 0)
    title_colour = picture.pixel(cx + 80, frame_geometry.y + frame_geometry.border_width + 5)
    assert title_colour != (255, 0, 0)
    assert title_colour == picture.pixel(cx + 60, frame_geometry.y +
                                         frame_geometry.border_width + 5)

    # A user's drag of the frame's Windows window moves twm's X frame there (the window
    # manager does not get its own frame's move back as a request).
    hwnd = entry_at(server, frame_geometry.x, frame_geometry.y)["hwnd"]
    control(server, "move", hwnd, 600, 400)
    assert wait_for(lambda: tree(conn, frame)[1] == (600 + frame_geometry.border_width,
                                                     400 + frame_geometry.border_width)), \
        tree(conn, frame)
    assert wait_for(lambda: tree(conn, client)[1] == (cx + 600 - frame_geometry.x,
                                                      cy + 400 - frame_geometry.y))

    # Activating a frame lower in the stack raises it to the top of the X stack.
    def lowest_shown():
        for child in stacking(conn, root):
            if child in viewable_children(conn, root):
                geometry = conn.core.GetGeometry(child).reply()
                found = entry_at(server, geometry.x, geometry.y)
                if found is not None:
                    return child, found
        return None
    lowest, entry = lowest_shown()
    assert viewable_top(conn, root) != lowest
    control(server, "activate", entry["hwnd"])
    assert wait_for(lambda: viewable_top(conn, root) == lowest), stacking(conn, root)

    # A press over the desktop (as the root-window mouse hook hands it to the main window)
    # reaches twm on the root: its main menu is mapped.
    before = viewable_children(conn, root)
    main = main_window(server)
    control(server, "post", main, WM_LBUTTONDOWN, MK_LBUTTON, (700 << 16) | 900)
    assert wait_for(lambda: viewable_children(conn, root) - before, 10)
    control(server, "post", main, WM_LBUTTONUP, 0, (700 << 16) | 900)

    # When twm ends, the top-levels get Windows frames again.
    started = window_manager_pids(server)
    assert started
    for pid in started:
        subprocess.run(["kill", pid])
    assert wait_for(lambda: not redirecting(conn, root), 20)
    assert wait_for(lambda: any(w["title"] == "xclock" and w["rect"] != w["client"]
                                and w["visible"] == "1" for w in windows(server)), 20), \
        windows(server)


def viewable_top(conn, root):
    viewable = viewable_children(conn, root)
    return next((c for c in reversed(stacking(conn, root)) if c in viewable), None)
