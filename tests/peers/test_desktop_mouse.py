"""A person with a mouse manages the windows of the multi-window desktop: only the control
socket's mouse verbs are used (no move, size or close verbs). Dragging a caption moves the
window while no X window under the path sees the button or the motion; dragging a corner sizes
a terminal in whole character cells; the close box closes a client through WM_DELETE_WINDOW
(and only when the button is let go on it, showing pushed in while it is held); the minimise
box leaves a small caption at the bottom of the desktop that a double click restores; a double
click on a caption maximises and restores; a window that cannot be maximised shows its
maximise box greyed, which a click leaves as it is, and its system menu, read before it was
ever opened, greys Maximize. Every step's picture is saved, and named in a failure's
message."""
import os
import struct
import subprocess

import pytest
import xcffib
import xcffib.xproto as xp
from Xlib import X, Xutil
from Xlib import display as xlib_display

from peer_helpers import events_so_far
from test_desktop import CLIENT, control, wait_for, windows
from test_desktop_painting import (  # noqa: F401 (fixtures)
    ACTIVE_CAPTION, BUTTON_FACE, DESKTOP, INACTIVE_CAPTION, Picture, desktop_server, programs,
    shown)

EM = xp.EventMask
FRAME = 4
CAPTION = 19
SCREEN = (1280, 1024)
ICONIC = (160, 24)
BUTTON_TEXT = (0, 0, 0)  # COLOR_BTNTEXT: a live box's glyph
GREY_TEXT = (128, 128, 128)  # COLOR_GRAYTEXT: a greyed box's glyph
BUTTON_SHADOW = (128, 128, 128)  # COLOR_BTNSHADOW: a pushed box's outer ring, top and left


def mouse(server, *steps):
    """Mouse verbs over one connection, as fast as a hand: each step is (x, y) for a move or
    (x, y, "down"|"up") for the left button."""
    lines = []
    for step in steps:
        words = ["mouse", str(step[0]), str(step[1])]
        if len(step) == 3:
            words += ["left", step[2]]
        lines.append(" ".join(words))
    done = subprocess.run([CLIENT, "-s", os.path.join(server.folder, "control.sock")],
                          input="\n".join(lines) + "\n", capture_output=True, text=True,
                          timeout=20)
    assert done.returncode == 0, done.stderr


def drag(server, start, delta, steps=10):
    x, y = start
    dx, dy = delta
    path = [(x + dx * i // steps, y + dy * i // steps) for i in range(1, steps + 1)]
    mouse(server, (x, y, "down"), *path, (x + dx, y + dy, "up"))


def click(server, point):
    mouse(server, (*point, "down"), (*point, "up"))


def double_click(server, point):
    # The tick count stands still meanwhile, so that a loaded machine keeps the clicks within
    # the double-click time.
    control(server, "clock", "freeze")
    try:
        mouse(server, (*point, "down"), (*point, "up"), (*point, "down"), (*point, "up"))
    finally:
        control(server, "clock", "thaw")


class Steps:
    """Pictures of the screen at each step, saved for the failure message."""

    def __init__(self, server, folder):
        self.server, self.folder, self.saved = server, folder, []

    def save(self, name):
        path = os.path.join(str(self.folder), "%02d-%s.png" % (len(self.saved) + 1, name))
        control(self.server, "save-picture", path)
        self.saved.append(path)
        return Picture(self.server)

    def __str__(self):
        return "pictures: " + " ".join(self.saved)


def entry_of(server, hwnd):
    return next((w for w in windows(server) if w["hwnd"] == hwnd), None)


def caption_point(entry, dx=60):
    x, y, _, _ = entry["rect"]
    return (x + dx, y + FRAME + CAPTION // 2)


def box_point(entry, box):
    """The middle of a caption box: 0 close, 1 maximise, 2 minimise."""
    x, y, w, _ = entry["rect"]
    close_left = x + w - FRAME - 2 - 16
    left = [close_left, close_left - 2 - 16, close_left - 2 - 32][box]
    return (left + 8, y + FRAME + 2 + 7)


def top_level_named(conn, root, name):
    """The X top-level whose WM_NAME is name."""
    for child in conn.core.QueryTree(root).reply().children:
        prop = conn.core.GetProperty(False, child, xp.Atom.WM_NAME, xp.Atom.STRING, 0,
                                     64).reply()
        if prop.value.to_string() == name:
            return child
    return None


def run_program(server, programs, title, *args):
    """The program started with -title title: its desktop entry once shown, a connection, the
    root and the program's X top-level."""
    programs.start(server, *args, "-title", title)
    entry = shown(server, title)[0]
    conn = xcffib.connect(display=server.name)
    root = conn.get_setup().roots[0].root
    return entry, conn, root, wait_for(lambda: top_level_named(conn, root, title))


class Probe:
    """An X window that asks for every pointer event, to see what reaches it."""

    def __init__(self, server, x, y, width, height):
        self.conn = xcffib.connect(display=server.name)
        self.root = self.conn.get_setup().roots[0].root
        self.window = self.conn.generate_id()
        mask = (EM.ButtonPress | EM.ButtonRelease | EM.PointerMotion | EM.Exposure |
                EM.StructureNotify)
        self.conn.core.CreateWindow(0, self.window, self.root, x, y, width, height, 0,
                                    xp.WindowClass.InputOutput, 0,
                                    xp.CW.BackPixel | xp.CW.EventMask, [0xFFFFFF, mask])
        name = b"probe"
        self.conn.core.ChangeProperty(xp.PropMode.Replace, self.window, xp.Atom.WM_NAME,
                                      xp.Atom.STRING, 8, len(name), name)
        self.conn.core.MapWindow(self.window)
        self.events = []
        self.collect()

    def collect(self):
        self.events += events_so_far(self.conn)
        return self.events

    def pointer_events(self):
        kinds = (xp.ButtonPressEvent, xp.ButtonReleaseEvent, xp.MotionNotifyEvent)
        return [e for e in self.collect() if isinstance(e, kinds)]


def test_caption_drag_moves_the_window_and_no_x_window_sees_the_drag(desktop_server, programs,
                                                                     tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    probe = Probe(server, 700, 250, 200, 200)
    shown(server, "probe")
    programs.start(server, "xlogo", "-geometry", "200x150+600+100")
    logo = shown(server, "xlogo")[0]
    watcher = xcffib.connect(display=server.name)
    root = watcher.get_setup().roots[0].root
    logo_window = wait_for(lambda: top_level_named(watcher, root, "xlogo"))
    assert logo_window, "xlogo's top-level"
    watcher.core.ChangeWindowAttributes(logo_window, xp.CW.EventMask, [EM.StructureNotify])
    watcher.core.GetInputFocus().reply()
    probe.collect()
    steps.save("before")
    start = caption_point(logo)
    # The path crosses the probe on its way 300 pixels right and down.
    drag(server, start, (300, 300), steps=12)
    x, y, w, h = logo["rect"]
    moved = wait_for(lambda: (entry_of(server, logo["hwnd"]) or {}).get("rect")
                     == (x + 300, y + 300, w, h), 10.0)
    after = steps.save("after-drag")
    assert moved, (windows(server), steps)
    # The X window follows: a ConfigureNotify with the new client position.
    notes = []
    assert wait_for(lambda: any(isinstance(e, xp.ConfigureNotifyEvent) and
                                (e.x, e.y) == (x + 300 + FRAME, y + 300 + FRAME + CAPTION)
                                for e in notes.extend(events_so_far(watcher)) or notes), 10.0), (
        notes, steps)
    geometry = watcher.core.GetGeometry(logo_window).reply()
    assert (geometry.x, geometry.y) == (x + 300 + FRAME, y + 300 + FRAME + CAPTION), steps
    # No X window saw the press, the drag or the release.
    assert probe.pointer_events() == [], steps
    pointer = watcher.core.QueryPointer(root).reply()
    assert pointer.mask & xp.KeyButMask.Button1 == 0, (pointer.mask, steps)
    # The old place shows the desktop again; the caption is at the new place.
    settled = Picture(server)
    assert settled.pixel(x + 10, y + 10) == DESKTOP, steps
    assert settled.count(ACTIVE_CAPTION, x + 300 + FRAME, y + 300 + FRAME, x + 300 + w - FRAME,
                         y + 300 + FRAME + CAPTION - 1) > 1000, steps
    assert after.width == SCREEN[0]
    # The X pointer caught up with the cursor where the drag let it go (on the caption, where
    # no X window saw it arrive), not where it last was over an X window.
    let_go = (start[0] + 300, start[1] + 300)
    at = []
    assert wait_for(lambda: at.append(watcher.core.QueryPointer(root).reply()) or
                    (at[-1].root_x, at[-1].root_y) == let_go), (
        let_go, [(p.root_x, p.root_y) for p in at[-1:]], steps)
    # The X pointer is where the cursor goes next, with no button held.
    inside = (x + 300 + 50, y + 300 + FRAME + CAPTION + 50)
    mouse(server, inside)
    assert wait_for(lambda: (lambda p: (p.root_x, p.root_y) == inside and p.mask == 0)(
        watcher.core.QueryPointer(root).reply())), steps
    watcher.disconnect()


def normal_hints(conn, window):
    prop = conn.core.GetProperty(False, window, xp.Atom.WM_NORMAL_HINTS, xp.Atom.WM_SIZE_HINTS,
                                 0, 18).reply()
    return list(prop.value.to_atoms()) if prop.format == 32 else []


def test_corner_drag_sizes_a_terminal_in_whole_cells(desktop_server, programs, tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    term, conn, root, window = run_program(server, programs, "cells", "xterm", "-geometry",
                                           "40x10+100+100")
    hints = normal_hints(conn, window)
    assert len(hints) >= 17 and hints[0] & (1 << 6), hints  # PResizeInc
    width_inc, height_inc = hints[9], hints[10]
    base_width, base_height = (hints[15], hints[16]) if hints[0] & (1 << 8) else (
        hints[5], hints[6])
    assert width_inc > 1 and height_inc > 1, hints
    steps.save("before")
    x, y, w, h = term["rect"]
    corner = (x + w - 2, y + h - 2)
    drag(server, corner, (5 * width_inc + width_inc // 2, 3 * height_inc + height_inc // 2))
    _, _, cw, ch = term["client"]

    def grown():
        entry = entry_of(server, term["hwnd"])
        return entry if entry and entry["client"][2] > cw and entry["client"][3] > ch else None
    entry = wait_for(grown, 10.0)
    steps.save("after-size")
    assert entry, (windows(server), steps)
    _, _, new_width, new_height = wait_for(lambda: entry_of(server, term["hwnd"]))["client"]
    assert (new_width - base_width) % width_inc == 0, (new_width, hints, steps)
    assert (new_height - base_height) % height_inc == 0, (new_height, hints, steps)
    assert new_width == cw + 5 * width_inc, (new_width, cw, steps)
    assert new_height == ch + 3 * height_inc, (new_height, ch, steps)
    # The X window has the size of the client area; the corner it was not dragged by stayed.
    assert wait_for(lambda: (lambda g: (g.width, g.height) == (new_width, new_height))(
        conn.core.GetGeometry(window).reply())), steps
    assert entry_of(server, term["hwnd"])["rect"][:2] == (x, y), steps
    # The X pointer is where the size loop let the cursor go: the window did not move, so
    # only the loop's end can tell the X side where the cursor went.
    delta = (5 * width_inc + width_inc // 2, 3 * height_inc + height_inc // 2)
    let_go = (corner[0] + delta[0], corner[1] + delta[1])
    at = []
    assert wait_for(lambda: at.append(conn.core.QueryPointer(root).reply()) or
                    (at[-1].root_x, at[-1].root_y) == let_go), (
        let_go, [(p.root_x, p.root_y) for p in at[-1:]], steps)
    conn.disconnect()


def test_close_box_closes_only_when_let_go_on_it(desktop_server, programs, tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    xcalc = programs.start(server, "xcalc", "-geometry", "+300+200")
    calc = shown(server, "Calculator")[0]
    steps.save("before")
    close = box_point(calc, 0)
    # Pressed on the close box but let go beside it: nothing happens.
    mouse(server, (*close, "down"), (close[0] - 100, close[1] + 60), (close[0] - 100,
                                                                       close[1] + 60, "up"))
    steps.save("let-go-elsewhere")
    assert xcalc.poll() is None and entry_of(server, calc["hwnd"]), steps
    # The press alone does nothing either; the box shows pushed in meanwhile (the top-left
    # corner of its outer ring dark instead of light).
    corner = (close[0] - 8, close[1] - 7)
    assert steps.save("before-press").pixel(*corner) == BUTTON_FACE, steps
    mouse(server, (*close, "down"))
    held = steps.save("pressed")
    assert xcalc.poll() is None and entry_of(server, calc["hwnd"]), steps
    assert held.pixel(*corner) == BUTTON_SHADOW, steps
    mouse(server, (*close, "up"))
    try:
        xcalc.wait(timeout=20)
    except subprocess.TimeoutExpired:
        steps.save("not-closed")
        raise AssertionError("xcalc did not end; " + str(steps))
    steps.save("closed")
    assert wait_for(lambda: entry_of(server, calc["hwnd"]) is None), steps
    assert "LButtonDown lost" not in server.log(), steps


def test_minimise_box_leaves_an_iconic_caption_a_double_click_restores(desktop_server,
                                                                       programs, tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    clock, conn, root, window = run_program(server, programs, "clockwork", "xclock", "-geometry",
                                            "150x150+500+300")
    steps.save("before")
    click(server, box_point(clock, 2))
    iconic = wait_for(lambda: (lambda e: e if e and e["state"] == "minimized" else None)(
        entry_of(server, clock["hwnd"])), 10.0)
    picture = steps.save("minimised")
    assert iconic, (windows(server), steps)
    ix, iy, iw, ih = iconic["rect"]
    # A small caption at the bottom of the desktop, in the arrangement's places.
    assert (iw, ih) == ICONIC and iy + ih == SCREEN[1] and ix % ICONIC[0] == 0, (iconic, steps)
    assert wait_for(lambda: conn.core.GetWindowAttributes(window).reply().map_state
                    == xp.MapState.Unmapped), steps
    caption = [c for c in (ACTIVE_CAPTION, INACTIVE_CAPTION)
               if picture.count(c, ix, iy, ix + iw, iy + ih) > 500]
    assert caption, steps
    # The title's letters in the caption.
    assert sum(picture.count(colour, ix + 20, iy, ix + iw, iy + ih)
               for colour in ((255, 255, 255), (212, 208, 200))) > 20, steps
    # Where the clock was, the desktop shows.
    x, y, w, h = clock["rect"]
    assert picture.pixel(x + w // 2, y + h // 2) == DESKTOP, steps
    double_click(server, (ix + iw // 2, iy + ih // 2))
    restored = wait_for(lambda: (lambda e: e if e and e["state"] == "normal" else None)(
        entry_of(server, clock["hwnd"])), 10.0)
    steps.save("restored")
    assert restored and restored["rect"] == clock["rect"], (windows(server), steps)
    assert wait_for(lambda: conn.core.GetWindowAttributes(window).reply().map_state
                    == xp.MapState.Viewable), steps
    conn.disconnect()


def test_double_click_on_a_caption_maximises_and_restores(desktop_server, programs, tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    programs.start(server, "xlogo", "-geometry", "200x150+400+300")
    logo = shown(server, "xlogo")[0]
    steps.save("before")
    double_click(server, caption_point(logo))
    big = wait_for(lambda: (lambda e: e if e and e["state"] == "maximized" else None)(
        entry_of(server, logo["hwnd"])), 10.0)
    steps.save("maximised")
    assert big, (windows(server), steps)
    x, y, w, h = big["client"]
    assert (x, y) == (0, 0) or (w, h) >= (SCREEN[0] - 2 * FRAME, SCREEN[1] - CAPTION - 2 * FRAME), (
        big, steps)
    assert w >= SCREEN[0] - 2 * FRAME, (big, steps)
    double_click(server, (SCREEN[0] // 2, y - CAPTION // 2))
    back = wait_for(lambda: (lambda e: e if e and e["state"] == "normal" else None)(
        entry_of(server, logo["hwnd"])), 10.0)
    steps.save("restored")
    assert back and back["rect"] == logo["rect"], (windows(server), steps)


def test_minimised_window_shows_its_wm_hints_icon_on_its_small_caption(desktop_server,
                                                                      tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    conn = xcffib.connect(display=server.name)
    screen = conn.get_setup().roots[0]
    colour = (200, 0, 200)
    pixel = conn.core.AllocColor(screen.default_colormap, colour[0] << 8, colour[1] << 8,
                                 colour[2] << 8).reply().pixel
    # A 32 x 32 icon pixmap of one colour, named in WM_HINTS (IconPixmapHint).
    icon = conn.generate_id()
    conn.core.CreatePixmap(screen.root_depth, icon, screen.root, 32, 32)
    gc = conn.generate_id()
    conn.core.CreateGC(gc, icon, xp.GC.Foreground, [pixel])
    conn.core.PolyFillRectangle(icon, gc, 1, [xp.RECTANGLE.synthetic(0, 0, 32, 32)])
    window = conn.generate_id()
    conn.core.CreateWindow(screen.root_depth, window, screen.root, 400, 300, 200, 120, 0,
                           xp.WindowClass.InputOutput, 0, xp.CW.BackPixel, [screen.white_pixel])
    name = b"iconised"
    conn.core.ChangeProperty(xp.PropMode.Replace, window, xp.Atom.WM_NAME, xp.Atom.STRING, 8,
                             len(name), name)
    hints = [1 << 2, 0, 1, icon, 0, 0, 0, 0, 0]
    conn.core.ChangeProperty(xp.PropMode.Replace, window, xp.Atom.WM_HINTS, xp.Atom.WM_HINTS,
                             32, len(hints), struct.pack("=9I", *hints))
    conn.core.MapWindow(window)
    conn.core.GetInputFocus().reply()
    entry = shown(server, "iconised")[0]
    steps.save("before")
    click(server, box_point(entry, 2))
    iconic = wait_for(lambda: (lambda e: e if e and e["state"] == "minimized" else None)(
        entry_of(server, entry["hwnd"])), 10.0)
    assert iconic, (windows(server), steps)
    ix, iy, _, _ = iconic["rect"]
    # The icon is stretched over the 16 x 16 square at the left of the small caption, which
    # lies 3 pixels inside the plate and 1 pixel into the caption bar.
    square = (ix + 4, iy + 4, ix + 20, iy + 20)
    assert wait_for(lambda: Picture(server).count(colour, *square) == 256, 10.0), (
        steps.save("minimised") and steps)
    steps.save("minimised")
    # Nowhere else on the small caption.
    picture = Picture(server)
    assert picture.count(colour, ix, iy, ix + ICONIC[0], iy + ICONIC[1]) == 256, steps
    conn.disconnect()


def box_face(entry, box):
    """The inside of a caption box's raised rings, where its glyph lies, as (left, top, right,
    bottom): 0 close, 1 maximise, 2 minimise."""
    x, y = box_point(entry, box)
    return (x - 8 + 2, y - 7 + 2, x + 8 - 2, y + 7 - 2)


def glyph_colours(picture, entry, box):
    face = box_face(entry, box)
    return picture.count(BUTTON_TEXT, *face), picture.count(GREY_TEXT, *face)


def face_pixels(picture, entry, box):
    left, top, right, bottom = box_face(entry, box)
    return [picture.pixel(x, y) for y in range(top, bottom) for x in range(left, right)]


SC_MINIMIZE, SC_MAXIMIZE = 0xF020, 0xF030


def menu_item(server, entry, command):
    """The state of a system-menu item, "enabled" or "greyed", by the `menu` verb."""
    lines = control(server, "menu", entry["hwnd"])[0]
    return next((line.split()[1] for line in lines if line.split()[0] == str(command)), None)


def test_a_window_that_cannot_be_maximised_shows_its_maximise_box_greyed(desktop_server,
                                                                         tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    d = xlib_display.Display(server.name)
    screen = d.screen()

    def top_level(title, x, y, **hints):
        window = screen.root.create_window(x, y, 200, 150, 0, screen.root_depth,
                                           X.InputOutput, X.CopyFromParent,
                                           background_pixel=screen.white_pixel)
        window.set_wm_name(title)
        if hints:
            window.set_wm_normal_hints(**hints)
        return window

    # Capped below the screen's size: the server takes its maximise box away.
    capped = top_level("capped", 300, 200, flags=Xutil.PMinSize | Xutil.PMaxSize,
                       min_width=50, min_height=50, max_width=320, max_height=240)
    working = top_level("working", 650, 200)
    # A transient whose leader does not show loses both boxes; its close box stays.
    leader = top_level("leader", 0, 0)
    transient = top_level("transient", 300, 500)
    transient.set_wm_transient_for(leader)
    for window in (capped, working, transient):
        window.map()
    d.sync()
    capped_entry, working_entry, transient_entry = shown(server, "capped", "working",
                                                         "transient")
    before = steps.save("shown")
    # The capped window's maximise box is greyed beside its live minimise box; the working
    # window's are both live.
    ink, grey = glyph_colours(before, capped_entry, 1)
    assert ink == 0 and grey > 10, (ink, grey, steps)
    ink, grey = glyph_colours(before, capped_entry, 2)
    assert ink > 10 and grey == 0, (ink, grey, steps)
    for box in (1, 2):
        ink, grey = glyph_colours(before, working_entry, box)
        assert ink > 10 and grey == 0, (box, ink, grey, steps)
    # The transient shows its close box and neither of the others: the caption runs on there.
    ink, _ = glyph_colours(before, transient_entry, 0)
    assert ink > 10, steps
    for box in (1, 2):
        left, top, right, bottom = box_face(transient_entry, box)
        caption = [c for c in (ACTIVE_CAPTION, INACTIVE_CAPTION)
                   if before.count(c, left, top, right, bottom) == (right - left) * (bottom - top)]
        assert caption, (box, steps)
    # Its system menu, never opened, greys Maximize; the working window's does not.
    assert menu_item(server, capped_entry, SC_MAXIMIZE) == "greyed", steps
    assert menu_item(server, capped_entry, SC_MINIMIZE) == "enabled", steps
    assert menu_item(server, working_entry, SC_MAXIMIZE) == "enabled", steps
    # A press on the greyed box does not press it in; the click, and a double click on the
    # caption, leave the window as it was.
    greyed = face_pixels(before, capped_entry, 1)
    point = box_point(capped_entry, 1)
    mouse(server, (*point, "down"))
    held = steps.save("pressed-greyed")
    mouse(server, (*point, "up"))
    assert face_pixels(held, capped_entry, 1) == greyed, steps
    double_click(server, caption_point(capped_entry))
    # The working window's box, clicked after them, maximises it: the clicks before it were
    # handled by then.
    click(server, box_point(working_entry, 1))
    big = wait_for(lambda: (lambda e: e if e and e["state"] == "maximized" else None)(
        entry_of(server, working_entry["hwnd"])), 10.0)
    steps.save("working-maximised")
    assert big, (windows(server), steps)
    after = entry_of(server, capped_entry["hwnd"])
    assert after["state"] == "normal" and after["rect"] == capped_entry["rect"], (
        after, capped_entry, steps)
    geometry = capped.get_geometry()
    assert (geometry.width, geometry.height) == (200, 150), steps
    d.close()
