"""WM_NORMAL_HINTS as any client may give them: hostile values (each field at 0, -1, +-2^31 and
2^31-1, huge increments, limits that contradict each other or the grid) on a shown top-level
and on a transient, which are then moved, sized, maximised and restored from the desktop and by
ConfigureWindow. The server keeps answering, X and the frame agree on the window's place and
size after each step, and the sanitizer build reports nothing (the server's end is checked by
the fixture). A transient with increments snaps in place, as any top-level does."""
import struct

import pytest
import xcffib
import xcffib.xproto as xp

from test_desktop import control, wait_for
from test_desktop_keys import x_geometry
from test_desktop_mouse import SCREEN, Steps, entry_of, mouse
from test_desktop_painting import desktop_server, shown  # noqa: F401 (fixture)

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
def test_a_window_with_increments_snaps_in_place(desktop_server, transient):
    server = desktop_server()
    owner = Owner(server)
    window, entry = owner.hinted(
        "snapped", (200, 200),
        hints(P_BASE_SIZE | P_RESIZE_INC, inc=(10, 10), base=(5, 5)), transient)
    owner.configure(window, xp.ConfigWindow.Width | xp.ConfigWindow.Height, 201, 133)
    expected = (200, 200, 195, 125)

    def snapped():
        entry_now = entry_of(server, entry["hwnd"])
        return (entry_now["client"] == expected
                and x_geometry(owner.conn, owner.root, window) == expected)
    assert wait_for(snapped, 10.0), (entry_of(server, entry["hwnd"]),
                                     x_geometry(owner.conn, owner.root, window))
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
