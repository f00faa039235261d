"""Where top-levels land on the multi-window desktop: a Tk program and its dialog at the
positions they ask for, captions on the screen and the dialog kept above its program by a click
on the program; python3-xlib top-levels whose size hints give a position flag, placed at their
own position, the hints' obsolete fields counting only when that is 0,0."""
import struct

import pytest
import xcffib
import xcffib.xproto as xp
from Xlib import X, Xatom, Xutil
from Xlib import display as xlib_display

from peer_helpers import events_so_far
from test_desktop import wait_for, windows
from test_desktop_mouse import Steps, click, entry_of, top_level_named
from test_desktop_painting import desktop_server, programs, shown  # noqa: F401 (fixtures)

# The window model's overlapped frame: a sizing border of 4 and a caption of 19 pixels.
FRAMED_LEFT, FRAMED_TOP = 4, 4 + 19

# Tk puts its X top-levels at the asked positions before it maps them, sets USPosition and
# leaves the size hints' x and y 0; its dialog names the program's window in WM_TRANSIENT_FOR
# and sets no window group. The dialog is made once the program's window shows.
TK_PROGRAM = """
wm title . "tk main"
wm geometry . 300x150+700+650
update
toplevel .d
wm title .d "tk dialog"
wm transient .d .
wm geometry .d 200x100+760+700
"""


def desktop_order(server):
    """The handles of the desktop's windows, the top first."""
    return [w["hwnd"] for w in windows(server)]


def test_a_tk_program_and_its_dialog_open_where_asked_and_the_dialog_stays_above_it(
        desktop_server, programs, tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    script = tmp_path / "program.tcl"
    script.write_text(TK_PROGRAM)
    programs.start(server, "wish", str(script))
    main, dialog = shown(server, "tk main", "tk dialog")
    steps.save("shown")
    # The client areas are where Tk asked; each frame goes round its client area with its
    # caption on the screen.
    assert main["client"] == (700, 650, 300, 150), (main, steps)
    assert dialog["client"][:2] == (760, 700), (dialog, steps)
    assert main["rect"][:2] == (700 - FRAMED_LEFT, 650 - FRAMED_TOP), (main, steps)
    for entry in (main, dialog):
        assert 0 <= entry["rect"][1] < entry["client"][1], (entry, steps)
    # Owned by the program's window although Tk gives no window group.
    assert dialog["owner"] == main["hwnd"], (windows(server), steps)
    # A click on the program beside the dialog activates the program; the dialog stays above
    # it, on the desktop and in the X stacking order.
    click(server, (main["client"][0] + 10, main["client"][1] + 10))
    active = wait_for(lambda: (lambda e: e if e and e["active"] == "1" else None)(
        entry_of(server, main["hwnd"])), 10.0)
    steps.save("program-clicked")
    assert active, (windows(server), steps)
    order = desktop_order(server)
    assert order.index(dialog["hwnd"]) < order.index(main["hwnd"]), (windows(server), steps)
    conn = xcffib.connect(display=server.name)
    root = conn.get_setup().roots[0].root
    upper = top_level_named(conn, root, "tk dialog")
    lower = top_level_named(conn, root, "tk main")

    def x_order():
        children = conn.core.QueryTree(root).reply().children.list
        return children.index(upper) > children.index(lower)
    above = wait_for(x_order, 10.0)
    conn.disconnect()
    assert above, steps


@pytest.mark.parametrize("created,border,moved,flag,hinted,expected", [
    # A program position given at creation; python-xlib writes the hints' fields as 0.
    ((500, 400), 0, None, Xutil.PPosition, None, (500, 400)),
    # A user position given by a move before the map, as Tk does.
    ((10, 10), 0, (520, 380), Xutil.USPosition, None, (520, 380)),
    # The frame takes the place of the X border: the client area starts at the outer corner.
    ((400, 300), 3, None, Xutil.PPosition, None, (400, 300)),
    # Own position 0,0: the hints' fields are all the client gave.
    ((0, 0), 0, None, Xutil.USPosition, (450, 350), (450, 350)),
    # Both given: the window's own wins.
    ((300, 200), 0, None, Xutil.PPosition, (450, 350), (300, 200)),
])
def test_a_positioned_top_level_is_placed_at_its_own_position(desktop_server, created, border,
                                                               moved, flag, hinted, expected):
    server = desktop_server()
    d = xlib_display.Display(server.name)
    screen = d.screen()
    window = screen.root.create_window(*created, 200, 120, border, screen.root_depth,
                                       X.InputOutput, X.CopyFromParent,
                                       background_pixel=screen.white_pixel)
    window.set_wm_name("positioned")
    if hinted is None:
        window.set_wm_normal_hints(flags=flag)
    else:
        # The whole structure by hand: the obsolete x and y come after the flags.
        window.change_property(Xatom.WM_NORMAL_HINTS, Xatom.WM_SIZE_HINTS, 32,
                               [flag, *hinted] + [0] * 15)
    if moved:
        window.configure(x=moved[0], y=moved[1])
    window.map()
    d.sync()
    entry = shown(server, "positioned")[0]
    assert entry["client"] == (*expected, 200, 120), entry
    assert entry["rect"][:2] == (expected[0] - FRAMED_LEFT, expected[1] - FRAMED_TOP), entry
    geometry = window.get_geometry()
    assert (geometry.x, geometry.y, geometry.border_width) == (*expected, 0)
    d.close()


# A top-level made at 60,60 (200 x 100, border 1) and changed before its map, after which the
# desktop's own messages run; each row's X geometry (x, y, width, height, border) afterwards.
CREATED = (60, 60, 200, 100, 1)


@pytest.mark.parametrize("change,override,flag,geometry", [
    ({"x": 300, "y": 200}, False, 0, (300, 200, 200, 100, 1)),
    ({"width": 320, "height": 150}, False, 0, (60, 60, 320, 150, 1)),
    ({"x": 300, "y": 200, "width": 320, "height": 150}, False, 0, (300, 200, 320, 150, 1)),
    ({"border_width": 6}, False, 0, (60, 60, 200, 100, 6)),
    ({"x": 300, "y": 200, "width": 320, "height": 150}, True, 0, (300, 200, 320, 150, 1)),
    ({"border_width": 6}, True, 0, (60, 60, 200, 100, 6)),
    # A program position: the window opens at its own, last, position.
    ({"x": 400, "y": 550}, False, Xutil.PPosition, (400, 550, 200, 100, 1)),
], ids=["moved", "resized", "moved and resized", "border", "override-redirect",
        "override-redirect border", "PPosition moved"])
def test_a_top_level_changed_before_its_map_keeps_that_geometry_and_opens_there(
        desktop_server, change, override, flag, geometry):
    server = desktop_server()
    before = {w["hwnd"] for w in windows(server)}
    conn = xcffib.connect(display=server.name)
    root = conn.get_setup().roots[0].root
    window = conn.generate_id()
    x, y, width, height, border = CREATED
    conn.core.CreateWindow(0, window, root, x, y, width, height, border,
                           xp.WindowClass.InputOutput, 0,
                           xp.CW.BackPixel | xp.CW.OverrideRedirect | xp.CW.EventMask,
                           [0xFFFFFF, int(override), xp.EventMask.StructureNotify])
    name = b"changed"
    conn.core.ChangeProperty(xp.PropMode.Replace, window, xp.Atom.WM_NAME, xp.Atom.STRING, 8,
                             len(name), name)
    if flag:
        hints = [flag] + [0] * 17
        conn.core.ChangeProperty(xp.PropMode.Replace, window, xp.Atom.WM_NORMAL_HINTS,
                                 xp.Atom.WM_SIZE_HINTS, 32, len(hints),
                                 struct.pack(f"={len(hints)}I", *hints))
    masks = {"x": xp.ConfigWindow.X, "y": xp.ConfigWindow.Y, "width": xp.ConfigWindow.Width,
             "height": xp.ConfigWindow.Height, "border_width": xp.ConfigWindow.BorderWidth}
    order = [key for key in masks if key in change]
    mask = sum(masks[key] for key in order)
    conn.core.ConfigureWindow(window, mask, [change[key] for key in order])
    # The desktop's messages queued by then (the Windows window's own, of its creation) run
    # before a command of the control socket is answered.
    events = events_so_far(conn)
    hidden = [w for w in windows(server) if w["hwnd"] not in before]
    events += events_so_far(conn)
    x, y, width, height, border = geometry
    configured = [(e.x, e.y, e.width, e.height, e.border_width) for e in events
                  if isinstance(e, xp.ConfigureNotifyEvent)]
    assert configured == [geometry], configured
    got = conn.core.GetGeometry(window).reply()
    assert (got.x, got.y, got.width, got.height, got.border_width) == geometry
    # The hidden Windows window stands where the window will show: a frame round the inside,
    # or the window with its border as it is for an override-redirect one.
    if override:
        outer = (x, y, width + 2 * border, height + 2 * border)
    else:
        outer = (x + border - FRAMED_LEFT, y + border - FRAMED_TOP,
                 width + 2 * FRAMED_LEFT, height + FRAMED_TOP + FRAMED_LEFT)
    assert [w["rect"] for w in hidden if w["visible"] == "0"] == [outer], hidden
    conn.core.MapWindow(window)
    conn.flush()
    entry = shown(server, "changed")[0]
    got = conn.core.GetGeometry(window).reply()
    if override:
        assert entry["rect"] == outer, entry
    elif flag:
        # A program position is the outer corner, where the client area starts: the frame
        # takes the place of the X border.
        assert entry["client"] == (x, y, width, height), entry
        geometry = (x, y, width, height, 0)
    else:
        assert entry["client"] == (x + border, y + border, width, height), entry
    assert (got.x, got.y, got.width, got.height, got.border_width) == geometry
    conn.disconnect()
