"""WM_NORMAL_HINTS as any client may give them: hostile values (each field at 0, -1, +-2^31 and
2^31-1, huge increments, limits that contradict each other or the grid) on a shown top-level
and on a transient, which are then moved, sized, maximised and restored from the desktop and by
ConfigureWindow. The server keeps answering, X and the frame agree on the window's place and
size after each step, and the sanitizer build reports nothing (the server's end is checked by
the fixture). A transient with increments snaps in place when a person sizes it, as any
top-level does. A person's size stops at the window's minimum size, whatever base size the hints
give, and the grid of increments never takes it below that; a client's own size is kept as it
asked, not snapped to its increments, also when a maximise or an Escaped Size brings it back."""
import struct

import pytest
import xcffib
import xcffib.xproto as xp

from peer_helpers import events_so_far
from test_desktop import control, wait_for, windows
from test_desktop_keys import (KEY_S, LEFT, RIGHT, UP, active_with_focus, arrows,
                               open_own_menu, x_geometry)
from test_desktop_mouse import (SCREEN, Steps, caption_point, click, drag, entry_of, mouse,
                                normal_hints, run_program)
from test_menu_tracking import DOWN, ENTER, ESCAPE, menu_gone, press
from test_desktop_painting import desktop_server, programs, shown  # noqa: F401 (fixtures)

US_POSITION, P_POSITION, P_MIN_SIZE, P_MAX_SIZE = 1, 1 << 2, 1 << 4, 1 << 5
P_RESIZE_INC, P_ASPECT, P_BASE_SIZE, P_WIN_GRAVITY = 1 << 6, 1 << 7, 1 << 8, 1 << 9
ALL_FLAGS = 0x3FF
MIN_INT, MAX_INT = 0x80000000, 0x7FFFFFFF  # -2^31 and 2^31-1 as CARD32
MINUS_ONE = 0xFFFFFFFF
HUGE = 1 << 30


def hints(flags, x=0, y=0, size=(0, 0), min_size=(0, 0), max_size=(0, 0), inc=(0, 0),
          aspect=(0, 0, 0, 0), base=(0, 0), gravity=0):
    """The 18 items of WM_SIZE_HINTS."""
    return [flags, x, y, *size, *min_size, *max_size, *inc, *aspect, *base, gravity]


def every_field(value):
    return hints(ALL_FLAGS, value, value, (value,) * 2, (value,) * 2, (value,) * 2, (value,) * 2,
                 (value,) * 4, (value,) * 2, value)


# name, the window's own position, the hints
HOSTILE = [
    ("zero", (300, 200), every_field(0)),
    ("minus one", (300, 200), every_field(MINUS_ONE)),
    ("minus 2^31", (300, 200), every_field(MIN_INT)),
    ("2^31-1", (300, 200), every_field(MAX_INT)),
    # The obsolete position counts for a window at 0,0: kept where X can report it.
    ("position 2^31-1", (0, 0), hints(P_POSITION, MAX_INT, MAX_INT)),
    ("position -2^31", (0, 0), hints(US_POSITION, MIN_INT, MIN_INT)),
    ("position beyond 16 bits", (0, 0), hints(US_POSITION, 40000, -40000 & 0xFFFFFFFF)),
    ("minimum -2^31 by 1", (300, 200),
     hints(P_MIN_SIZE | P_RESIZE_INC, min_size=(MIN_INT, MIN_INT), inc=(1, 1))),
    ("base 2^31-1", (300, 200),
     hints(P_BASE_SIZE | P_RESIZE_INC, base=(MAX_INT, MAX_INT), inc=(3, 3))),
    ("huge increments", (300, 200),
     hints(P_BASE_SIZE | P_RESIZE_INC, base=(5, 5), inc=(HUGE, HUGE))),
    ("minimum above maximum", (300, 200),
     hints(P_MIN_SIZE | P_MAX_SIZE | P_RESIZE_INC, min_size=(500, 400), max_size=(100, 80),
           inc=(7, 7))),
    ("base above maximum", (300, 200),
     hints(P_BASE_SIZE | P_MAX_SIZE | P_RESIZE_INC, max_size=(150, 100), inc=(10, 10),
           base=(600, 500))),
    ("off-grid minimum = maximum", (300, 200),
     hints(P_MIN_SIZE | P_MAX_SIZE | P_BASE_SIZE | P_RESIZE_INC, min_size=(203, 157),
           max_size=(203, 157), inc=(10, 10), base=(5, 5))),
]


def clamp16(value):
    value = value - (1 << 32) if value >= 1 << 31 else value
    return max(-32768, min(32767, value))


class Owner:
    """A client whose top-levels carry the hints, and its plain top-level a transient names."""

    def __init__(self, server):
        self.server = server
        self.conn = xcffib.connect(display=server.name)
        self.root = self.conn.get_setup().roots[0].root
        self.main = self.top_level("owner", 600, 500)
        self.conn.core.MapWindow(self.main)
        self.conn.flush()
        shown(server, "owner")

    def top_level(self, title, x, y, width=200, height=150, border=0):
        window = self.conn.generate_id()
        self.conn.core.CreateWindow(0, window, self.root, x, y, width, height, border,
                                    xp.WindowClass.InputOutput, 0, xp.CW.BackPixel, [0xFFFFFF])
        name = title.encode()
        self.conn.core.ChangeProperty(xp.PropMode.Replace, window, xp.Atom.WM_NAME,
                                      xp.Atom.STRING, 8, len(name), name)
        return window

    def set_hints(self, window, items):
        self.conn.core.ChangeProperty(xp.PropMode.Replace, window, xp.Atom.WM_NORMAL_HINTS,
                                      xp.Atom.WM_SIZE_HINTS, 32, len(items),
                                      struct.pack(f"={len(items)}I", *items))

    def hinted(self, title, position, items, transient, size=(200, 150), border=0):
        """A top-level with the hints (a transient for the owner's window), mapped: its
        window and its desktop entry once it shows."""
        window = self.top_level(title, *position, *size, border)
        self.set_hints(window, items)
        if transient:
            self.conn.core.ChangeProperty(xp.PropMode.Replace, window, xp.Atom.WM_TRANSIENT_FOR,
                                          xp.Atom.WINDOW, 32, 1, struct.pack("=I", self.main))
        self.conn.core.MapWindow(window)
        self.conn.flush()
        return window, shown(self.server, title)[0]

    def configure(self, window, mask, *values):
        self.conn.core.ConfigureWindow(window, mask, list(values))
        self.conn.core.GetInputFocus().reply()

    def answers(self):
        """A round trip on a new connection: the server still serves."""
        conn = xcffib.connect(display=self.server.name)
        conn.core.GetInputFocus().reply()
        conn.disconnect()
        return True


def x_client(owner, window, border):
    """The client area that shows the X window: its inside, with the given border round it."""
    x, y, width, height = x_geometry(owner.conn, owner.root, window)
    return x - border, y - border, width + 2 * border, height + 2 * border


def agreed(owner, window, hwnd, border=0):
    """The desktop entry once X and the frame agree on the window's client area (one that
    shows the X window with a border of the given width)."""
    def same():
        entry = entry_of(owner.server, hwnd)
        if entry is None:
            return None
        return entry if entry["client"] == x_client(owner, window, border) else None
    return wait_for(same, 10.0)


def corner_drag(server, entry, delta):
    """The mouse drags the frame's bottom-right corner by delta and lets go on the frame; a
    frame whose corner is off the screen (grown to its hints' base) is left alone."""
    x, y, w, h = entry["rect"]
    start = (x + w - 2, y + h - 2)
    end = (start[0] + delta[0], start[1] + delta[1])
    if not all(0 <= p < limit for p, limit in zip(start + end, SCREEN + SCREEN)):
        return
    path = [(start[0] + delta[0] * i // 5, start[1] + delta[1] * i // 5) for i in range(1, 6)]
    mouse(server, (*start, "down"), *path, (*end, "up"))


@pytest.mark.parametrize("transient", [False, True], ids=["top-level", "transient"])
def test_hostile_size_hints_leave_x_and_the_frame_agreed_and_the_server_serving(
        desktop_server, tmp_path, transient):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    owner = Owner(server)
    CW = xp.ConfigWindow
    for name, position, items in HOSTILE:
        window, entry = owner.hinted(name, position, items, transient)
        hwnd = entry["hwnd"]
        # Shown, and the same hints again while it shows.
        owner.set_hints(window, items)
        checks = []
        shown_entry = agreed(owner, window, hwnd)
        checks.append(("mapped", shown_entry))
        # A framed top-level at 0,0 opens at its hints' position (a transient at its own).
        if not transient and position == (0, 0) and items[0] & (US_POSITION | P_POSITION):
            where = x_geometry(owner.conn, owner.root, window)[:2]
            checks.append(("asked position", where == (clamp16(items[1]), clamp16(items[2]))))
        owner.configure(window, CW.Width | CW.Height, 333, 222)
        checks.append(("configured size", agreed(owner, window, hwnd)))
        owner.configure(window, CW.X | CW.Y, 120, 130)
        checks.append(("configured position", agreed(owner, window, hwnd)))
        control(server, "move", hwnd, 100, 90)
        checks.append(("moved", agreed(owner, window, hwnd)))
        # Sized by the desktop to less than X can have: the frame keeps a client area.
        control(server, "size", hwnd, 1, 1)
        checks.append(("sized to nothing", agreed(owner, window, hwnd)))
        control(server, "size", hwnd, 261, 187)
        checks.append(("sized", agreed(owner, window, hwnd)))
        corner_drag(server, entry_of(server, hwnd), (37, 29))
        checks.append(("corner dragged", agreed(owner, window, hwnd)))
        # A transient has no maximise box: the command may be refused.
        control(server, "maximize", hwnd, check=False)
        checks.append(("maximised", agreed(owner, window, hwnd)))
        control(server, "restore", hwnd, check=False)
        checks.append(("restored", agreed(owner, window, hwnd)))
        checks.append(("answers", owner.answers()))
        failed = [step for step, ok in checks if not ok]
        if failed:
            steps.save(name.replace(" ", "-"))
        assert not failed, (name, failed, entry_of(server, hwnd),
                            x_geometry(owner.conn, owner.root, window), steps)
        owner.conn.core.DestroyWindow(window)
        owner.conn.core.GetInputFocus().reply()
    owner.conn.disconnect()


@pytest.mark.parametrize("transient", [False, True], ids=["top-level", "transient"])
def test_a_frame_moved_past_x_s_coordinates_stops_where_x_can_place_the_window(
        desktop_server, transient):
    """The desktop's move to the far corner of the coordinates: the frame stops where the X
    window's inside corner (and so its position) is the last X can hold, and X and the frame
    agree on it."""
    server = desktop_server()
    owner = Owner(server)
    border = 3
    window, entry = owner.hinted("far", (300, 200), hints(0), transient, border=border)
    control(server, "move", entry["hwnd"], 32767, 32767)
    # An owned window's client area shows the X border; a framed one's is the inside.
    kept = agreed(owner, window, entry["hwnd"], border if transient else 0)
    place = x_geometry(owner.conn, owner.root, window)
    assert kept and place[:2] == (32767, 32767), (kept, entry_of(server, entry["hwnd"]), place)
    owner.conn.disconnect()


@pytest.mark.parametrize("transient", [False, True], ids=["top-level", "transient"])
def test_a_window_with_increments_snaps_in_place(desktop_server, transient):
    """Sized by a person (the desktop's size), the window snaps to its grid, its client area
    staying where it was."""
    server = desktop_server()
    owner = Owner(server)
    window, entry = owner.hinted(
        "snapped", (200, 200),
        hints(P_BASE_SIZE | P_RESIZE_INC, inc=(10, 10), base=(5, 5)), transient)
    extra_width = entry["rect"][2] - entry["client"][2]
    extra_height = entry["rect"][3] - entry["client"][3]
    control(server, "size", entry["hwnd"], 201 + extra_width, 133 + extra_height)
    expected = (200, 200, 195, 125)

    def snapped():
        entry_now = entry_of(server, entry["hwnd"])
        return (entry_now["client"] == expected
                and x_geometry(owner.conn, owner.root, window) == expected)
    assert wait_for(snapped, 10.0), (entry_of(server, entry["hwnd"]),
                                     x_geometry(owner.conn, owner.root, window))
    owner.conn.disconnect()


def size_from_the_keyboard(server, entry, steps, *keys):
    """The window activated by a click on its caption, Alt+Space, Size, then the keys given
    (the arrows, and Enter or Escape last)."""
    click(server, caption_point(entry))
    active_with_focus(server, entry["hwnd"], steps, "active")
    open_own_menu(server, entry, steps)
    press(server, KEY_S)
    menu_gone(server, steps, "sizing")
    arrows(server, *keys)


XTERM_HINTS = hints(P_MIN_SIZE | P_BASE_SIZE | P_RESIZE_INC, min_size=(10, 17), inc=(6, 13),
                    base=(4, 4))
SMALL_MINIMUM = hints(P_MIN_SIZE | P_BASE_SIZE, min_size=(100, 80), base=(20, 20))


# name, the hints, the window's size (on its grid), how a person makes it as small as can be,
# the client size it stops at
SMALLEST = [
    ("corner by mouse", SMALL_MINIMUM, (200, 150), "corner", (100, 80)),
    ("corner by keyboard Size", SMALL_MINIMUM, (200, 150), "keys", (100, 80)),
    # The first grid size at or above the minimum.
    ("minimum off the grid", hints(P_MIN_SIZE | P_BASE_SIZE | P_RESIZE_INC,
                                   min_size=(100, 80), inc=(7, 9), base=(20, 20)),
     (202, 146), "corner", (104, 83)),
    # An xterm's hints: one cell at least.
    ("top edge to the bottom, xterm's hints", XTERM_HINTS, (202, 147), "top edge", (202, 17)),
    # Taller than its maximum, the window would take that height at once with its bottom edge
    # kept, and its top past the place X can give a window: it keeps its size and place.
    ("top edge of the tallest window, maximum 300", hints(P_MAX_SIZE, max_size=(300, 300)),
     (200, 65535), "top edge", (200, 65535)),
]


@pytest.mark.parametrize("name, items, size, how, smallest", SMALLEST,
                         ids=[row[0] for row in SMALLEST])
def test_a_person_sizes_a_window_no_smaller_than_its_minimum(desktop_server, tmp_path, name,
                                                             items, size, how, smallest):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    owner = Owner(server)
    window, entry = owner.hinted("smallest", (300, 200), items, False, size)
    x, y, w, h = entry["rect"]
    if how == "corner":
        drag(server, (x + w - 2, y + h - 2), (2 - w, 2 - h))
    elif how == "top edge":
        drag(server, (x + w // 2, y + 1), (0, SCREEN[1] - 1 - (y + 1)))
    else:
        # The first two arrows take the right and the bottom edge, the others bring the
        # corner past the top-left one.
        size_from_the_keyboard(server, entry, steps, RIGHT, DOWN,
                               *[LEFT] * (w // 8 + 1), *[UP] * (h // 8 + 1), ENTER)

    def stopped():
        entry_now = entry_of(server, entry["hwnd"])
        geometry = x_geometry(owner.conn, owner.root, window)
        return (entry_now["client"][2:] == smallest and geometry[2:] == smallest
                and entry_now["client"] == geometry)
    if not wait_for(stopped, 10.0):
        steps.save("stopped")
        raise AssertionError((name, entry_of(server, entry["hwnd"]),
                              x_geometry(owner.conn, owner.root, window), steps))
    owner.conn.disconnect()


def test_an_xterm_at_the_screen_s_corner_keeps_a_cell_when_its_top_edge_goes_down(
        desktop_server, programs, tmp_path):
    server = desktop_server()
    steps = Steps(server, tmp_path)
    term, conn, root, window = run_program(server, programs, "corner", "xterm", "-geometry",
                                           "80x24-0-0")
    items = normal_hints(conn, window)
    assert len(items) >= 17 and items[0] & P_MIN_SIZE and items[0] & P_RESIZE_INC, items
    base = items[16] if items[0] & P_BASE_SIZE else items[6]
    increment, smallest = items[10], items[6]
    one_cell = base + max(0, -(-(smallest - base) // increment)) * increment
    x, y, w, h = term["rect"]
    drag(server, (x + w // 2, y + 1), (0, SCREEN[1] - 1 - (y + 1)))

    def kept():
        entry = entry_of(server, term["hwnd"])
        geometry = x_geometry(conn, root, window)
        return entry["client"][3] == one_cell and entry["client"] == geometry
    if not wait_for(kept, 10.0):
        steps.save("dragged")
        raise AssertionError((one_cell, items, entry_of(server, term["hwnd"]),
                              x_geometry(conn, root, window), steps))
    conn.disconnect()


def size_asked(server, owner, window, size):
    """The client asks the size; the ConfigureNotify events it got once the desktop's messages
    that followed are handled (a command of the control socket is answered after them)."""
    events = events_so_far(owner.conn)
    owner.configure(window, xp.ConfigWindow.Width | xp.ConfigWindow.Height, *size)
    for _ in range(2):
        windows(server)
        events += events_so_far(owner.conn)
    return [(e.width, e.height) for e in events if isinstance(e, xp.ConfigureNotifyEvent)]


# emacs's grid; an 80x30 emacs asks 674x605 and updates its hints afterwards.
EMACS_HINTS = hints(P_MIN_SIZE | P_BASE_SIZE | P_RESIZE_INC, min_size=(34, 63), inc=(8, 18),
                    base=(34, 63))


@pytest.mark.parametrize("height", [605, 610, 620])
def test_a_client_s_own_size_is_kept_as_asked_off_its_increments(desktop_server, height):
    server = desktop_server()
    owner = Owner(server)
    window, entry = owner.hinted("asked", (100, 100), EMACS_HINTS, False, (674, 603))
    owner.conn.core.ChangeWindowAttributes(window, xp.CW.EventMask,
                                           [xp.EventMask.StructureNotify])
    owner.conn.core.GetInputFocus().reply()
    agreed(owner, window, entry["hwnd"])
    configured = size_asked(server, owner, window, (674, height))
    assert configured == [(674, height)], configured
    kept = agreed(owner, window, entry["hwnd"])
    assert kept and kept["client"][2:] == (674, height), (
        kept, x_geometry(owner.conn, owner.root, window))
    owner.conn.disconnect()


@pytest.mark.parametrize("how", ["maximise and restore", "keyboard Size put back"])
def test_a_client_s_own_size_comes_back_as_asked(desktop_server, tmp_path, how):
    """A person's maximise and restore, or a keyboard Size ended by Escape, give the window
    back the size its client asked, off its grid as it was."""
    server = desktop_server()
    steps = Steps(server, tmp_path)
    owner = Owner(server)
    window, entry = owner.hinted("back", (100, 100), EMACS_HINTS, False, (674, 603))
    hwnd = entry["hwnd"]
    owner.configure(window, xp.ConfigWindow.Width | xp.ConfigWindow.Height, 674, 605)
    asked = (100, 100, 674, 605)
    assert wait_for(lambda: entry_of(server, hwnd)["client"] == asked, 10.0), (
        entry_of(server, hwnd), steps)
    if how == "maximise and restore":
        control(server, "maximize", hwnd)
        assert wait_for(lambda: entry_of(server, hwnd)["state"] == "maximized", 10.0), steps
        control(server, "restore", hwnd)
    else:
        size_from_the_keyboard(server, entry, steps, RIGHT, RIGHT, DOWN, DOWN, ESCAPE)

    def back():
        entry_now = entry_of(server, hwnd)
        return (entry_now["state"] == "normal" and entry_now["client"] == asked
                and x_geometry(owner.conn, owner.root, window) == asked)
    if not wait_for(back, 10.0):
        steps.save("back")
        raise AssertionError((how, entry_of(server, hwnd),
                              x_geometry(owner.conn, owner.root, window), steps))
    owner.conn.disconnect()


# A transient's own size (border 5); the narrow one is thinner than its two border widths.
@pytest.mark.parametrize("size", [(200, 150), (7, 150)], ids=["wide", "narrow"])
def test_a_bordered_transient_shows_its_border_in_its_client_area(desktop_server, tmp_path,
                                                                  size):
    """An owned window's client area shows the X window with its border, from its map on and
    whoever sizes it afterwards."""
    server = desktop_server()
    steps = Steps(server, tmp_path)
    owner = Owner(server)
    width, height = size
    window, entry = owner.hinted("bordered", (300, 200), hints(0), True, size, border=5)
    hwnd = entry["hwnd"]
    frame_width, frame_height = entry["rect"][2:]
    checks = [("mapped where made", entry["client"] == (300, 200, width + 10, height + 10)
               and x_geometry(owner.conn, owner.root, window) == (305, 205, width, height))]
    CW = xp.ConfigWindow
    for step, action in [("made taller", ("size", frame_width, frame_height + 40)),
                         ("sized", ("size", 261, 187)), ("sized to nothing", ("size", 1, 1)),
                         ("moved", ("move", 100, 90)),
                         ("configured", (CW.Width | CW.Height, 333, 222))]:
        if isinstance(action[0], str):
            control(server, action[0], hwnd, *action[1:])
        else:
            owner.configure(window, *action)
        checks.append((step, agreed(owner, window, hwnd, 5)))
    failed = [step for step, ok in checks if not ok]
    if failed:
        steps.save("bordered")
    assert not failed, (failed, entry_of(server, hwnd), x_client(owner, window, 5), steps)
    owner.conn.disconnect()
