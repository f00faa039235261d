"""A fuzz of the window-manager properties on the multi-window desktop, run by hand (CTest runs
only test_*.py):

    HINTS_FUZZ_REQUESTS=10000 HINTS_FUZZ_SEED=1 tools/run-peers.sh tests/peers/fuzz_desktop_hints.py

Top-levels of two clients get random WM_NORMAL_HINTS (any flags, any length, fields from 0,
-1, +-2^31, 2^31-1, +-2^30 and small sizes), WM_HINTS and WM_TRANSIENT_FOR, set and deleted
while they show, while ConfigureWindow, maps, unmaps and the desktop (moves, also to and past
the ends of X's coordinates, size, corner drags let go on the frame, the top edge of a frame
hanging past the screen's bottom dragged, caption boxes, maximise, restore, minimise, the
system menu) work them. Every request counts; every 50th is followed by a round trip on a new
connection, which the server must answer, and a check that every viewable top-level has a
Windows window that shows it (the run fails naming those that have none). After each desktop
step X and the frame must come to agree on the window's client area (the run fails listing
the windows where they did not). The fixture fails the run on any sanitizer report or an
unclean end."""
import os
import random
import socket
import struct
import time

import xcffib
import xcffib.xproto as xp

from test_desktop import split_words
from test_desktop_painting import desktop_server  # noqa: F401 (fixture)

REQUESTS = int(os.environ.get("HINTS_FUZZ_REQUESTS", "2000"))
SEED = int(os.environ.get("HINTS_FUZZ_SEED", "1"))
VALUES = [0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 1 << 30, (-(1 << 30)) & 0xFFFFFFFF, 32767,
          32768, 65535, 65536, 40000, (-40000) & 0xFFFFFFFF]
ESCAPE, DOWN, ENTER = (0x1B, 0x01), (0x28, 0x50), (0x0D, 0x1C)
FRAME, CAPTION = 4, 19
SCREEN = (1280, 1024)


class Control:
    """The control socket over one connection."""

    def __init__(self, server):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(os.path.join(server.folder, "control.sock"))
        self.sock.settimeout(60)
        self.stream = self.sock.makefile("rw")

    def __call__(self, *words):
        self.stream.write(" ".join(str(w) for w in words) + "\n")
        self.stream.flush()
        lines = []
        for line in self.stream:
            line = line.rstrip("\n")
            if line == "ok" or line.startswith("error"):
                return lines
            lines.append(line)
        raise AssertionError(f"the server closed the control socket at {words}")

    def close_menus(self):
        """Escape until no menu shows: X clients wait while one is open."""
        for _ in range(6):
            if not any('class="#32768"' in line and "visible=1" in line for line in self("list")):
                return
            self("key", "down", *ESCAPE)
            self("key", "up", *ESCAPE)
        raise AssertionError("a menu stays open after Escape")

    def frames(self):
        result = {}
        for line in self("list"):
            hwnd, rest = line.split(" ", 1)
            entry = dict(w.partition("=")[::2] for w in split_words(rest))
            if entry.get("visible") == "1" and entry.get("title", "").startswith("fuzz"):
                entry["rect"] = tuple(int(v) for v in entry["rect"].split(","))
                result[hwnd] = entry
        return result


def mouse_drag(control, start, delta):
    """The left button pressed at start, moved by delta in steps and let go."""
    dx, dy = delta
    for i, step in enumerate(range(1, 5)):
        point = (start[0] + dx * step // 4, start[1] + dy * step // 4)
        control("mouse", *(start if i == 0 else point), *(["left", "down"] if i == 0 else []))
    control("mouse", start[0] + dx, start[1] + dy, "left", "up")


def value(rng):
    return rng.choice(VALUES) if rng.random() < 0.5 else rng.randrange(0, 700)


def size_hints(rng):
    items = [rng.randrange(0, 0x400)] + [value(rng) for _ in range(17)]
    return items[:rng.choice([0, 1, 5, 11, 15, 17, 18, 18, 18])]


class Fuzz:
    def __init__(self, server, rng):
        self.server, self.rng = server, rng
        self.conns = [xcffib.connect(display=server.name) for _ in range(2)]
        self.root = self.conns[0].get_setup().roots[0].root
        self.windows = []  # (connection index, window)
        self.control = Control(server)
        self.requests = 0
        self.closed = 0
        self.disagreements = []

    def lost(self, c):
        """A client the desktop closed (its close box or menu item: it takes no
        WM_DELETE_WINDOW) is replaced by a new one, without its windows."""
        try:
            self.conns[c].disconnect()
        except xcffib.ConnectionException:
            pass
        self.conns[c] = xcffib.connect(display=self.server.name)
        self.windows = [(i, w) for i, w in self.windows if i != c]
        self.closed += 1

    def flush(self):
        for c, conn in enumerate(self.conns):
            try:
                conn.flush()
                conn.core.GetInputFocus().reply()
            except xcffib.ConnectionException:
                self.lost(c)

    def put(self, c, window, atom, kind, items):
        self.conns[c].core.ChangeProperty(xp.PropMode.Replace, window, atom, kind, 32,
                                          len(items), struct.pack(f"={len(items)}I", *items))

    def create(self):
        c = self.rng.randrange(2)
        conn = self.conns[c]
        window = conn.generate_id()
        conn.core.CreateWindow(0, window, self.root, self.rng.randrange(-50, 1100),
                               self.rng.randrange(-50, 900), self.rng.randrange(1, 500),
                               self.rng.randrange(1, 400), self.rng.choice([0, 0, 1, 5]),
                               xp.WindowClass.InputOutput, 0, xp.CW.BackPixel, [0xFFFFFF])
        name = b"fuzz %d" % window
        conn.core.ChangeProperty(xp.PropMode.Replace, window, xp.Atom.WM_NAME, xp.Atom.STRING,
                                 8, len(name), name)
        self.windows.append((c, window))
        if self.rng.random() < 0.7:
            self.put(c, window, xp.Atom.WM_NORMAL_HINTS, xp.Atom.WM_SIZE_HINTS,
                     size_hints(self.rng))
        if self.rng.random() < 0.4 and len(self.windows) > 1:
            self.put(c, window, xp.Atom.WM_TRANSIENT_FOR, xp.Atom.WINDOW,
                     [self.rng.choice(self.windows)[1]])
        conn.core.MapWindow(window)
        self.requests += 4

    def x_step(self):
        c, window = self.rng.choice(self.windows)
        core = self.conns[c].core
        kind = self.rng.randrange(9)
        if kind <= 2:
            self.put(c, window, xp.Atom.WM_NORMAL_HINTS, xp.Atom.WM_SIZE_HINTS,
                     size_hints(self.rng))
        elif kind == 3:
            items = [value(self.rng) for _ in range(9)]
            items[0] = self.rng.randrange(0, 0x200)
            items[2] = self.rng.choice([0, 1, 3, 0xFFFFFFFF])
            self.put(c, window, xp.Atom.WM_HINTS, xp.Atom.WM_HINTS, items)
        elif kind == 4:
            if self.rng.random() < 0.5:
                target = self.rng.choice(self.windows)[1] if self.rng.random() < 0.8 else \
                    self.rng.choice(VALUES)
                self.put(c, window, xp.Atom.WM_TRANSIENT_FOR, xp.Atom.WINDOW, [target])
            else:
                core.DeleteProperty(window, xp.Atom.WM_TRANSIENT_FOR)
        elif kind == 5:
            core.DeleteProperty(window, self.rng.choice([xp.Atom.WM_NORMAL_HINTS,
                                                         xp.Atom.WM_HINTS]))
        elif kind == 6:
            mask = self.rng.randrange(1, 16)
            values = [self.rng.randrange(-32768, 32768) if self.rng.random() < 0.2
                      else self.rng.randrange(-50, 1200) for _ in range(2)]
            values += [self.rng.randrange(1, 65536) if self.rng.random() < 0.1
                       else self.rng.randrange(1, 700) for _ in range(2)]
            chosen = [v for bit, v in enumerate(values) if mask & (1 << bit)]
            core.ConfigureWindow(window, mask, chosen)
        elif kind == 7:
            core.UnmapWindow(window)
            core.MapWindow(window)
            self.requests += 1
        else:
            core.DestroyWindow(window)
            self.windows.remove((c, window))
        self.requests += 1

    def desktop_step(self):
        frames = self.control.frames()
        if not frames:
            return
        hwnd, entry = self.rng.choice(sorted(frames.items()))
        self.chosen = (hwnd, entry["title"])
        x, y, w, h = entry["rect"]
        control, rng = self.control, self.rng
        kind = rng.randrange(8)
        if kind == 0:
            # Now and then to the ends of the coordinates X can hold, and past them.
            far = [-32768, -32700, 32700, 32767]
            control("move", hwnd, *(rng.choice(far) if rng.random() < 0.1 else
                                    rng.randrange(-100, 1100) for _ in range(2)))
        elif kind == 1:
            control("size", hwnd, rng.randrange(1, 1400), rng.randrange(1, 1100))
        elif kind == 2:
            control(rng.choice(["maximize", "restore", "minimize", "restore"]), hwnd)
        elif (kind in (3, 4) and 0 <= x and x + w <= SCREEN[0] and 100 <= y < SCREEN[1] - 300
              and y + h > SCREEN[1]):
            # A frame that hangs past the screen's bottom (a window as tall as X allows, say):
            # its top edge dragged.
            start = (x + w // 2, y + 1)
            mouse_drag(control, start, (rng.randrange(-300, 300), rng.randrange(-100, 300)))
            self.requests += 4
        elif not (0 <= x and x + w <= SCREEN[0] and 0 <= y and y + h <= SCREEN[1]):
            # The mouse works only frames on the screen; the others are moved.
            control("move", hwnd, rng.randrange(0, 900), rng.randrange(0, 700))
        elif kind in (3, 4):
            # A drag of an edge or corner (or the caption) let go on the frame.
            start = rng.choice([(x + w - 2, y + h - 2), (x + 1, y + h // 2), (x + w // 2, y + 1),
                                (x + 60, y + FRAME + CAPTION // 2)])
            mouse_drag(control, start, (rng.randrange(-300, 300), rng.randrange(-300, 300)))
            self.requests += 4
        elif kind == 5:
            # A caption box: maximise or minimise (a close would end the client).
            close_left = x + w - FRAME - 2 - 16
            left = [close_left - 2 - 16, close_left - 2 - 32][rng.randrange(2)]
            point = (left + 8, y + FRAME + 2 + 7)
            control("mouse", *point, "left", "down")
            control("mouse", *point, "left", "up")
            self.requests += 1
        else:
            # The system menu from the caption's icon, an item or Escape, and Escape again
            # to end a keyboard Move or Size the item began.
            point = (x + FRAME + 2 + 8, y + FRAME + 1 + 8)
            control("mouse", *point, "left", "down")
            control("mouse", *point, "left", "up")
            for _ in range(rng.randrange(4)):
                control("key", "down", *DOWN)
                control("key", "up", *DOWN)
            key = ENTER if rng.random() < 0.5 else ESCAPE
            for pressed in (key, ESCAPE):
                control("key", "down", *pressed)
                control("key", "up", *pressed)
            self.requests += 6
        self.requests += 1

    def agree(self, hwnd, title):
        """Whether X and the frame come to agree on the window's client area within a few
        seconds; a window that went or hides counts as agreed."""
        window = int(title.split()[1])
        c = next((i for i, w in self.windows if w == window), None)
        if c is None:
            return True
        conn = self.conns[c]
        deadline = time.monotonic() + 5
        while True:
            entry = self.control.frames().get(hwnd)
            if entry is None or entry.get("state") != "normal":
                return True
            try:
                place = conn.core.TranslateCoordinates(window, self.root, 0, 0).reply()
                geometry = conn.core.GetGeometry(window).reply()
            except (xcffib.xproto.WindowError, xcffib.xproto.DrawableError):
                return True
            # A framed window's client area is the X window's inside, an owned one's shows
            # the X border too.
            b = geometry.border_width if entry.get("owner", "0x00000000") != "0x00000000" else 0
            x_client = (place.dst_x - b, place.dst_y - b, geometry.width + 2 * b,
                        geometry.height + 2 * b)
            client = tuple(int(v) for v in entry["client"].split(","))
            if client == x_client:
                return True
            if time.monotonic() > deadline:
                self.disagreements.append((title, entry["rect"], client, x_client))
                return False
            time.sleep(0.05)

    def answers(self):
        conn = xcffib.connect(display=self.server.name)
        conn.core.GetInputFocus().reply()
        conn.disconnect()
        self.flush()

    def missing(self):
        """The viewable top-levels with no Windows window that shows them: none listed under
        their title, or one hidden while its owner shows (a transient hides with an owner
        that is itself owned and unmapped)."""
        entries = {}
        for line in self.control("list"):
            hwnd, rest = line.split(" ", 1)
            entry = dict(w.partition("=")[::2] for w in split_words(rest))
            entries[hwnd] = entry
            # A window minimised for its group's leader shows the leader's title meanwhile.
            named = entries.get(entry.get("title"))
            if named is None or (named.get("visible") != "1" and entry.get("visible") == "1"):
                entries[entry.get("title")] = entry
        result = []
        for c, window in self.windows:
            try:
                attributes = self.conns[c].core.GetWindowAttributes(window).reply()
            except (xcffib.xproto.WindowError, xcffib.ConnectionException):
                continue
            if attributes.map_state != xp.MapState.Viewable:
                continue
            entry = entries.get("fuzz %d" % window)
            owner = entries.get(entry.get("owner")) if entry else None
            if entry is None or (entry.get("visible") != "1" and (
                    owner is None or (owner.get("visible") == "1"
                                      and owner.get("state") != "minimized"))):
                try:
                    g = self.conns[c].core.GetGeometry(window).reply()
                    where = f"{g.x},{g.y} {g.width}x{g.height}"
                except (xcffib.xproto.DrawableError, xcffib.ConnectionException):
                    where = "?"
                result.append(f"fuzz {window} (0x{window:x}) at {where}: "
                              + (f"its Windows window is hidden: {entry}" if entry
                                 else "no Windows window"))
        return result

    def all_on_desktop(self):
        """Fails, naming the windows, when a viewable top-level stays off the desktop for a
        few seconds."""
        deadline = time.monotonic() + 5
        while True:
            self.flush()
            missing = self.missing()
            if not missing:
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"seed {SEED}, after {self.requests} requests, viewable "
                                     f"top-levels off the desktop: {missing}")
            time.sleep(0.1)


def test_window_manager_properties_fuzz(desktop_server):
    server = desktop_server()
    fuzz = Fuzz(server, random.Random(SEED))
    checked = 0
    while fuzz.requests < REQUESTS:
        try:
            if len(fuzz.windows) < 3 or fuzz.rng.random() < 0.05:
                fuzz.create()
            elif fuzz.rng.random() < 0.6:
                fuzz.x_step()
            else:
                fuzz.flush()
                fuzz.chosen = None
                fuzz.desktop_step()
                fuzz.control.close_menus()
                fuzz.flush()
                if fuzz.chosen:
                    fuzz.agree(*fuzz.chosen)
        except xcffib.ConnectionException:
            fuzz.flush()
        if fuzz.requests // 50 > checked:
            checked = fuzz.requests // 50
            fuzz.answers()
            fuzz.all_on_desktop()
            if checked % 20 == 0:
                print(f"hints fuzz: {fuzz.requests} requests", flush=True)
    fuzz.answers()
    fuzz.all_on_desktop()
    print(f"hints fuzz: seed {SEED}, {fuzz.requests} requests, {fuzz.closed} clients closed "
          f"from the desktop, {len(fuzz.disagreements)} disagreements of X and the frame")
    for title, rect, client, x_client in fuzz.disagreements[:20]:
        print(f"  {title}: frame {rect}, client {client}, X {x_client}")
    assert not fuzz.disagreements, f"seed {SEED}: X and the frame disagree"
    for conn in fuzz.conns:
        conn.disconnect()
